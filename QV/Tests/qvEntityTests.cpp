// Entity precaching: render data per LOD row, placeholders for states that cannot be drawn, the one-entry
// "precached" cache and uncaching.

#include "qvEntity.h"
#include "qvMesh.h"
#include "reMaterial.h"
#include "reRenderAnim.h"
#include "reRenderConfig.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvEntityTests
{

// Mesh that keeps the path it was made from, whether it is static and the instance count it was
// requested with, and counts InitShaders calls so a test can check one shader step per material.
class FakeMesh : public QV::IMesh
{
  public:
    FakeMesh(std::string n, bool st, int inst) : name(std::move(n)), isStatic(st), instances(inst) {}
    // The class follows isStatic alone: static paths report ClassStatic, the skinned ones
    // ClassGranny.
    int GetMeshClass() const override { return isStatic ? ClassStatic : ClassGranny; }
    QV::IRenderObj* CreateRenderObj() override { return nullptr; }
    int GetNumVertices() const override { return 3; }
    int GetNumTris() const override { return 1; }
    // Always succeeds; each call bumps shaderInits, which the first test expects to be 1 for a row
    // with one material.
    bool InitShaders(QV::Material*) override
    {
        ++shaderInits;
        return true;
    }
    bool IsStatic() const override { return isStatic; }
    bool Load(YOK::RCPtr<YOK::IReadStream>&, const char*) override { return true; }
    std::string name;
    bool isStatic;
    int instances;
    int shaderInits = 0;
};

// Animation whose CheckForMesh answer is fixed when it is made; Resources makes it false for a
// path holding "mismatch", which gives a case with an animation that does not fit its mesh.
class FakeAnim : public QV::IRenderAnim
{
  public:
    explicit FakeAnim(bool fits) : m_fits(fits) {}
    bool CheckForMesh(QV::IMesh*) override { return m_fits; }

  private:
    bool m_fits;
};

// Resource factory driven by substrings of the requested path: "missing" yields an empty mesh,
// animation or a null material, "skin" or "erroranimated" yields a non-static mesh. It logs each
// mesh kind requested, keeps one Material per name and counts Uncache calls.
class Resources : public QV::IEntityResources
{
  public:
    YOK::RCPtr<QV::IMesh> GetMesh(MeshKind kind, const char* path, int instances) override
    {
        // Logged before the "missing" check, so the kinds vector has one entry per request in
        // request order, including requests that return nothing.
        kinds.push_back(kind);
        std::string p = path;
        bool skinned = p.find("skin") != std::string::npos || p.find("erroranimated") != std::string::npos;
        if (p.find("missing") != std::string::npos)
            return {};
        return YOK::RCPtr<QV::IMesh>(new FakeMesh(p, !skinned, instances));
    }
    YOK::RCPtr<QV::IRenderAnim> GetAnimation(MeshKind, const char* path, YOK::RCPtr<QV::IMesh>&) override
    {
        std::string p = path;
        if (p.find("missing") != std::string::npos)
            return {};
        return YOK::RCPtr<QV::IRenderAnim>(new FakeAnim(p.find("mismatch") == std::string::npos));
    }
    QV::Material* GetMaterial(const char* name) override
    {
        std::string n = name;
        if (n.find("missing") != std::string::npos)
            return nullptr;
        // operator[] inserts an empty unique_ptr on first use, so each name gets one Material that
        // lives as long as the fixture and the same pointer on every later lookup.
        auto& m = materials[n];
        if (!m)
        {
            m = std::make_unique<QV::Material>();
            // 8 is the count the first test expects as the static mesh's instances, before the
            // MaxInstanceCap limit.
            m->instanceCount = 8;
        }
        return m.get();
    }
    // Counts the call and drops the mesh handle; the uncache test reads the count as one call per
    // row.
    void Uncache(YOK::RCPtr<QV::IMesh>& mesh, YOK::RCPtr<QV::IRenderAnim>&) override
    {
        ++uncached;
        mesh.Reset();
    }
    bool IsMeshLoaded(const char*) override { return true; }
    bool IsAnimationLoaded(const char*) override { return true; }

    std::vector<MeshKind> kinds;
    std::map<std::string, std::unique_ptr<QV::Material>> materials;
    int uncached = 0;
};

// One LOD row per mesh path, with distances 0, 1000, 2000, ... and indexes 0, 1, 2, ...; every row
// gets a single material pair with id "mtl" named by the material argument. Three meshes give row
// 2 distance 2000 and index 2, as the first test checks.
ZEK::Entity::State MakeState(const char* name, std::vector<std::string> meshes, const char* anim,
                             const char* material = "m.mtl.xml")
{
    ZEK::Entity::State s;
    s.name = YOK::StrID(name);
    s.animName = anim;
    unsigned dist = 0;
    unsigned idx = 0;
    for (auto& m : meshes)
    {
        ZEK::Entity::State::LOD lod;
        lod.mesh = m;
        lod.distance = dist;
        lod.index = idx++;
        dist += 1000;
        ZEK::Entity::State::TMtlPair mtl;
        mtl.id = YOK::StrID("mtl");
        mtl.name = material;
        lod.materials.push_back(mtl);
        s.lods.push_back(std::move(lod));
    }
    return s;
}

class EntityPrecache : public ::testing::Test
{
  protected:
    // Every test gets this fixture's Resources as the entity resource source and an empty property
    // collection; TearDown removes the pointer so no later test reaches a destroyed Resources.
    void SetUp() override
    {
        QV::Entity::SetResources(&res);
        QV::Entity::ResetPropertyCollection();
    }
    void TearDown() override { QV::Entity::SetResources(nullptr); }

    // Replaces the entity's states and precaches state 0 with the flag true; returns the state's
    // render data, or nullptr.
    QV::StateRenderData* Build(std::vector<ZEK::Entity::State> states)
    {
        entity.Build(YOK::StrID("Ent"), "Units/Ent", std::move(states), 0);
        return QV::Entity::PrecacheState(&entity, 0, true);
    }
    // The cast holds because every mesh here comes from Resources; the row must have a mesh, since
    // a null one is dereferenced.
    static std::string MeshName(const QV::StateRenderData* d, int row)
    {
        return static_cast<FakeMesh*>(d->GetMesh(row))->name;
    }

    Resources res;
    ZEK::Entity entity;
};

TEST_F(EntityPrecache, RowsCarryMeshMaterialsDistancesAndOneShaderStepPerMaterial)
{
    // Saved here and put back before the later checks, so other tests see the configured method.
    const int method = QV::RenderConfig::InstancingMethod.m_Value;
    QV::RenderConfig::InstancingMethod.m_Value = 0; // instances from the first material
    std::vector<ZEK::Entity::State> states;
    // The ".smsh" and ".SMSH" rows both load as static and ".gr2" as Granny, as the kinds check
    // below shows.
    states.push_back(MakeState("idle", {"a.smsh", "b.SMSH", "c.gr2"}, ""));
    QV::StateRenderData* d = Build(std::move(states));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->error);
    ASSERT_EQ(d->GetNumRows(), 3);
    EXPECT_EQ(MeshName(d, 1), "b.SMSH"); // extensions compare without case
    EXPECT_EQ(d->Row(2).distance, 2000u);
    EXPECT_EQ(d->Row(2).index, 2);
    ASSERT_EQ(d->Row(0).materials.size(), 1u);
    EXPECT_EQ(d->Row(0).materials[0].id, YOK::StrID("mtl"));
    EXPECT_NE(d->Row(0).materials[0].material, nullptr);
    EXPECT_EQ(static_cast<FakeMesh*>(d->GetMesh(0))->shaderInits, 1);
    // Idle state: the static mesh gets the material's instance count, capped by "qv.MaxInstanceCap".
    EXPECT_EQ(static_cast<FakeMesh*>(d->GetMesh(0))->instances, std::min(8, QV::RenderConfig::MaxInstanceCap.load()));
    QV::RenderConfig::InstancingMethod.m_Value = method;
    EXPECT_EQ(res.kinds, (std::vector<QV::IEntityResources::MeshKind>{QV::IEntityResources::KindStatic,
                                                                        QV::IEntityResources::KindStatic,
                                                                        QV::IEntityResources::KindGranny}));
    // Built once: a second request returns the stored data.
    EXPECT_EQ(QV::Entity::PrecacheState(&entity, 0, true), d);
    // State 5 does not exist, so no data; row 3 is past the three rows, so GetMesh gives nullptr.
    EXPECT_EQ(QV::Entity::PrecacheState(&entity, 5, true), nullptr);
    EXPECT_EQ(d->GetMesh(3), nullptr);
}

