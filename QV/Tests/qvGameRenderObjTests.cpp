// The game render object (inner object by visual class, LOD choice and detaching, culling, terrain light and
// wind) and the point lights of game objects.

#include "qvArchitectMode.h"
#include "qvCodeRenderables.h"
#include "qvEntity.h"
#include "qvGameRenderObj.h"
#include "qvLights.h"
#include "qvMesh.h"
#include "qvPreciseSelection.h"
#include "qvScenePush.h"
#include "qvTerrainVis.h"
#include "zekTerrain.h"
#include "Particles/parRenderObj.h"
#include "reDbgLists.h"
#include "reDelayedOps.h"
#include "reRenderQueue.h"
#include "reSceneDescr.h"
#include "reMaterial.h"
#include "reRenderAnim.h"
#include "reRenderConfig.h"
#include "reShader.h"

#include "zekGameObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qvGameRenderObjTests
{

// Render operation with no geometry, sort key 0 and opaque; only its address ends up in a queue.
class Op : public QV::IRenderOp
{
  public:
    void GetGeometryInfo(unsigned&, QV::IndexBuffer*&, unsigned&, unsigned&, D3DPRIMITIVETYPE&) override {}
    void GetVertexBufferInfo(QV::VertexBuffer*&, unsigned&) override {}
    IDirect3DVertexDeclaration9* GetVertexDeclaration(QV::RenderMode, bool) override { return nullptr; }
    void GetSortKey(unsigned long& key) override { key = 0; }
    bool IsTransparent() const override { return false; }
};

// Queue that records the operations pushed to it in order; Clear empties the record and
// GetNumObjects is its size, while the render calls do nothing.
class Queue : public QV::IRenderQueue
{
  public:
    void SetRenderMode(QV::RenderMode) override {}
    QV::RenderMode GetRenderMode() const override { return QV::RenderModeScene; }
    void Clear() override { ops.clear(); }
    void Push(QV::IRenderOp* op, bool) override { ops.push_back(op); }
    void RenderSolid() override {}
    void RenderZPass() override {}
    void RenderTransparent() override {}
    size_t GetNumObjects() override { return ops.size(); }
    void SetShaderStateManager(QV::ShaderStateManager*) override {}
    void OnFrameStart() override {}
    std::vector<QV::IRenderOp*> ops;
};

// Render object that pushes exactly one operation per PushRenderOps call, keeps the last mesh and
// material set on it, and has a unit bounding sphere at the origin; tests read mesh and material
// to see what the game render object installed.
class Inner : public QV::IRenderObj
{
  public:
    void PushRenderOps(QV::IRenderQueue& q) override { q.Push(&op, false); }
    Op op;
    void SetMaterial(QV::Material*& m) override { material = m; }
    // Keeps only the raw pointer; the mesh stays alive through the handles in Resources::meshes.
    void SetMesh(YOK::RCPtr<QV::IMesh>& m) override { mesh = m.Get(); }
    bool HasNoShadow() const override { return false; }
    bool IsShadowCaster() const override { return true; }
    bool IsShadowReceiver() const override { return true; }
    QV::BSphere GetModelBSphere() const override { return QV::BSphere{D3DXVECTOR3(0, 0, 0), 1.0f}; }
    QV::AABB GetModelBBox() const override { return QV::AABB{}; }
    size_t GetNumRenderOps() const override { return 1; }
    QV::IRenderOp* GetRenderOp(size_t) override { return nullptr; }
    float GetFinalOpacity() const override { return m_Opacity; }
    bool IsSorted() const override { return false; }
    int GetClassID() const override { return 1; }
    QV::Material* material = nullptr;
    QV::IMesh* mesh = nullptr;
};

// An inner object with one bone, "hand_bone", which the building thread moves with every frame update: one
// centimetre up per update, one metre forward of the object.
class BonedInner : public Inner
{
  public:
    // The phase moves on before the bounding sphere is updated, so the sphere follows the new bone
    // place.
    void UpdateFrame(bool) override
    {
        ++phase;
        UpdateBSphere();
    }
    int GetBoneIndex(const YOK::StrID& name) const override { return name == YOK::StrID("hand_bone") ? 0 : -1; }
    void GetBoneTransform(int, QV::Mat3x4& out) const override { out = BoneAt(phase); }
    // Identity rotation with the translation in column 3: x is always 1 and z is phase × 0.01, so
    // after 300 updates the bone sits at (1, 0, 3) in the object's frame, the offset the bone test
    // expects for the marker.
    static QV::Mat3x4 BoneAt(int phase)
    {
        QV::Mat3x4 m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
        m.m[0][3] = 1.0f;
        m.m[2][3] = float(phase) * 0.01f;
        return m;
    }
    int phase = 0;
};

// Static mesh with 30 vertices and 10 triangles whose render object is a BonedInner when its name
// starts with "boned", else a plain Inner.
class Mesh : public QV::IMesh
{
  public:
    explicit Mesh(std::string n) : name(std::move(n)) {}
    int GetMeshClass() const override { return ClassStatic; }
    QV::IRenderObj* CreateRenderObj() override
    {
        // rfind with position 0 matches only at the start, so it is a prefix test.
        return name.rfind("boned", 0) == 0 ? static_cast<QV::IRenderObj*>(new BonedInner) : new Inner;
    }
    int GetNumVertices() const override { return 30; }
    int GetNumTris() const override { return 10; }
    bool IsStatic() const override { return true; }
    bool Load(YOK::RCPtr<YOK::IReadStream>&, const char*) override { return true; }
    std::string name;
};

// One Mesh per path, made on first request, so every request for a path returns the same handle;
// there are no animations, and every material name gets the single member material.
class Resources : public QV::IEntityResources
{
  public:
    YOK::RCPtr<QV::IMesh> GetMesh(MeshKind, const char* path, int) override
    {
        auto& m = meshes[path];
        if (!m)
            m = YOK::RCPtr<QV::IMesh>(new Mesh(path));
        return m;
    }
    YOK::RCPtr<QV::IRenderAnim> GetAnimation(MeshKind, const char*, YOK::RCPtr<QV::IMesh>&) override { return {}; }
    QV::Material* GetMaterial(const char*) override { return &material; }
    void Uncache(YOK::RCPtr<QV::IMesh>&, YOK::RCPtr<QV::IRenderAnim>&) override {}
    bool IsMeshLoaded(const char*) override { return true; }
    bool IsAnimationLoaded(const char*) override { return true; }
    std::map<std::string, YOK::RCPtr<QV::IMesh>> meshes;
    QV::Material material;
};

// One row per distance, with meshes "lod0.smsh", "lod1.smsh", ... and one material each; SetUp
// uses 0, 1000 and 2000.
ZEK::Entity::State LodState(std::vector<unsigned> distances)
{
    ZEK::Entity::State s;
    s.name = YOK::StrID("idle");
    unsigned i = 0;
    for (unsigned d : distances)
    {
        ZEK::Entity::State::LOD lod;
        lod.mesh = "lod" + std::to_string(i) + ".smsh";
        lod.index = i++;
        lod.distance = d;
        ZEK::Entity::State::TMtlPair mtl;
        mtl.id = YOK::StrID("mtl");
        mtl.name = "m.mtl.xml";
        lod.materials.push_back(mtl);
        s.lods.push_back(std::move(lod));
    }
    return s;
}

// Sets a configuration variable's m_Value and puts the old value back when the scope ends, also
// when an ASSERT leaves the test early.
template <class Var, class T> struct Scoped
{
    Scoped(Var& var, T value) : v(var), old(var.m_Value) { v.m_Value = value; }
    ~Scoped() { v.m_Value = old; }
    Var& v;
    T old;
};

class GameRenderObjTest : public zektest::GameObjectTest
{
  protected:
    // Three LOD rows, a build view at the origin with scene number 1 and no camera: the start
    // every test here assumes.
    void SetUp() override
    {
        GameObjectTest::SetUp();
        QV::Entity::SetResources(&res);
        std::vector<ZEK::Entity::State> states;
        states.push_back(LodState({0, 1000, 2000}));
        entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
        QV::GameRenderObj::SetBuildView(D3DXVECTOR3(0, 0, 0), 1);
        QV::GameRenderObj::SetBuildCamera(nullptr);
    }
    // Only the render objects made here are deleted.
    void TearDown() override
    {
        for (auto* o : objs)
            delete o;
        // The game objects belong to the realm's object map.
        QV::Entity::SetResources(nullptr);
        // The lights registered by a test are cleared before the base fixture ends.
        QV::Lights::Clear();
        GameObjectTest::TearDown();
    }
    // Spot 0, "Hand", hangs on the bone "hand_bone".
    void HangSpotZeroOnTheHandBone()
    {
        // Replaces the entity's attaches with this one, so spot 0 is "Hand".
        ZEK::Entity::Attach hand;
        hand.name = YOK::StrID("Hand");
        hand.bone = YOK::StrID("hand_bone");
        entity.SetAttaches({hand});
    }
    // A visual class needs the extension object, so CreateEx runs before m_VisualClass is written
    // through a const_cast; with class 0 no extension is made. The render object is kept in objs
    // for TearDown.
    QV::GameRenderObj* Place(const YOK::Point& at, int visualClass = 0)
    {
        ZEK::GameObject* g = Make(at);
        games.push_back(g);
        if (visualClass != 0)
        {
            g->CreateEx();
            const_cast<ZEK::GameObjectEx&>(g->Ex()).m_VisualClass = int8_t(visualClass);
        }
        auto* o = new QV::GameRenderObj(g, 0);
        g->SetRenderObj(o, nullptr);
        objs.push_back(o);
        return o;
    }

    Resources res;
    std::vector<ZEK::GameObject*> games;
    std::vector<QV::GameRenderObj*> objs;
};

TEST_F(GameRenderObjTest, EntityMeshGetsItsInnerObjectMeshAndMaterial)
{
    // With the build view at the origin the object starts with row 0, and its inner object gets
    // that row's mesh and the single material.
    QV::GameRenderObj* o = Place(YOK::Point(0, 0, 0));
    auto* inner = dynamic_cast<Inner*>(o->GetInner());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(static_cast<Mesh*>(inner->mesh)->name, "lod0.smsh");
    EXPECT_EQ(inner->material, &res.material);
    EXPECT_EQ(o->GetCurrentLOD(), 0);
    EXPECT_EQ(o->GetNumVertices(), 30u);
    EXPECT_EQ(o->GetNumFaces(), 10u);
    // GetNumVertices and GetNumFaces pass on the mesh's 30 and 10, and GetNumInstances counts the
    // one render object in existence.
    EXPECT_EQ(o->GetClassID(), 27214);
    EXPECT_FALSE(o->HasNoShadow());
    EXPECT_EQ(QV::GameRenderObj::GetNumInstances(), 1);
    // A spot without a bone is where the game object puts it.
    YOK::Point spot;
    o->GetSpotVisualPos(0, spot, 0);
    EXPECT_EQ(spot, o->GetGameObject()->GetSpotPos(0));
}

// The render thread draws with the world matrices while the next frame is built: a moved object is drawn where
// it was until the render half takes the queued transforms; only an update asked for at once is taken at once.
TEST_F(GameRenderObjTest, AMoveReachesTheWorldMatrixAtTheRenderHalf)
{
    // Positions are in centimetres and frames in metres: x 500 gives 5.0.
    QV::GameRenderObj* o = Place(YOK::Point(0, 0, 0));
    QV::IRenderObj* inner = o->GetInner();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetWorldMatrix()._41, 0.0f);
    ZEK::GameObject* g = o->GetGameObject();
    struct Case
    {
        bool immediate;
        int x;
    } cases[] = {{false, 500}, {true, 900}};
    unsigned scene = 2;
    for (const Case& c : cases)
    {
        g->SetPos(YOK::Point(c.x, 0, 0), 0, 0);
        // Each case uses its own scene number for its update.
        QV::GameRenderObj::SetBuildView(D3DXVECTOR3(0, 0, 0), scene++);
        o->UpdateFrame(c.immediate);
        // The inner frame takes the new position at once in both cases; only the world matrix
        // waits.
        ASSERT_EQ(inner->GetFrame().GetPos().x, float(c.x) * 0.01f);
        if (!c.immediate)
        {
            EXPECT_NE(inner->GetWorldMatrix()._41, float(c.x) * 0.01f) << "the frame drawn meanwhile keeps it";
            // Runs the queued transforms as the render half would, after which the world matrix
            // matches.
            QV::ExecDelayedRenderOperations();
        }
        EXPECT_EQ(inner->GetWorldMatrix()._41, float(c.x) * 0.01f) << c.immediate;
        EXPECT_EQ(o->GetWorldMatrix()._41, float(c.x) * 0.01f) << c.immediate;
        // Nothing may stay queued after either case.
        EXPECT_FALSE(QV::IsThereDelayedRenderOperations());
    }
}

