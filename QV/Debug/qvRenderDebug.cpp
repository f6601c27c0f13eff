// Developer drawing of surfaces, collision shapes and the depth buffer.
#include "qvRenderDebug.h"

#include "qvGameRenderObj.h"
#include "reBounds.h"
#include "reDebugRenderables.h"
#include "reEngine.h"
#include "reImmediate.h"
#include "reMathUtil.h"
#include "reRenderDevice.h"
#include "reShaderParams.h"

#include "crSync.h"
#include "zekEntity.h"
#include "zekGameObject.h"

#include <d3dx9math.h>

#include <cmath>
#include <vector>

namespace QV
{

namespace
{

// One queued draw. Kinds 0 and 1 use object, type and depthTest. Kind 2 uses gro and its game
// object, and draws its type-1 outline.
struct Request
{
    int kind = 0; // 0 outline, 1 filled, 2 collision shapes of a game render object
    const ZEK::GameObject* object = nullptr;
    const GameRenderObj* gro = nullptr;
    int type = 0;
    bool depthTest = true;
};

// Guards both request lists and the index of the current list.
YOK::CCriticalSection s_listLock{"Debug lists"};
// Two lists are used in turn. Requests are appended to s_lists[s_currentRequest], and
// RenderDelayed drains the other list.
std::vector<Request> s_lists[2];
int s_currentRequest = 0;

// A stable colour per object, so that neighbours differ.
uint32_t AddressColour(const void* p)
{
    // Mixes the pointer bits so that objects at nearby addresses differ in the low 24 bits. Those
    // 24 bits become the RGB, and alpha is forced to fully opaque.
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(p));
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return 0xFF000000u | uint32_t(h & 0xFFFFFFu);
}

void Vertex(const YOK::Point& p)
{
    // Game units to metres: a coordinate of 250 becomes 2.5.
    grVertex(float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f);
}

// Fetches the object's surfaces of the given type. Draws nothing when there are none or when there
// is no device. An outline emits each triangle's three edges as vertex pairs, six vertices per
// surface. A filled draw writes depth with a depth bias.
void DrawSurfaces(const ZEK::GameObject* object, int type, bool filled, bool depthTest)
{
    std::vector<ZEK::Entity::Surface> surfaces;
    object->GetRelativeSurfaces(type, surfaces);
    if (surfaces.empty() || RenderDevice::GetInterface() == nullptr)
        return;
    const uint32_t colour = SurfaceTypeColour(type);
    grClearRenderState();
    grSetZEnable(depthTest);
    grSetCullMode(D3DCULL_CCW);
    if (!filled)
    {
        grBegin(1, 1, 0);
        grColor(colour);
        for (const ZEK::Entity::Surface& s : surfaces)
            for (int e = 0; e < 3; ++e)
            {
                Vertex(s.corners[e]);
                Vertex(s.corners[(e + 1) % 3]);
            }
        grEnd();
        return;
    }
    grSetZWrite(true);
    // The bias states are set only for the filled draw and are reset to 0 at the end, so later
    // draws are not offset.
    RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, 0x3649539Cu);
    RenderDevice::SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0x3F800000u);
    grBegin(3, 1 | 4, 0);
    // Surface types 2, 9 and 10 keep their type colour. Every other type is coloured per object,
    // so adjacent objects can be told apart.
    grColor(type == 2 || type == 9 || type == 10 ? colour : AddressColour(object));
    static const float uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const ZEK::Entity::Surface& s : surfaces)
        for (int c = 0; c < 3; ++c)
        {
            grTexCoord0(uv[c][0], uv[c][1]);
            Vertex(s.corners[c]);
        }
    grEnd();
    RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, 0);
    RenderDevice::SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

// Two triangles, six vertices, covering the rectangle from (x0, y0) to (x1, y1) at depth z.
// Texture coordinates run from 0 to 1 across it.
void FullQuad(float x0, float y0, float x1, float y1, float z)
{
    const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1},
                                 {x0, y1, 0, 1}, {x1, y0, 1, 0}, {x1, y1, 1, 1}};
    for (const auto& c : corners)
    {
        grTexCoord0(c[2], c[3]);
        grVertex(c[0], c[1], z);
    }
}

} // namespace

