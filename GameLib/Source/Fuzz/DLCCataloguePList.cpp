// The property-list catalogue: any document must read as a list, however odd its items.
#include "DLC/CDLCManager.h"

#include "NPropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<DLCInfoList> list;
    CDLCManager::ParsePList(NPropertyList::Decode(NData(size, data)), list);
    return 0;
}
