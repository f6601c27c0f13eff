#pragma once

// The precached render data of entity states: per LOD row the mesh and materials, the state's animation, and
// the placeholders that stand in for states that cannot be loaded. The data lives on the entity state.

#include "crRefCounted.h"
#include "crStrID.h"
#include "zekEntity.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace QV
{

class IMesh;
class IRenderAnim;
class IMaterialManager;
class Material;

class StateRenderData : public ZEK::StateRenderData
{
  public:
    struct TMtlPair
    {
        YOK::StrID id;
        Material* material = nullptr; // not owned
    };
    struct TLod
    {
        int index = 0;
        YOK::RCPtr<IMesh> mesh;
        std::vector<TMtlPair> materials;
        unsigned distance = 0; // entity units; rows ascend
    };

    explicit StateRenderData(int rows = 0);
    ~StateRenderData() override;
    StateRenderData(const StateRenderData&) = delete;
    StateRenderData& operator=(const StateRenderData&) = delete;

    int GetNumRows() const { return m_count; }
    TLod& Row(int i) { return m_rows[size_t(i)]; }
    const TLod& Row(int i) const { return m_rows[size_t(i)]; }
    // The row's mesh; null for a row out of range (data without rows has no mesh).
    IMesh* GetMesh(int row) const;

    YOK::RCPtr<IRenderAnim> animation;
    bool error = false;
    bool storedOnDefining = false;

  private:
    std::unique_ptr<TLod[]> m_rows;
    int m_count = 0;
};

// Where meshes, animations and materials come from: the model factories and a material manager by default.
class IEntityResources
{
  public:
    enum MeshKind : int
    {
        KindStatic = 1,
        KindVertex = 2,
        KindSkin = 3,
        KindGranny = 50,
    };
    virtual ~IEntityResources() = default;
    virtual YOK::RCPtr<IMesh> GetMesh(MeshKind kind, const char* path, int instances) = 0;
    virtual YOK::RCPtr<IRenderAnim> GetAnimation(MeshKind kind, const char* path, YOK::RCPtr<IMesh>& mesh) = 0;
    virtual Material* GetMaterial(const char* name) = 0;
    virtual void Uncache(YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim) = 0;
    virtual bool IsMeshLoaded(const char* path) = 0;
    virtual bool IsAnimationLoaded(const char* path) = 0;
};

class Entity
{
  public:
    static constexpr const char* kErrorAnimatedMesh = "Common/ui/system/erroranimatedmesh/mesh.m.gr2";
    static constexpr const char* kErrorStaticMesh = "Common/ui/system/ErrorStaticMesh/mesh.m.gr2";
    static constexpr const char* kErrorAnimatedMtl = "Common/ui/system/erroranimatedmesh/mesh.mtl.xml";
    static constexpr const char* kErrorStaticMtl = "Common/ui/system/ErrorStaticMesh/mesh.mtl.xml";
    static constexpr const char* kErrorAnim = "Common/ui/system/erroranimatedmesh/anim.a.gr2";

    // Null restores the factories. The source must outlive its registration.
    static void SetResources(IEntityResources* resources);
    static IEntityResources& Resources();
    // The materials of the default source (not owned).
    static void SetMaterialManager(IMaterialManager* manager);

    static void Init(bool precacheAll);
    static StateRenderData* PrecacheState(ZEK::Entity* entity, int state, bool verbose);
    static bool IsStatePrecached(ZEK::Entity* entity, int state);
    static bool IsErrorState(ZEK::Entity* entity, int state);
    static void UncacheState(ZEK::Entity* entity, int state, bool uncacheMeshes, bool);
    static void UncacheAll();
    static void PrecacheAllLoadedData();
    // The texture priority the class collection gave the entity (1000 when none).
    static int GetTexturePriority(const ZEK::Entity* entity);
    // Runs the class collection again at the next build (tests and reloads).
    static void ResetPropertyCollection();
    static size_t GetMessageCount();
    static const std::string& GetLastMessage();

    static bool PrecacheMaterialsMeshesAnims(ZEK::Entity* entity, StateRenderData* data, int state, bool idle);
};

void PrecacheAllStates();
bool PrecacheMesh(const char* path, YOK::RCPtr<IMesh>& mesh, int instances, bool idle);
bool PrecacheAnimation(const char* path, YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim);

} // namespace QV