// Each case builds a one-row state and checks the error flag, the row-0 mesh after precaching and
// whether an animation is kept: an animated mesh without animation is an error unless the state
// name starts with "_", a static mesh drops its animation, a mesh path without a known extension
// or a missing material ends with the static placeholder, a missing mesh or an animation that does
// not fit or has no extension ends with the animated one.
TEST_F(EntityPrecache, PlaceholdersByCase)
{
    struct Case
    {
        const char* state;
        const char* mesh;
        const char* anim;
        const char* material;
        bool error;
        const char* meshOut; // the row-0 mesh after precaching
        bool animOut;
    };
    const Case cases[] = {
        {"walk", "u.skin.gr2", "", "m", true, QV::Entity::kErrorAnimatedMesh, true},
        {"_walk", "u.skin.gr2", "", "m", false, "u.skin.gr2", false},
        {"walk", "u.skin.gr2", "walk.gr2", "m", false, "u.skin.gr2", true},
        {"stand", "u.smsh", "stand.gr2", "m", false, "u.smsh", false}, // static mesh drops its animation
        {"stand", "u", "", "m", true, QV::Entity::kErrorStaticMesh, false},
        {"stand", "u.obj", "", "m", true, QV::Entity::kErrorStaticMesh, false},
        {"stand", "u.smsh", "", "missing.mtl", true, QV::Entity::kErrorStaticMesh, false},
        {"stand", "missing.smsh", "a.gr2", "m", true, QV::Entity::kErrorAnimatedMesh, true},
        {"walk", "u.skin.gr2", "mismatch.gr2", "m", true, QV::Entity::kErrorAnimatedMesh, true},
        {"walk", "u.skin.gr2", "noext", "m", true, QV::Entity::kErrorAnimatedMesh, true},
    };
    for (const Case& c : cases)
    {
        // Names the failing case by its inputs, since the loop body is shared.
        SCOPED_TRACE(std::string(c.state) + " " + c.mesh + " " + c.anim + " " + c.material);
        std::vector<ZEK::Entity::State> states;
        states.push_back(MakeState(c.state, {c.mesh}, c.anim, c.material));
        QV::StateRenderData* d = Build(std::move(states));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->error, c.error);
        // IsErrorState must agree with the data's own error flag.
        EXPECT_EQ(QV::Entity::IsErrorState(&entity, 0), c.error);
        ASSERT_NE(d->GetMesh(0), nullptr);
        EXPECT_EQ(MeshName(d, 0), c.meshOut);
        EXPECT_EQ(bool(d->animation), c.animOut);
        // Placeholders keep a material too, so every row still has one to draw with.
        EXPECT_FALSE(d->Row(0).materials.empty());
    }
}

