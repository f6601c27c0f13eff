/*
 * Serialises links to and from their 20-byte record, and checks a tag against the warmer link
 * tags.
 */
#include "Warmer/Vodir3DWarmerTypes.h"

#include <algorithm>
#include <cstring>

void K3DWarmerLink::Write(uint8_t* out) const
{
    // Tag 0x01020304 is written as bytes 01 02 03 04, followed by the 16 id bytes.
    out[0] = uint8_t(tag >> 24);
    out[1] = uint8_t(tag >> 16);
    out[2] = uint8_t(tag >> 8);
    out[3] = uint8_t(tag);
    std::memcpy(out + 4, id.bytes, 16);
}

K3DWarmerLink K3DWarmerLink::Read(const uint8_t* in)
{
    K3DWarmerLink link;
    link.tag = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
    std::memcpy(link.id.bytes, in + 4, 16);
    return link;
}

bool K3DWarmerIsWarmerLinkTag(uint32_t tag)
{
    // A linear search of the six tags.
    return std::find(std::begin(kK3DWarmerWarmerLinkTags), std::end(kK3DWarmerWarmerLinkTags), tag) !=
           std::end(kK3DWarmerWarmerLinkTags);
}
