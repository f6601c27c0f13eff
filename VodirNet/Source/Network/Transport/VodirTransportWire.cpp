/*
 * Encodes and decodes the transport's datagrams: handshake hellos, the sealed-packet header, and
 * the frames (segments, acks, pings, closes) carried in a sealed packet's plaintext. All integers
 * are little-endian. ReadFrames checks each frame's bounds and fields before handing it to the
 * callback.
 */
#include "Network/Transport/VodirTransportWire.h"

#include <algorithm>
#include <cstring>

namespace VodirTransportWire
{
namespace
{
void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint16_t GetU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

std::vector<uint8_t> WriteHello(uint8_t lead, const Hello& hello)
{
    // Layout: lead, version, sender id, the recipient id for an accept only, identity type and
    // size, identity bytes, 32-byte public key; a request with a 4-byte identity is 2+4+1+1+4+32 =
    // 44 bytes.
    std::vector<uint8_t> out{lead, kVersion};
    PutU32(out, hello.mConnectionID);
    if (lead == kConnectAccept)
        PutU32(out, hello.mPeerConnectionID);
    // The identity type is stored as its low byte only.
    out.push_back(uint8_t(hello.mIdentity.mType));
    out.push_back(hello.mIdentity.mSize);
    out.insert(out.end(), hello.mIdentity.mBytes, hello.mIdentity.mBytes + hello.mIdentity.mSize);
    out.insert(out.end(), hello.mPublicKey.begin(), hello.mPublicKey.end());
    return out;
}

bool ReadHello(uint8_t lead, const uint8_t* data, size_t size, Hello& out)
{
    // `fixed` counts the bytes before the identity: 8 for a request, 12 for an accept, the last
    // two being type and size.
    const size_t fixed = lead == kConnectAccept ? 12 : 8;
    if (size < fixed + VodirTransportCrypto::kKeySize || data[0] != lead || data[1] != kVersion)
        return false;
    const size_t identitySize = data[fixed - 1];
    // The length must match exactly, so trailing bytes or a short key reject the hello.
    if (identitySize > sizeof(out.mIdentity.mBytes) || size != fixed + identitySize + VodirTransportCrypto::kKeySize)
        return false;
    out.mConnectionID = GetU32(data + 2);
    out.mPeerConnectionID = lead == kConnectAccept ? GetU32(data + 6) : 0;
    out.mIdentity = VodirTransportIdentity();
    out.mIdentity.mType = data[fixed - 2];
    out.mIdentity.mSize = uint8_t(identitySize);
    std::memcpy(out.mIdentity.mBytes, data + fixed, identitySize);
    std::memcpy(out.mPublicKey.data(), data + fixed + identitySize, VodirTransportCrypto::kKeySize);
    // A zero sender id is refused, though `out` has by then been filled.
    return out.mConnectionID != 0;
}

void WriteSealedHeader(uint32_t recipient, uint64_t number, uint8_t* out)
{
    // 13 bytes: lead, recipient id (4), packet number (8).
    out[0] = kSealed;
    for (int i = 0; i < 4; ++i)
        out[1 + i] = uint8_t(recipient >> (8 * i));
    for (int i = 0; i < 8; ++i)
        out[5 + i] = uint8_t(number >> (8 * i));
}

bool ReadSealedHeader(const uint8_t* data, size_t size, uint32_t& recipient, uint64_t& number)
{
    // Anything shorter than header plus tag cannot hold even an empty sealed payload.
    if (size < kSealedHeaderSize + VodirTransportCrypto::kTagSize || data[0] != kSealed)
        return false;
    recipient = GetU32(data + 1);
    number = 0;
    for (int i = 0; i < 8; ++i)
        number |= uint64_t(data[5 + i]) << (8 * i);
    return true;
}

bool ReadFrames(const uint8_t* data, size_t size, const std::function<void(const Frame&)>& each)
{
    size_t at = 0;
    while (at < size)
    {
        Frame frame;
        frame.mType = FrameType(data[at]);
        // `left` counts the bytes after the type byte; the loop condition at < size keeps it from
        // wrapping.
        const size_t left = size - at - 1;
        const uint8_t* p = data + at + 1;
        switch (frame.mType)
        {
        case kReliableSegment:
        case kUnreliableSegment:
        {
            if (left < kSegmentHeaderSize - 1)
                return false;
            frame.mNumber = GetU32(p);
            frame.mTotal = GetU16(p + 4);
            frame.mOffset = GetU16(p + 6);
            frame.mLength = GetU16(p + 8);
            // Example: total 2500 gives segments at offsets 0, 1024 and 2048 with lengths 1024,
            // 1024 and 452; an empty message is the single segment at offset 0 with length 0.
            const bool placed = frame.mTotal == 0 ? frame.mOffset == 0
                                                  : frame.mOffset < frame.mTotal && frame.mOffset % kSegmentSize == 0;
            if (frame.mTotal > kVodirMaxMessageSize || !placed ||
                frame.mLength != std::min<size_t>(kSegmentSize, size_t(frame.mTotal - frame.mOffset)) ||
                left - (kSegmentHeaderSize - 1) < frame.mLength)
                return false;
            // mBytes points into `data`, so a frame is usable only while the caller's buffer is.
            frame.mBytes = p + 10;
            at += kSegmentHeaderSize + frame.mLength;
            break;
        }
        case kAck:
            // An ack is the type, message number and offset: 7 bytes.
            if (left < kAckSize - 1)
                return false;
            frame.mNumber = GetU32(p);
            frame.mOffset = GetU16(p + 4);
            at += kAckSize;
            break;
        case kPing:
            at += 1;
            break;
        case kClose:
            // A close is the type and a 4-byte reason.
            if (left < 4)
                return false;
            frame.mNumber = GetU32(p);
            at += 5;
            break;
        // An unknown type stops parsing; frames before it have already gone to `each`, and a false
        // return does not undo them.
        default:
            return false;
        }
        each(frame);
    }
    return true;
}

void WriteSegment(std::vector<uint8_t>& out, bool reliable, uint32_t number, uint16_t total, uint16_t offset,
                  const uint8_t* bytes, uint16_t length)
{
    out.push_back(reliable ? kReliableSegment : kUnreliableSegment);
    PutU32(out, number);
    PutU16(out, total);
    PutU16(out, offset);
    PutU16(out, length);
    // Skipped for length 0, so an empty message may pass null bytes.
    if (length != 0)
        out.insert(out.end(), bytes, bytes + length);
}

void WriteAck(std::vector<uint8_t>& out, uint32_t number, uint16_t offset)
{
    out.push_back(kAck);
    PutU32(out, number);
    PutU16(out, offset);
}

void WritePing(std::vector<uint8_t>& out)
{
    out.push_back(kPing);
}

void WriteClose(std::vector<uint8_t>& out, uint32_t reason)
{
    out.push_back(kClose);
    PutU32(out, reason);
}
} // namespace VodirTransportWire
