#pragma once

// The world's realm list as the game state reads it, over the realm module's realms.xml reader.

#include "zekGameState.h"

namespace ZEK
{

// The process-wide list kept by `RealmsBrowser`.
IRealmList& GetRealmsBrowserList();

} // namespace ZEK