// The state change reaches the render object only through the next UpdateFrame, which swaps in row
// 0 of the new state with the same material.
TEST_F(GameRenderObjTest, AStateChangeInstallsTheNewStatesMesh)
{
    std::vector<ZEK::Entity::State> states;
    states.push_back(LodState({0}));
    states.push_back(LodState({0}));
    states[1].name = YOK::StrID("work");
    states[1].lods[0].mesh = "work.smsh";
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    QV::GameRenderObj* o = Place(YOK::Point(0, 0, 0));
    ZEK::GameObject* g = o->GetGameObject();
    ASSERT_EQ(static_cast<Mesh*>(dynamic_cast<Inner*>(o->GetInner())->mesh)->name, "lod0.smsh");
    g->SetState(1, 0, 100, nullptr);
    ASSERT_EQ(g->GetState(), 1);
    QV::GameRenderObj::SetBuildView(D3DXVECTOR3(0, 0, 0), 2);
    o->UpdateFrame(false);
    EXPECT_EQ(o->GetState(), 1);
    EXPECT_EQ(static_cast<Mesh*>(dynamic_cast<Inner*>(o->GetInner())->mesh)->name, "work.smsh");
    EXPECT_EQ(dynamic_cast<Inner*>(o->GetInner())->material, &res.material);
}

TEST_F(GameRenderObjTest, ANewMeshWithoutTheBoneMovesAnObjectOnItToItsPlainSpot)
{
    std::vector<ZEK::Entity::State> states;
    states.push_back(LodState({0}));
    states.push_back(LodState({0}));
    states[1].name = YOK::StrID("work");
    states[1].lods[0].mesh = "work.smsh";
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    HangSpotZeroOnTheHandBone();
    QV::GameRenderObj* parent = Place(YOK::Point(0, 0, 0));
    QV::GameRenderObj* child = Place(YOK::Point(0, 0, 0));
    // Spot 0 hangs on "hand_bone", so the child is flagged as attached to a bone.
    parent->GetGameObject()->Attach(child->GetGameObject(), 0);
    ASSERT_TRUE(child->GetGameObject()->GetGameFlags() & ZEK::gofAttachedToBone);

    parent->GetGameObject()->SetState(1, 0, 100, nullptr);
    QV::GameRenderObj::SetBuildView(D3DXVECTOR3(0, 0, 0), 2);
    // The new state's "work.smsh" makes a plain Inner, which knows no bone, and the child loses
    // its bone flag.
    parent->UpdateFrame(false);
    ASSERT_EQ(static_cast<Mesh*>(dynamic_cast<Inner*>(parent->GetInner())->mesh)->name, "work.smsh");
    EXPECT_FALSE(child->GetGameObject()->GetGameFlags() & ZEK::gofAttachedToBone);
    parent->GetGameObject()->Detach(child->GetGameObject());
}

