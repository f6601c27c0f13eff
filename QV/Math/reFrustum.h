#pragma once

// A set of up to 28 planes (inside where a·x + b·y + c·z + d ≥ 0) with box and sphere tests: the six planes of a
// camera's view volume, or a compact subset of another frustum's planes.

#include "reBounds.h"

#include <cstddef>

namespace QV
{

class Camera;

class Frustum
{
  public:
    static constexpr int kMaxPlanes = 28;
    static constexpr int kOutside = 0x40000000;

    void CreateFrustum(const Camera& camera);
    void CreateCompactFrustum(const Frustum& source, int mask);
    // kOutside when wholly outside a tested plane; else the mask of tested planes the volume straddles.
    int TestAABB(const AABB& box, int mask) const;
    int TestSphere(const BSphere& sphere, int mask) const;
    // kOutside when the sphere is wholly outside any plane.
    int CompactTest(const BSphere& sphere) const;

    size_t GetNumPlanes() const { return m_nPlanes; }
    const D3DXPLANE& GetPlane(size_t index) const { return m_planes[index]; }
    bool IsFull() const { return m_bFull; }
    // Replaces the planes with count (at most kMaxPlanes) given ones.
    void SetPlanes(const D3DXPLANE* planes, size_t count);
    void SetPlane(size_t index, const D3DXPLANE& plane) { m_planes[index] = plane; }

  private:
    D3DXPLANE m_planes[kMaxPlanes] = {};
    size_t m_nPlanes = 0;
    bool m_bFull = false;
};

} // namespace QV
