/*
 * Integer vector geometry done in float: normalising to length 4096, spherical interpolation,
 * rotation about an axis, angles between vectors and composition of two axis-angle rotations.
 * Every length normalisation goes through InvSqrtEstimate. An unset height counts as 0 wherever a
 * height enters the arithmetic, and results come back truncated to integers.
 */
#include "crRotation.h"

#include "crMath.h"

#include <bit>
#include <cmath>

namespace YOK
{

namespace
{

struct Vec3f
{
    float x, y, z;
};

float Zf(const Point& p)
{
    return p.HasZ() ? static_cast<float>(p.z) : 0.0f;
}

Vec3f ToUnit(const Point& p)
{
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y), z = Zf(p);
    const float r = InvSqrtEstimate(x * x + y * y + z * z);
    return {x * r, y * r, z * r};
}

float ClampUnit(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

float InvSqrtEstimate(float s)
{
    float r = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(s) >> 1));
    return r * (1.5f - 0.5f * s * r * r);
}

Point Normalize(const Point& v)
{
    const float x = static_cast<float>(v.x), y = static_cast<float>(v.y), z = Zf(v);
    const float s = x * x + y * y + z * z;
    // A zero vector is returned as zero, and an unset height stays unset.
    if (s == 0.0f)
        return Point(0, 0, v.HasZ() ? 0 : kUnsetZ);
    const float r = InvSqrtEstimate(s);
    // (3, 4) with no height, for example, comes back as about (2457, 3276), truncated.
    return Point(TruncToInt(x * r * 4096.0f), TruncToInt(y * r * 4096.0f),
                 v.HasZ() ? TruncToInt(z * r * 4096.0f) : kUnsetZ);
}

Point Slerp(const Point& a, const Point& b, int t)
{
    const float k = 1.0f / 4096.0f;
    const float ax = a.x * k, ay = a.y * k, az = Zf(a) * k;
    const float bx = b.x * k, by = b.y * k, bz = Zf(b) * k;
    const float la = ax * ax + ay * ay + az * az, lb = bx * bx + by * by + bz * bz;
    // A zero-length input gives no direction to turn through, so a comes back unchanged; equal
    // directions (theta 0) do the same below.
    if (la * lb == 0.0f)
        return a;
    // Rounding can push the cosine just past 1; clamp so acos stays defined.
    const float theta = std::acos(ClampUnit((ax * bx + ay * by + az * bz) * InvSqrtEstimate(la * lb)));
    if (theta == 0.0f)
        return a;
    const float f = static_cast<float>(t) / 4096.0f;
    const float st = std::sin(theta);
    // These are the usual slerp weights: at t = 0, wa is 1 and wb is 0, giving a; at t = 4096 the
    // weights pick b.
    const float wa = std::sin((1.0f - f) * theta) / st, wb = std::sin(f * theta) / st;
    return Point(TruncToInt((wa * ax + wb * bx) * 4096.0f), TruncToInt((wa * ay + wb * by) * 4096.0f),
                 a.HasZ() && b.HasZ() ? TruncToInt((wa * az + wb * bz) * 4096.0f) : kUnsetZ);
}

Point RotateAxis(const Point& p, const Point& axis, float s, float c)
{
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    // A vertical axis reduces to a plain turn in the x-y plane. A downward axis turns the other
    // way, and p keeps its own height, set or not.
    if (axis.x == 0 && axis.y == 0)
    {
        if (axis.HasZ() && axis.z < 0)
            s = -s;
        return Point(TruncToInt(x * c - s * y), TruncToInt(s * x + y * c), p.z);
    }
    const Vec3f u = ToUnit(axis);
    const float z = Zf(p), g = 1.0f - c;
    // Otherwise the rotation matrix about the unit axis u is applied, and the result always
    // carries a height.
    const float nx = (g * u.x * u.x + c) * x + (g * u.x * u.y - u.z * s) * y + (g * u.x * u.z + u.y * s) * z;
    const float ny = (g * u.x * u.y + u.z * s) * x + (g * u.y * u.y + c) * y + (g * u.y * u.z - u.x * s) * z;
    const float nz = (g * u.x * u.z - u.y * s) * x + (g * u.y * u.z + u.x * s) * y + (g * u.z * u.z + c) * z;
    return Point(TruncToInt(nx), TruncToInt(ny), TruncToInt(nz));
}

