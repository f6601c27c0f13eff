// The binary material set (name table, records, strings) over arbitrary bytes: the input is split into the
// three files by its first two bytes.
#include "reMaterialManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t tableSize = std::min<size_t>(data[0] * 4u, size - 2);
    const size_t recordsSize = std::min<size_t>(data[1] * 8u, size - 2 - tableSize);
    const uint8_t* table = data + 2;
    const uint8_t* records = table + tableSize;
    const uint8_t* strings = records + recordsSize;
    const size_t stringsSize = size - 2 - tableSize - recordsSize;
    QV::MaterialManager::ChunkedMaterials chunk;
    if (chunk.LoadImages("x.mtlbin", table, tableSize, records, recordsSize, strings, stringsSize) == nullptr)
    {
        if (chunk.GetCount() > recordsSize / QV::MaterialManager::ChunkedMaterials::kRecordSize)
            abort();
        if (QV::Material* m = chunk.Find("a"))
            if (m->name.c_str() == nullptr)
                abort();
    }
    return 0;
}
