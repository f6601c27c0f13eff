/*
 * Tests the billboard atlas pipeline: choosing classes and assigning slots in BillboardGenerator,
 * the eight per-class view matrices, and AtlasBillboardGenerator's render-target lifetime. It also
 * covers the engine's one-shot generation request, the cleared atlases it saves, and drawing one
 * class into its slot's cells. The script fixture defines the classes in Lua, and SetUp then links
 * them to shared Entity objects and billboard flags. The device fixture supplies a render device,
 * and each device test pairs InitGenerator with CloseGenerator. Stub mesh and resource classes let
 * DrawClass run without any files.
 */
#include "zekScriptFixture.h"
#include "qvDeviceFixture.h"

#include "qvEntity.h"
#include "qvGenerateBillboards.h"
#include "qvMesh.h"
#include "reMaterial.h"
#include "reRenderAnim.h"
#include "reRenderObj.h"
#include "reEngine.h"
#include "reRenderConfig.h"
#include "reShader.h"
#include "reShaderEnv.h"
#include "reRenderDevice.h"
#include "reShellLink.h"

#include "qvBillboardGenerator.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekStaticClass.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace qvBillboardGeneratorTests
{

// 130 billboard classes "bb000" .. "bb129", a class without a billboard and one whose states all animate.
const char* const kClasses = R"(
g_Classes = { CObject = { __parents = {}, __ancestors = {} } }
for i = 0, 129 do
    g_Classes[string.format("bb%03d", i)] = { __parents = { "CObject" }, __ancestors = { CObject = true } }
end
g_Classes.Plain = { __parents = { "CObject" }, __ancestors = { CObject = true } }
g_Classes.Moving = { __parents = { "CObject" }, __ancestors = { CObject = true } }
function ClassDescendants(base)
    local out = {}
    for name in pairs(g_Classes) do out[name] = true end
    return out
end
)";

// Builds a state with only its animation name set; every other field keeps its default.
ZEK::Entity::State State(const char* anim)
{
    ZEK::Entity::State s;
    s.animName = anim;
    return s;
}

std::vector<ZEK::Entity::State> States(std::initializer_list<const char*> anims)
{
    std::vector<ZEK::Entity::State> out;
    for (const char* a : anims)
        out.push_back(State(a));
    return out;
}

class BillboardTest : public zektest::ScriptTest
{
  protected:
    // The order matters: the Lua classes must exist, and ReloadStaticClasses must have built their
    // static classes, before Give can look them up and flag them.
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        // The script must run with no error text.
        ASSERT_EQ(Run(kClasses), "");
        ZEK::ClassManager::ReloadStaticClasses();
        // States 0..2 animate, state 3 is static.
        entity.Build(YOK::StrID("Tree"), "Trees/Tree", States({"sway", "fall", "burn", "", ""}), 1);
        moving.Build(YOK::StrID("Mover"), "Units/Mover", States({"walk", "run"}), 1);
        // All 130 bbNNN classes share one entity, which is more classes than the atlas holds.
        for (int i = 0; i < 130; ++i)
            Give(Name(i).c_str(), &entity);
        Give("Moving", &moving);
        ZEK::CStaticClass* plain = ZEK::ClassManager::GetStaticClass(YOK::StrID("Plain"));
        plain->m_pEntity = &entity;
        // Clearing every flag keeps Plain out of generation even though it has an entity.
        plain->m_nClassFlags = 0; // no billboard
    }
    void TearDown() override
    {
        ZEK::ClassManager::Done();
        zektest::ScriptTest::TearDown();
    }
    static std::string Name(int i)
    {
        char buf[16];
        // Zero-padding to three digits gives names such as bb005, matching the script's %03d
        // names.
        std::snprintf(buf, sizeof buf, "bb%03d", i);
        return buf;
    }
    static void Give(const char* cls, ZEK::Entity* e)
    {
        ZEK::CStaticClass* c = ZEK::ClassManager::GetStaticClass(YOK::StrID(cls));
        // Because ASSERT is inside a void helper, it returns only from Give. The missing class is
        // reported by name.
        ASSERT_NE(c, nullptr) << cls;
        c->m_nClassFlags |= ZEK::cfHasBillboard;
        c->m_pEntity = e;
    }

    ZEK::Entity entity;
    ZEK::Entity moving;
};