uint32_t SurfaceTypeColour(int type)
{
    // Types not listed here are drawn white.
    switch (type)
    {
        case 0: return 0xFFFF00FFu;
        case 1: return 0xFFFF0000u;
        case 2: return 0xFFFF5050u;
        case 4: return 0xFF00FF00u;
        case 5: return 0xFFFFFF00u;
        case 9: return 0xFF5050FFu;
        case 10: return 0xFF50FF50u;
        case 15: return 0xFF0000FFu;
        case 16: return 0xFF00FFFFu;
        default: return 0xFFFFFFFFu;
    }
}

float DepthQuadDepth(int i)
{
    // 1 - 1/(i^1.5 + 1) rises with i toward 1: i = 0 gives 0, i = 1 gives 0.5, i = 4 gives about
    // 0.889, and i = 255 gives just under 1.
    return 1.0f - 1.0f / (std::pow(float(i), 1.5f) + 1.0f);
}

void RenderSurfaces(const ZEK::GameObject* object, int type, bool queue, bool filled, bool depthTest)
{
    // Null objects and objects without surfaces are dropped before any queueing.
    if (object == nullptr || !object->HasSurfaces())
        return;
    if (queue)
    {
        YOK::CCriticalSectionGuard lock(s_listLock);
        s_lists[s_currentRequest].push_back({filled ? 1 : 0, object, nullptr, type, depthTest});
        return;
    }
    DrawSurfaces(object, type, filled, depthTest);
}

void RenderCollisionSpheres(const GameRenderObj* gro)
{
    const ZEK::Entity* entity = gro != nullptr ? gro->GetEntity() : nullptr;
    // No entity or no spheres for the render object's state draws nothing.
    const auto* spheres = entity != nullptr ? entity->GetCollisionSpheres(gro->GetState()) : nullptr;
    if (spheres == nullptr)
        return;
    D3DXMATRIX world;
    // GetFrame is called on a non-const object, so the constness is cast away here.
    Frame& frame = const_cast<GameRenderObj*>(gro)->GetFrame();
    frame.GetTransform(world);
    for (const ZEK::EntityPersist::Sphere& s : *spheres)
    {
        const D3DXVECTOR3 c(float(s.x) * 0.01f, float(s.y) * 0.01f, float(s.z) * 0.01f);
        D3DXVECTOR4 w;
        D3DXVec3Transform(&w, &c, &world);
        // The centre is moved to world space in metres. The radius is scaled by the frame's scale:
        // a radius of 50 at scale 2 gives 1.0 m.
        BSphere sphere{D3DXVECTOR3(w.x, w.y, w.z), float(s.radius) * 0.01f * frame.GetScale()};
        RenderDelayedSphere(sphere, 0xFFFF0000u);
    }
}

void RenderCollisionBoxes(const GameRenderObj* gro)
{
    const ZEK::Entity* entity = gro != nullptr ? gro->GetEntity() : nullptr;
    const auto* boxes = entity != nullptr ? entity->GetCollisionBoxes(gro->GetState()) : nullptr;
    if (boxes == nullptr)
        return;
    D3DXMATRIX world;
    const_cast<GameRenderObj*>(gro)->GetFrame().GetTransform(world);
    for (const ZEK::EntityPersist::OBB& b : *boxes)
    {
        // Builds the box's local matrix. The rows are its three edge vectors and the translation
        // is its centre, all in metres. The unit cube from -0.5 to 0.5 therefore maps onto the
        // full box: an edge of (200, 0, 0) spans 2 m centred on the box's centre. Multiplying by
        // the world matrix afterwards places the box in the scene.
        D3DXMATRIX m = IdentityMatrix();
        const YOK::Point* axes = b.edges;
        m._11 = float(axes[0].x) * 0.01f, m._12 = float(axes[0].y) * 0.01f, m._13 = float(axes[0].z) * 0.01f;
        m._21 = float(axes[1].x) * 0.01f, m._22 = float(axes[1].y) * 0.01f, m._23 = float(axes[1].z) * 0.01f;
        m._31 = float(axes[2].x) * 0.01f, m._32 = float(axes[2].y) * 0.01f, m._33 = float(axes[2].z) * 0.01f;
        m._41 = float(b.centre.x) * 0.01f, m._42 = float(b.centre.y) * 0.01f, m._43 = float(b.centre.z) * 0.01f;
        D3DXMATRIX boxWorld;
        D3DXMatrixMultiply(&boxWorld, &m, &world);
        RenderDelayedOBB(D3DXVECTOR3(-0.5f, -0.5f, -0.5f), D3DXVECTOR3(0.5f, 0.5f, 0.5f), boxWorld, 0xFFFF0000u);
    }
}

