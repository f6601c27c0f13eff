/*
 * Computes the SuperFastHash of a byte range: the length seeds the hash, each four-byte group
 * mixes in two little-endian 16-bit halves, the last one to three bytes get their own mixing, and
 * a final series of shifts spreads the bits.
 */
#include "dtSuperFastHash.h"

#include <cstring>

namespace YOK
{

namespace
{
// Building the value from single bytes keeps the hash the same on any host byte order.
uint32_t Get16(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
} // namespace

uint32_t SuperFastHash(const void* data, unsigned long length)
{
    // Null data hashes to 0 whatever the length.
    if (data == nullptr)
        return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t h = uint32_t(length);
    for (unsigned long groups = length >> 2; groups > 0; --groups, p += 4)
    {
        h += Get16(p);
        h = (h << 16) ^ (Get16(p + 2) << 11) ^ h;
        h += h >> 11;
    }
    switch (length & 3)
    {
    case 3:
        h += Get16(p);
        h ^= h << 16;
        h ^= uint32_t(p[2]) << 18;
        h += h >> 11;
        break;
    case 2:
        h += Get16(p);
        h ^= h << 11;
        h += h >> 17;
        break;
    case 1:
        h += p[0];
        h ^= h << 10;
        h += h >> 1;
        break;
    default:
        break;
    }
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 2;
    h += h >> 15;
    h ^= h << 10;
    return h;
}

uint32_t SuperFastHash(const char* text)
{
    return text != nullptr ? SuperFastHash(text, std::strlen(text)) : 0;
}

} // namespace YOK
