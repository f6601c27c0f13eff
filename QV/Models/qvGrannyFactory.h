#pragma once

// The entry through which the renderer gets runtime meshes and animations by file name: the packs first, then
// name-keyed caches that load each file once. Requests may come from several threads; each is served whole under
// the factory's lock, and its load flags and instance count travel with it rather than through shared state.

#include "qvGrannyAnim.h"
#include "qvGrannyMesh.h"
#include "qvMesh.h"
#include "reRenderAnim.h"

struct IDirect3DDevice9;

namespace QV
{

class VertexBufferList;
class IndexBufferList;
struct MeshRawData;

class GrannyMeshCache : public MeshCache
{
  public:
    // What one load is asked for; LoadObject's context points at one.
    struct Request
    {
        unsigned flags = ~0u;
        int instances = 1;
    };
    bool LoadObject(const char*& name, YOK::RCPtr<IMesh>& out, bool force, void* context) override;
    // Fills raw from a one-sub-mesh model of format NUV, NUVS or TSUVS; false (raw untouched) otherwise.
    bool GetRAWMesh(const char* name, MeshRawData* raw);
};

class GrannyAnimCache : public RenderAnimCache
{
  public:
    bool LoadObject(const char*& name, YOK::RCPtr<IRenderAnim>& out, bool force, void* context) override;
    uint32_t GetRefCount(const YOK::RCPtr<IRenderAnim>& value) const override { return value ? value->GetRC() : 0; }
};

class GrannyFactory
{
  public:
    static void Init(IDirect3DDevice9* device, VertexBufferList* vertexList, IndexBufferList* indexList,
                     VertexBufferList* instanceList);
    static void Done();
    static YOK::RCPtr<IMesh> GetMesh(const char* name, int instances);
    static YOK::RCPtr<IRenderAnim> GetAnimation(const char* name);
    // Never loads.
    static bool IsMeshLoaded(const char* name);
    static bool IsAnimationLoaded(const char* name);
    static bool GetRAWMeshData(const char* name, MeshRawData* raw);
    static void Uncache(YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim);
    static void ResolveMeshProperties();
    static VertexBufferList* GetVertexBufferList();
    static IndexBufferList* GetIndexBufferList();
    static GrannyMeshCache* GetMeshCache();
    static GrannyAnimCache* GetAnimCache();
};

} // namespace QV