void QueueCollisionDrawing(const GameRenderObj* gro)
{
    // Only render objects that have an entity are queued.
    if (gro == nullptr || gro->GetEntity() == nullptr)
        return;
    YOK::CCriticalSectionGuard lock(s_listLock);
    s_lists[s_currentRequest].push_back({2, gro->GetGameObject(), gro, 1, true});
}

void RenderDebugAdvanceFrame()
{
    YOK::CCriticalSectionGuard lock(s_listLock);
    // After the flip, new requests go to the other list, and the list filled until now becomes the
    // one RenderDelayed drains.
    s_currentRequest ^= 1;
}

void RenderDelayed()
{
    // The pending list is taken out by swap under the lock and drawn after the lock is released.
    // This leaves the stored list empty, and producers that add requests meanwhile are not
    // blocked.
    std::vector<Request> list;
    {
        YOK::CCriticalSectionGuard lock(s_listLock);
        list.swap(s_lists[s_currentRequest ^ 1]);
    }
    for (const Request& r : list)
    {
        if (r.kind == 2)
        {
            RenderCollisionSpheres(r.gro);
            RenderCollisionBoxes(r.gro);
            if (r.object != nullptr && r.object->HasSurfaces())
                DrawSurfaces(r.object, 1, false, true);
        }
        else if (r.object != nullptr)
            DrawSurfaces(r.object, r.type, r.kind == 1, r.kind == 1 ? r.depthTest : true);
    }
}

size_t GetQueuedDebugRequests()
{
    YOK::CCriticalSectionGuard lock(s_listLock);
    // Counts only the list being filled, not the one waiting to be drawn.
    return s_lists[s_currentRequest].size();
}

void ShowDepthBuffer()
{
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (d3d == nullptr)
        return;
    grClearRenderState();
    grSetZEnable(false);
    grSetAlphaBlend(false);
    // The depth-stencil surface is unbound, so the depth texture can be sampled.
    d3d->SetDepthStencilSurface(nullptr);
    const int current = RenderDevice::GetRenderTarget();
    int w = 0, h = 0;
    // A negative current-target index falls back to target 0 for the dimensions.
    RenderDevice::GetRenderTargetDims(current >= 0 ? current : 0, w, h);
    IDirect3DBaseTexture9* linear = GetLinearDepthTexture();
    // The scene's depth is the gameplay target's: the low-resolution one when gameplay runs at low resolution.
    const int gameplay =
        g_pRenderEngine != nullptr ? g_pRenderEngine->GameplayTarget() : RenderDevice::GetMainRenderTargetIndex();
    IDirect3DTexture9* depth = RenderDevice::GetRenderTargetDepthTexture(gameplay);
    if (linear != nullptr || depth != nullptr)
    {
        // Only the linear depth texture is offset. 1/w in clip space is half a pixel, so w = 1280
        // shifts by -0.00078. With an unknown size, no offset is applied.
        const float dx = linear != nullptr && w > 0 ? -1.0f / float(w) : 0.0f;
        const float dy = linear != nullptr && h > 0 ? 1.0f / float(h) : 0.0f;
        // The linear depth texture is preferred, and the gameplay target's depth texture is used
        // only when it is absent.
        grSetTexture(linear != nullptr ? static_cast<IDirect3DTexture9*>(linear) : depth);
        grBegin(3, 4, 4);
        FullQuad(-1.0f + dx, 1.0f + dy, 1.0f + dx, -1.0f + dy, 0.0f);
        grEnd();
        grSetTexture(nullptr);
        return;
    }
    // Without a depth texture: grey quads in depth order reveal the scene depth.
    d3d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // The depth buffer is cleared to 1, then 256 full-screen quads are drawn with depth testing
    // on. Quad i is grey level i at depth DepthQuadDepth(i).
    grSetZEnable(true);
    grBegin(3, 1, 4);
    for (int i = 0; i < 256; ++i)
    {
        grColor(0xFF000000u | uint32_t(i) << 16 | uint32_t(i) << 8 | uint32_t(i));
        FullQuad(-1.0f, 1.0f, 1.0f, -1.0f, DepthQuadDepth(i));
    }
    grEnd();
}

} // namespace QV
