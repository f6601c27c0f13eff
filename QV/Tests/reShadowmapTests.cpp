// The shadow map: format selection from the device's answers, the light view, the scan and fit, the pass.
#include "qvDeviceFixture.h"

#include "qvArchitectMode.h"
#include "reCamera.h"
#include "reMathUtil.h"
#include "reRenderConfig.h"
#include "reRenderObj.h"
#include "reSceneDescr.h"
#include "reShaderEnv.h"
#include "reShadowmap.h"
#include "reShellLink.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace reShadowmapTests
{

using qvDeviceFixture::ScopedVar;

// Formats the check answers yes to; SetUp empties the set, so each test lists exactly the formats
// it wants supported.
std::set<D3DFORMAT> g_supported;

// Installed through Shadowmap::SetFormatCheck in place of a device query. The first argument is
// ignored, and the answer is only whether the format is in g_supported.
bool FakeCheck(DWORD, D3DFORMAT format)
{
    return g_supported.count(format) != 0;
}

// Formats outside the D3DFORMAT enum, built from four-character codes and cast so they can sit in
// the supported set and be compared with the chosen formats.
constexpr D3DFORMAT kNull = D3DFORMAT(MAKEFOURCC('N', 'U', 'L', 'L'));
constexpr D3DFORMAT kDF16 = D3DFORMAT(MAKEFOURCC('D', 'F', '1', '6'));
constexpr D3DFORMAT kDF24 = D3DFORMAT(MAKEFOURCC('D', 'F', '2', '4'));

// A minimal render object for the scan: it casts and receives shadows, has no render ops, and
// offers only its position and model bounds. Its box runs from −half to half in x and y and stands
// on z = 0, up to 2·half.
class Box : public QV::IRenderObj
{
  public:
    Box(const D3DXVECTOR3& pos, float half) : m_half(half)
    {
        GetFrame().SetPos(pos);
        UpdateFrame(false);
    }
    void SetMaterial(QV::Material*&) override {}
    void PushRenderOps(QV::IRenderQueue&) override {}
    bool HasNoShadow() const override { return false; }
    bool IsShadowCaster() const override { return true; }
    bool IsShadowReceiver() const override { return true; }
    // With half = 0.5 the radius is 0.5·1.7320508, so the squared radius is 0.75, the figure the
    // size arithmetic in the tests below uses.
    QV::BSphere GetModelBSphere() const override { return {{0, 0, 0}, m_half * 1.7320508f}; }
    QV::AABB GetModelBBox() const override { return {{-m_half, -m_half, 0}, {m_half, m_half, 2 * m_half}}; }
    size_t GetNumRenderOps() const override { return 0; }
    QV::IRenderOp* GetRenderOp(size_t) override { return nullptr; }
    float GetFinalOpacity() const override { return 1.0f; }
    bool IsSorted() const override { return false; }
    int GetClassID() const override { return 1; }

  private:
    float m_half;
};

// Each test gets an open device with FakeCheck in force and the size and depth configs at 64 and
// 1. The ScopedVar members are built before SetUp runs and put the old values back when the
// fixture goes away.
class ShadowmapTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        QV::Shadowmap::SetFormatCheck(&FakeCheck);
        g_supported.clear();
    }
    void TearDown() override
    {
        // The check is removed before the base teardown, so nothing after this fixture still
        // answers from g_supported.
        QV::Shadowmap::SetFormatCheck(nullptr);
        Fixture::TearDown();
    }

    ScopedVar<QV::CfgInt, int> size{QV::RenderConfig::ShadowmapSize, 64};
    ScopedVar<QV::CfgInt, int> depth{QV::RenderConfig::ShadowmapDepth, 1};
};

