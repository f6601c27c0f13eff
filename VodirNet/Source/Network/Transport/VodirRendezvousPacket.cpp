/*
 * Builds and checks the fixed-size rendezvous datagram: a three-byte header, then a body of
 * key-derived filler whose bit pairs carry a 64-bit token, which VodirRendezvousReadToken reads
 * back out.
 */
#include "Network/Transport/VodirRendezvousPacket.h"

#include <cstring>

namespace
{
constexpr uint32_t kFillerSpan = 251;
constexpr unsigned kRollingRotation = 5;

// Our fixed filler: the same bytes on every client.
constexpr std::array<uint8_t, kFillerSpan + kVodirRendezvousBodySize> MakeFiller()
{
    // The table is built at compile time, so every build holds the same bytes; its size of 251 +
    // 41 leaves room for a whole body from any start below 251.
    std::array<uint8_t, kFillerSpan + kVodirRendezvousBodySize> table{};
    uint32_t state = 0x9E3779B9u;
    for (auto& byte : table)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state >> 11);
    }
    return table;
}
constexpr auto kFiller = MakeFiller();

uint32_t RotateRight(uint32_t value, unsigned bits)
{
    return (value >> bits) | (value << (32 - bits));
}
} // namespace

VodirRendezvousBody VodirRendezvousMakeBody(uint32_t key, uint64_t token)
{
    VodirRendezvousBody body;
    uint32_t rolling = key;
    // Example: key 300 starts at 49 and reads kFiller[49..89]; the highest start, 250, reads up to
    // index 290, inside the 292-byte table.
    const uint32_t start = key % kFillerSpan;
    for (size_t i = 0; i < body.size(); ++i)
    {
        // Each byte is also XORed with the low byte of `rolling`, which starts as the key and
        // rotates right 5 bits per byte.
        body[i] = uint8_t(kFiller[start + i] ^ uint8_t(rolling));
        rolling = RotateRight(rolling, kRollingRotation);
    }
    for (unsigned k = 0; k < 36; ++k)
    {
        // Byte k keeps its other six bits and takes token bits 2k and 2k+1 at bit position 2k mod
        // 8: byte 0 at bits 0-1, byte 1 at 2-3, byte 3 at 6-7, byte 4 back at 0-1; bytes 32-35 get
        // zero pairs.
        const unsigned shift = (2 * k) % 8;
        const uint8_t bits = k < 32 ? uint8_t((token >> (2 * k)) & 3) : 0;
        body[k] = uint8_t((body[k] & ~(3u << shift)) | (unsigned(bits) << shift));
    }
    return body;
}

uint64_t VodirRendezvousReadToken(const uint8_t* body)
{
    uint64_t token = 0;
    for (unsigned k = 0; k < 32; ++k)
        token |= uint64_t((body[k] >> ((2 * k) % 8)) & 3) << (2 * k);
    // Bytes 32-35 are XORed into the token's low 8 bits; bodies from VodirRendezvousMakeBody carry
    // zeros there, leaving the token unchanged.
    for (unsigned k = 32; k < 36; ++k)
        token ^= uint64_t((body[k] >> ((2 * k) % 8)) & 3) << (2 * (k - 32));
    return token;
}

std::array<uint8_t, kVodirRendezvousPacketSize> VodirRendezvousMakePacket(uint32_t key, uint64_t token)
{
    std::array<uint8_t, kVodirRendezvousPacketSize> packet{};
    packet[0] = kVodirRendezvousLeadByte;
    packet[1] = 0x00;
    packet[2] = uint8_t(kVodirRendezvousBodySize);
    const VodirRendezvousBody body = VodirRendezvousMakeBody(key, token);
    std::memcpy(packet.data() + 3, body.data(), body.size());
    return packet;
}

bool VodirRendezvousIsWellFormed(const uint8_t* data, size_t size)
{
    return size == kVodirRendezvousPacketSize && data[0] == kVodirRendezvousLeadByte && data[1] == 0x00 &&
           data[2] == kVodirRendezvousBodySize;
}
