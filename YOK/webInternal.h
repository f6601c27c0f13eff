#pragma once

#include <windows.h>

namespace YOK
{
// INTERNET_FLAG_NO_COOKIES.
inline constexpr DWORD kFlagNoCookies = 0x00080000;
} // namespace YOK
