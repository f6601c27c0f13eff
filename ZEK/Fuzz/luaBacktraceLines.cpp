// Reads fuzz input as a script file whose lines a backtrace prints, and looks up a line named by the input.
#include "luaBacktrace.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> lines = ZEK::SplitScriptLines(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (const std::string& line : lines)
        total += line.size();
    if (total > size)
        __builtin_trap();
    if (size > 0 && !lines.empty())
        (void)lines[data[0] % lines.size()].size();
    return 0;
}
