/*
 * Formats a line, prints it to the Debug category when enabled, and passes it to the one tap that
 * SetDevLogTap swaps.
 */
#include "luaDevLog.h"

#include "crDebug.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ZEK
{

namespace
{
DevLogTap s_tap = nullptr;
}

void DevLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The length is measured on a copy because formatting consumes the list; a negative length
    // leaves an empty line.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(size_t(n > 0 ? n : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("%s", text.data());
    if (s_tap != nullptr)
        s_tap(text.data());
}

DevLogTap SetDevLogTap(DevLogTap tap)
{
    DevLogTap previous = s_tap;
    s_tap = tap;
    return previous;
}

} // namespace ZEK
