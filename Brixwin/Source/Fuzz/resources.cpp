// Feeds arbitrary bytes to the PE resource reader and walks every record's data as the resource API would.

#include "Modules/Resources/CBrixResourceFile.h"
#include "Modules/Resources/CHResource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CBrixResourceFile file;
    if (file.LoadImage(data, size) != 0)
        return 0;
    for (const CBrixResourceInfo& record : file.GetRecords())
    {
        uint8_t* bytes = file.GetResourceData(record);
        CHResource::SwapData(record, bytes);
        CBrixResourceInfo found;
        file.GetResourceInfo(record.GetID(), record.GetType(), found);
    }
    return 0;
}