// A code renderable hangs on a bone of an object that moves and animates with every frame (run under
// ThreadSanitizer too): the building thread updates the object, the render half takes its world matrix while
// the next frame is built, and the game-state thread updates the renderable meanwhile. The renderable reads
// only what the object shares, and ends where the bone is.
TEST_F(GameRenderObjTest, ACodeRenderableOnABoneOfAMovingObjectFollowsTheBone)
{
    // A "boned" mesh gives a BonedInner, so spot 0 follows a moving bone.
    std::vector<ZEK::Entity::State> states;
    states.push_back(LodState({0}));
    states[0].lods[0].mesh = "boned.smsh";
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    HangSpotZeroOnTheHandBone();
    QV::GameRenderObj* parent = Place(YOK::Point(0, 0, 0));
    auto* inner = dynamic_cast<BonedInner*>(parent->GetInner());
    ASSERT_NE(inner, nullptr);
    ZEK::GameObject* p = parent->GetGameObject();
    ZEK::GameObject* child = Make(YOK::Point(0, 0, 0));
    p->Attach(child, 0);
    ASSERT_TRUE(child->GetGameFlags() & ZEK::gofAttachedToBone);
    auto* marker = new QV::OrientationCR;
    marker->Init(child);

    unsigned scene = 2;
    // Each built frame moves the parent 10 cm further along x and uses a new scene number.
    auto buildFrame = [&](int frame) {
        p->SetPos(YOK::Point(frame * 10, 0, 0), 0, 0);
        QV::GameRenderObj::SetBuildView(D3DXVECTOR3(0, 0, 0), scene++);
        parent->UpdateFrame(false);
    };
    // The first update asks for the bone; the next frame publishes it.
    QV::CodeRenderables::Update();
    buildFrame(1);
    QV::ExecDelayedRenderOperations();

    constexpr int kFrames = 300;
    // Strict alternation: the render half runs the queued operations of one build before the
    // builder starts the next.
    std::atomic<int> turn{0}; // 0: the builder's, 1: the render half's
    std::atomic<bool> done{false};
    std::thread builder([&] {
        for (int frame = 2; frame <= kFrames; ++frame)
        {
            while (turn.load() != 0)
                std::this_thread::yield();
            buildFrame(frame);
            turn = 1;
        }
    });
    std::thread render([&] {
        for (int frame = 2; frame <= kFrames; ++frame)
        {
            while (turn.load() != 1)
                std::this_thread::yield();
            QV::ExecDelayedRenderOperations();
            turn = 0;
            // Read after the turn is handed back, so it overlaps the next build as a drawn frame
            // does; volatile keeps the read.
            volatile float drawn = parent->GetWorldMatrix()._41; // drawn while the next frame is built
            (void)drawn;
        }
    });
    // Runs freely beside the other two, updating the renderable and asking for the hand's place
    // and axis.
    std::thread game([&] {
        while (!done.load())
        {
            QV::CodeRenderables::Update();
            YOK::Point spot; // scripts ask for the hand's place on this thread too
            parent->GetSpotVisualPos(0, spot, 0);
            YOK::Point axis;
            int angle = 0;
            parent->GetSpotVisualAxisAngle(0, axis, angle, 0);
            std::this_thread::yield();
        }
    });
    builder.join();
    render.join();
    // Set only after both alternating threads end, so the game thread runs through every frame.
    done = true;
    game.join();

    // The render half ran the operations of frame 300, so this update reads the last published
    // bone.
    QV::CodeRenderables::Update();
    const D3DXMATRIX& world = parent->GetWorldMatrix();
    // 300 frames × 10 cm is 30 m.
    EXPECT_FLOAT_EQ(world._41, float(kFrames * 10) * 0.01f);
    // The marker sits at the bone: the object's place plus 1 m in x and phase × 0.01 m in z.
    EXPECT_FLOAT_EQ(marker->m_World._41, world._41 + 1.0f);
    EXPECT_FLOAT_EQ(marker->m_World._42, world._42);
    EXPECT_FLOAT_EQ(marker->m_World._43, world._43 + float(inner->phase) * 0.01f);
    YOK::Point spot;
    parent->GetSpotVisualPos(0, spot, 0);
    // The spot is in centimetres, the marker's matrix in metres.
    EXPECT_EQ(spot, YOK::Point(int(marker->m_World._41 * 100.0f), int(marker->m_World._42 * 100.0f),
                               int(marker->m_World._43 * 100.0f)));
    QV::CodeRenderables::DeleteObject(marker);
    p->Detach(child);
}

// Class 4 gets no inner object, so the object reports LOD -1, no shadow, no operations and opacity
// 0.
TEST_F(GameRenderObjTest, NoInnerObjectForClassFourOrAStateWithoutRows)
{
    QV::GameRenderObj* o = Place(YOK::Point(0, 0, 0), 4);
    EXPECT_EQ(o->GetInner(), nullptr);
    EXPECT_EQ(o->GetCurrentLOD(), -1);
    EXPECT_TRUE(o->HasNoShadow());
    EXPECT_EQ(o->GetNumRenderOps(), 0u);
    EXPECT_EQ(o->GetFinalOpacity(), 0.0f);

    std::vector<ZEK::Entity::State> states;
    states.push_back(LodState({}));
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    QV::GameRenderObj* bare = Place(YOK::Point(0, 0, 0));
    EXPECT_EQ(bare->GetInner(), nullptr); // no rows: no mesh, not row 0
    EXPECT_EQ(bare->GetNumVertices(), 0u);
    // Without rows there is nothing to switch to: the game object keeps this render object.
    bare->UpdateLOD();
    EXPECT_EQ(games.back()->GetRenderObj(), bare);
}

// Starting at row 1 with the eye at 1500, the object keeps its render object up to 50 past the
// next row's distance 2000 (2050 kept, 2051 not), but on the near side it is dropped as soon as
// the eye passes row 1's own distance 1000 (999).
TEST_F(GameRenderObjTest, StartupLODAndToleranceOnTheWayOut)
{
    Scoped<ZEK::LuaInt, int> lod(QV::RenderConfig::UseObjectLOD, 1);
    Scoped<ZEK::LuaFloat, float> mod(QV::RenderConfig::LODDistanceModifier, 100.0f);
    Scoped<ZEK::LuaInt, int> tol(QV::RenderConfig::LODToleranceObjects, 50);

    QV::GameRenderObj::SetBuildView(D3DXVECTOR3(1500, 0, 0), 1);
    QV::GameRenderObj* o = Place(YOK::Point(0, 0, 0));
    EXPECT_EQ(o->GetCurrentLOD(), 1);
    EXPECT_EQ(static_cast<Mesh*>(dynamic_cast<Inner*>(o->GetInner())->mesh)->name, "lod1.smsh");

    struct Case
    {
        float eye;
        bool kept;
    };
    const Case cases[] = {{2050.0f, true}, {2051.0f, false}, {1000.0f, true}, {999.0f, false}};
    ZEK::GameObject* g = o->GetGameObject();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.eye);
        QV::GameRenderObj::SetBuildView(D3DXVECTOR3(1500, 0, 0), 1);
        // Each case starts from a new render object built at row 1 and installed as the game
        // object's current one.
        auto* at1 = new QV::GameRenderObj(g, 0);
        objs.push_back(at1);
        ASSERT_EQ(at1->GetCurrentLOD(), 1);
        g->SetRenderObj(at1, g->GetRenderObj());
        QV::GameRenderObj::SetBuildView(D3DXVECTOR3(c.eye, 0, 0), 1);
        at1->UpdateLOD();
        // Kept means the game object still holds this render object after UpdateLOD.
        EXPECT_EQ(g->GetRenderObj() == at1, c.kept);
    }
}

// The main draw culls by the combined mirror bits of parent and child; the shadow-map draw looks
// at the child's bit alone, and the material with flags 0x9 gives no culling.
TEST_F(GameRenderObjTest, CullModeFollowsTheMirrorBitsOfTheHierarchy)
{
    ZEK::GameObject* parent = Make(YOK::Point(0, 0, 0));
    games.push_back(parent);
    QV::GameRenderObj* o = Place(YOK::Point(0, 0, 0));
    ZEK::GameObject* child = o->GetGameObject();
    parent->Attach(child, -1);
    ASSERT_EQ(child->GetParent(), parent);

    QV::Material oneSided;
    oneSided.renderFlags = 0x8;
    QV::Material twoSided;
    twoSided.renderFlags = 0x9;
    struct Case
    {
        bool parentMirrored, childMirrored, shadow;
        const QV::Material* material;
        D3DCULL cull;
    };
    const Case cases[] = {
        {true, true, false, &oneSided, D3DCULL_CCW}, // two mirror bits cancel
        {false, true, false, &oneSided, D3DCULL_CW},
        {true, false, false, &oneSided, D3DCULL_CW},
        {false, false, false, &oneSided, D3DCULL_CCW},
        {true, true, false, &twoSided, D3DCULL_NONE},
        {true, false, true, &oneSided, D3DCULL_CCW}, // the shadow map looks at the object alone
        {false, true, true, &oneSided, D3DCULL_CW},
    };
    // The draw itself tells a shadow-map draw: its shader is the effect's shadow-map variant.
    QV::Shader plain;
    QV::Shader shadowMap;
    QV::TShaderDef def;
    def.features = QV::SD_FEATURE_RT_SHADOWMAP;
    shadowMap.Clone(plain, def);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.parentMirrored << c.childMirrored << c.shadow);
        // Both bits are set or cleared in each case, so nothing carries over from the case before.
        for (auto [g, on] : {std::pair{parent, c.parentMirrored}, std::pair{child, c.childMirrored}})
            on ? g->SetGameFlags(ZEK::gofMirrored) : g->ClearGameFlags(ZEK::gofMirrored);
        o->SetupRenderObjShading(c.shadow ? &shadowMap : &plain, c.material);
        EXPECT_EQ(o->GetLastCullMode(), c.cull);
    }
    parent->Detach(child);
}

// A sun straight down onto an upward face gives 1; suns lying in or near the horizontal plane must
// still give a finite, positive factor.
TEST(GameRenderObjMath, TerrainLightFactorStaysFiniteForALowSun)
{
    const D3DXVECTOR3 up(0, 0, 1);
    EXPECT_FLOAT_EQ(QV::GameRenderObj::TerrainLightFactor(up, D3DXVECTOR3(0, 0, -1)), 1.0f);
    for (const D3DXVECTOR3& sun : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 0.5f)})
    {
        const float f = QV::GameRenderObj::TerrainLightFactor(D3DXVECTOR3(-1, 0, 0), sun);
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_GT(f, 0.0f);
    }
}

