#pragma once

#include "NNumber.h"
#include "NString.h"

#include <cstdint>
#include <optional>

// What an online id names; ids of different kinds are not interchangeable.
enum VodirNetIDType_t : int32_t
{
    kVodirNetIDUser = 0,
    kVodirNetIDLobby = 1,
    kVodirNetIDLobbyEvent = 2,
    kVodirNetIDLobbyJoinRequest = 3,
    kVodirNetIDChatChannel = 4,
    kVodirNetIDChatGroup = 5,
};

// A 32-bit online id with its kind; 0 means no id.
class CVodirNetIDBaseCommon
{
  public:
    CVodirNetIDBaseCommon() = default;
    CVodirNetIDBaseCommon(VodirNetIDType_t type, uint32_t id) : mType(type), mID(id) {}

    VodirNetIDType_t GetType() const { return mType; }
    uint32_t GetID() const { return mID; }
    void SetID(uint32_t id) { mID = id; }
    bool IsValid() const { return mID != 0; }

    // The id in decimal ("0" for none).
    NString ToString() const;

    bool operator==(const CVodirNetIDBaseCommon&) const = default;
    auto operator<=>(const CVodirNetIDBaseCommon&) const = default;

  protected:
    VodirNetIDType_t mType = kVodirNetIDUser;
    uint32_t mID = 0;
};
static_assert(sizeof(CVodirNetIDBaseCommon) == 8);

template <VodirNetIDType_t Kind> class CVodirNetIDBase : public CVodirNetIDBaseCommon
{
  public:
    CVodirNetIDBase() : CVodirNetIDBaseCommon(Kind, 0) {}
    explicit CVodirNetIDBase(uint32_t id) : CVodirNetIDBaseCommon(Kind, id) {}
};

using CVodirNetUserID = CVodirNetIDBase<kVodirNetIDUser>;
using CVodirNetLobbyID = CVodirNetIDBase<kVodirNetIDLobby>;

// The id written in decimal digits: 0 for an empty text, any other character, or a value above 4294967295.
uint32_t VodirNetIDConvertFromIDString(const NString& text);

// A number from a reply as an id: a whole number that fits, or none (a fraction, a negative number, or one
// out of range, which a saturating read would turn into another id).
std::optional<uint32_t> VodirNetIDFromNumber(const NNumber& number);
std::optional<uint64_t> VodirNetID64FromNumber(const NNumber& number);