// Each row gives the supported formats, the forced value, and the kind, colour and depth formats
// and report line the map must choose. A new map is built per row because the choice shows right
// after construction.
TEST_F(ShadowmapTest, KindAndFormatsFollowTheDeviceAnswers)
{
    // The forced setting is a Lua variable found by id; if the lookup fails, the ASSERT stops the
    // test.
    auto* force = static_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById("qv.ForceFPSMap"));
    ASSERT_NE(force, nullptr);
    struct Case
    {
        std::set<D3DFORMAT> supported;
        int forced;
        uint32_t kind;
        D3DFORMAT colour, depth;
        const char* line;
    } cases[] = {
        {{D3DFMT_D16, D3DFMT_D24S8}, 0, 0, D3DFMT_R5G6B5, D3DFMT_D16, "\tNV 16-bit depth texture, 16-bit color texture\n"},
        {{D3DFMT_D24S8, kNull}, 0, 0, kNull, D3DFMT_D24S8, "\tNV 24-bit depth texture, NULL color texture\n"},
        {{kDF16, kDF24, D3DFMT_R32F}, 0, 2, D3DFMT_R5G6B5, kDF24, "\tATI 24-bit depth texture\n"},
        {{D3DFMT_R32F}, 0, 1, D3DFMT_R32F, D3DFMT_D16, "\t16-bit floating point color buffer, 16-bit depth buffer\n"},
        {{D3DFMT_D16, D3DFMT_R32F}, 1, 1, D3DFMT_R32F, D3DFMT_D16, "\tFORCED!\n"},
    };
    // With D16 and D24S8 the map picks D16 and R5G6B5, and with D24S8 and the NULL format it has
    // no real colour buffer. The two vendor depth formats give kind 2 with DF24, and R32F alone
    // gives kind 1 with a float colour and D16 depth. Forcing 1 picks kind 1 even with D16
    // present.
    for (const Case& c : cases)
    {
        g_supported = c.supported;
        // The ScopedVar resets the forced value at the end of each iteration, so one row's setting
        // never leaks into the next.
        ScopedVar<ZEK::LuaInt, int> forced(*force, c.forced);
        QV::Shadowmap map(device.get());
        EXPECT_EQ(map.GetKind(), c.kind) << c.line;
        EXPECT_EQ(map.GetTargetInfo().colorFormat, c.colour) << c.line;
        EXPECT_EQ(map.GetTargetInfo().depthFormat, c.depth) << c.line;
        // Width 64 comes from the fixture's size config, and the report must also carry the 64 x
        // 64 line.
        EXPECT_EQ(map.GetTargetInfo().width, 64);
        EXPECT_NE(strstr(map.GetInitReport(), c.line), nullptr) << map.GetInitReport();
        EXPECT_NE(strstr(map.GetInitReport(), "\t64 x 64\n"), nullptr);
    }
}

// Realloc(false) with unchanged settings keeps the same target and leaves ShadersVersion alone.
// Turning ShadowmapDepth to 0 makes it bump ShadersVersion by exactly one.
TEST_F(ShadowmapTest, ReallocKeepsTheTargetUntilSomethingChanges)
{
    g_supported = {D3DFMT_D16};
    QV::Shadowmap map(device.get());
    const int id = map.GetRenderTargetId();
    ASSERT_GE(id, 0);
    const int version = QV::RenderConfig::ShadersVersion.load();
    map.Realloc(false);
    EXPECT_EQ(map.GetRenderTargetId(), id);
    EXPECT_EQ(QV::RenderConfig::ShadersVersion.load(), version);
    {
        // The block limits the depth override to this one Realloc.
        ScopedVar<QV::CfgInt, int> noDepth(QV::RenderConfig::ShadowmapDepth, 0);
        map.Realloc(false);
        EXPECT_EQ(QV::RenderConfig::ShadersVersion.load(), version + 1);
    }
}

