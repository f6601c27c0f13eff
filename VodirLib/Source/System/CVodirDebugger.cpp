#include "System/CVodirDebugger.h"

#include "NRunLoop.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
// The kernel names the tracing process in the status file; 0 when there is none.
bool IsTraced()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}
} // namespace

bool CVodirDebugger::IsActive()
{
    bool traced = false;
    NRunLoop::AddToMainSync([&traced] { traced = IsTraced(); });
    return traced;
}
