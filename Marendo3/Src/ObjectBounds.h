#pragma once

// Footprints of world objects for the placement tests of the build mode: flat polygons in game units taken from
// the surfaces of the object's entity (build, walk, terrain) plus a rectangle around all its states, with a
// bounding octagon and a height range for fast rejection. Class footprints are cached untransformed per class.

#include "crBox.h"
#include "crPoint.h"
#include "crStrID.h"

#include <map>
#include <vector>

namespace ZEK
{

class GameObject;
struct CStaticClass;

// A convex octagon as two boxes with inclusive maxima: the axis box (x, y, z) and the diagonal box (u = x + y,
// v = x - y, z).
struct Octagon
{
    YOK::Box box{YOK::Point(0, 0), YOK::Point(0, 0)};
    YOK::Box diag{YOK::Point(0, 0), YOK::Point(0, 0)};

    bool IsEmpty() const { return box.min == box.max; }
    void Clear() { *this = Octagon(); }
    // The octagon of one unit at p: (p)-(p + 1) in both boxes.
    static Octagon UnitAt(const YOK::Point& p);
    // Each bound pulled in to what the other box allows.
    void Tighten();
    // Tightens, grows by d per axis (the diagonals by (d.x + d.y) * 114 / 100) and tightens again.
    void Grow(const YOK::Point& d);
    // Grows each side of the axis box by border and of the diagonal box by border * 114 / 100 (a negative
    // border shrinks), then tightens.
    void Widen(int64_t border);
    bool IsValid() const;
    // Eight corners (z unset) of a tightened octagon.
    std::vector<YOK::Point> ToPoly() const;
    friend bool operator==(const Octagon&, const Octagon&) = default;
};

// A convex polygon in the x-y plane; its points may carry heights.
struct Poly : std::vector<YOK::Point>
{
    Poly() = default;
    Poly(std::vector<YOK::Point> points) : std::vector<YOK::Point>(std::move(points)) {}
    // Four corners of a box (three points around its corner when the box is empty).
    explicit Poly(const YOK::Box& box);
    Octagon GetBoundOct() const;
    void Rotate(int angle, const YOK::Point& axis);
};

// Drops repeated points, and turns fewer than three points into a thin triangle.
void NormPoly(std::vector<YOK::Point>& points);

// The placement of one object, taken when the footprint is built.
struct ConstructionInfo
{
    explicit ConstructionInfo(const GameObject* obj);
    ConstructionInfo() = default;

    const GameObject* object = nullptr;
    YOK::StrID className;
    YOK::Point position;
    int angle = 0; // degrees, 0..359
    YOK::Point axis{0, 0, 4096};
    int scale = 100;
    bool mirrored = false;
};

struct ObjectBounds
{
    ObjectBounds() = default;
    // The footprint of a placed object in world coordinates.
    explicit ObjectBounds(const ConstructionInfo& info);
    // The cached footprint of a class in its own frame.
    explicit ObjectBounds(const CStaticClass* cls);

    // Builds a class's untransformed footprint.
    void Gen(const CStaticClass* cls);
    void TransformPolies(const YOK::Point& pos, int angle, const YOK::Point& axis, int scale, bool mirrored);
    Octagon GetBoundOct(bool build, bool walk, bool terrain) const;
    bool IsIntersect(const ObjectBounds& other, bool checkZ, bool extended) const;
    void GetIntersections(const std::vector<GameObject*>& in, std::vector<GameObject*>& out, bool checkZ,
                          bool extended) const;
    // The height range of the build and walk polygon points.
    void ComputeZRange();

    // The build polygon of a unit of the given class radius before its transform.
    static Poly UnitBuildPoly(int radius);

    Octagon octagon;
    int minZ = YOK::kUnsetZ;
    int maxZ = YOK::kUnsetZ;
    Poly build;
    Poly walk;
    Poly terrain;
    Poly stateBox;
};

// Class footprints in the class frame by class name; filled on first use, never pruned.
extern std::map<YOK::StrID, ObjectBounds> g_ObjectBounds;

} // namespace ZEK
