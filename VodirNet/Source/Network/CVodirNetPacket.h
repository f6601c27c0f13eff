#pragma once

#include "Network/CVodirNetStream.h"

#include "NData.h"
#include "NString.h"
#include "Types/CVodirNetIDBase.h"

#include <cstdint>

// What a peer handshake is for; only kVodirNetContextPeer is used, other values are carried as they are.
using Context_t = uint16_t;
inline constexpr Context_t kVodirNetContextPeer = 7;

// The longest payload of an application packet.
inline constexpr size_t kVodirNetMaxAppPayload = 10240;

// A peer packet: its u16 type tag, then its body. The transport delimits packets.
class IVodirNetSerializable
{
  public:
    virtual ~IVodirNetSerializable() = default;
    virtual uint16_t GetType() const = 0;
    virtual bool DoSerialize(CVodirNetWriteStream& stream) const = 0;
    virtual bool DoDeserialize(CVodirNetReadStream& stream) = 0;

    // Replaces `out` only on success.
    bool Serialize(NData& out) const;
    // False when the tag is missing or is not this packet's.
    bool Deserialize(const NData& data);
};

// The first packet each side of a peer connection sends.
class CVodirNetHandshake : public IVodirNetSerializable
{
  public:
    static constexpr uint16_t kType = 0x4853;
    static constexpr uint16_t kProtocolVersion = 3;

    uint16_t GetType() const override { return kType; }
    bool DoSerialize(CVodirNetWriteStream& stream) const override;
    // Leaves the fields unchanged on failure; a missing or other context reads as 0.
    bool DoDeserialize(CVodirNetReadStream& stream) override;

    uint16_t GetVersion() const { return mVersion; }
    const CVodirNetUserID& GetUserID() const { return mUserID; }
    void SetUserID(const CVodirNetUserID& id) { mUserID = id; }
    const NString& GetGameCode() const { return mGameCode; }
    void SetGameCode(const NString& code) { mGameCode = code; }
    Context_t GetContextType() const { return mContextType; }
    void SetContextType(Context_t context) { mContextType = context; }

  protected:
    uint16_t mVersion = kProtocolVersion;
    CVodirNetUserID mUserID;
    NString mGameCode;
    Context_t mContextType = 0;
};

// Application data: an optional channel and sender, then 1 to 10240 payload bytes.
class CVodirNetAppData : public IVodirNetSerializable
{
  public:
    static constexpr uint16_t kType = 0x445F;

    CVodirNetAppData() = default;
    CVodirNetAppData(const NData& payload, uint32_t channel = 0, const CVodirNetIDBaseCommon& sender = {});

    uint16_t GetType() const override { return kType; }
    bool DoSerialize(CVodirNetWriteStream& stream) const override;
    bool DoDeserialize(CVodirNetReadStream& stream) override;

    NData GetData() const { return mPayload; }
    uint32_t GetChannel() const { return mChannel; }
    // No id for number 0 or a kind other than user, lobby and lobby join request.
    CVodirNetIDBaseCommon GetSenderID() const;
    // Header bits 3-7 of a received packet.
    uint8_t GetHeaderValues() const { return mHeaderValues; }
    void SetTwoBitValue(uint8_t value) { mHeaderValues = uint8_t((mHeaderValues & 0x07) | ((value & 0x03) << 3)); }

  private:
    uint32_t mChannel = 0;
    NData mPayload;
    uint8_t mHeaderValues = 0; // low 3 bits: the 3-bit value; bits 3-4: the 2-bit value
    uint8_t mSenderKind = 0;
    uint32_t mSenderNumber = 0;
};

// An application command: application data with its own tag.
class CVodirNetAppCommand : public CVodirNetAppData
{
  public:
    static constexpr uint16_t kType = 0x435F;
    using CVodirNetAppData::CVodirNetAppData;
    uint16_t GetType() const override { return kType; }
};