// The camera at (10,20,50) looks straight down with +y as up, and the sun comes in slanted in x.
// The point 0.3·range along +y from the camera must land on the light view's axis, 300 units in
// front: for a range of 100 that point would be (10, 50, 50).
TEST(ShadowmapLight, CameraLookingStraightDownAimsAlongPlusY)
{
    QV::Camera cam;
    cam.m_Frame.LookAt({10, 20, 50}, {10, 20, 0}, {0, 1, 0}, false);
    QV::ShaderEnv env;
    env.SetVector(QV::SVP_SunDirWorld, D3DXVECTOR3(0.6f, 0.0f, -0.8f));
    // No device: the map keeps no target but fits and sets matrices all the same.
    QV::Shadowmap map(nullptr);
    map.SetupLightViewAndRange(cam, &env);
    const float range = QV::RenderConfig::ShadowRange.m_Value;
    const D3DXVECTOR3 target{10.0f, 20.0f + 0.3f * range, 50.0f};
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &target, &map.GetLightView());
    EXPECT_NEAR(v.x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.y, 0.0f, 1e-3f);
    EXPECT_NEAR(v.z, 300.0f, 1e-2f);
    // The light view is also written to the shader environment, checked byte for byte.
    EXPECT_EQ(std::memcmp(env.GetTransform(QV::STP_LightView), &map.GetLightView(), sizeof(D3DXMATRIX)), 0);
}

// A camera at (0,−20,30) looking down toward (0,30,0) with z up, a slanted sun and a range of 200,
// copied into the description the scan reads. active starts true so a test can see EndSceneScan
// switch the pass off.
struct Scene
{
    Scene()
    {
        cam.m_Frame.LookAt({0, -20, 30}, {0, 30, 0}, {0, 0, 1}, false);
        cam.UpdateMatrices();
        env.SetVector(QV::SVP_SunDirWorld, D3DXVECTOR3(0.3f, 0.4f, -0.866f));
        env.SetFloat(QV::SFP_ShadowmapRange, 200.0f);
        descr.camera = cam;
        descr.eyePos = cam.m_Frame.GetPos();
        descr.viewFrustum.CreateFrustum(cam);
        descr.active = true;
    }
    QV::Camera cam;
    QV::TSceneDescr descr;
    // env refers into descr, which is declared above it and so is built first; declaring env
    // before descr would bind it to an object not yet built.
    QV::ShaderEnv& env = *descr.shaderEnv;
};

TEST_F(ShadowmapTest, TooFewPointsSwitchThePassOff)
{
    QV::Shadowmap map(device.get());
    Scene s;
    map.BeginSceneScan(s.descr);
    Box far({0, 3000, 0}, 1.0f); // tiny on screen: not scanned
    map.ScanObject(&far);
    EXPECT_EQ(map.GetWorldPoints().GetCount(), 0u);
    map.EndSceneScan();
    // With no points to fit, EndSceneScan clears the description's active flag, switching the
    // shadow pass off for this scene.
    EXPECT_FALSE(s.descr.active);
}

