#pragma once

// Small lookups the construction sources share.

#include "zekGameObject.h"
#include "zekRealm.h"
#include "zekSessionHelpers.h"
#include "zekTerrain.h"

namespace ZEK
{

// The terrain of the object's realm, or null.
inline Terrain* TerrainOf(const GameObject* obj)
{
    Realm* realm = obj != nullptr ? obj->GetRealm() : nullptr;
    return realm != nullptr ? realm->GetTerrain() : nullptr;
}

} // namespace ZEK
