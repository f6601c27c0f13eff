// Reads fuzz input as a world's "realms.xml" through the realm list's reader. Nothing may crash or leak.
#include "blkMemBlock.h"
#include "zekRealmsBrowser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(data, uint32_t(size));
    std::vector<ZEK::RealmInfo> list;
    unsigned index = 0;
    ZEK::RealLoadBlock(block, "Data/World/realms.xml", list, index);
    if (!list.empty() && index >= list.size())
        __builtin_trap();
    return 0;
}