// With period 0 the wind does not turn: the coefficients scaled by 1/4096000 go to entries 1 and
// 2, so 2000 gives 2/4096 and 3000 gives 3/4096, and entries 0 and 3 are 0.
TEST(GameRenderObjMath, ZeroWindPeriodsGiveConstantVectors)
{
    Scoped<ZEK::LuaInt, int> p(QV::RenderConfig::GrassWindPeriod, 0);
    Scoped<ZEK::LuaInt, int> x(QV::RenderConfig::GrassWindCoefX, 2000);
    Scoped<ZEK::LuaInt, int> y(QV::RenderConfig::GrassWindCoefY, 3000);
    QV::GameRenderObj::CalcFrameWind();
    const float* w = QV::GameRenderObj::GetFrameWind(1);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[1], 2.0f / 4096.0f);
    EXPECT_FLOAT_EQ(w[2], 3.0f / 4096.0f);
    EXPECT_FLOAT_EQ(w[3], 0.0f);
    // Index 4 has no wind vector.
    EXPECT_EQ(QV::GameRenderObj::GetFrameWind(4), nullptr);
}

// With the X coefficient 4096000 the amplitude is 1, so entries 0 and 1 are the sine and cosine of
// the angle; time 1500 with period 1 gives 1.5.
TEST_F(GameRenderObjTest, TheWindAngleKeepsTheFractionOfARadian)
{
    SetTime(1500);
    Scoped<ZEK::LuaInt, int> p(QV::RenderConfig::GrassWindPeriod, 1);
    Scoped<ZEK::LuaInt, int> x(QV::RenderConfig::GrassWindCoefX, 4096000);
    Scoped<ZEK::LuaInt, int> y(QV::RenderConfig::GrassWindCoefY, 0);
    QV::GameRenderObj::CalcFrameWind();
    const float* w = QV::GameRenderObj::GetFrameWind(1);
    EXPECT_NEAR(w[0], std::sin(1.5f), 1e-4f); // 1.5 radians, not 1
    EXPECT_NEAR(w[1], std::cos(1.5f), 1e-4f);
}

class LightsTest : public GameRenderObjTest
{
  protected:
    // The class is flagged as a point light, so objects placed by Light register lights.
    void SetUp() override
    {
        GameRenderObjTest::SetUp();
        cls.m_nClassFlags = int32_t(QV::cfPointLight);
        QV::Lights::Clear();
        QV::Lights::Init();
    }
    // A light at (x, y) metres with an outer radius in metres.
    QV::GameRenderObj* Light(int x, int y, int outer, bool important = false, int kind = 0, int start = -1,
                             int end = -1)
    {
        QV::GameRenderObj* o = Place(YOK::Point(x * 100, y * 100, 0));
        ZEK::GameObject* g = o->GetGameObject();
        g->SetEnumFlags(ZEK::efVisible);
        g->SetUserEx(0, 0x000000);
        g->SetUserEx(1, 0xFFFFFF);
        g->SetUserEx16(4, 100, 100);
        g->SetUserEx(2, 0);
        g->SetUserEx(3, outer * 100);
        g->SetUserEx16(5, unsigned(kind), important ? 1u : 0u);
        g->SetUserEx(6, start);
        g->SetUserEx(7, end);
        return o;
    }
};

TEST_F(LightsTest, StrongestByRadiusTimesPriority)
{
    // Light 2 scores 3 × 1000 through its important flag, ahead of the radii 9 and 7; light 0
    // (radius 5) falls off the count of 3, and the important light at (500, 500) m lies outside
    // the box.
    std::vector<QV::GameRenderObj*> l = {Light(0, 0, 5), Light(1, 0, 9), Light(2, 0, 3, true), Light(3, 0, 7),
                                         Light(500, 500, 50, true)};
    QV::Lights::UpdateLights(0, 0);
    std::vector<unsigned long> out;
    const YOK::Box box(YOK::Point(-1000, -1000, 0), YOK::Point(1000, 1000, 0));
    QV::Lights::GetLights(box, 3, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], static_cast<unsigned long>(l[2]->GetLightIndex())); // 3 × 1000
    EXPECT_EQ(out[1], static_cast<unsigned long>(l[1]->GetLightIndex()));
    EXPECT_EQ(out[2], static_cast<unsigned long>(l[3]->GetLightIndex()));

    // A removed important light is not selected any more, even for a box around its point.
    const int frame = QV::Lights::GetLightsFrame();
    QV::Lights::RemoveLight(static_cast<unsigned long>(l[2]->GetLightIndex()));
    // Each removal moves the lights frame on by 100.
    EXPECT_EQ(QV::Lights::GetLightsFrame(), frame + 100);
    QV::Lights::UpdateLights(0, 0);
    QV::Lights::GetLights(YOK::Box(YOK::Point(150, -50, 0), YOK::Point(250, 50, 0)), 10, out);
    EXPECT_EQ(std::count(out.begin(), out.end(), static_cast<unsigned long>(l[2]->GetLightIndex())), 0);
    // The box around light 2's place now gets the three other lights that reach it.
    EXPECT_EQ(out.size(), 3u);
}

TEST_F(LightsTest, FlickerRampFalloffAndParams)
{
    QV::GameRenderObj* flicker = Light(0, 0, 5, false, 2, 1000, 1500);
    QV::GameRenderObj* ramp = Light(0, 0, 5, false, 1, 1000, 1500);
    // Time 1250 is half-way between 1000 and 1500, so the ramp's channel 1 stands at 0.5 between
    // black and white, and the flicker takes the noise value at 64.
    QV::Lights::UpdateLights(1250, 0);
    const QV::RenderLight f = QV::Lights::GetLight(static_cast<unsigned long>(flicker->GetLightIndex()));
    EXPECT_NEAR(f.currentColor[0], QV::Lights::GetNoise(64), 1e-4); // x = 64
    const QV::RenderLight r = QV::Lights::GetLight(static_cast<unsigned long>(ramp->GetLightIndex()));
    EXPECT_FLOAT_EQ(r.currentColor[1], 0.5f);
    // 0.2 with inner radius 0 and outer radius 5 m.
    EXPECT_FLOAT_EQ(r.falloffScale, 0.2f);

    // Inner = outer: a hard edge.
    flicker->GetGameObject()->SetUserEx(2, 500);
    QV::Lights::UpdateLights(1250, 0);
    D3DXVECTOR4 pos, colour;
    QV::Lights::GetLightParams(static_cast<unsigned long>(flicker->GetLightIndex()), pos, colour);
    // With inner 500 equal to outer 500 the colour's w is -100, and pos.w is the outer radius in
    // centimetres.
    EXPECT_FLOAT_EQ(colour.w, -100.0f);
    EXPECT_FLOAT_EQ(pos.w, 500.0f);
}

TEST_F(LightsTest, EnvironmentLightGoesDarkWithoutItsColour)
{
    QV::GameRenderObj* o = Light(0, 0, 5, false, 3);
    unsigned env1 = 0x000000;
    // The source captures env1 by reference, so changing it between updates changes what the
    // kind-3 light sees; it is removed at the end because it refers to a local.
    QV::Lights::SetEnvColorSource([&](int, unsigned& a, unsigned& b) {
        a = env1;
        b = 0;
        return true;
    });
    QV::Lights::UpdateLights(0, 0);
    EXPECT_EQ(QV::Lights::GetLight(static_cast<unsigned long>(o->GetLightIndex())).off, 1);
    env1 = 0x808080;
    QV::Lights::UpdateLights(0, 0);
    EXPECT_EQ(QV::Lights::GetLight(static_cast<unsigned long>(o->GetLightIndex())).off, 0);
    QV::Lights::SetEnvColorSource(nullptr);
}

class ScenePushTest : public GameRenderObjTest
{
  protected:
    // The main scene has a queue and a depth-pass queue, frame number 7, and a push begun with
    // mark 5; state 0 is precached so pushes can make render objects at once.
    void SetUp() override
    {
        GameRenderObjTest::SetUp();
        // The scene owns its queues.
        scene.queue = queue = new Queue;
        scene.zpassQueue = zqueue = new Queue;
        scene.frameNum = 7;
        push.Begin(scene, 5, 1.0f);
        QV::Entity::PrecacheState(&entity, 0, true);
    }
    ZEK::GameObject* Object(const YOK::Point& at)
    {
        ZEK::GameObject* g = Make(at);
        games.push_back(g);
        return g;
    }
    // Render objects made by the pushes are added to objs, once each, so the base TearDown deletes
    // them.
    void TearDown() override
    {
        for (auto* g : games)
            if (auto* ro = g->GetRenderObj(); ro != nullptr && std::find(objs.begin(), objs.end(), ro) == objs.end())
                objs.push_back(static_cast<QV::GameRenderObj*>(ro));
        GameRenderObjTest::TearDown();
    }

