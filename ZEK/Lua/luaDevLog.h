#pragma once

// Lines of the developer tools (backtraces, stack dumps, the debugger, object statistics) to the Debug log
// category, with a tap that tests and tools can read them from.

namespace ZEK
{

void DevLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

using DevLogTap = void (*)(const char* line);
// Installs a tap that sees every line (null removes it); returns the previous one.
DevLogTap SetDevLogTap(DevLogTap tap);

} // namespace ZEK