TEST_F(ShadowmapTest, SmallObjectAddsItsTopAndTheFitEnclosesEveryCaster)
{
    // A 64-pixel-high target: cut-off (0.04·64/768)², simple-size limit (0.1·64/768)².
    QV::Shadowmap map(device.get());
    Scene s;
    map.BeginSceneScan(s.descr);
    // Taking apparent size as squared radius over squared distance, as the low-resolution test
    // does: 0.75 / (150² + 30²) = 0.75 / 23400 ≈ 3.2e-5. That lies between the cut-off of about
    // 1.1e-5 and the limit of about 6.9e-5.
    Box small({0, 130, 0}, 0.5f); // just above the cut-off, below the simple limit
    map.ScanObject(&small);
    EXPECT_EQ(map.GetWorldPoints().GetCount(), 4u);
    Box a({-5, 20, 0}, 2.0f), b({6, 40, 0}, 3.0f), c({0, 10, 0}, 1.5f);
    for (Box* box : {&a, &b, &c})
        map.ScanObject(box);
    const uint32_t n = map.GetWorldPoints().GetCount();
    // The three larger boxes add eight corners each: 4 + 3·8 = 28.
    EXPECT_EQ(n, 28u);
    // The points are copied before EndSceneScan so the check covers exactly the scanned set,
    // whatever the fit does with the list.
    std::vector<D3DXVECTOR3> points(map.GetWorldPoints().Data(), map.GetWorldPoints().Data() + n);
    map.EndSceneScan();
    ASSERT_TRUE(s.descr.active);
    EXPECT_GT(map.GetVisiblePoints(), 3u);
    D3DXMATRIX vp;
    // With D3DX row vectors, view times projection takes world points straight to clip space.
    D3DXMatrixMultiply(&vp, &map.GetLightView(), &map.GetLightProjection());
    EXPECT_EQ(std::memcmp(s.env.GetTransform(QV::STP_LightProjection), &map.GetLightProjection(), sizeof vp), 0);
    QV::Frustum frustum;
    map.GetShadowFrustum(frustum);
    ASSERT_EQ(frustum.GetNumPlanes(), 18u);
    // Every scanned point must land inside the clip square, up to 0.001, with positive w, and must
    // not be outside the 18-plane shadow frustum.
    for (const D3DXVECTOR3& p : points)
    {
        D3DXVECTOR4 out;
        const D3DXVECTOR4 in{p.x, p.y, p.z, 1.0f};
        D3DXVec4Transform(&out, &in, &vp);
        ASSERT_GT(out.w, 0.0f);
        EXPECT_LE(std::fabs(out.x / out.w), 1.001f);
        EXPECT_LE(std::fabs(out.y / out.w), 1.001f);
        EXPECT_EQ(frustum.TestSphere({p, 0.0f}, 0x3FFFF) & QV::Frustum::kOutside, 0);
    }
}

// With gameplay at low resolution an object's size on screen is measured on the low-resolution target.
class ShadowmapLowResTest : public qvDeviceFixture::Fixture
{
  protected:
    // A shell reporting low-resolution gameplay at half scale, so the 64×64 headless engine's
    // gameplay target is 32 pixels high.
    struct LowResShell : QV::ShellLink
    {
        bool UseLowResForGameplay() override { return true; }
        float GetLowResScaleFactor() override { return 0.5f; }
    };
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset();
        // The shell link goes in before Init so the engine is set up with these answers;
        // g_pRenderEngine is set afterwards, once the engine is ready.
        QV::SetShellLink(&shell);
        QV::EngineOptions options{};
        QV::Engine::LoadOptions(options);
        ASSERT_TRUE(engine.Init(options));
        QV::g_pRenderEngine = &engine;
    }
    void TearDown() override
    {
        QV::g_pRenderEngine = nullptr;
        engine.Shutdown();
        QV::SetShellLink(nullptr);
        Fixture::TearDown();
    }
    LowResShell shell;
    qvDeviceFixture::HeadlessEngine<64, 64> engine;
};

TEST_F(ShadowmapLowResTest, ObjectSizesAreMeasuredOnTheGameplayTarget)
{
    int w = 0, h = 0;
    QV::RenderDevice::GetRenderTargetDims(engine.GameplayTarget(), w, h);
    // 64 pixels scaled by 0.5.
    ASSERT_EQ(h, 32);
    // Apparent size 5e-6: above the cut-off on a 32-pixel-high target, (0.04·32/768)², below it on the
    // 64-pixel main target, and below the simple-size limit: its four top corners.
    QV::Shadowmap map(nullptr);
    Scene s;
    map.BeginSceneScan(s.descr);
    // Solving 0.75 / d² = 5e-6 gives d = √150000 ≈ 387.3. The box stands at z = 0, 30 below the
    // eye at y = −20, so its y is −20 + √(150000 − 900) ≈ 366.1.
    const float distance = std::sqrt(0.75f / 5e-6f);
    Box box({0, std::sqrt(distance * distance - 900.0f) - 20.0f, 0}, 0.5f);
    map.ScanObject(&box);
    // The 32-pixel cut-off is (0.04·32/768)² ≈ 2.8e-6 and the 64-pixel one ≈ 1.1e-5, with the
    // apparent size of 5e-6 between them.
    EXPECT_EQ(map.GetWorldPoints().GetCount(), 4u);
}

