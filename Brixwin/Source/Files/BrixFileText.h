#pragma once

#include "Text/BrixCodePage.h"

#include <windows.h>

#include <NString.h>

#include <cstring>
#include <string>

// Text conversions of the file functions: wide and narrow Windows text to the UTF-8 paths used inside.
namespace Brixwin
{
inline std::string BrixWideToUTF8(LPCWSTR text)
{
    return text != nullptr ? NString(text).GetStdString() : std::string();
}

// Narrow text in the current multibyte encoding; null as empty.
inline NString BrixNarrowToString(LPCSTR text)
{
    return text != nullptr ? NString(text, std::strlen(text), GetBrixMultiByteEncoding()) : NString();
}

inline std::u16string BrixNarrowToWide(LPCSTR text)
{
    return BrixNarrowToString(text).GetUTF16();
}

// The text in the current multibyte encoding, without terminator.
inline std::string BrixToMultiByte(const NString& text)
{
    const NData data = text.GetData(GetBrixMultiByteEncoding(), false);
    return std::string(data.begin(), data.end());
}
} // namespace Brixwin
