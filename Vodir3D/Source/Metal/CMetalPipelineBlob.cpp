/*
 * Reads and writes the function-constant section at the end of a pipeline state blob. A blob
 * starts with a fixed part that holds an 8-byte header offset at headerField. After the fixed part
 * come the constant data, a table of 12-byte entries (index, type and data offset) and a 28-byte
 * header (hash, count, table offset and data offset). ReadBlob checks every offset against these
 * bounds before it copies anything, and AppendConstants lays out the same three parts in the same
 * order.
 */
#include "Metal/CMetalPipelineBlob.h"

namespace MetalPipelineBlob
{
size_t SizeOfType(uint32_t type)
{
    switch (type)
    {
    case kTypeBool:
        return 1;
    case kTypeFloat:
    case kTypeInt:
        return 4;
    default:
        return 0;
    }
}

bool ReadBlob(const uint8_t* blob, size_t size, size_t fixedSize, size_t headerField, Constants& constants)
{
    // The output is cleared first, so every false return, and every blob without constants, leaves
    // it empty.
    constants = Constants();
    // Requiring headerField + 8 to fit within fixedSize, together with size being at least
    // fixedSize, keeps the read of the header offset inside the blob.
    if (blob == nullptr || size < fixedSize || headerField + 8 > fixedSize || blob[0] != kVersion)
        return false;
    const int64_t headerOffset = Read<int64_t>(blob + headerField);
    if (headerOffset == -1 || headerOffset == 0)
        return true;
    // The variable part follows the fixed one: data, table, header.
    if (headerOffset < int64_t(fixedSize) || uint64_t(headerOffset) > size - kHeaderSize)
        return false;
    const uint8_t* header = blob + headerOffset;
    const uint64_t hash = Read<uint64_t>(header);
    const uint32_t count = Read<uint32_t>(header + 8);
    const int64_t tableOffset = Read<int64_t>(header + 12);
    const int64_t dataOffset = Read<int64_t>(header + 20);
    if (dataOffset < int64_t(fixedSize) || dataOffset > headerOffset)
        return false;
    int64_t dataEnd = headerOffset;
    if (count == 0)
    {
        if (tableOffset != -1)
            return false;
    }
    else
    {
        // The table must fill exactly the bytes between itself and the header; for example, a
        // count of 3 needs headerOffset minus tableOffset to be 36.
        if (tableOffset < dataOffset || tableOffset > headerOffset ||
            uint64_t(headerOffset - tableOffset) / kTableEntrySize < count ||
            uint64_t(headerOffset - tableOffset) != uint64_t(count) * kTableEntrySize)
            return false;
        dataEnd = tableOffset;
    }
    const size_t dataSize = size_t(dataEnd - dataOffset);
    std::vector<Constant> table;
    table.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* entry = blob + tableOffset + size_t(i) * kTableEntrySize;
        const Constant constant{Read<uint32_t>(entry), Read<uint32_t>(entry + 4), Read<uint32_t>(entry + 8)};
        const size_t valueSize = SizeOfType(constant.type);
        // offset is checked first so the subtraction cannot wrap; with 8 data bytes, an int at
        // offset 4 fits and one at offset 5 is rejected.
        if (valueSize == 0 || constant.offset > dataSize || dataSize - constant.offset < valueSize)
            return false;
        table.push_back(constant);
    }
    // The output is filled only after every entry has passed, so a rejected blob changes nothing
    // beyond the reset above.
    constants.present = true;
    constants.hash = hash;
    constants.table = std::move(table);
    constants.data.assign(blob + dataOffset, blob + dataOffset + dataSize);
    return true;
}

void AppendConstants(std::vector<uint8_t>& blob, size_t headerField, const std::vector<uint8_t>& data,
                     const std::vector<Constant>& table, uint64_t hash, int64_t none)
{
    // Without data, neither the table nor the hash is written, only the none marker.
    if (data.empty())
    {
        Write<int64_t>(blob.data() + headerField, none);
        return;
    }
    const int64_t dataOffset = int64_t(blob.size());
    blob.insert(blob.end(), data.begin(), data.end());
    // An empty table is written as -1, the value ReadBlob demands when count is 0. For example, a
    // 1280-byte render blob with 8 data bytes and 2 entries gets data at 1280, the table at 1288
    // and the header at 1312, and it ends at 1340.
    const int64_t tableOffset = table.empty() ? -1 : int64_t(blob.size());
    for (const Constant& constant : table)
    {
        uint8_t entry[kTableEntrySize];
        Write<uint32_t>(entry, constant.index);
        Write<uint32_t>(entry + 4, constant.type);
        Write<uint32_t>(entry + 8, constant.offset);
        blob.insert(blob.end(), entry, entry + kTableEntrySize);
    }
    const int64_t headerOffset = int64_t(blob.size());
    uint8_t header[kHeaderSize];
    Write<uint64_t>(header, hash);
    Write<uint32_t>(header + 8, uint32_t(table.size()));
    Write<int64_t>(header + 12, tableOffset);
    Write<int64_t>(header + 20, dataOffset);
    blob.insert(blob.end(), header, header + kHeaderSize);
    // The header offset is patched last because the inserts above may move the buffer, so its
    // address is taken only now; headerField must lie inside the blob.
    Write<int64_t>(blob.data() + headerField, headerOffset);
}
} // namespace MetalPipelineBlob
