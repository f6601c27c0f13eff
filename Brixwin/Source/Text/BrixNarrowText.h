#pragma once

#include <windows.h>

#include <NString.h>

#include <cstddef>
#include <string>

// The one rule for narrow text: every A entry point and every narrow C runtime function reads and writes its
// text in the code page that GetACP reports (Windows-1252 under the "C" locale), in both directions. Null
// reads as empty text.
namespace Brixwin
{
NString NarrowToString(const char* text);
NString NarrowToString(const char* text, size_t length);
NString WideToString(const WCHAR* text);
// The text in the narrow code page, without terminator.
std::string StringToNarrow(const NString& text);
std::u16string NarrowToWide(const char* text);
std::string WideToNarrow(const WCHAR* text);
// Copies the narrow form into a buffer of `size` bytes, cut on a character boundary so that the terminator
// fits; the count of bytes copied, terminator not counted. Nothing happens for a null buffer or a zero size.
size_t CopyNarrow(const NString& text, char* buffer, size_t size);
// Length of NUL-terminated UTF-16 text.
size_t WideLength(const WCHAR* text);
} // namespace Brixwin
