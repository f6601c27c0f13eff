#include "USysctl.h"

#include <cstring>
#include <mutex>
#include <string>

#include <sys/utsname.h>

namespace
{
std::mutex gLock;
std::string gMachine; // empty: uname's

std::string Machine()
{
    std::lock_guard guard(gLock);
    if (!gMachine.empty())
        return gMachine;
    struct utsname name
    {
    };
    return uname(&name) == 0 ? std::string(name.machine) : std::string();
}
} // namespace

int USysctlByName(const char* name, void* value, size_t* size)
{
    if (name == nullptr || size == nullptr || std::strcmp(name, "hw.machine") != 0)
        return -1;
    const std::string machine = Machine();
    const size_t needed = machine.size() + 1;
    if (value == nullptr)
    {
        *size = needed;
        return 0;
    }
    if (*size < needed)
        return -1;
    std::memcpy(value, machine.c_str(), needed);
    *size = needed;
    return 0;
}

void USysctlSetMachineForTesting(const NString& machine)
{
    std::lock_guard guard(gLock);
    gMachine = machine.GetUTF8();
}