    QV::TSceneDescr scene;
    Queue* queue = nullptr;
    Queue* zqueue = nullptr;
    QV::ScenePush push;
};

TEST_F(ScenePushTest, CalcOpacityFadesLinearlyAndCutsAtTheFarEnd)
{
    // Opacity of an object at (x, 0) seen from the origin, fade distances in metres here.
    struct Case
    {
        int x;
        int fadeNear, fadeFar;
        float cosModifier;
        float opacity;
    };
    // 150 between 100 and 200 gives 0.5, nearer is 1, beyond is 0; with near equal to far, 199 is
    // 1 and 200 is 0; cosModifier 2 makes the 150 case fully opaque, and a far distance of -1
    // means no fade.
    const Case cases[] = {
        {150, 100, 200, 1.0f, 0.5f}, {50, 100, 200, 1.0f, 1.0f}, {250, 100, 200, 1.0f, 0.0f},
        {199, 200, 200, 1.0f, 1.0f}, {200, 200, 200, 1.0f, 0.0f}, // fadeNear = fadeFar: no division by zero
        {150, 100, 200, 2.0f, 1.0f}, {150, 0, -1, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        ZEK::GameObject* g = Object(YOK::Point(c.x * 100, 0, 0));
        EXPECT_FLOAT_EQ(QV::CalcOpacity(g, D3DXVECTOR3(0, 0, 0), c.cosModifier, c.fadeNear, c.fadeFar), c.opacity)
            << c.x << " " << c.fadeNear << " " << c.fadeFar << " " << c.cosModifier;
    }
}

TEST_F(ScenePushTest, CreatesOnceAndPushesAParentOnlyOnce)
{
    ZEK::GameObject* parent = Object(YOK::Point(0, 0, 0));
    ZEK::GameObject* child = Object(YOK::Point(100, 0, 0));
    parent->Attach(child, -1);
    ASSERT_EQ(child->GetParent(), parent);
    // Pushing the child pushes its parent too, one operation each.
    EXPECT_TRUE(push.PushGame(child, 0, 5, -1, -1, 0x10));
    EXPECT_FALSE(push.PushGame(parent, 0, 5, -1, -1, 0x10)); // already pushed as the parent
    EXPECT_EQ(queue->ops.size(), 2u);
    EXPECT_EQ(zqueue->ops.size(), 2u); // opaque and unsorted: the depth pass too
    ASSERT_NE(child->GetRenderObj(), nullptr);
    // The last-use frame is the scene's frame number 7, not the push mark.
    EXPECT_EQ(child->GetRenderObj()->GetLastUseFrame(), 7u);
    EXPECT_TRUE(child->GetRenderObj()->GetRenderFlags() & QV::RF_SHADOW_CASTER);
    parent->Detach(child);
}

TEST_F(ScenePushTest, APushDrawsTheObjectAtItsOwnClock)
{
    // Moving from x 0 to x 10 m over the first second of game time; pushed at its start and half-way.
    ZEK::GameObject* mover = Object(YOK::Point(0, 0, 0));
    // From x 0 to 1000 cm between times 0 and 1000.
    mover->SetPos(YOK::Point(1000, 0, 0), 0, 1000);
    push.PushGame(mover, 0, 5, -1, -1, 0x10);
    ASSERT_NE(mover->GetRenderObj(), nullptr);
    const_cast<ZEK::GameTime&>(session->GetTime()).gameTime = 500;
    // Mark 6, because mark 5 was taken by the first push.
    push.PushGame(mover, 0, 6, -1, -1, 0x10);
    D3DXMATRIX world;
    mover->GetRenderObj()->GetFrame().GetTransform(world);
    // Game time 500 is half the move: 500 cm, drawn at 5 m.
    EXPECT_NEAR(world._41, 5.0f, 0.05f);
}

TEST_F(ScenePushTest, FadedOutObjectsReflectionOverLandAndShadowPass)
{
    ZEK::GameObject* far = Object(YOK::Point(30000, 0, 0));
    // 300 m lies beyond the far fade of 200 m.
    EXPECT_FALSE(push.PushGame(far, 0, 5, 100, 200, 0)); // beyond the fade: opacity 0
    EXPECT_TRUE(queue->ops.empty());

    ZEK::GameObject* land = Object(YOK::Point(0, 0, 0));
    // The reflection pass takes only objects over water, here x above 500 m.
    push.SetWaterTest([](const YOK::Point& p) { return p.x > 50000; });
    EXPECT_FALSE(push.PushGame(land, 0, 5, -1, -1, QV::ScenePush::PassReflection));
    ZEK::GameObject* sea = Object(YOK::Point(60000, 0, 0));
    EXPECT_TRUE(push.PushGame(sea, 0, 5, -1, -1, QV::ScenePush::PassReflection));

    // A fading object (opacity ≤ 0.6) casts no shadow: the shadow pass drops it.
    QV::TSceneDescr shadow;
    auto* shadowQueue = new Queue;
    shadow.queue = shadowQueue;
    push.Begin(shadow, 6, 1.0f);
    ZEK::GameObject* fading = Object(YOK::Point(19000, 0, 0));
    // At 190 m between 100 and 200 the opacity is 0.1.
    EXPECT_FALSE(push.PushGame(fading, 0, 6, 100, 200, QV::ScenePush::PassShadow));
    EXPECT_TRUE(shadowQueue->ops.empty());
    // One that casts no shadow stays out of the shadow scene, and draws in the main one.
    ZEK::GameObject* shy = Object(YOK::Point(0, 0, 0));
    shy->SetGameFlags(shy->GetGameFlags() | ZEK::gofNoShadowCast);
    EXPECT_FALSE(push.PushGame(shy, 0, 6, -1, -1, QV::ScenePush::PassShadow));
    EXPECT_TRUE(shadowQueue->ops.empty());
    ZEK::GameObject* caster = Object(YOK::Point(0, 0, 0));
    EXPECT_TRUE(push.PushGame(caster, 0, 6, -1, -1, QV::ScenePush::PassShadow));
    EXPECT_EQ(shadowQueue->ops.size(), 1u);
    push.Begin(scene, 7, 1.0f);
    // The flag keeps it only out of the shadow pass.
    EXPECT_TRUE(push.PushGame(shy, 0, 7, -1, -1, 0));
}

TEST_F(ScenePushTest, LifetimeOperationsAndCounts)
{
    ZEK::GameObject* g = Object(YOK::Point(0, 0, 0));
    // Asking for the counts makes the render object, so the values come from its mesh.
    EXPECT_EQ(push.GetObjectNumVertices(g), 30); // precaches the render object on the way
    EXPECT_EQ(push.GetObjectNumTris(g), 10);
    QV::IRenderObj* first = g->GetRenderObj();
    ASSERT_NE(first, nullptr);
    push.PrecacheRenderObj(g); // already has one
    EXPECT_EQ(g->GetRenderObj(), first);

    push.RecreateRenderObj(g); // without an engine the old object is deleted at once
    QV::IRenderObj* second = g->GetRenderObj();
    ASSERT_NE(second, nullptr);
    // The count stays 1, so the old object is gone.
    EXPECT_EQ(QV::GameRenderObj::GetNumInstances(), 1);

    // Without a terrain's scene graph nothing is kept.
    push.KeepRenderObject(g, true, false);
    EXPECT_EQ(g->GetRenderObj(), second);
    // Queued: the inner object enters the scene graph at once, the hand-over waits for the render thread.
    ZEK::Terrain ground;
    // A 65 × 65 ground; the object at the origin falls in patch (0, 0).
    ground.Reset(65, 65);
    QV::TerrainVis vis(&ground);
    push.SetTerrainVis(&vis);
    QV::IRenderObj* inner = static_cast<QV::GameRenderObj*>(second)->GetInner();
    ASSERT_NE(inner, nullptr);
    push.KeepRenderObject(g, true, true);
    EXPECT_EQ(g->GetRenderObj(), second);
    EXPECT_EQ(vis.GetPatchRenderObjects(0, 0), std::vector<QV::IRenderObj*>{inner});
    // Drops the queued hand-over without running it.
    QV::ReleaseDelayedRenderOperations();
    // Without a collector to hold it, the let-go object goes at once and leaves the scene graph.
    push.KeepRenderObject(g, false, false);
    EXPECT_EQ(g->GetRenderObj(), nullptr);
    EXPECT_EQ(QV::GameRenderObj::GetNumInstances(), 0);
    EXPECT_TRUE(vis.GetPatchRenderObjects(0, 0).empty());
    push.SetTerrainVis(nullptr);
    // The priority falls as the first argument grows: 2048 at 0.5, 512 at 4.
    EXPECT_FLOAT_EQ(QV::CalcTexturePriority(0.5f, 2.0f, 1024.0f), 2048.0f);
    EXPECT_FLOAT_EQ(QV::CalcTexturePriority(4.0f, 2.0f, 1024.0f), 512.0f);
}

TEST_F(ScenePushTest, HiddenArchitectSkippedAndAlreadyPushedObjectsAreNotPushed)
{
    // Which objects a main-pass push takes, seen through a perspective or an architect (orthographic) camera.
    struct Case
    {
        const char* what;
        uint8_t render, vegetation, rock, unit;
        bool orthographic;
        bool pushed;
    };
    // Switched-off objects are never pushed; an orthographic camera also skips vegetation and
    // units but keeps rocks.
    const Case cases[] = {
        {"plain", 1, 0, 0, 0, false, true},       {"switched off", 0, 0, 0, 0, false, false},
        {"vegetation", 1, 1, 0, 0, false, true},  {"vegetation, architect", 1, 1, 0, 0, true, false},
        {"unit, architect", 1, 0, 0, 1, true, false}, {"rock, architect", 1, 0, 1, 0, true, true},
    };
    uint32_t mark = 10;
    for (const Case& c : cases)
    {
        ZEK::GameObject* g = Object(YOK::Point(0, 0, 0));
        g->m_render = c.render;
        g->m_vegetation = c.vegetation;
        g->m_rock = c.rock;
        g->m_unit = c.unit;
        scene.camera.m_bOrthographic = c.orthographic;
        push.Begin(scene, ++mark, 1.0f);
        EXPECT_EQ(push.PushGame(g, 0, mark, -1, -1, 0), c.pushed) << c.what;
        // Objects not taken keep the mark 1 they were made with.
        EXPECT_EQ(g->m_pushMark, c.pushed ? mark : 1u) << c.what;
    }
    scene.camera.m_bOrthographic = false;

    // The mark lives on the object: the same mark again is refused, the next build's is taken.
    ZEK::GameObject* g = Object(YOK::Point(0, 0, 0));
    push.Begin(scene, ++mark, 1.0f);
    EXPECT_TRUE(push.PushGame(g, 0, mark, -1, -1, 0));
    EXPECT_FALSE(push.PushGame(g, 0, mark, -1, -1, 0));
    push.Begin(scene, ++mark, 1.0f);
    EXPECT_TRUE(push.PushGame(g, 0, mark, -1, -1, 0));
}

// An object's outline: its polyline placed by the render object's frame, one line per neighbouring pair and a
// quad for a five-point ring, in the colour modifier's channels; only in the architect view, only when switched on.
TEST_F(ScenePushTest, OutlinesDrawThePolylineInTheArchitectView)
{
    DbgClearVectors();
    DbgClearVectors();
    const auto lines = [] { return QV::DbgLinesRenderable::Get()->GetBuilding(); };
    const auto quads = [] { return QV::DbgQuadsRenderable::Get()->GetBuilding(); };
    ZEK::GameObject* g = Object(YOK::Point(1000, 2000, 0));
    for (const YOK::Point& p : {YOK::Point(0, 0, 0), YOK::Point(100, 0, 0), YOK::Point(100, 50, 0),
                                YOK::Point(0, 50, 0), YOK::Point(0, 0, 0)})
        g->AddPolylinePoint(p);
    g->SetColorModifier(0x0000FF10, g->GetTime(), 0); // red off, green and blue on
    uint32_t mark = 20;
    // Each call sets the bounding-box switch and the view, then pushes under a fresh mark.
    const auto push1 = [&](bool architect, bool on, unsigned pass = 0)
    {
        g->SetRenderBoundingBox(on);
        scene.camera.m_Frame.SetArchitectView(architect);
        push.Begin(scene, ++mark, 1.0f);
        push.PushGame(g, 0, mark, -1, -1, pass);
    };
    // No outline outside the architect view, when switched off, or in the shadow pass.
    push1(false, true);
    push1(true, false);
    push1(true, true, 2); // a shadow pass draws none
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(quads().empty());

    push1(true, true);
    const YOK::Point at = g->GetVisualPos(g->GetTime(), false);
    const auto world = [&at](int x, int y) { return YOK::Point(at.x + x, at.y + y, at.z); };
    const std::vector<QV::DbgLinesRenderable::Line> drawn = lines();
    ASSERT_EQ(drawn.size(), 4u);
    const YOK::Point ring[5] = {world(0, 0), world(100, 0), world(100, 50), world(0, 50), world(0, 0)};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(drawn[i].start, ring[i + 1]) << i;
        EXPECT_EQ(drawn[i].v, YOK::Point(ring[i].x - ring[i + 1].x, ring[i].y - ring[i + 1].y, 0)) << i;
        EXPECT_EQ(drawn[i].colour, 0x8000FFFFu) << i;
        EXPECT_EQ(drawn[i].width, 5u) << i;
    }
    ASSERT_EQ(quads().size(), 1u);
    // The quad's third corner is the ring's third point.
    EXPECT_EQ(quads()[0].corners[2], ring[2]);

    // Two points: one line and no quad.
    DbgClearVectors();
    g->ClearPolyline();
    g->AddPolylinePoint(YOK::Point(0, 0, 0));
    g->AddPolylinePoint(YOK::Point(0, 300, 0));
    push1(true, true);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_TRUE(quads().empty());
    scene.camera.m_Frame.SetArchitectView(false);
    DbgClearVectors();
    DbgClearVectors();
}

