#pragma once

// Float 3D tests for collision, bouncing and surface queries; 32-bit float unless a function says double.

namespace YOK
{

struct Pointf
{
    float x = 0;
    float y = 0;
    float z = 0;

    friend Pointf operator+(const Pointf& a, const Pointf& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Pointf operator-(const Pointf& a, const Pointf& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Pointf operator*(const Pointf& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
    friend bool operator==(const Pointf&, const Pointf&) = default;
};

// A point on the plane and its unit normal.
struct Planef
{
    Pointf point;
    Pointf normal;

    Planef() = default;
    Planef(const Pointf& p, const Pointf& n) : point(p), normal(n) {}
    // Through three points; collinear points give a zero normal.
    Planef(const Pointf& p1, const Pointf& p2, const Pointf& p3);
};

namespace Math3D
{

float Dot(const Pointf& a, const Pointf& b);
Pointf Cross(const Pointf& a, const Pointf& b);
// Points on an edge or a vertex count as inside.
bool PointInTriangle(const Pointf& p, Pointf a, Pointf b, Pointf c);
float DistPtToTriangle2(const Pointf& p, Pointf a, Pointf b, Pointf c);
// t is written in every case; true when 0 <= t <= 1.
bool IntersectSegmentPlane(const Pointf& p0, const Pointf& p1, const Planef& plane, float& t, Pointf& out);
bool IntersectSegmentTri(const Pointf& p0, const Pointf& p1, const Pointf& a, const Pointf& b,
                         const Pointf& c, Pointf& out);
// Nearest point of the infinite line through origin and through; t is not clamped.
void ClosestPtPointRay(const Pointf& p, const Pointf& origin, const Pointf& through, float& t, Pointf& out);
void ClosestPtPointPlane(const Pointf& p, const Planef& plane, Pointf& out);

} // namespace Math3D

} // namespace YOK