TEST_F(BillboardTest, ClassesFillSlotsInByteOrderUntilTheAtlasIsFull)
{
    std::vector<std::string> names{"bb", "Zeta", "alpha", "Beta"};
    QV::SortBillboardClasses(names);
    // This is plain byte order: every uppercase letter sorts before any lowercase one, so Zeta
    // comes before alpha.
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Zeta", "alpha", "bb"}));

    YOK::RCPtr<YOK::IIni> index = YOK::CreateHashIni();
    QV::BillboardGenerator gen;
    gen.SetIndex(index.Get());
    // A class without the billboard flag takes no slot.
    gen.ProcessClass(YOK::StrID("Plain"), false);
    EXPECT_EQ(gen.GetCount(), 0);
    for (int i = 0; i < 130; ++i)
        gen.ProcessClass(YOK::StrID(Name(i).c_str()), false);
    // The slots run out at 128. bb128 and bb129 are processed but get no index entry.
    EXPECT_EQ(gen.GetCount(), 128);
    EXPECT_EQ(index->GetInt("BillboardMap", "bb005"), 196613);
    EXPECT_TRUE(index->KeyExists("BillboardMap", "bb127"));
    EXPECT_FALSE(index->KeyExists("BillboardMap", "bb128"));
    EXPECT_FALSE(index->KeyExists("BillboardMap", "Plain"));

    int x = 0, y = 0;
    // For slot 5, cell 2, the expected origin is x = (8 + 2) * 64 = 640 and y = 64. So slot 5's
    // run of 64-pixel cells starts 8 cells in on the second row.
    QV::BillboardCellOrigin(5, 2, x, y);
    EXPECT_EQ(x, (2 + 8) * 64);
    EXPECT_EQ(y, 64);
}

} // namespace qvBillboardGeneratorTests

namespace qvBillboardGeneratorTests
{

// The eight views put the box's bounding square across the cell and its height range up it.
TEST(BillboardViews, BoxEdgesReachTheCellEdges)
{
    // The row-vector product maps view x to screen -x, view z to screen y and view y to depth. So
    // a view that frames the box puts the box's edges at ±1.
    const D3DXMATRIX projection(-1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1);
    // Box centre (300, 500, 200) units, half width 150, half height 100.
    const float cx = 3.0f, cy = 5.0f, cz = 2.0f, w = 100.0f / 150.0f, scaleZ = 100.0f / 100.0f;
    struct Case
    {
        int view;
        D3DXVECTOR3 point; // metres
        float x, y;        // screen
    };
    const Case cases[] = {
        {0, {cx + 1.5f, cy, cz}, -1.0f, 0.0f},
        {0, {cx, cy, cz + 1.0f}, 0.0f, 1.0f},
        {0, {cx, cy, cz - 1.0f}, 0.0f, -1.0f},
        {2, {cx, cy + 1.5f, cz}, 1.0f, 0.0f}, // a quarter turn brings +y to the left edge of view x
        {4, {cx + 1.5f, cy, cz}, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.view);
        // ViewMatrix is static, so the views are checked without a device. w = 100/150 scales the
        // 1.5 m half width to 1, and scaleZ = 1 leaves the 1 m half height at 1.
        const D3DXMATRIX view = QV::AtlasBillboardGenerator::ViewMatrix(c.view, w, scaleZ, cx, cy, cz);
        D3DXMATRIX vp;
        D3DXMatrixMultiply(&vp, &view, &projection);
        D3DXVECTOR3 s;
        D3DXVec3TransformCoord(&s, &c.point, &vp);
        EXPECT_NEAR(s.x, c.x, 1e-4f);
        EXPECT_NEAR(s.y, c.y, 1e-4f);
    }
}

// The views go into an environment of the test's own.
class AtlasTargetTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        qvDeviceFixture::Fixture::SetUp();
        // Installs the test's own environment, so later reads of the view transform see what the
        // generator set. TearDown removes it before the device fixture closes.
        QV::Shader::SetShaderEnvironment(&env);
    }
    void TearDown() override
    {
        QV::Shader::SetShaderEnvironment(nullptr);
        qvDeviceFixture::Fixture::TearDown();
    }
    QV::ShaderEnv env;
};

TEST_F(AtlasTargetTest, TheAtlasTargetIsBoundWhileOpenAndReleasedAtClose)
{
    ASSERT_TRUE(Open());
    QV::AtlasBillboardGenerator gen;
    // InitGenerator must create the atlas target and leave it bound.
    ASSERT_TRUE(gen.InitGenerator());
    const int target = gen.GetRenderTarget();
    ASSERT_GE(target, 0);
    int w = 0, h = 0;
    QV::RenderDevice::GetRenderTargetDims(target, w, h);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 2048);
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), target);
    gen.CloseGenerator();
    // After close, the atlas target has no texture left and the default target 0 is bound again.
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetTexture(target), nullptr);
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), 0);
}

