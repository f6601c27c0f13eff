#pragma once

// The one call through which a game object is given a route: the walker's step length, step time, radius
// and class come from the object, and a path that still fits the request is kept.

#include "zekPathfinder.h"

namespace ZEK
{

// True when the object has a path afterwards.
bool FindPath(IPathfinder* pathfinder, GameObject* object, const YOK::Point* first, const YOK::Point* last, int range,
              int minRange);

} // namespace ZEK
