#pragma once

// The mesh interface every drawable model implements, the mesh cache over the name-keyed cache, and the pass
// that marks the meshes of classes flagged "cfImportantNM".

#include "crRefCounted.h"
#include "Streams/blkBlockStream.h"
#include "luaClassManager.h"
#include "qvResCache.h"

namespace QV
{

class IRenderObj;
class Material;

class IMesh : public virtual YOK::CRefCounted
{
  public:
    // Mesh class numbers.
    enum : int
    {
        ClassStatic = 1,
        ClassVertex = 2,
        ClassSkin = 3,
        ClassGranny = 50,
    };

    // Resolves a mesh file name to an already cached mesh (borrowed, may be null).
    class IGetMesh
    {
      public:
        virtual ~IGetMesh() = default;
        virtual IMesh* Get(const char* meshName) = 0;
    };

    virtual int GetMeshClass() const = 0;
    // A new render object owned by the caller.
    virtual IRenderObj* CreateRenderObj() = 0;
    virtual int GetNumInstances() { return 1; }
    virtual int GetNumVertices() const = 0;
    virtual int GetNumTris() const = 0;
    virtual bool HasTangentSpace() const { return false; }
    virtual bool InitShaders(Material*) { return false; }
    virtual bool IsStatic() const = 0;
    virtual bool IsImportantNM() const { return false; }
    virtual void SetImportantNM(bool) {}
    virtual bool Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name) = 0;

    // Tells every mesh of every state and LOD of every script class whether its class is "cfImportantNM".
    static void ResolveMeshProperties(IGetMesh* getMesh);

  protected:
    ~IMesh() override = default;
};

class MeshCache : public ResCache<IMesh>
{
  public:
    // The cached mesh with a new reference; a miss loads it. Null when loading fails (not remembered).
    YOK::RCPtr<IMesh> GetMesh(const char* name);
};

class MeshPropertiesClassEnum : public ZEK::IClassEnum
{
  public:
    explicit MeshPropertiesClassEnum(IMesh::IGetMesh* getMesh) : m_GetMesh(getMesh) {}
    void Enum(const YOK::StrID& className) override;

  private:
    IMesh::IGetMesh* m_GetMesh;
};

} // namespace QV
