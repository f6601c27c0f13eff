#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The hole-punching datagram two peers fire at each other before one of them connects.
inline constexpr uint8_t kVodirRendezvousLeadByte = 0x32;
inline constexpr size_t kVodirRendezvousPacketSize = 49;
inline constexpr size_t kVodirRendezvousBodySize = 41;

using VodirRendezvousBody = std::array<uint8_t, kVodirRendezvousBodySize>;

// The token a side sends (local·2^32 + remote); the one it expects is the same with the halves swapped.
inline uint64_t VodirRendezvousToken(uint32_t first, uint32_t second)
{
    return (uint64_t(first) << 32) | second;
}

// Filler drawn from `key`, with the token's bits in the low bit pairs of bytes 0-31.
VodirRendezvousBody VodirRendezvousMakeBody(uint32_t key, uint64_t token);
// The token carried by a body.
uint64_t VodirRendezvousReadToken(const uint8_t* body);
// The whole 49-byte datagram.
std::array<uint8_t, kVodirRendezvousPacketSize> VodirRendezvousMakePacket(uint32_t key, uint64_t token);
// Whether a datagram with the rendezvous lead byte has the rendezvous form (size and bytes 1-2).
bool VodirRendezvousIsWellFormed(const uint8_t* data, size_t size);
