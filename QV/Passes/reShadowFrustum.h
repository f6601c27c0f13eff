#pragma once

// The geometry of the shadow map's per-frame fit: clippable cages of boxes and view volumes, the point cloud
// they yield, its reduction in light space, the trapezoid around it, the trapezoid's homography and the
// 18-plane culling frustum of the shadow pass.

#include "reBounds.h"
#include "reFrustum.h"

#include <d3dx9math.h>

#include <cstdint>
#include <memory>

namespace QV
{

class Camera;

// A wire frame: clipping shortens edges and adds the cut points, but adds no edges along the cut.
struct TCage
{
    static constexpr uint32_t kMaxVertices = 44;
    static constexpr uint32_t kMaxEdges = 12;

    D3DXVECTOR3 vertices[kMaxVertices];
    uint32_t edges[kMaxEdges][2];
    uint32_t numVertices = 0;
    uint32_t numEdges = 0;
};

// A point set of fixed capacity; a full set ignores further points.
template <typename T> class ShadowPoints
{
  public:
    explicit ShadowPoints(uint32_t capacity) : m_points(new T[capacity]), m_capacity(capacity) {}

    void Add(const T& p)
    {
        if (m_count < m_capacity)
            m_points[m_count++] = p;
    }
    void Clear() { m_count = 0; }
    void SetCount(uint32_t count) { m_count = count < m_capacity ? count : m_capacity; }
    uint32_t Room() const { return m_capacity - m_count; }
    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    T* Data() { return m_points.get(); }
    const T* Data() const { return m_points.get(); }
    T& operator[](uint32_t i) { return m_points[i]; }
    const T& operator[](uint32_t i) const { return m_points[i]; }

  private:
    std::unique_ptr<T[]> m_points;
    uint32_t m_count = 0;
    uint32_t m_capacity;
};

void MakeCageFromCamera(TCage& cage, const Camera& camera, float nearDist, float farDist);
void MakeCageFromAABB(TCage& cage, const AABB& box);
void ComputeCageVertices(TCage& cage, const AABB& box, const D3DXMATRIX& m);
void MakeCageFromOOBB(TCage& cage, const AABB& box, const D3DXMATRIX& m);
void MakeFrustumFromAABB(Frustum& frustum, const AABB& box);
void MakeFrustumFromOOBB(Frustum& frustum, const AABB& box, const D3DXMATRIX& m);
// False (and no edges) when nothing of the cage lies inside.
bool ClipCageByPlane(TCage& cage, const D3DXPLANE& plane);
// Clips by plane i when bit i of mask is set; false as soon as one plane leaves no edge.
bool ClipCageByFrustum(TCage& cage, const Frustum& frustum, int mask);
void AddCagePoints(const TCage& cage, ShadowPoints<D3DXVECTOR3>& points);
void AddOBBPoints(const AABB& box, const D3DXMATRIX& m, ShadowPoints<D3DXVECTOR3>& points, bool topOnly);

void TransformPointsToCameraSpace(const ShadowPoints<D3DXVECTOR3>& points3D, ShadowPoints<D3DXVECTOR2>& points2D,
                                  const D3DXMATRIX& view, float& zmin, float& zmax);
// Drops the points inside the octagon of the cloud's eight extreme points.
void OptimizePoints(ShadowPoints<D3DXVECTOR2>& points);
void FindQuadSilhouetteFromPoints(const ShadowPoints<D3DXVECTOR2>& points, const Camera& groundCamera,
                                  const D3DXMATRIX& view, float farDistance, const Camera& camera,
                                  D3DXVECTOR3 quad[4]);
void NormalizeQuad(D3DXVECTOR3 quad[4], D3DXMATRIX& out);
void FindLowerLeft(const D3DXVECTOR3 quad[4], int& corner, int& right, int& up);
// The homography taking the quad onto [-1, 1]², z passing through.
void FindQuadTransform(const D3DXVECTOR3 quad[4], D3DXMATRIX& out);
void ComputeShadowFrustum(const D3DXVECTOR2* points, int count, float nearDist, float farDist,
                          const D3DXMATRIX& view, Frustum& frustum);

} // namespace QV
