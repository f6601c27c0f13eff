#pragma once

#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"

#include <windows.h>

#include <NString.h>

#include <string>

// Text conversions of the file functions: wide and narrow Windows text to the UTF-8 paths used inside. The
// narrow forms follow the one narrow rule (Text/BrixNarrowText.h).
namespace Brixwin
{
inline std::string BrixWideToUTF8(LPCWSTR text)
{
    return text != nullptr ? NString(text).GetStdString() : std::string();
}

inline NString BrixNarrowToString(LPCSTR text)
{
    return NarrowToString(text);
}

inline std::u16string BrixNarrowToWide(LPCSTR text)
{
    return NarrowToWide(text);
}

// The text in the narrow code page, without terminator.
inline std::string BrixToMultiByte(const NString& text)
{
    return StringToNarrow(text);
}
} // namespace Brixwin
