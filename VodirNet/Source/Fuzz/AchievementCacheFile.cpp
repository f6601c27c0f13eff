// Offline achievement caches from outside: any file must read as an error or as a set of dated entries.
#include "Achievements/CVodirNetAchievementCache.h"

#include "NFileUtilities.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const NFile file(NString("/tmp/vodirnet_fuzz_frog_" + std::to_string(getpid())));
    if (NFileUtilities::SetFileData(file, NData(size, data)) != kNoErr)
        return 0;
    NFileHandle handle;
    if (handle.Open(file, NFilePermission::Read) != kNoErr)
        return 0;
    CVodirNetAchievementCache cache{CVodirNetUserID(7)};
    CVodirNetAchievementDict set;
    if (cache.ReadFrom(handle, set) == kKNetErr_None)
    {
        if (size < 8)
            __builtin_trap();
        for (const auto& [id, entry] : set.GetMap())
            if (id.IsEmpty() || !entry.HasDate())
                __builtin_trap();
    }
    return 0;
}