TEST_F(AtlasTargetTest, CloseBindsTheGameplayTargetAgain)
{
    ASSERT_TRUE(Open());
    QV::RenderDevice::RTCreateInfo info;
    info.SetSize(256);
    info.colorType = 1;
    info.colorFormat = D3DFMT_A8R8G8B8;
    info.name = YOK::StrID("lowres");
    const int lowRes = QV::RenderDevice::CreateRenderTarget(info);
    ASSERT_GT(lowRes, 0);
    QV::AtlasBillboardGenerator gen;
    // When a gameplay target is given, CloseGenerator binds it instead of target 0. The test then
    // unbinds and releases that target itself.
    gen.SetGameplayTarget(lowRes);
    ASSERT_TRUE(gen.InitGenerator());
    gen.CloseGenerator();
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), lowRes);
    QV::RenderDevice::SetRenderTarget(0);
    QV::RenderDevice::ReleaseRenderTarget(lowRes);
}

TEST_F(AtlasTargetTest, GenerationRunsOncePerRequestWithTheSceneThresholdPutBack)
{
    ASSERT_TRUE(Open());
    QV::Engine engine;
    qvDeviceFixture::ScopedVar<QV::CfgFloat, float> threshold(QV::RenderConfig::SceneThreshold, 0.5f);
    // Clears any pending change flag, so the later TakeChanged calls see only what
    // GenerateBillboards did.
    QV::RenderConfig::SceneThreshold.TakeChanged();
    engine.GenerateBillboards(); // not requested: nothing
    EXPECT_FALSE(QV::RenderConfig::SceneThreshold.TakeChanged());

    QV::Engine::RequestBillboards();
    EXPECT_TRUE(QV::Engine::AreBillboardsRequested());
    // Generation consumes the request and ends with the default target 0 bound.
    engine.GenerateBillboards();
    EXPECT_FALSE(QV::Engine::AreBillboardsRequested());
    EXPECT_FLOAT_EQ(QV::RenderConfig::SceneThreshold.m_Value, 0.5f);
    EXPECT_TRUE(QV::RenderConfig::SceneThreshold.TakeChanged()); // set to 0 for the views, then back
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), 0);
}

// Carries out the device's deferred clears as the shell does, then hands the bound target to the test.
struct FlushAndReadLink : QV::ShellLink
{
    // Runs when the device's deferred clears are due. Once they are carried out, the bound target
    // holds the cleared texels and is passed to read. GetRenderTarget adds a COM reference, which
    // is released after reading.
    void FlushDeferredClears(IDirect3DDevice9* d3d, int attachment) override
    {
        TvnDirect3DDevice9::CoreOf(d3d)->FlushDeferredClears(Vodir3D::Attachment(attachment));
        IDirect3DSurface9* target = nullptr;
        if (d3d->GetRenderTarget(0, &target) >= 0 && target != nullptr)
        {
            read(target);
            target->Release();
        }
    }
    std::function<void(IDirect3DSurface9*)> read;
};

TEST_F(AtlasTargetTest, TheGreyBackgroundLandsInBothSavedAtlases)
{
    ASSERT_TRUE(Open());
    FlushAndReadLink link;
    std::vector<std::vector<uint32_t>> saved;
    // Each flush appends one read-back copy of the target, so saved gains one entry per saved
    // atlas.
    link.read = [&](IDirect3DSurface9* target) { saved.push_back(ReadBack(target)); };
    QV::SetShellLink(&link);
    QV::Engine engine;
    QV::Engine::RequestBillboards();
    engine.GenerateBillboards();
    // The link is a local object, so it is unhooked before it goes out of scope.
    QV::SetShellLink(nullptr);
    // The colour atlas, then the normals atlas: every texel the clear colour, alpha included.
    ASSERT_EQ(saved.size(), 2u);
    for (const std::vector<uint32_t>& texels : saved)
    {
        EXPECT_EQ(texels.size(), size_t(QV::kBillboardAtlasSize) * QV::kBillboardAtlasSize);
        EXPECT_EQ(std::count(texels.begin(), texels.end(), 0x007F7F7Fu), std::ptrdiff_t(texels.size()));
    }
}

// A state whose LOD-0 row has a mesh; the mesh's render object has no operations to draw.
class NoOpsObj : public QV::IRenderObj
{
  public:
    void SetMaterial(QV::Material*&) override {}
    void PushRenderOps(QV::IRenderQueue&) override {}
    float GetFinalOpacity() const override { return 1.0f; }
    bool HasNoShadow() const override { return true; }
    bool IsShadowCaster() const override { return false; }
    bool IsShadowReceiver() const override { return false; }
    QV::BSphere GetModelBSphere() const override { return QV::BSphere{}; }
    QV::AABB GetModelBBox() const override { return QV::AABB{}; }
    // Reports no render operations, so drawing it puts nothing on screen. DrawClass still sets a
    // viewport and a view transform for each cell.
    size_t GetNumRenderOps() const override { return 0; }
    QV::IRenderOp* GetRenderOp(size_t) override { return nullptr; }
    bool IsSorted() const override { return false; }
    int GetClassID() const override { return 1; }
};