// GetLastMessage holds the message of the latest precache, so each state is checked right after
// its own request.
TEST_F(EntityPrecache, MessagesNameEntityStateAndFile)
{
    std::vector<ZEK::Entity::State> states;
    states.push_back(MakeState("stand", {"noext"}, ""));
    states.push_back(MakeState("walk", {"u.skin.gr2"}, ""));
    entity.Build(YOK::StrID("Ent"), "Units/Ent", std::move(states), 0);
    QV::Entity::PrecacheState(&entity, 0, true);
    EXPECT_EQ(QV::Entity::GetLastMessage(), "Entity 'Ent': mesh file 'noext' for state 'stand' has no extension!");
    QV::Entity::PrecacheState(&entity, 1, true);
    EXPECT_EQ(QV::Entity::GetLastMessage(),
              "State 'Ent'/'walk' has no animation and use animated mesh - NOT INHERITED!");
}

// Build alone precaches nothing; uncaching without meshes only clears the state's slot, uncaching
// with meshes also hands every row's mesh back through Resources::Uncache.
TEST_F(EntityPrecache, PrecachedCacheAndUncache)
{
    std::vector<ZEK::Entity::State> states;
    states.push_back(MakeState("idle", {"a.smsh", "b.smsh"}, ""));
    states.push_back(MakeState("walk", {"c.smsh"}, ""));
    entity.Build(YOK::StrID("Ent"), "Units/Ent", std::move(states), 0);
    EXPECT_FALSE(QV::Entity::IsStatePrecached(&entity, 0));
    ASSERT_NE(QV::Entity::PrecacheState(&entity, 0, false), nullptr);
    EXPECT_TRUE(QV::Entity::IsStatePrecached(&entity, 0));

    // Without meshes: only the slot is cleared.
    QV::Entity::UncacheState(&entity, 0, false, false);
    EXPECT_EQ(res.uncached, 0);
    EXPECT_EQ(entity.GetStateRenderData(0, true), nullptr);
    EXPECT_FALSE(QV::Entity::IsStatePrecached(&entity, 0));

    ASSERT_NE(QV::Entity::PrecacheState(&entity, 0, false), nullptr);
    QV::Entity::UncacheState(&entity, 0, true, false);
    EXPECT_EQ(res.uncached, 2); // each row's mesh goes back to its factory
    EXPECT_EQ(entity.GetStateRenderData(0, true), nullptr);
    QV::Entity::UncacheState(&entity, 7, true, false); // invalid: nothing
}

} // namespace qvEntityTests