TEST_F(ShadowmapTest, ObjectAcrossTheViewEdgeAddsItsClippedCages)
{
    QV::Shadowmap map(device.get());
    Scene s;
    map.BeginSceneScan(s.descr);
    // Large and close, beside the view cone: the clipped box cage and the camera cage clipped by the box.
    Box side({30, 0, 0}, 12.0f);
    map.ScanObject(&side);
    const uint32_t n = map.GetWorldPoints().GetCount();
    EXPECT_GT(n, 0u);
    // Eight points would be the plain corners; any other count shows clipped cages were added
    // instead.
    EXPECT_NE(n, 8u);
    // Every point added lies within the box.
    for (uint32_t i = 0; i < n; ++i)
    {
        const D3DXVECTOR3& p = map.GetWorldPoints()[i];
        EXPECT_GE(p.x, 18.0f - 1e-3f);
        EXPECT_LE(p.x, 42.0f + 1e-3f);
        EXPECT_GE(p.z, -1e-3f);
        EXPECT_LE(p.z, 24.0f + 1e-3f);
    }
}

struct FlushLink : QV::ShellLink
{
    // Records each attachment whose deferred clears the shadow map asks to flush.
    void FlushDeferredClears(IDirect3DDevice9*, int attachment) override { flushed.push_back(attachment); }
    std::vector<int> flushed;
};

TEST_F(ShadowmapTest, RenderClearsTheMapAndHandsItToThePass)
{
    FlushLink link;
    QV::SetShellLink(&link);
    // The terrain hook takes a plain function, so the counter is static and the lambda captures
    // nothing. It is reset because the static outlives a single run.
    static int s_terrainDraws = 0;
    s_terrainDraws = 0;
    QV::Shadowmap::SetTerrainRenderer([](void*, D3DCULL) { ++s_terrainDraws; }, nullptr);
    g_supported = {D3DFMT_D16};
    ScopedVar<QV::CfgInt, int> on(QV::RenderConfig::Shadowmap_uncached, 1);
    ScopedVar<QV::CfgInt, int> terrain(QV::RenderConfig::ShadowFromTerrain, 1);
    QV::Shadowmap map(device.get());
    ASSERT_GE(map.GetRenderTargetId(), 0);
    QV::TSceneDescr pass;
    QV::ShaderEnv& env = *pass.shaderEnv;
    TakeLog();
    D3D()->BeginScene();
    map.Render(pass);
    D3D()->EndScene();
    // After Render, the pass's environment holds the map's depth texture and size 64, and the
    // device no longer renders into the map.
    EXPECT_EQ(env.GetShadowmap(), QV::RenderDevice::GetRenderTargetDepthTexture(map.GetRenderTargetId()));
    EXPECT_NE(env.GetShadowmap(), nullptr);
    EXPECT_EQ(env.GetShadowmapSize(), 64);
    EXPECT_NE(QV::RenderDevice::GetRenderTarget(), map.GetRenderTargetId());
    // The terrain drew into the map, and the depth attachment's deferred clears were flushed once.
    EXPECT_EQ(s_terrainDraws, 1);
    EXPECT_EQ(link.flushed, std::vector<int>{8});
    // Both hooks are removed before the second part, so the switched-off Render runs with neither.
    QV::Shadowmap::SetTerrainRenderer(nullptr, nullptr);
    QV::SetShellLink(nullptr);

    // Off: nothing happens.
    QV::TSceneDescr other;
    ScopedVar<QV::CfgInt, int> off(QV::RenderConfig::Shadowmap_uncached, 0);
    // With Shadowmap_uncached at 0, Render leaves the new description's shadow map unset.
    map.Render(other);
    EXPECT_EQ(other.shaderEnv->GetShadowmap(), nullptr);
}