// Vegetation fades near the eye by the render object's camera distance l: 0.35 + 0.1625 × l, so l
// 2 gives 0.675, from 4 on it is 1, and a negative l counts as 0; a house does not fade at all.
TEST_F(ScenePushTest, VegetationAtTheEyeFadesButKeepsItsShadow)
{
    ZEK::GameObject* bush = Object(YOK::Point(0, 0, 0));
    bush->m_vegetation = 1;
    ZEK::GameObject* house = Object(YOK::Point(0, 0, 0));
    house->m_vegetation = 0;
    push.PrecacheRenderObj(bush);
    push.PrecacheRenderObj(house);
    // Camera distance l of the render object: 35 % at the eye, + 16.25 % per unit, full from 4 on.
    for (ZEK::GameObject* g : {bush, house})
        g->GetRenderObj()->SetCameraDistance(2.0f);
    EXPECT_FLOAT_EQ(QV::CalcOpacity(bush, D3DXVECTOR3(0, 0, 0), 1.0f, 100, 200), 0.675f);
    EXPECT_FLOAT_EQ(QV::CalcOpacity(house, D3DXVECTOR3(0, 0, 0), 1.0f, 100, 200), 1.0f);
    bush->GetRenderObj()->SetCameraDistance(4.0f);
    bush->GetRenderObj()->SetNearFade(false);
    EXPECT_FLOAT_EQ(QV::CalcOpacity(bush, D3DXVECTOR3(0, 0, 0), 1.0f, 100, 200), 1.0f);
    EXPECT_FALSE(bush->GetRenderObj()->GetNearFade());
    bush->GetRenderObj()->SetCameraDistance(-3.0f); // inside its sphere: clamped to 0
    EXPECT_FLOAT_EQ(QV::CalcOpacity(bush, D3DXVECTOR3(0, 0, 0), 1.0f, 100, 200), 0.35f);
    EXPECT_FLOAT_EQ(QV::CalcOpacity(bush, D3DXVECTOR3(0, 0, 0), 1.0f, 0, -1), 1.0f); // no fade range: as is

    // At 35 % the bush still casts its shadow in the shadow pass; the flag is used up by the push.
    QV::TSceneDescr shadow;
    auto* shadowQueue = new Queue;
    shadow.queue = shadowQueue;
    push.Begin(shadow, 6, 1.0f);
    QV::GameRenderObj::SetBuildView(D3DXVECTOR3(0, 0, 0), 2);
    EXPECT_TRUE(push.PushGame(bush, 0, 6, 100, 200, QV::ScenePush::PassShadow));
    EXPECT_EQ(shadowQueue->ops.size(), 1u);
    EXPECT_FALSE(bush->GetRenderObj()->GetNearFade());
}

