#pragma once

#include <windows.h>

#include <NString.h>

#include <string>

// Conversions between the narrow (multi-byte) text of the A entry points, UTF-16 and NString. Null reads
// as empty text.
namespace Brixwin
{
NString NarrowToString(const char* text);
NString WideToString(const WCHAR* text);
std::string StringToNarrow(const NString& text);
std::u16string NarrowToWide(const char* text);
std::string WideToNarrow(const WCHAR* text);
// Length of NUL-terminated UTF-16 text.
size_t WideLength(const WCHAR* text);
} // namespace Brixwin
