#pragma once

// The static mesh factory: one cache of static mesh files by name, loaded into the shared buffer lists. Requests
// may come from several precaching threads; each is served whole under the factory's lock, and the instance
// count of a request travels with it rather than through shared state.

#include <mutex>

#include "qvStaticMesh.h"

namespace QV
{

class StaticMeshCache : public MeshCache
{
  public:
    StaticMeshCache(VertexBufferList* vertexList, IndexBufferList* indexList)
        : m_VertexList(vertexList), m_IndexList(indexList)
    {
    }
    // context: the request's instance count (an int), or null for one copy.
    bool LoadObject(const char*& name, YOK::RCPtr<IMesh>& out, bool force, void* context) override;
    bool GetRAWMesh(const char* name, MeshRawData* raw);

  private:
    bool LoadFile(const char* name, StaticMesh& mesh, const StaticMesh::LoadParams& params);

    VertexBufferList* m_VertexList;
    IndexBufferList* m_IndexList;
};

class StaticMeshFactory
{
  public:
    // Creates the two vertex declarations when a device is given.
    static void Init(IDirect3DDevice9* device, VertexBufferList* vertexList, IndexBufferList* indexList);
    static void Done();
    // The instance count of a mesh is fixed by the request that first loads it.
    static YOK::RCPtr<IMesh> GetMesh(const char* name, int instances);
    static bool GetRAWMeshData(const char* name, MeshRawData* raw);
    static void Uncache(YOK::RCPtr<IMesh>& mesh);
    static StaticMeshCache* GetCache();
    // For 24-byte (A) and 32-byte (B) vertices; null before Init or without a device.
    static IDirect3DVertexDeclaration9* GetDeclarationA();
    static IDirect3DVertexDeclaration9* GetDeclarationB();
};

} // namespace QV
