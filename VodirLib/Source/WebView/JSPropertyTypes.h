#pragma once

#include "NBroadcaster.h"
#include "NString.h"

#include <cstdint>

namespace JSInterface
{
// The wildcard pattern: lookups given it answer with the registered type.
inline const NString kTypePatternAny = "...";

inline const NString kBoolPropertyType = "bool";
inline const NString kFloatPropertyType = "float";
inline const NString kIntPropertyType = "int";
inline const NString kStringArrayPropertyType = "array<string>";
inline const NString kStringPropertyType = "string";
inline const NString kEventPropertyType = "";
inline const NString kRectPropertyType = "int,int";
inline const NString kSelectPropertyType = "int,string";
inline const NString kFlagPropertyType = kBoolPropertyType;
inline const NString kIsOpenPropertyType = kBoolPropertyType;
inline const NString kVisibleEnabledPropertyType = kBoolPropertyType;
inline const NString kIndexPropertyType = kIntPropertyType;
inline const NString kListPropertyType = kStringArrayPropertyType;

// How the page has used a property it registered.
enum EFlagPropertyUsage : uint32_t
{
    kFlagPropertyUsageNone = 0,
    kFlagPropertyUsageRead = 1,
    kFlagPropertyUsageWritten = 2,
};

// Broadcast by a property manager once the page has built itself; the data is the manager.
inline constexpr NBroadcastMsg kMsgPropertyLoadComplete = NMakeBroadcastMsg("prld");
} // namespace JSInterface
