#pragma once

#include "Text/BrixNarrowText.h"
#include "Visual Studio/msvc_wchar.h"

#include <windows.h>

#include <NString.h>

#include <string_view>

// Helpers shared by the thread and wait entry points.
namespace BrixThreadsInternal
{
// Milliseconds as seconds; INFINITE as -1.
inline double ToSeconds(DWORD ms)
{
    return ms == INFINITE ? -1.0 : double(ms) * 0.001;
}

inline NString NameFromWide(LPCWSTR name)
{
    return name == nullptr ? NString() : NString(std::u16string_view(name, vodir_wcslen_2(name)));
}

inline NString NameFromNarrow(LPCSTR name)
{
    return Brixwin::NarrowToString(name);
}
} // namespace BrixThreadsInternal
