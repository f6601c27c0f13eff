#pragma once

// Small helpers the world's source files share.

#include "zekMap.h"

#include "crBox.h"
#include "crOrientation.h"

#include <cstdint>

namespace ZEK
{

// Holds the object hierarchy's lock for its scope.
struct HierarchyLock
{
    HierarchyLock() { g_csObjectHierarchy.Enter(); }
    ~HierarchyLock() { g_csObjectHierarchy.Leave(); }
    HierarchyLock(const HierarchyLock&) = delete;
    HierarchyLock& operator=(const HierarchyLock&) = delete;
};

inline YOK::Point AxisOf(const YOK::Orientation& o)
{
    return YOK::Point(o.axisX, o.axisY, o.axisZ);
}

inline bool SameXYZ(const YOK::Point& a, const YOK::Point& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A z at ground level, and the collision surfaces' kind.
constexpr int kGround = YOK::kUnsetZ;
constexpr int kCollisionKind = 1;

// v wrapped to 32 bits.
inline int Wrap(int64_t v)
{
    return int(int32_t(uint32_t(uint64_t(v))));
}

// v truncated, saturating at the int range (NaN gives INT32_MIN).
inline int TruncF(float v)
{
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    if (!(v < 2147483648.0f))
        return INT32_MAX;
    return int(v);
}

inline const YOK::Point kNotFound(-1, -1, YOK::kUnsetZ);
inline const YOK::Box kEmptyBox{YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(0, 0, YOK::kUnsetZ)};

} // namespace ZEK
