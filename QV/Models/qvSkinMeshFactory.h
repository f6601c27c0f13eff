#pragma once

// The skinned mesh factory: caches of skinned meshes and animations by name, and the two vertex declarations.
// Requests are served whole under the factory's lock.

#include "qvSkinMesh.h"

struct IDirect3DDevice9;
struct IDirect3DVertexDeclaration9;

namespace QV
{

class SkinMeshCache : public MeshCache
{
  public:
    SkinMeshCache(VertexBufferList* vertexList, IndexBufferList* indexList)
        : m_VertexList(vertexList), m_IndexList(indexList)
    {
    }
    bool LoadObject(const char*& name, YOK::RCPtr<IMesh>& out, bool force, void* context) override;

  private:
    VertexBufferList* m_VertexList;
    IndexBufferList* m_IndexList;
};

class SkinAnimCache : public RenderAnimCache
{
  public:
    bool LoadObject(const char*& name, YOK::RCPtr<IRenderAnim>& out, bool force, void* context) override;
    uint32_t GetRefCount(const YOK::RCPtr<IRenderAnim>& value) const override { return value ? value->GetRC() : 0; }
};

class SkinMeshFactory
{
  public:
    static void Init(IDirect3DDevice9* device, VertexBufferList* vertexList, IndexBufferList* indexList);
    static void Done();
    static YOK::RCPtr<IMesh> GetMesh(const char* name);
    static YOK::RCPtr<IRenderAnim> GetAnimation(const char* name);
    static void Uncache(YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim);
    // For 32-byte (C) and 40-byte (D) vertices; null before Init or without a device.
    static IDirect3DVertexDeclaration9* GetDeclarationC();
    static IDirect3DVertexDeclaration9* GetDeclarationD();
};

// Opens a file of the engine's mesh kinds as a stream over its whole bytes; null when missing or unreadable.
YOK::RCPtr<YOK::IReadStream> OpenMeshFileStream(const char* name);

} // namespace QV
