/*
 * Answers two named system queries with text copied into a caller's buffer. A null buffer only
 * reports the size needed. The machine name is a test override kept under a mutex, or else uname's
 * machine. The model is read from the firmware's product-name file and falls back to uname's
 * machine.
 */
#include "USysctl.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include <sys/utsname.h>

namespace
{
std::mutex gSysctlLock;
std::string gMachine; // empty: uname's

std::string HostMachine()
{
    struct utsname name
    {
    };
    // An empty name when uname fails.
    return uname(&name) == 0 ? std::string(name.machine) : std::string();
}

std::string Machine()
{
    std::lock_guard guard(gSysctlLock);
    return gMachine.empty() ? HostMachine() : gMachine;
}
// The host's model name as its firmware gives it; the host's hardware name when it gives none.
std::string Model()
{
    std::ifstream file("/sys/devices/virtual/dmi/id/product_name");
    std::string model;
    std::getline(file, model);
    // Strips trailing spaces and carriage returns; getline has already dropped the newline.
    while (!model.empty() && (model.back() == ' ' || model.back() == '\r'))
        model.pop_back();
    return model.empty() ? HostMachine() : model;
}
} // namespace

int USysctlByName(const char* name, void* value, size_t* size)
{
    if (name == nullptr || size == nullptr)
        return -1;
    std::string text;
    if (std::strcmp(name, "hw.machine") == 0)
        text = Machine();
    else if (std::strcmp(name, "hw.model") == 0)
        text = Model();
    else
        return -1;
    // Counts the terminator: "x86_64" needs 7 bytes.
    const size_t needed = text.size() + 1;
    if (value == nullptr)
    {
        *size = needed;
        return 0;
    }
    if (*size < needed)
        return -1;
    std::memcpy(value, text.c_str(), needed);
    *size = needed;
    return 0;
}

void USysctlSetMachineForTesting(const NString& machine)
{
    std::lock_guard guard(gSysctlLock);
    gMachine = machine.GetUTF8();
}
