#include "FileSystems/fsChangeRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads arbitrary bytes as a buffer of host change records; every path must start with the prefix.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string prefix = "Data/";
    YOK::ParseChangeRecords(data, size, prefix, [&](const std::string& path, YOK::NotificationInfo::ChangeType type) {
        if (path.compare(0, prefix.size(), prefix) != 0 || type < 0 || type > 2)
            __builtin_trap();
    });
    return 0;
}