Point RotateAxis(const Point& p, const Point& axis, int degrees)
{
    return RotateAxis(p, axis, Sinf(degrees), Cosf(degrees));
}

int GetAngle(const Point& a, const Point& b, bool flat)
{
    // Heights count only when both vectors have one.
    const bool useZ = !flat && a.HasZ() && b.HasZ();
    const int64_t dot = int64_t{a.x} * b.x + int64_t{a.y} * b.y + (useZ ? int64_t{a.z} * b.z : 0);
    const double lengths = static_cast<double>(a.Length()) * static_cast<double>(b.Length());
    if (lengths == 0)
        return 0;
    return TruncToInt(Acos(static_cast<double>(dot) / lengths) / (kPi / 180));
}

void ComposeRotationPrecise(int* outAngle, Point* outAxis, int angleA, const Point& axisA, int angleB,
                            const Point& axisB)
{
    int angle;
    Point axis;
    // Two vertical axes need no float work. Same-sign heights add the angles; otherwise, including
    // a zero height, angleB is subtracted. The remainder by 21600 keeps the sign of the sum, so
    // 20000 + 3000 gives 1400.
    if (axisA.x == 0 && axisA.y == 0 && axisB.x == 0 && axisB.y == 0)
    {
        const int64_t za = axisA.HasZ() ? axisA.z : 0, zb = axisB.HasZ() ? axisB.z : 0;
        const int64_t sum = za * zb >= 1 ? int64_t{angleA} + angleB : int64_t{angleA} - angleB;
        angle = static_cast<int>(sum % 21600);
        axis = axisA;
    }
    else if (angleA == 0 && angleB == 0)
    {
        angle = 0;
        axis = Point(0, 0, 4096);
    }
    else
    {
        const float ha = static_cast<float>(angleA) * 0.000145444108f;
        const float hb = static_cast<float>(angleB) * 0.000145444108f;
        const Vec3f u = ToUnit(axisA), w = ToUnit(axisB);
        const float sa = std::sin(ha), ca = std::cos(ha), sb = std::sin(hb), cb = std::cos(hb);
        // W and V are the scalar and vector parts of the two rotations multiplied as quaternions.
        const float W = ca * cb - sa * sb * (u.x * w.x + u.y * w.y + u.z * w.z);
        const Vec3f cross{w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x};
        const Vec3f V{sa * cb * u.x + ca * sb * w.x + sa * sb * cross.x,
                      sa * cb * u.y + ca * sb * w.y + sa * sb * cross.y,
                      sa * cb * u.z + ca * sb * w.z + sa * sb * cross.z};
        float half = std::acos(ClampUnit(W));
        // Negating the angle when V.z is negative also negates sh, so the axis V / sh comes out
        // with a non-negative height and the sign moves into the angle.
        if (V.z < 0)
            half = -half;
        const float sh = std::sin(half);
        if (std::fabs(sh) < 1e-6f || (V.x == 0.0f && V.y == 0.0f && V.z == 0.0f))
        {
            // Identity (or a full turn): no axis can be read from V.
            angle = 0;
            axis = Point(0, 0, 4096);
        }
        else
        {
            angle = TruncToInt(half * 60.0f * 114.59157f);
            axis = Point(TruncToInt(V.x * 4096.0f / sh), TruncToInt(V.y * 4096.0f / sh),
                         TruncToInt(V.z * 4096.0f / sh));
        }
    }
    if (outAngle)
        *outAngle = angle;
    if (outAxis)
        *outAxis = axis;
}

void ComposeRotation(int* outAngle, Point* outAxis, int angleA, const Point& axisA, int angleB,
                     const Point& axisB)
{
    int angle = 0;
    // Degrees become arc-minutes by multiplying by 60, and the result is divided back with
    // truncation. For example, 90 and 45 about the same upward axis give 5400 + 2700 = 8100, then
    // 135.
    ComposeRotationPrecise(&angle, outAxis, WrapMul(angleA, 60), axisA, WrapMul(angleB, 60), axisB);
    if (outAngle)
        *outAngle = TruncToInt(static_cast<float>(angle) / 60.0f);
}

} // namespace YOK