class StubMesh : public QV::IMesh
{
  public:
    int GetMeshClass() const override { return ClassStatic; }
    QV::IRenderObj* CreateRenderObj() override { return new NoOpsObj; }
    int GetNumVertices() const override { return 3; }
    int GetNumTris() const override { return 1; }
    bool IsStatic() const override { return true; }
    // Load reports success without reading anything.
    bool Load(YOK::RCPtr<YOK::IReadStream>&, const char*) override { return true; }
};

class StubResources : public QV::IEntityResources
{
  public:
    // Every mesh request returns the same shared stub, whatever kind, name or number is asked for.
    YOK::RCPtr<QV::IMesh> GetMesh(MeshKind, const char*, int) override { return mesh; }
    YOK::RCPtr<QV::IRenderAnim> GetAnimation(MeshKind, const char*, YOK::RCPtr<QV::IMesh>&) override { return {}; }
    // Every material name resolves to the one member material.
    QV::Material* GetMaterial(const char*) override { return &material; }
    void Uncache(YOK::RCPtr<QV::IMesh>&, YOK::RCPtr<QV::IRenderAnim>&) override {}
    bool IsMeshLoaded(const char*) override { return true; }
    bool IsAnimationLoaded(const char*) override { return true; }
    YOK::RCPtr<QV::IMesh> mesh{new StubMesh};
    QV::Material material;
};

// Makes DrawClass public in this subclass so the test can call it directly.
struct ExposedGenerator : QV::AtlasBillboardGenerator
{
    using QV::AtlasBillboardGenerator::DrawClass;
};

TEST_F(AtlasTargetTest, AClassIsDrawnIntoTheEightCellsOfItsSlot)
{
    ASSERT_TRUE(Open());
    StubResources resources;
    QV::Entity::SetResources(&resources);
    // State 0 gets one LOD with a mesh and a material; state 1 stays empty.
    std::vector<ZEK::Entity::State> states(2);
    ZEK::Entity::State::LOD lod;
    lod.mesh = "tree.smsh";
    ZEK::Entity::State::TMtlPair mtl;
    mtl.name = "tree.mtl.xml";
    lod.materials.push_back(mtl);
    states[0].lods.push_back(lod);
    // The box runs from (0, 0, 0) to (300, 100, 200) units. That gives a centre of (1.5, 0.5, 1.0)
    // m, a half width of 150 from the x extent and a half height of 100, which are the ViewMatrix
    // arguments checked below.
    const int32_t box[6] = {0, 0, 0, 300, 100, 200};
    std::copy(box, box + 6, states[0].box);
    ZEK::Entity entity;
    entity.Build(YOK::StrID("Tree"), "Trees/Tree", std::move(states), 1);

    ExposedGenerator gen;
    ASSERT_TRUE(gen.InitGenerator());
    // State 1 has no rows: nothing to draw.
    EXPECT_FALSE(gen.DrawClass(YOK::StrID("Tree"), entity, 1, 5, false));
    // Slot 5, state 0: the eight views are drawn in turn, each with its own viewport and view
    // transform.
    ASSERT_TRUE(gen.DrawClass(YOK::StrID("Tree"), entity, 0, 5, false));
    // The last view went into cell 7 of slot 5's strip, with that view's matrix.
    D3DVIEWPORT9 vp{};
    D3D()->GetViewport(&vp);
    // x = (7 + 8) * 64 = 960 and y = 64: this is cell 7 of the run that starts 8 cells in on the
    // second row, the same layout BillboardCellOrigin gave for slot 5.
    EXPECT_EQ(vp.X, (7u + 8u) * 64u);
    EXPECT_EQ(vp.Y, 64u);
    EXPECT_EQ(vp.Width, 64u);
    const D3DXMATRIX expected = QV::AtlasBillboardGenerator::ViewMatrix(7, 100.0f / 150.0f, 1.0f, 1.5f, 0.5f, 1.0f);
    // The environment keeps the last view that was set, so it must equal view 7's matrix for this
    // box.
    const D3DXMATRIX* view = env.GetTransform(QV::STP_View);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ((*view)(i / 4, i % 4), expected(i / 4, i % 4)) << i;
    gen.CloseGenerator();
    // The resources are unhooked before the local stub is destroyed.
    QV::Entity::SetResources(nullptr);
    QV::Entity::UncacheAll();
}

} // namespace qvBillboardGeneratorTests
