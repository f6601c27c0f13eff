/*
 * Builds and tests sets of world-space planes whose positive side is inside. CreateFrustum makes
 * the six planes of a camera's view volume in index order: near, four sides, far.
 * CreateCompactFrustum copies a masked subset into a renumbered list. The box and sphere tests
 * take a mask of plane indices to check and report, for each of those planes, whether the volume
 * lies inside, outside or across it.
 */
#include "reFrustum.h"

#include "reCamera.h"
#include "reMathUtil.h"

#include <cmath>

namespace QV
{
namespace
{
float Distance(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    // Signed distance from the plane, positive on the inside.
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}
} // namespace

void Frustum::CreateFrustum(const Camera& camera)
{
    D3DXVECTOR3 points[6];
    D3DXVECTOR3 normals[6];
    const float nearZ = camera.m_fNear;
    const float farZ = camera.m_fFar;
    points[0] = {0, 0, nearZ};
    normals[0] = {0, 0, 1};
    points[5] = {0, 0, farZ};
    normals[5] = {0, 0, -1};
    if (camera.m_bOrthographic)
    {
        // The orthographic sides are widened by 20% beyond the view width and height.
        const float w = camera.m_fOrthoWidth * 1.2f;
        const float h = camera.m_fOrthoHeight * 1.2f;
        points[1] = {-w / 2, 0, 0};
        normals[1] = {1, 0, 0};
        points[2] = {w / 2, 0, 0};
        normals[2] = {-1, 0, 0};
        points[3] = {0, h / 2, 0};
        normals[3] = {0, -1, 0};
        points[4] = {0, -h / 2, 0};
        normals[4] = {0, 1, 0};
    }
    else
    {
        // Perspective side planes pass through the eye, and each normal is the side direction
        // turned inward; a half angle of π/4 gives the left normal (0.707, 0, 0.707).
        const float hf = camera.m_fHorizontalFOV / 2;
        const float vf = camera.m_fVerticalFOV / 2;
        for (int i = 1; i <= 4; ++i)
            points[i] = {0, 0, 0};
        normals[1] = {std::cos(hf), 0, std::sin(hf)};
        normals[2] = {-std::cos(hf), 0, std::sin(hf)};
        normals[3] = {0, std::cos(vf), std::sin(vf)};
        normals[4] = {0, -std::cos(vf), std::sin(vf)};
    }
    D3DXMATRIX transposed;
    // A world point x lies on a view plane p when p·(x·View) = 0, which is (p·Viewᵀ)·x, so
    // transforming by the transposed view carries each plane into world space.
    D3DXMatrixTranspose(&transposed, &camera.m_View);
    for (int i = 0; i < 6; ++i)
    {
        D3DXPLANE plane, normalised;
        D3DXPlaneFromPointNormal(&plane, &points[i], &normals[i]);
        D3DXPlaneNormalize(&normalised, &plane);
        D3DXPlaneTransform(&m_planes[i], &normalised, &transposed);
    }
    m_nPlanes = 6;
    m_bFull = true;
}

void Frustum::CreateCompactFrustum(const Frustum& source, int mask)
{
    size_t count = 0;
    unsigned bits = unsigned(mask);
    // Mask bits pick source planes in order and pack them to the front, so mask 0b100101 keeps
    // planes 0, 2 and 5 as 0, 1 and 2; later masks must use the new indices.
    for (size_t i = 0; i < source.m_nPlanes && bits != 0; ++i, bits >>= 1)
        if ((bits & 1) != 0)
            m_planes[count++] = source.m_planes[i];
    m_nPlanes = count;
    m_bFull = false;
}

int Frustum::TestAABB(const AABB& box, int mask) const
{
    // A result of 0 means the box is inside every tested plane.
    int result = 0;
    for (size_t i = 0; i < m_nPlanes; ++i)
    {
        if ((mask & (1 << i)) == 0)
            continue;
        const D3DXPLANE& plane = m_planes[i];
        // The corner least inside the plane, then the one most inside.
        const D3DXVECTOR3 inner(plane.a < 0 ? box.max.x : box.min.x, plane.b < 0 ? box.max.y : box.min.y,
                                plane.c < 0 ? box.max.z : box.min.z);
        // Even the least-inside corner is inside, so the whole box is inside this plane.
        if (Distance(plane, inner) > -0.001f)
            continue;
        const D3DXVECTOR3 outer(plane.a < 0 ? box.min.x : box.max.x, plane.b < 0 ? box.min.y : box.max.y,
                                plane.c < 0 ? box.min.z : box.max.z);
        // A box touching the plane from outside within the tolerance still straddles it.
        if (Distance(plane, outer) < -0.001f)
            return kOutside;
        // Plane bits reach at most 1 << 27, below kOutside's bit 30, so the two never clash.
        result |= 1 << i;
    }
    return result;
}

int Frustum::TestSphere(const BSphere& sphere, int mask) const
{
    int result = 0;
    for (size_t i = 0; i < m_nPlanes; ++i)
    {
        if ((mask & (1 << i)) == 0)
            continue;
        const float d = Distance(m_planes[i], sphere.center);
        // The sphere's nearest point clears the plane by the tolerance, so it is fully inside this
        // plane.
        if (d > sphere.radius + 0.001f)
            continue;
        if (d < -0.001f - sphere.radius)
            return kOutside;
        result |= 1 << i;
    }
    return result;
}

int Frustum::CompactTest(const BSphere& sphere) const
{
    // Unlike the masked tests, every plane is checked and straddling is not reported.
    for (size_t i = 0; i < m_nPlanes; ++i)
        if (Distance(m_planes[i], sphere.center) + sphere.radius + 0.001f < 0.0f)
            return kOutside;
    return 0;
}

void Frustum::SetPlanes(const D3DXPLANE* planes, size_t count)
{
    m_nPlanes = count < size_t(kMaxPlanes) ? count : size_t(kMaxPlanes);
    for (size_t i = 0; i < m_nPlanes; ++i)
        m_planes[i] = planes[i];
    m_bFull = false;
}

} // namespace QV
