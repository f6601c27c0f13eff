#pragma once

#include "Network/Transport/VodirTransportCrypto.h"
#include "Network/Transport/VodirTransportTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Datagrams of the peer transport. Lead bytes are 0x40 and above; STUN and rendezvous use 0x00-0x3F.
namespace VodirTransportWire
{
inline constexpr uint8_t kConnectRequest = 0x41;
inline constexpr uint8_t kConnectAccept = 0x42;
inline constexpr uint8_t kSealed = 0x43;
inline constexpr uint8_t kVersion = 1;

inline constexpr size_t kSealedHeaderSize = 13; // lead, recipient connection id, packet number
inline constexpr size_t kMaxPlainSize = 1200;   // frames in one sealed datagram
inline constexpr size_t kSegmentSize = 1024;    // message bytes in one segment
inline constexpr size_t kSegmentHeaderSize = 11;
inline constexpr size_t kAckSize = 7;

struct Hello
{
    uint32_t mConnectionID = 0;     // the sender's
    uint32_t mPeerConnectionID = 0; // the recipient's (accept only)
    VodirTransportIdentity mIdentity;
    VodirTransportCrypto::Key mPublicKey{};
};

std::vector<uint8_t> WriteHello(uint8_t lead, const Hello& hello);
// The lead byte must be `lead`, the length exact and the identity at most 32 bytes.
bool ReadHello(uint8_t lead, const uint8_t* data, size_t size, Hello& out);

void WriteSealedHeader(uint32_t recipient, uint64_t number, uint8_t* out);
bool ReadSealedHeader(const uint8_t* data, size_t size, uint32_t& recipient, uint64_t& number);

enum FrameType : uint8_t
{
    kReliableSegment = 1,
    kUnreliableSegment = 2,
    kAck = 3,
    kPing = 4,
    kClose = 5,
};

// One frame of a sealed datagram. Segments always lie inside their message: the offset is a multiple of
// kSegmentSize below the total (or 0 for an empty message) and the length is what remains, at most one segment.
struct Frame
{
    FrameType mType = kPing;
    uint32_t mNumber = 0; // message number (segments, acks) or reason (close)
    uint16_t mTotal = 0;
    uint16_t mOffset = 0;
    uint16_t mLength = 0;
    const uint8_t* mBytes = nullptr;
};

// Calls `each` for the frames in order; false at the first malformed one.
bool ReadFrames(const uint8_t* data, size_t size, const std::function<void(const Frame&)>& each);

void WriteSegment(std::vector<uint8_t>& out, bool reliable, uint32_t number, uint16_t total, uint16_t offset,
                  const uint8_t* bytes, uint16_t length);
void WriteAck(std::vector<uint8_t>& out, uint32_t number, uint16_t offset);
void WritePing(std::vector<uint8_t>& out);
void WriteClose(std::vector<uint8_t>& out, uint32_t reason);
} // namespace VodirTransportWire