// Render passes that clear an attachment, from the device's command log.
int ClearingPasses(const std::vector<MTLCommandRecord>& log)
{
    int n = 0;
    for (const MTLCommandRecord& record : log)
        if (record.kind == MTLCommandKind::RenderPass)
            for (MTLLoadAction action : record.loadActions)
                if (action == MTLLoadActionClear)
                {
                    ++n;
                    // One clearing attachment is enough to count the pass; the break stops it from
                    // being counted twice.
                    break;
                }
    return n;
}

// Flushes the deferred clears of the attachment, as the game's link does.
struct FlushingLink : QV::ShellLink
{
    void FlushDeferredClears(IDirect3DDevice9* device, int attachment) override
    {
        // Forwards to the device core so the deferred clears become real passes in the command log
        // that ClearingPasses reads.
        TvnDirect3DDevice9::CoreOf(device)->FlushDeferredClears(Vodir3D::Attachment(attachment));
    }
};

TEST_F(ShadowmapTest, ArchitectModeLeavesTheMapUncleared)
{
    FlushingLink link;
    QV::SetShellLink(&link);
    g_supported = {D3DFMT_D16};
    ScopedVar<QV::CfgInt, int> on(QV::RenderConfig::Shadowmap_uncached, 1);
    QV::Shadowmap map(device.get());
    ASSERT_GE(map.GetRenderTargetId(), 0);
    const bool previous = QV::s_VodirIsArchitectMode;
    int cleared[2] = {};
    // The bool indexes cleared, false filling slot 0 and true slot 1; the global mode is restored
    // after the loop.
    for (bool architect : {false, true})
    {
        QV::s_VodirIsArchitectMode = architect;
        QV::TSceneDescr pass;
        // Taking the log first empties it, so each count covers one Render only.
        TakeLog();
        D3D()->BeginScene();
        map.Render(pass);
        D3D()->EndScene();
        cleared[architect] = ClearingPasses(TakeLog());
    }
    QV::s_VodirIsArchitectMode = previous;
    QV::SetShellLink(nullptr);
    EXPECT_GT(cleared[0], 0);
    EXPECT_EQ(cleared[1], 0);
}

} // namespace reShadowmapTests

namespace reShadowmapTests
{

TEST(ShadowmapStats, LineNeedsShadowsAndAPlacedCameraAndIsCut)
{
    QV::Shadowmap map(nullptr);
    char text[128];
    // With shadows off nothing is written and the result is 0.
    EXPECT_EQ(map.FormatStatistics(10, text, sizeof text), 0); // shadows off
    ScopedVar<QV::CfgInt, int> on(QV::RenderConfig::Shadowmap_uncached, 1);
    QV::Camera cam;
    cam.m_Frame.LookAt({0, 0, 10}, {0, 10, 0}, {0, 0, 1}, false);
    const QV::Camera* old = QV::RenderDevice::GetCamera();
    // A placed camera is needed for the line to be written; the previous camera is put back at the
    // end.
    QV::RenderDevice::SetCamera(&cam);
    // The result is the length written. With no fit yet the figures read 0.00 and 0, and the
    // culling name follows the last light culling.
    const int n = map.FormatStatistics(0, text, sizeof text);
    EXPECT_EQ(n, int(strlen(text)));
    const char* cull = QV::Shadowmap::GetLastLightCulling() == D3DCULL_CCW  ? "CCW"
                       : QV::Shadowmap::GetLastLightCulling() == D3DCULL_CW ? "CW"
                                                                            : "NONE";
    EXPECT_EQ(std::string(text), std::string("SwMap: 0.00 int, cull: ") + cull + ", VisPts: 0\n");
    // With an 8-byte buffer the line is cut to its first seven characters plus the terminator, and
    // the result is the buffer size.
    EXPECT_EQ(map.FormatStatistics(1, text, 8), 8); // cut
    EXPECT_STREQ(text, "SwMap: ");
    QV::RenderDevice::SetCamera(old);
}

} // namespace reShadowmapTests
