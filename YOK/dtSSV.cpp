/*
 * Reads a prebuilt SSV image in place: the header holds the magic, a word and an entry count at
 * offsets 0, 4 and 8, followed at offset 32 by three little-endian tables of count words each (key
 * hashes, key string offsets, values) and then the key strings. Setup records where each table
 * starts, and Lookup searches them without copying anything.
 */
#include "dtSSV.h"

#include "dtSuperFastHash.h"

#include <cstring>

namespace YOK
{

namespace
{
uint32_t LE32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

bool SSV::Setup(const unsigned char* image)
{
    // The fields are read before the magic is checked, so they hold the image's values even when
    // Setup fails.
    m_magic = LE32(image);
    m_word = LE32(image + 4);
    m_count = LE32(image + 8);
    if (m_magic != Magic)
        return false;
    m_hashes = image + 32;
    m_hashesEnd = m_hashes + size_t(4) * m_count;
    m_offsets = m_hashesEnd;
    m_values = m_offsets + size_t(4) * m_count;
    m_strings = reinterpret_cast<const char*>(m_values + size_t(4) * m_count);
    return true;
}

bool SSV::Init(void* image)
{
    return image != nullptr && Setup(static_cast<const unsigned char*>(image));
}

bool SSV::Init(const void* image, uint32_t size)
{
    m_count = 0;
    const auto* bytes = static_cast<const unsigned char*>(image);
    if (bytes == nullptr || size < 32)
        return false;
    // Computed in 64 bits so that a huge entry count cannot wrap the sum and slip past the size
    // check.
    const uint64_t tables = 32 + uint64_t(12) * LE32(bytes + 8);
    if (tables > size || !Setup(bytes))
    {
        m_count = 0;
        return false;
    }
    // Every key must start inside the string area and end with its NUL before the image does.
    const uint64_t stringBytes = size - tables;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const uint32_t offset = LE32(m_offsets + size_t(4) * i);
        if (offset >= stringBytes || std::memchr(m_strings + offset, 0, size_t(stringBytes - offset)) == nullptr)
        {
            // Resetting m_count makes a later Lookup find nothing.
            m_count = 0;
            m_hashesEnd = m_hashes;
            return false;
        }
    }
    return true;
}

bool SSV::Lookup(const char* key, uint32_t* value) const
{
    if (key == nullptr || m_magic != Magic)
        return false;
    const uint32_t h = SuperFastHash(key);
    uint32_t lo = 0;
    uint32_t hi = m_count;
    // A lower-bound search, relying on the hash table being sorted ascending: lo ends at the first
    // entry whose hash is not below h. Example: hashes 3, 5, 5, 9 and h = 5 give lo = 1.
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (LE32(m_hashes + size_t(4) * mid) < h)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Different keys can share a hash, so each entry with the same hash is checked by comparing
    // the strings.
    for (uint32_t i = lo; i < m_count && LE32(m_hashes + size_t(4) * i) == h; ++i)
    {
        if (std::strcmp(key, m_strings + LE32(m_offsets + size_t(4) * i)) != 0)
            continue;
        if (value != nullptr)
            *value = LE32(m_values + size_t(4) * i);
        return true;
    }
    return false;
}

} // namespace YOK
