#pragma once

// Bounding volumes and the bone matrix layout of the renderer.

#include <d3dx9math.h>

namespace QV
{

struct AABB
{
    D3DXVECTOR3 min;
    D3DXVECTOR3 max;

    // The axis-aligned box around the eight transformed corners.
    AABB& operator*=(const D3DXMATRIX& m);
    // 0 with the hit point (the exit point for a ray starting inside), -1 when the ray misses.
    int IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, D3DXVECTOR3& hit) const;
};
static_assert(sizeof(AABB) == 24);

struct BSphere
{
    D3DXVECTOR3 center;
    float radius;
};
static_assert(sizeof(BSphere) == 16);

// Three rows of four: row r is column r of a D3DX matrix, translation included.
struct Mat3x4
{
    float m[3][4];
};
static_assert(sizeof(Mat3x4) == 48);

void ConvertMatrixToMat3x4(const D3DXMATRIX& in, Mat3x4& out);
void ConvertMat3x4ToMatrix(const Mat3x4& in, D3DXMATRIX& out);

} // namespace QV
