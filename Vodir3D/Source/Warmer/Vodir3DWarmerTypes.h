#pragma once

#include "NData.h"
#include "NDigest.h"
#include "NanoTypes.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Four-character code: the first character in the high byte.
constexpr uint32_t K3DWarmerFourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// Framework statuses of the warmer.
inline constexpr NStatus kK3DWarmerErrStateRewritten = -18; // a client rewrote a state blob
inline constexpr NStatus kK3DWarmerErrNewerVersion = -19;   // a store file of a newer schema version

// A tagged link to an object or a state blob. Serialised as 20 bytes: the tag most significant byte first,
// then the 16 id bytes.
struct K3DWarmerLink
{
    static constexpr size_t kRecordSize = 20;

    uint32_t tag = 0;
    NDigest128 id;

    void Write(uint8_t* out) const;
    static K3DWarmerLink Read(const uint8_t* in);

    bool operator==(const K3DWarmerLink&) const = default;
    // The order of the serialised records: tag, then id bytes.
    std::strong_ordering operator<=>(const K3DWarmerLink& other) const
    {
        if (tag != other.tag)
            return tag <=> other.tag;
        return id <=> other.id;
    }
};

using K3DWarmerLinkList = std::vector<K3DWarmerLink>;
using K3DWarmerIDSet = std::unordered_set<NDigest128>;
using K3DWarmerIDMap = std::unordered_map<NDigest128, NDigest128>;

// Dependency link tags by shader stage (Vodir3D::ShaderType 0 to 5): native links name a live shader by its
// address, warmer links another warmer object by its id.
inline constexpr uint32_t kK3DWarmerNativeLinkTags[6] = {K3DWarmerFourCC("nver"), K3DWarmerFourCC("ntco"),
                                                         K3DWarmerFourCC("ntev"), K3DWarmerFourCC("ngeo"),
                                                         K3DWarmerFourCC("nfrg"), K3DWarmerFourCC("ncom")};
inline constexpr uint32_t kK3DWarmerWarmerLinkTags[6] = {K3DWarmerFourCC("wver"), K3DWarmerFourCC("wtco"),
                                                         K3DWarmerFourCC("wtev"), K3DWarmerFourCC("wgeo"),
                                                         K3DWarmerFourCC("wfrg"), K3DWarmerFourCC("wcom")};

bool K3DWarmerIsWarmerLinkTag(uint32_t tag);

enum K3DWarmerLinkUpdate : int32_t
{
    kK3DWarmerLinkAddDependency = 0,
    kK3DWarmerLinkAddState = 1,
    kK3DWarmerLinkRemoveDependency = 2,
    kK3DWarmerLinkRemoveState = 3,
};

enum K3DWarmerReason : int32_t
{
    kK3DWarmerReasonUntrusted = 2,
    kK3DWarmerReasonPrepareFailed = 3,
    kK3DWarmerReasonPrepareUnsupported = 4,
    kK3DWarmerReasonCreateFailed = 5,
};

enum K3DWarmerLoadStatus : int32_t
{
    kK3DWarmerLoaded = 0,
    kK3DWarmerFailed = 1,
    kK3DWarmerReady = 2,
    kK3DWarmerWaiting = 3,
};

enum K3DWarmerPriority : int32_t
{
    kK3DWarmerPriorityNone = 0,
    kK3DWarmerPriorityOne = 1,
    kK3DWarmerPriorityAll = 2,
};
