// Object statistics and the debug comparison of extension records.

#include "zekGameObjectStats.h"

#include "luaDevLog.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"

#include <algorithm>
#include <cstdio>

namespace ZEK
{

namespace
{

std::string Section(const char* heading, const std::map<std::string, int64_t>& table)
{
    // Sorted by count, highest first; the stable sort keeps equal counts in the map's key order.
    std::vector<GameObjectStatsGather::ClassCount> pairs(table.begin(), table.end());
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    int64_t sum = 0;
    for (const auto& p : pairs)
        sum += p.second;
    char buffer[512];
    // The heading is a printf format that receives the total; texts longer than the 512-byte
    // buffer are cut off.
    std::snprintf(buffer, sizeof buffer, heading, int(sum));
    std::string out = buffer;
    for (const auto& p : pairs)
    {
        std::snprintf(buffer, sizeof buffer, "%s: %d\n", p.first.c_str(), int(p.second));
        out += buffer;
    }
    return out;
}

// The channel fields in their compared order.
bool CompareChannel(const AnimChannel& a, const AnimChannel& b, const std::string& name)
{
    // True when any field differs; each differing field is logged with its name.
    bool differs = false;
    auto check = [&](bool same, const char* field)
    {
        if (!same)
        {
            DevLog("\t%s member is different", (name + field).c_str());
            differs = true;
        }
    };
    check(a.state == b.state, ".state");
    check(a.flags == b.flags, ".flags");
    check(a.start == b.start, ".start");
    check(a.speed[0] == b.speed[0], ".speed[0]");
    check(a.speed[1] == b.speed[1], ".speed[1]");
    check(a.tSpeed[0] == b.tSpeed[0], ".tSpeed[0]");
    check(a.tSpeed[1] == b.tSpeed[1], ".tSpeed[1]");
    check(a.weight[0] == b.weight[0], ".weight[0]");
    check(a.weight[1] == b.weight[1], ".weight[1]");
    check(a.tWeight[0] == b.tWeight[0], ".tWeight[0]");
    check(a.tWeight[1] == b.tWeight[1], ".tWeight[1]");
    return differs;
}

} // namespace

EEnumerationStatus GameObjectStatsGather::Object(GameObject* obj)
{
    const CStaticClass* cls = obj->GetClass();
    // Objects without a class or class name are counted under an empty key.
    const std::string key =
        cls != nullptr && cls->m_ClassName.c_str() != nullptr ? cls->m_ClassName.c_str() : "";
    // Objects still sharing the default extension go to m_default, those with their own to m_own.
    ++(obj->IsDefaultEx() ? m_default : m_own)[key];
    // Continuing lets one pass count every enumerated object.
    return esContinue;
}

std::string GameObjectStatsGather::Report() const
{
    // Default-extension counts come first, each section headed by its total.
    return Section("\n\nGameObject: %d\n", m_default) + Section("\n\nGameObjectEx: %d\n", m_own);
}

std::string GameObject::GetStats()
{
    GameObjectStatsGather gather;
    // Without a session, realm or map, the report has two empty sections with totals of 0.
    Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    if (map != nullptr)
    {
        // Attached, detached and outsider objects all go into one tally.
        map->Enum(&gather);
        map->EnumDetached(&gather);
        map->EnumOutsiders(&gather);
    }
    return gather.Report();
}

bool GameObjectEx::DbgCompare(const GameObjectEx& o) const
{
    // Pointers and records are compared with ==, so pointer fields must match by address; any
    // difference is logged and makes the result true.
    bool differs = false;
    auto check = [&](bool same, const char* name)
    {
        if (!same)
        {
            DevLog("\t%s member is different", name);
            differs = true;
        }
    };
    check(m_pSoundState == o.m_pSoundState, "m_pSoundState");
    check(m_pPath == o.m_pPath, "m_pPath");
    check(m_idParFile == o.m_idParFile, "m_idParFile");
    check(m_tBorn == o.m_tBorn, "m_tBorn");
    check(m_tBornAnim == o.m_tBornAnim, "m_tBornAnim");
    check(m_attaches == o.m_attaches, "m_attaches");
    check(m_pParent == o.m_pParent, "m_pParent");
    check(m_idxAttachSpot == o.m_idxAttachSpot, "m_idxAttachSpot");
    check(m_VisualClass == o.m_VisualClass, "m_VisualClass");
    check(m_ptPrevPos == o.m_ptPrevPos, "m_ptPrevPos");
    check(m_PrevOrientation == o.m_PrevOrientation, "m_PrevOrientation");
    check(m_timePos == o.m_timePos, "m_timePos");
    check(m_timeAngle == o.m_timeAngle, "m_timeAngle");
    check(m_timeAxis == o.m_timeAxis, "m_timeAxis");
    check(m_timeColorModifier == o.m_timeColorModifier, "m_timeColorModifier");
    check(m_timeOpacity == o.m_timeOpacity, "m_timeOpacity");
    check(m_timePosDelta == o.m_timePosDelta, "m_timePosDelta");
    check(m_timeAngleDelta == o.m_timeAngleDelta, "m_timeAngleDelta");
    check(m_timeAxisDelta == o.m_timeAxisDelta, "m_timeAxisDelta");
    check(m_timeColorModifierDelta == o.m_timeColorModifierDelta, "m_timeColorModifierDelta");
    check(m_timeOpacityDelta == o.m_timeOpacityDelta, "m_timeOpacityDelta");
    check(m_color == o.m_color, "m_color");
    check(m_siModulation == o.m_siModulation, "m_siModulation");
    check(m_animSpeedModifier == o.m_animSpeedModifier, "m_animSpeedModifier");
    check(m_idMaterial == o.m_idMaterial, "m_idMaterial");
    check(m_nPlayer == o.m_nPlayer, "m_nPlayer");
    check(m_pShapeshifterEntity == o.m_pShapeshifterEntity, "m_pShapeshifterEntity");
    check(m_cacheOrientationTime == o.m_cacheOrientationTime, "m_cacheOrientationTime");
    check(m_cachedAttachOrient == o.m_cachedAttachOrient, "m_cachedAttachOrient");
    differs |= CompareChannel(m_BaseChannel, o.m_BaseChannel, "m_BaseChannel");
    check(m_pChannels == o.m_pChannels, "m_pChannels");
    // The seven channels are compared field by field only when both records have channel arrays.
    if (m_pChannels != nullptr && o.m_pChannels != nullptr)
        for (int i = 0; i < 7; ++i)
            differs |=
                CompareChannel(m_pChannels[i], o.m_pChannels[i], "m_pChannels[" + std::to_string(i) + "]");
    check(m_ChannelMajorMask == o.m_ChannelMajorMask, "m_ChannelMajorMask");
    check(m_ChannelMinorMask == o.m_ChannelMinorMask, "m_ChannelMinorMask");
    return differs;
}

bool GameObjectEx::DbgCheckDefault()
{
    // Made like the shared default: born at 0.
    static GameObjectEx* reference = []
    {
        auto* e = new GameObjectEx;
        e->m_tBorn = e->m_tBornAnim = 0;
        return e;
    }();
    // True when the shared default no longer matches a fresh record.
    return reference->DbgCompare(GameObject::DefaultEx());
}

} // namespace ZEK
