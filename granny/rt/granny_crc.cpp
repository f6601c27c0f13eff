/*
 * Computes CRC-32 in three steps on one running uint32: BeginCRC32 seeds it, AddToCRC32 folds
 * bytes in through a table built at compile time, and EndCRC32 inverts it to give the result.
 */
#include "granny_crc.h"

namespace granny
{

namespace
{
struct crc_table
{
    uint32 Entries[256];
    constexpr crc_table() : Entries()
    {
        for (uint32 n = 0; n < 256; ++n)
        {
            uint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            Entries[n] = c;
        }
    }
};
constexpr crc_table s_Table;
} // namespace

const uint32 (&CRC32Table)[256] = s_Table.Entries;

void BeginCRC32(uint32& crc)
{
    crc = 0xFFFFFFFFu;
}

void AddToCRC32(uint32& crc, uint64 size, const void* data)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    for (uint64 i = 0; i < size; ++i)
        crc = CRC32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
}

void EndCRC32(uint32& crc)
{
    crc = ~crc;
}

} // namespace granny
