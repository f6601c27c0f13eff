/*
 * Declares the value types the engine's 3D math works in, and the C entry points that operate on
 * them through pointers. Every struct is a plain aggregate whose size a static_assert pins, so the
 * library behind the extern "C" block and its callers agree on the bytes. D3DXVECTOR3 and
 * D3DXMATRIX derive from the D3D9 base types, so they can be passed wherever those are expected.
 * Each function takes its output struct's address first and its const inputs after it.
 */
#pragma once

// D3DX9 math: vector, matrix, quaternion and plane types and the functions the engine calls. Row vectors are
// multiplied on the left of a matrix (v x M); the translation sits in the fourth row.

#include "d3d9types.h"

// Lets other headers that need only the vector type (the sound interface) meet this one in a file.
#define VODIR_D3DXVECTOR3_DEFINED

// Two floats with no padding. The defaulted constructor leaves x and y indeterminate unless the
// object is value-initialized, as with D3DXVECTOR2{}; the same holds for every struct in this
// header.
struct D3DXVECTOR2
{
    D3DXVECTOR2() = default;
    D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}

    float x, y;
};
static_assert(sizeof(D3DXVECTOR2) == 8);

// Adds operators but no data to D3DVECTOR, and the static_assert below holds it at 12 bytes, so a
// pointer to one can stand for a pointer to the other in D3D9 calls.
struct D3DXVECTOR3 : public D3DVECTOR
{
    D3DXVECTOR3() = default;
    D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}
    // Implicit, so a D3DVECTOR from the device can enter vector arithmetic without a cast.
    D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    D3DXVECTOR3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    // Divides by multiplying with one reciprocal, giving one division instead of three. f == 0
    // yields infinities or NaNs rather than a trap, and a result can differ from x / f in the last
    // bit.
    D3DXVECTOR3& operator/=(float f) { const float r = 1.0f / f; x *= r; y *= r; z *= r; return *this; }

    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    D3DXVECTOR3 operator*(float f) const { return {x * f, y * f, z * f}; }
    D3DXVECTOR3 operator/(float f) const { const float r = 1.0f / f; return {x * r, y * r, z * r}; }
    // Lets the scalar stand on the left, so 2.0f * v equals v * 2.0f.
    friend D3DXVECTOR3 operator*(float f, const D3DXVECTOR3& v) { return v * f; }

    // Exact float comparison: values that differ only by rounding compare unequal, and any NaN
    // component makes == false and != true.
    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};
static_assert(sizeof(D3DXVECTOR3) == 12);

struct D3DXVECTOR4
{
    D3DXVECTOR4() = default;
    D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    float x, y, z, w;
};
static_assert(sizeof(D3DXVECTOR4) == 16);

// Adds an element constructor and () access to D3DMATRIX without changing its 64 bytes. Element
// (r, c) is the field _rc with both indices counted from 1, so (3, 0) is _41, the x of the
// translation row.
struct D3DXMATRIX : public D3DMATRIX
{
    D3DXMATRIX() = default;
    D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
    // Arguments run row by row, so the last four fill the translation row _41 to _44.
    D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24, float f31,
               float f32, float f33, float f34, float f41, float f42, float f43, float f44)
    {
        _11 = f11, _12 = f12, _13 = f13, _14 = f14;
        _21 = f21, _22 = f22, _23 = f23, _24 = f24;
        _31 = f31, _32 = f32, _33 = f33, _34 = f34;
        _41 = f41, _42 = f42, _43 = f43, _44 = f44;
    }

    // Reads m[row][col] with no range check, so row and col must each be 0 to 3.
    float& operator()(unsigned row, unsigned col) { return m[row][col]; }
    float operator()(unsigned row, unsigned col) const { return m[row][col]; }
};
static_assert(sizeof(D3DXMATRIX) == 64);

struct D3DXQUATERNION
{
    D3DXQUATERNION() = default;
    D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    float x, y, z, w;
};
static_assert(sizeof(D3DXQUATERNION) == 16);

// Holds a, b, c and d of the plane ax + by + cz + d = 0; (a, b, c) is its normal.
struct D3DXPLANE
{
    D3DXPLANE() = default;
    D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}

    float a, b, c, d;
};
static_assert(sizeof(D3DXPLANE) == 16);

extern "C"
{

D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
D3DXVECTOR3* WINAPI D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                                    const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, float s);
// Not supported: writes nothing and returns null.
D3DXVECTOR3* WINAPI D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                       const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, float s);
// w of the result is 1.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// As in D3DX, treats v as (x, y, z, 1) and divides the transformed x, y and z by the resulting w.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);
// Takes an object-space point through world, view and proj, then through the viewport to screen x
// and y and a depth; Unproject runs the same chain backwards.
D3DXVECTOR3* WINAPI D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                                   const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world);
D3DXVECTOR3* WINAPI D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                                     const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world);

// As in D3DX, the product is m1 x m2, so with row vectors a point is moved by m1 first and then by
// m2.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// fovy is the vertical field of view in radians and aspect is width over height.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                     const D3DXVECTOR3* up);

// The length is taken from the processor's estimates: the result is only about unit length.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle);

D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
D3DXPLANE* WINAPI D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m);
D3DXVECTOR3* WINAPI D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                          const D3DXVECTOR3* v2);
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
// The normal is (v2 - v1) x (v3 - v1) made unit; d is taken from v2.
D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                     const D3DXVECTOR3* v3);

} // extern "C"