// Main-pass pushes of meshes scanned inside the 60 range get (distance / 60)²: 30 gives 0.25 and
// 45 gives 0.5625 whatever the opacity; anything else gets 0, and the mesh flag is left as it was.
TEST_F(ScenePushTest, ScannedMeshesWithinTheShadowRangeGetTheirShadowCoefficient)
{
    // Coefficient after a main-pass push: (distance / range)^2 for meshes scanned within the range.
    struct Case
    {
        const char* what;
        unsigned renderFlags, passFlags;
        float distance, opacity, coef;
    };
    const unsigned scan = QV::ScenePush::PassScanShadow;
    const Case cases[] = {
        {"mesh, scanned", QV::RF_MESH, scan, 30.0f, 1.0f, 0.25f},
        {"faint mesh, scanned", QV::RF_MESH, scan, 45.0f, 0.5f, 0.5625f},
        {"not a mesh", 0, scan, 30.0f, 1.0f, 0.0f},
        {"no scan", QV::RF_MESH, 0, 30.0f, 1.0f, 0.0f},
        {"beyond the range", QV::RF_MESH, scan, 60.0f, 1.0f, 0.0f},
    };
    push.SetShadowRange(60.0f);
    std::vector<std::unique_ptr<Inner>> objects;
    for (const Case& c : cases)
    {
        auto& o = objects.emplace_back(std::make_unique<Inner>());
        o->SetRenderFlags(c.renderFlags);
        o->SetCameraDistance(c.distance);
        o->SetOpacity(c.opacity);
        o->UpdateOpacity();
        EXPECT_TRUE(push.PushRender(o.get(), 0, QV::ScenePush::PushCulled, c.passFlags)) << c.what;
        EXPECT_FLOAT_EQ(o->GetShadowCoef(), c.coef) << c.what;
        EXPECT_EQ(o->GetRenderFlags() & QV::RF_MESH, c.renderFlags & QV::RF_MESH) << c.what;
    }
}

// A particle system queues itself for the frame's particle build instead of pushing operations at once.
class DeferredInner : public Inner
{
  public:
    void PushRenderOps(QV::IRenderQueue& q) override { QV::PartQueue::s_queue.emplace_back(nullptr, &q); }
};

// The push counts as done even though the render queue stays empty, and the use frame becomes 7.
TEST_F(ScenePushTest, AParticleSystemQueuedForTheParticleBuildCountsAsUsed)
{
    // Without its use recorded the collector deletes the object while a frame still draws its operations.
    DeferredInner particles;
    particles.SetLastUseFrame(0);
    EXPECT_TRUE(push.PushRender(&particles, 0, QV::ScenePush::PushCulled, 0));
    EXPECT_EQ(particles.GetLastUseFrame(), 7u);
    EXPECT_EQ(queue->GetNumObjects(), 0u);
    // Emptied because the entry refers to the scene's queue.
    QV::PartQueue::s_queue.clear();
    struct Nothing : Inner
    {
        void PushRenderOps(QV::IRenderQueue&) override {}
    } nothing;
    // An object that pushes nothing is not counted as pushed and keeps its use frame.
    EXPECT_FALSE(push.PushRender(&nothing, 0, QV::ScenePush::PushCulled, 0));
    EXPECT_EQ(nothing.GetLastUseFrame(), 0u);
}

TEST_F(ScenePushTest, NoRenderObjectIsMadeWhileTheGateIsClosed)
{
    bool open = false;
    // The gate captures open by reference, so flipping it opens the gate for the next build.
    push.SetCreateGate([&] { return open; });
    ZEK::GameObject* g = Object(YOK::Point(0, 0, 0));
    EXPECT_EQ(push.CreateRenderObj(g), nullptr);
    EXPECT_FALSE(push.PushGame(g, 0, 5, -1, -1, 0));
    EXPECT_EQ(g->GetRenderObj(), nullptr);
    open = true;
    push.Begin(scene, 6, 1.0f);
    EXPECT_TRUE(push.PushGame(g, 0, 6, -1, -1, 0));
    EXPECT_NE(g->GetRenderObj(), nullptr);
}

// Forwards the queued precaching to the scene push, as the engine does on the render thread.
class PrecacheTarget : public QV::DelayedOpsTarget
{
  public:
    explicit PrecacheTarget(QV::ScenePush& push) : m_push(push) {}
    void PrecacheRenderObj(ZEK::GameObject* object) override { m_push.PrecacheRenderObj(object); }

  private:
    QV::ScenePush& m_push;
};

// A state not yet precached is not loaded by the push: the object stays without a render object
// and one precache is queued as a delayed render operation.
TEST_F(ScenePushTest, AStateNotYetPrecachedIsQueuedAndDrawnFromALaterBuild)
{
    QV::Entity::UncacheState(&entity, 0, false, false);
    ASSERT_FALSE(QV::Entity::IsStatePrecached(&entity, 0));
    ZEK::GameObject* g = Object(YOK::Point(0, 0, 0));
    EXPECT_FALSE(push.PushGame(g, 0, 5, -1, -1, 0));
    EXPECT_EQ(push.GetNumQueuedPrecaches(), 1u);
    // Deferred: nothing is loaded on the building thread.
    EXPECT_FALSE(QV::Entity::IsStatePrecached(&entity, 0));
    EXPECT_EQ(g->GetRenderObj(), nullptr);
    EXPECT_TRUE(QV::IsThereDelayedRenderOperations());

    PrecacheTarget target(push);
    QV::SetDelayedOpsTarget(&target);
    // Running the delayed operations with this target precaches the state and makes the render
    // object, so the next build pushes it.
    QV::ExecDelayedRenderOperations();
    QV::SetDelayedOpsTarget(nullptr);
    EXPECT_TRUE(QV::Entity::IsStatePrecached(&entity, 0));
    ASSERT_NE(g->GetRenderObj(), nullptr);
    push.Begin(scene, 6, 1.0f);
    EXPECT_TRUE(push.PushGame(g, 0, 6, -1, -1, 0));

    // A particle system needs a known system name.
    ZEK::GameObject* sparks = Object(YOK::Point(0, 0, 0));
    sparks->CreateEx();
    const_cast<ZEK::GameObjectEx&>(sparks->Ex()).m_VisualClass = 1;
    // Visual class 1 without a particle system name gives no render object.
    EXPECT_EQ(push.CreateRenderObj(sparks), nullptr);
}

TEST_F(ScenePushTest, CameraAttachedObjectsFollowTheCamera)
{
    scene.camera.m_Frame.SetPos(D3DXVECTOR3(10, 20, 30));
    push.Begin(scene, 5, 1.0f);
    QV::GameRenderObj* o = Place(YOK::Point(0, 0, 0));
    ZEK::GameObject* g = o->GetGameObject();
    // With flag 0x10000 the user slots 0 and 2, 100 and 500 cm, place the object 1 m and 5 m along
    // the camera's x and z axes from its position.
    g->SetGameFlags(0x10000);
    g->SetUserEx(0, 100);
    g->SetUserEx(1, 0);
    g->SetUserEx(2, 500);
    D3DXVECTOR3 x, y, z;
    scene.camera.GetAxes(x, y, z);
    QV::GameRenderObj::SetBuildView(scene.viewPos, 9); // a new scene number: the frame is updated again
    o->UpdateFrame(true);
    const D3DXVECTOR3 want = D3DXVECTOR3(10, 20, 30) + x * 1.0f + z * 5.0f;
    const D3DXVECTOR3& got = o->GetInner()->GetFrame().GetPos();
    EXPECT_NEAR(got.x, want.x, 1e-4);
    EXPECT_NEAR(got.y, want.y, 1e-4);
    EXPECT_NEAR(got.z, want.z, 1e-4);
    QV::GameRenderObj::SetBuildCamera(nullptr);
}


// Inner objects with a stencil byte: the main pass hands pick slots to the objects the touch ray meets.
class StencilInner : public Inner
{
  public:
    std::atomic<uint8_t>* GetStencilStorage() override { return &stencil; }
    std::atomic<uint8_t> stencil{77};
};
class StencilMesh : public Mesh
{
  public:
    using Mesh::Mesh;
    QV::IRenderObj* CreateRenderObj() override { return new StencilInner; }
};

// The entity's mesh makes stencil objects, and a touch arms a pick straight down onto the origin.
class StencilPushTest : public ScenePushTest
{
  protected:
    // The state is uncached with its meshes before the map entry is replaced, so the precache that
    // follows gets the StencilMesh and every new render object has stencil storage. The touch ray
    // points straight down from 10 m above the origin.
    void SetUp() override
    {
        ScenePushTest::SetUp();
        QV::Entity::UncacheState(&entity, 0, true, false);
        res.meshes["lod0.smsh"] = YOK::RCPtr<QV::IMesh>(new StencilMesh("lod0.smsh"));
        QV::Entity::PrecacheState(&entity, 0, true);
        QV::PreciseSelection::ResetForTesting();
        const float origin[3] = {0, 0, 10}, direction[3] = {0, 0, -1};
        QV::PreciseSelection::SetRayForTesting(0, 0, origin, direction);
        QV::PreciseSelection::SetHasBeenNewTouchEvent();
    }
    void TearDown() override
    {
        QV::PreciseSelection::ResetForTesting();
        QV::s_VodirIsArchitectMode = false;
        ScenePushTest::TearDown();
    }
    // -1 when the object has no render object or its inner object has no stencil byte.
    static int StencilOf(ZEK::GameObject* g)
    {
        auto* ro = static_cast<QV::GameRenderObj*>(g->GetRenderObj());
        auto* inner = ro != nullptr ? dynamic_cast<StencilInner*>(ro->GetInner()) : nullptr;
        return inner != nullptr ? int(inner->stencil) : -1;
    }
};

