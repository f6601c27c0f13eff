/*
 * Encodes and decodes peer packets. Each packet starts with its u16 type tag, which the base class
 * writes and checks; the subclass then writes and reads its body through the little-endian
 * streams. A handshake carries version, user id, game code and context. Application data carries a
 * flag byte that selects an optional channel and sender ahead of the payload.
 */
#include "Network/CVodirNetPacket.h"

bool IVodirNetSerializable::Serialize(NData& out) const
{
    CVodirNetWriteStream stream;
    if (!stream.SerializeUInt16(GetType()) || !DoSerialize(stream))
        return false;
    out = stream.GetData();
    return true;
}

bool IVodirNetSerializable::Deserialize(const NData& data)
{
    CVodirNetReadStream stream(data);
    uint16_t tag = 0;
    if (!stream.DeserializeUInt16(tag) || tag != GetType())
        return false;
    return DoDeserialize(stream);
}

bool CVodirNetHandshake::DoSerialize(CVodirNetWriteStream& stream) const
{
    stream.SerializeUInt16(mVersion);
    stream.SerializeID(mUserID);
    stream.SerializeString(mGameCode);
    // The version, id and code are already in the buffer when a non-peer context fails, but
    // Serialize then drops that buffer.
    if (mContextType != kVodirNetContextPeer)
        return false;
    return stream.SerializeUInt16(kVodirNetContextPeer);
}

bool CVodirNetHandshake::DoDeserialize(CVodirNetReadStream& stream)
{
    // Because `read` is a fresh handshake, its mUserID keeps its default kind whatever kind byte
    // arrived; DeserializeID sets only the number.
    CVodirNetHandshake read;
    if (!stream.DeserializeUInt16(read.mVersion) || !stream.DeserializeID(read.mUserID) ||
        !stream.DeserializeString(read.mGameCode))
        return false;
    uint16_t context = 0;
    // A missing or non-peer context still succeeds but reads as 0, which Validate then rejects
    // with kKNetErr_P2PUnrecognizedHandshake.
    read.mContextType = stream.DeserializeUInt16(context) && context == kVodirNetContextPeer ? kVodirNetContextPeer : 0;
    *this = read;
    return true;
}

CVodirNetAppData::CVodirNetAppData(const NData& payload, uint32_t channel, const CVodirNetIDBaseCommon& sender)
    : mChannel(channel), mPayload(payload), mSenderKind(uint8_t(sender.GetType())), mSenderNumber(sender.GetID())
{
}

bool CVodirNetAppData::DoSerialize(CVodirNetWriteStream& stream) const
{
    if (mPayload.IsEmpty() || mPayload.GetSize() > kVodirNetMaxAppPayload)
        return false;
    // Header bits 6-7 take bits 3-4 of mHeaderValues (the two-bit value), bit 0 flags a channel
    // and bit 1 a sender. For example, two-bit value 2 gives mHeaderValues 0x10 and header 0x80,
    // and adding channel 5 makes it 0x81.
    uint8_t header = uint8_t((mHeaderValues >> 3) << 6);
    if (mChannel != 0)
        header |= 0x01;
    if (mSenderNumber != 0)
        header |= 0x02;
    stream.SerializeUInt8(header);
    if (header & 0x01)
        stream.SerializeUInt32(mChannel);
    if (header & 0x02)
    {
        stream.SerializeUInt8(mSenderKind);
        stream.SerializeUInt32(mSenderNumber);
    }
    return stream.Write(mPayload);
}

bool CVodirNetAppData::DoDeserialize(CVodirNetReadStream& stream)
{
    uint8_t header = 0;
    // Bit 2 must be clear. Bits 3-7 are kept whole, so header 0x81 gives mHeaderValues 0x10.
    if (!stream.DeserializeUInt8(header) || (header & 0x04) != 0)
        return false;
    mHeaderValues = uint8_t(header >> 3);
    mChannel = 0;
    mSenderKind = 0;
    mSenderNumber = 0;
    if ((header & 0x01) && !stream.DeserializeUInt32(mChannel))
        return false;
    if ((header & 0x02) && (!stream.DeserializeUInt8(mSenderKind) || !stream.DeserializeUInt32(mSenderNumber)))
        return false;
    mPayload = stream.GetOffsettedData();
    if (mPayload.IsEmpty())
        return false;
    // An oversized payload is cut to 10240 bytes on reading, whereas DoSerialize refuses to write
    // one.
    if (mPayload.GetSize() > kVodirNetMaxAppPayload)
        mPayload.SetSize(kVodirNetMaxAppPayload);
    return true;
}

CVodirNetIDBaseCommon CVodirNetAppData::GetSenderID() const
{
    // Number 0 means no sender was sent, matching DoSerialize, which sets the sender flag only for
    // a nonzero number.
    if (mSenderNumber == 0)
        return {};
    switch (mSenderKind)
    {
    case kVodirNetIDUser:
    case kVodirNetIDLobby:
    case kVodirNetIDLobbyJoinRequest:
        return CVodirNetIDBaseCommon(VodirNetIDType_t(mSenderKind), mSenderNumber);
    default:
        return {};
    }
}
