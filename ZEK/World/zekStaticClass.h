#pragma once

// The static fields of a script-defined class, read from its class table.

#include "crStrID.h"

#include <cstdint>
#include <string>

namespace ZEK
{

class Entity;

struct CStaticClass
{
    int32_t m_nDefaultEnumFlags = 0; // always has bit 0 (player 0)
    int32_t m_nGameFlags = 0;
    int32_t m_nClassFlags = 0;
    int32_t m_nScaleDev = 0;
    int32_t m_nColorDev = 0;
    int32_t m_nMinimapSize = 0;
    int32_t m_nMinimapColor = 0;
    int32_t m_nMinimapPriority = 0;
    int32_t m_nRadius = 0;
    int32_t m_nFadeDistanceMin = 0;
    int32_t m_nFadeDistanceMax = 0;
    int32_t m_nFadeDistanceRange = 0;
    int32_t m_nTrailLength = 0;
    int32_t m_nApplySurfacesOrder = 0;
    int32_t m_nPFClass = 0;
    int32_t m_nDTMPriorityModifier = 0;
    int32_t m_nTerrainAOModifier = 0; // 0..100
    Entity* m_pEntity = nullptr;
    YOK::StrID m_ShadowBias;
    std::string m_ParSystem;
    YOK::StrID m_ClassName;
};

} // namespace ZEK