TEST_F(StencilPushTest, MainPassGivesTouchedObjectsPickSlots)
{

    ZEK::GameObject* shadowed = Object(YOK::Point(0, 0, 0));
    QV::TSceneDescr shadow;
    shadow.queue = new Queue;
    push.Begin(shadow, 6, 1.0f);
    push.PushGame(shadowed, 0, 6, -1, -1, QV::ScenePush::PassShadow);
    push.Begin(scene, 7, 1.0f);
    ZEK::GameObject* touched = Object(YOK::Point(0, 0, 0));
    EXPECT_TRUE(push.PushGame(touched, 0, 7, -1, -1, 0));
    ZEK::GameObject* aside = Object(YOK::Point(5000, 0, 0));
    EXPECT_TRUE(push.PushGame(aside, 0, 7, -1, -1, 0));

    // The first object the ray meets gets slot 0, written as 2; objects off the ray get 255.
    EXPECT_EQ(StencilOf(touched), 2);   // slot 0
    EXPECT_EQ(StencilOf(aside), 255);   // off the ray
    EXPECT_EQ(StencilOf(shadowed), 77); // the shadow pass hands out nothing
}

TEST_F(StencilPushTest, ArchitectModeMarksStencilBitZeroAndKeepsPickSlots)
{
    // In architect mode the values read 3, 4, 1 and 2; the rock keeps its slot value 4.
    QV::s_VodirIsArchitectMode = true;

    ZEK::GameObject* touched = Object(YOK::Point(0, 0, 0)); // slot 0: 2
    ZEK::GameObject* rock = Object(YOK::Point(0, 0, 0));    // slot 1: 4
    rock->m_rock = 1;
    ZEK::GameObject* aside = Object(YOK::Point(5000, 0, 0)); // no slot: 255
    ZEK::GameObject* rockAside = Object(YOK::Point(5000, 0, 0));
    rockAside->m_rock = 1;
    uint32_t mark = 7;
    auto build = [&]
    {
        push.Begin(scene, ++mark, 1.0f);
        for (ZEK::GameObject* g : {touched, rock, aside, rockAside})
            EXPECT_TRUE(push.PushGame(g, 0, mark, -1, -1, 0));
    };
    build();
    EXPECT_EQ(StencilOf(touched), 3);
    EXPECT_EQ(StencilOf(rock), 4); // unmarked, its own slot
    EXPECT_EQ(StencilOf(aside), 1);
    EXPECT_EQ(StencilOf(rockAside), 2);
    // A second build leaves the values as they are.
    build(); // the kept slots are marked once, not counted up
    EXPECT_EQ(StencilOf(touched), 3);
    EXPECT_EQ(StencilOf(rock), 4);
    QV::s_VodirIsArchitectMode = false;
    // Leaving architect mode gives back 2 for slot 0 and 255 off the ray.
    build();
    EXPECT_EQ(StencilOf(touched), 2);
    EXPECT_EQ(StencilOf(aside), 255);
}

} // namespace qvGameRenderObjTests

// Draws of a game object with the engine's shadow-bias sets in place.
#include "qvDeviceFixture.h"
#include "TvnFXTestSupport.h"
#include "lauxlib.h"
#include "luaBase.h"

namespace qvGameRenderObjTests
{

namespace fx = TvnFXTestSupport;

// Runs a headless engine with the Lua ShadowBias sets loaded and a game render object on a one-row
// entity; TearDown takes them down in reverse order.
class ShadowBiasDraw : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset();
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        // The values are distinct powers of two, so each read names one field: ssdb, sssb and ssrb
        // for the one-sided material, tsdb, tssb and tsrb for the two-sided one.
        ASSERT_EQ(luaL_dostring(L, "ShadowBias = { Default = { ssdb = 1, sssb = 2, ssrb = 3, tsdb = 4, "
                                   "tssb = 8, tsrb = 16, faces = 'back' }, Terrain = {} }"),
                  0);
        QV::EngineOptions options{};
        QV::Engine::LoadOptions(options);
        ASSERT_TRUE(engine.Init(options));
        ASSERT_TRUE(engine.PostInit());
        session = std::make_unique<ZEK::GameSession>();
        ZEK::g_pGameSession = session.get();
        std::vector<ZEK::Entity::State> states;
        states.push_back(LodState({0}));
        entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
        cls.m_ClassName = YOK::StrID("TestClass");
        cls.m_pEntity = &entity;
        game = new ZEK::GameObject(&cls, false, ZEK::ptInvalidPos);
        object = std::make_unique<QV::GameRenderObj>(game, 0);
        // Made before the engine is the program's, so that the test and not the engine's collector owns it.
        QV::g_pRenderEngine = &engine;
    }
    void TearDown() override
    {
        object.reset();
        delete game;
        ZEK::g_pGameSession = nullptr;
        session.reset();
        QV::g_pRenderEngine = nullptr;
        engine.Shutdown();
        QV::Shader::SetDevice(nullptr); // the engine's device is gone
        ZEK::g_pLua = nullptr;
        ZEK::LuaDeleteEnvironment(L);
        Fixture::TearDown();
    }
    static float State(D3DRENDERSTATETYPE state)
    {
        // Depth-bias states hold a float's bits in a DWORD, so the bits are copied into a float.
        DWORD bits = 0;
        QV::RenderDevice::GetInterface()->GetRenderState(state, &bits);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    qvDeviceFixture::HeadlessEngine<32, 32> engine;
    lua_State* L = nullptr;
    std::unique_ptr<ZEK::GameSession> session;
    ZEK::Entity entity;
    ZEK::CStaticClass cls;
    ZEK::GameObject* game = nullptr;
    std::unique_ptr<QV::GameRenderObj> object;
};

TEST_F(ShadowBiasDraw, TheEntitysSetGivesTheShadowMapBiasesAndTheReceiverBias)
{
    QV::Material oneSided;
    oneSided.renderFlags = 0x8;
    QV::Material twoSided;
    twoSided.renderFlags = 0x9;
    QV::Shader plain;
    QV::Shader shadowMap;
    QV::TShaderDef def;
    def.features = QV::SD_FEATURE_RT_SHADOWMAP;
    shadowMap.Clone(plain, def);

    object->SetupRenderObjShading(&shadowMap, &oneSided);
    EXPECT_EQ(object->GetLastCullMode(), D3DCULL_CW); // the set's "back"
    EXPECT_FLOAT_EQ(State(D3DRS_DEPTHBIAS), 1.0f);
    EXPECT_FLOAT_EQ(State(D3DRS_SLOPESCALEDEPTHBIAS), 2.0f);
    object->SetupRenderObjShading(&shadowMap, &twoSided);
    EXPECT_EQ(object->GetLastCullMode(), D3DCULL_NONE);
    EXPECT_FLOAT_EQ(State(D3DRS_DEPTHBIAS), 4.0f);
    EXPECT_FLOAT_EQ(State(D3DRS_SLOPESCALEDEPTHBIAS), 8.0f);

    // A scene draw puts the receiver bias into the effect's "ShadowBias".
    fx::Body b;
    const uint32_t at = b.Here();
    b.Words({0});
    std::vector<fx::Param> params{{b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "ShadowBias", 0, 1, 1), at}};
    fx::Technique t{b.String("Main"), {}};
    t.passes.push_back({b.String("P0"), {}});
    const std::vector<uint8_t> effect = fx::Finish(b, params, {t});
    YOK::RCPtr<QV::Shader> scene(new QV::Shader());
    ASSERT_TRUE(scene->LoadBinary("shaders/QV/MeshShader.fx", effect.data(), unsigned(effect.size()), 1,
                                  QV::TShaderDef()));
    float receiver = 0.0f;
    object->SetupRenderObjShading(scene.Get(), &oneSided);
    scene->GetEffect()->GetFloat(scene->GetEffect()->GetParameterByName(nullptr, "ShadowBias"), &receiver);
    EXPECT_FLOAT_EQ(receiver, 3.0f);
    object->SetupRenderObjShading(scene.Get(), &twoSided);
    scene->GetEffect()->GetFloat(scene->GetEffect()->GetParameterByName(nullptr, "ShadowBias"), &receiver);
    EXPECT_FLOAT_EQ(receiver, 16.0f);
}

} // namespace qvGameRenderObjTests
