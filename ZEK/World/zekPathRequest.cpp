/*
 * Gives a game object a route to a list of destinations, taking the walker's step length, step
 * time, radius and class from the object and its entity. A path already in progress is kept when
 * its parameters, current point and destination set all match the request. Otherwise the old path
 * is cleared and the pathfinder is asked for a new one, which the object may refuse.
 */
#include "zekPathRequest.h"
#include "zekWorldInternal.h"

#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekStaticClass.h"

#include <algorithm>

namespace ZEK
{

namespace
{

bool Before2D(const YOK::Point& a, const YOK::Point& b)
{
    return a.x != b.x ? a.x < b.x : a.y < b.y;
}

// Order does not matter. One or two points are compared with SameXYZ. With three or more, both
// lists are sorted by x then y and compared on x and y only, so a duplicate must appear equally
// often in each. Two empty lists match.
bool SameDestinations(const IPath& path, const YOK::Point* first, const YOK::Point* last)
{
    const YOK::Point* pf = nullptr;
    const YOK::Point* pl = nullptr;
    path.GetAllDest(pf, pl);
    const ptrdiff_t n = last - first;
    if (pl - pf != n)
        return false;
    if (n == 1)
        return SameXYZ(pf[0], first[0]);
    if (n == 2)
        return (SameXYZ(pf[0], first[0]) && SameXYZ(pf[1], first[1])) ||
               (SameXYZ(pf[0], first[1]) && SameXYZ(pf[1], first[0]));
    std::vector<YOK::Point> a(pf, pl), b(first, last);
    std::sort(a.begin(), a.end(), Before2D);
    std::sort(b.begin(), b.end(), Before2D);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

} // namespace

bool FindPath(IPathfinder* pathfinder, GameObject* object, const YOK::Point* first, const YOK::Point* last, int range,
              int minRange)
{
    if (object == nullptr)
        return false;
    const YOK::Point from = object->GetVisualPos(object->GetTime(), false);
    const int pfClass = object->GetClass() != nullptr ? object->GetClass()->m_nPFClass : 0;
    const int radius = object->GetRadius();
    const int state = int(object->m_userData >> 16);
    const Entity* entity = object->GetEntity();
    const int64_t scaled = int64_t(entity != nullptr ? entity->GetStateStepLength(state) : -1) * object->GetScale();
    // The step length is multiplied by the object's scale and divided by 100, so 40 at scale 150
    // gives 60. A result under 1, or a missing entity, falls back to 120.
    const int stepLength = scaled < 100 ? 120 : int(scaled / 100);
    const int duration = entity != nullptr ? entity->GetStateAnimDuration(state) : 0;
    const int stepDuration = duration < 1 ? 500 : duration;

    if (IPath* path = object->GetPath(); path != nullptr && path->GetStatus() == pfInProgress)
    {
        YOK::Point current;
        path->GetCurrentPoint(current);
        int pl = 0, pd = 0, pr = 0, pc = 0;
        path->GetPathInfo(pl, pd, pr, pc);
        if (path->GetMinRange() == minRange && path->GetRange() == range && current.x == from.x &&
            current.y == from.y && pl == stepLength && pd == stepDuration && pr == radius && pc == pfClass &&
            SameDestinations(*path, first, last))
            return true;
    }
    // The old path is dropped first, so a failed search leaves the object with no path.
    object->SetPath(nullptr);
    IPath* fresh = pathfinder != nullptr ? pathfinder->GetPath(from, first, last, stepLength, stepDuration, radius,
                                                               pfClass, range, minRange)
                                         : nullptr;
    object->SetPath(fresh);
    // An object waiting for collection keeps no path.
    if (fresh != nullptr && object->GetPath() != fresh)
    {
        delete fresh;
        return false;
    }
    return fresh != nullptr;
}

} // namespace ZEK
