#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Brixwin
{
// Builds a dialog and its controls from a DLGTEMPLATE or DLGTEMPLATEEX of `size` bytes (SIZE_MAX when the
// caller holds a template of unknown length in memory). Null when the template is damaged or a window
// cannot be made.
HWND CreateDialogFromTemplate(const void* dialogTemplate, size_t size, HINSTANCE instance, HWND parent,
                              DLGPROC procedure, LPARAM parameter, bool wide);

// Reads a template of `size` bytes without making anything: false when it is damaged.
bool ReadDialogTemplate(const void* dialogTemplate, size_t size, size_t& itemCount);

// A control title with its '&' markers taken out: "&&" stays as one '&', any other '&' goes.
std::u16string StripMnemonicMarkers(const std::u16string& title);
} // namespace Brixwin
