#pragma once

// The session's realm and terrain, as the script exports and world code look them up.

#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

namespace ZEK
{

// The session's realm, or null without a session or realm.
inline Realm* CurrentRealm()
{
    return g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
}

// The session realm's terrain, or null.
inline Terrain* CurrentTerrain()
{
    Realm* r = CurrentRealm();
    return r ? r->GetTerrain() : nullptr;
}

inline bool InsideTerrain(const Terrain* t, const YOK::Point& p)
{
    return p.x >= 0 && p.y >= 0 && p.x < t->GetSizeX() && p.y < t->GetSizeY();
}

} // namespace ZEK
