#include "qvDeviceFixture.h"
#include "zekGameObjectFixture.h"

#include "crSync.h"
#include "luaBase.h"
#include "qvArchitectCameraScope.h"
#include "qvCameraScript.h"
#include "qvPreciseSelection.h"
#include "reBounds.h"
#include "reRenderConfig.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reFrame.h"
#include "reFrameController.h"
#include "crTerminal.h"
#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qvPreciseSelectionTests
{

namespace PS = QV::PreciseSelection;

class PreciseSelection : public zektest::GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        PS::ResetForTesting();
        QV::RenderConfig::EnablePreciseSelection.m_Value = 1;
        const float origin[3] = {0, 0, 0}, direction[3] = {0, 0, 1}; // along +z
        PS::SetRayForTesting(0.0f, 0.0f, origin, direction);
    }
    void TearDown() override
    {
        PS::ResetForTesting();
        QV::RenderConfig::EnablePreciseSelection.m_Value = 1;
        GameObjectTest::TearDown();
    }
    ZEK::GameObject* Object() { return Make(YOK::Point(1000, 1000, 0)); }
    static uint8_t Alloc(ZEK::GameObject* o, const QV::BSphere& s, uint8_t start = 255)
    {
        char byte = char(start);
        PS::AllocObjectStencil(o, &s, &byte);
        return uint8_t(byte);
    }
};

TEST_F(PreciseSelection, OffMeansNoStencilAndNoObject)
{
    QV::RenderConfig::EnablePreciseSelection.m_Value = 0;
    PS::SetHasBeenNewTouchEvent();
    EXPECT_EQ(Alloc(Object(), {{0, 0, 5}, 1}, 77), 77);
    EXPECT_FALSE(PS::GetStateForTesting().newTouch);
    EXPECT_EQ(PS::GetObj(), nullptr);
}

TEST_F(PreciseSelection, SlotsGoToObjectsTheRayHitsUntilTheTableIsFull)
{
    ZEK::GameObject* o = Object();
    // No touch: no slots.
    EXPECT_EQ(Alloc(o, {{0, 0, 5}, 1}), 255);
    PS::EndAllocation();

    PS::SetHasBeenNewTouchEvent();
    const struct
    {
        QV::BSphere sphere;
        uint8_t stencil;
    } cases[] = {
        {{{0, 0, 5}, 1}, 2},      // hit: slot 0
        {{{0.5f, 0, 9}, 1}, 4},   // hit: slot 1
        {{{3, 0, 5}, 1}, 255},    // beside the ray
        {{{0, 0, -2}, 1}, 255},   // behind the origin by more than the radius
        {{{0, 0, -0.5f}, 1}, 6},  // the origin inside it
    };
    for (const auto& c : cases)
        EXPECT_EQ(Alloc(Object(), c.sphere), c.stencil) << c.sphere.center.z;
    PS::State s = PS::GetStateForTesting();
    EXPECT_TRUE(s.pickArmed);
    EXPECT_FALSE(s.renderedWithNewRay);
    // The same object pushed again keeps its slot.
    ZEK::GameObject* again = Object();
    const uint8_t slot = Alloc(again, {{0, 0, 5}, 1});
    EXPECT_EQ(Alloc(again, {{0, 0, 5}, 1}, slot), slot);
    EXPECT_EQ(PS::GetStateForTesting().slotCount, 4u);
    for (int i = 4; i < 127; ++i)
        EXPECT_EQ(Alloc(o, {{0, 0, 5}, 1}), uint8_t(2 * i + 2));
    EXPECT_EQ(Alloc(o, {{0, 0, 5}, 1}), 0); // the 128th candidate
    PS::EndAllocation();

    // The next build marks the frame with the slots as drawn and keeps the table it is picked from: objects
    // keep their slots, others get none.
    EXPECT_EQ(Alloc(again, {{0, 0, 5}, 1}, slot), slot);
    EXPECT_EQ(Alloc(Object(), {{0, 0, 5}, 1}), 255);
    PS::EndAllocation();
    s = PS::GetStateForTesting();
    EXPECT_TRUE(s.renderedWithNewRay);
    EXPECT_EQ(s.slotCount, 127u);
}

TEST_F(PreciseSelection, PickedAlphaNamesTheSlotObject)
{
    PS::SetHasBeenNewTouchEvent();
    ZEK::GameObject* a = Object();
    ZEK::GameObject* area = Object();
    area->SetEnumFlags(area->GetEnumFlags() | ZEK::efMapArea);
    ASSERT_EQ(Alloc(a, {{0, 0, 5}, 1}), 2);
    ASSERT_EQ(Alloc(area, {{0, 0, 6}, 1}), 4);
    const struct
    {
        uint32_t alpha;
        ZEK::GameObject* object;
    } cases[] = {{2, a}, {4, nullptr}, {255, nullptr}, {0, nullptr}, {1, nullptr}, {6, nullptr}};
    // The touch is pending and no frame picks: null after the wait, and the touch is cleared.
    PS::SetWaitLimit(1);
    EXPECT_EQ(PS::GetObj(), nullptr);
    EXPECT_FALSE(PS::GetStateForTesting().newTouch);
    // Nothing pending: the last pick answers at once.
    for (const auto& c : cases)
    {
        PS::SetPickedValueForTesting(c.alpha);
        EXPECT_EQ(PS::GetObj(), c.object) << c.alpha;
    }
}

TEST_F(PreciseSelection, WaitIsBoundedAndGivesUpOnlyTheCallersHolds)
{
    PS::SetWaitLimit(200);
    PS::SetHasBeenNewTouchEvent();
    ZEK::s_LuaAndGameStateCS.Enter();
    ZEK::s_LuaAndGameStateCS.Enter();
    std::atomic<bool> tookLock{false};
    std::thread other([&] {
        // The script lock is free while GetObj waits.
        while (!PS::GetStateForTesting().newTouch)
            std::this_thread::yield();
        ZEK::s_LuaAndGameStateCS.Enter();
        tookLock = true;
        ZEK::s_LuaAndGameStateCS.Leave();
    });
    EXPECT_EQ(PS::GetObj(), nullptr);
    other.join();
    EXPECT_TRUE(tookLock);
    EXPECT_FALSE(PS::GetStateForTesting().newTouch); // the touch was answered
    // Both holds came back to this thread.
    std::atomic<bool> entered{false};
    std::thread probe([&] { entered = ZEK::s_LuaAndGameStateCS.TryEnter(); });
    probe.join();
    EXPECT_FALSE(entered);
    ZEK::s_LuaAndGameStateCS.Leave();
    ZEK::s_LuaAndGameStateCS.Leave();
    std::thread free([&] {
        entered = ZEK::s_LuaAndGameStateCS.TryEnter();
        if (entered)
            ZEK::s_LuaAndGameStateCS.Leave();
    });
    free.join();
    EXPECT_TRUE(entered);
}

// The touch ray follows the camera the frames are built with: a touch left of the centre casts the perspective
// game camera's slanted ray, and in architect mode the orthographic camera's parallel ray down from the touched
// point of the view, which alone meets a small sphere on the ground below that point.
TEST_F(PreciseSelection, ArchitectModeCastsTheOrthographicRay)
{
    struct Controller final : QV::FrameController
    {
        void Update(float) override {}
    };
    static Controller controller;
    static QV::Camera gameCamera;
    QV::Frame frame;
    frame.LookAt(D3DXVECTOR3(10, 10, 20), D3DXVECTOR3(10, 10, 0), D3DXVECTOR3(0, 1, 0), false);
    controller.AttachFrame(&frame);
    gameCamera = QV::Camera();
    gameCamera.m_fAspect = 800.0f / 600.0f;
    QV::CameraScriptLinks links;
    links.current = [] { return static_cast<QV::FrameController*>(&controller); };
    links.gameCamera = [] { return &gameCamera; };
    QV::SetCameraScriptLinks(links);
    YOK::Terminal::SetSizesForTesting(800, 600, 800, 600, false);
    YOK::Terminal::SetMousePos(200, 300); // halfway to the left edge
    struct Restore
    {
        ~Restore()
        {
            YOK::Terminal::ResetForTesting();
            QV::SetCameraScriptLinks({});
            controller.AttachFrame(nullptr);
        }
    } restore;

    // A 1 m sphere on the ground under the touched point of a 20 m wide orthographic view: 5 m left of the eye.
    const D3DXVECTOR3 ground = frame.GetPos() - frame.GetAxisX() * 5.0f;
    const QV::BSphere sphere{{ground.x, ground.y, 0}, 1};
    const auto touchSlot = [&]
    {
        PS::ResetForTesting(); // the terminal and the camera give the ray
        PS::SetHasBeenNewTouchEvent();
        const uint8_t slot = Alloc(Object(), sphere);
        PS::EndAllocation();
        return slot;
    };
    EXPECT_EQ(touchSlot(), 255); // the perspective ray reaches the ground 10 m left of the eye

    OrthoLink link;
    ArchitectCameraScope scope(link, nullptr);
    QV::Camera built = gameCamera;
    built.m_Frame.LookAt(D3DXVECTOR3(10, 10, 20), D3DXVECTOR3(10, 10, 0), D3DXVECTOR3(0, 1, 0), true);
    scope.UseAsRenderCamera(built);
    QV::Camera seen;
    ASSERT_TRUE(QV::LastFrameCamera(seen));
    ASSERT_TRUE(seen.m_bOrthographic);
    ASSERT_FLOAT_EQ(seen.m_fOrthoWidth, 20.0f);
    EXPECT_FALSE(gameCamera.m_bOrthographic);
    EXPECT_EQ(touchSlot(), 2);
}

// The pick on the device: the pixel's stencil bits summed into its alpha by seven masked draws, the pixel copied
// into the 1 x 1 target and read back.
class PreciseSelectionDevice : public qvDeviceFixture::ShaderFixture
{
  protected:
    void SetUp() override
    {
        ShaderFixture::SetUp();
        ASSERT_TRUE(OpenWithEffects({"shaders/QV/preciseselection.fx"}));
        QV::Shader::SetShaderEnvironment(&env);
        session = std::make_unique<ZEK::GameSession>();
        session->InitRealm(new zektest::MapRealm(102400));
        ZEK::g_pGameSession = session.get();
        cls.m_nDefaultEnumFlags = 1;
        PS::ResetForTesting();
        QV::RenderConfig::EnablePreciseSelection.m_Value = 1;
        PS::Init();
    }
    void TearDown() override
    {
        PS::Close();
        PS::ResetForTesting();
        ZEK::g_pGameSession = nullptr;
        session.reset();
        QV::Shader::SetShaderEnvironment(nullptr);
        ShaderFixture::TearDown();
    }
    // A touch at (u, v) whose frame gives the object slot 0 and is drawn; then the pick over a target whose
    // alpha is `alpha`.
    std::vector<MTLCommandRecord> Pick(float u, float v, ZEK::GameObject* object, uint8_t alpha)
    {
        const float origin[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
        PS::SetRayForTesting(u, v, origin, direction);
        PS::SetHasBeenNewTouchEvent();
        const QV::BSphere sphere{{0, 0, 5}, 1};
        char stencil = char(255);
        // The first build arms the pick; the second hands out the slots of the frame that is drawn.
        for (int build = 0; build < 2; ++build)
        {
            PS::AllocObjectStencil(object, &sphere, &stencil);
            EXPECT_EQ(uint8_t(stencil), 2);
            PS::EndAllocation();
        }
        IDirect3DSurface9* depth = nullptr;
        EXPECT_GE(D3D()->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                   nullptr),
                  0);
        D3D()->SetDepthStencilSurface(depth);
        TakeLog();
        D3D()->BeginScene();
        D3D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, D3DCOLOR_ARGB(alpha, 0, 0, 0), 1.0f, 0);
        PS::PickFramePoint();
        D3D()->EndScene();
        D3D()->Present(nullptr, nullptr, nullptr, nullptr);
        std::vector<MTLCommandRecord> log = TakeLog();
        D3D()->SetDepthStencilSurface(nullptr);
        if (depth != nullptr)
            depth->Release();
        return log;
    }

    QV::ShaderEnv env;
    std::unique_ptr<ZEK::GameSession> session;
    ZEK::CStaticClass cls;
};

TEST_F(PreciseSelectionDevice, SevenMaskedDrawsThenTheOnePixelIsReadBack)
{
    ZEK::GameObject* object = new ZEK::GameObject(&cls, false, YOK::Point(100, 100, 0)); // the realm frees it
    // Pixel (10, 20) of the 64 x 64 target.
    const float u = 21.0f / 63.0f - 1.0f, v = 41.0f / 63.0f - 1.0f;
    const std::vector<MTLCommandRecord> log = Pick(u, v, object, 2);
    std::vector<const MTLCommandRecord*> draws;
    size_t copies = 0;
    for (const MTLCommandRecord& r : log)
    {
        if (r.kind == MTLCommandKind::Draw)
            draws.push_back(&r);
        else if (r.kind == MTLCommandKind::CopyTextureToTexture || r.kind == MTLCommandKind::CopyTextureToBuffer)
            ++copies;
    }
    ASSERT_EQ(draws.size(), 8u); // the alpha cleared, then one draw per stencil bit 1..7
    for (const MTLCommandRecord* d : draws)
    {
        ASSERT_EQ(d->renderState.scissorRects.size(), 1u);
        const MTLScissorRect& s = d->renderState.scissorRects[0];
        EXPECT_EQ(std::vector<NSUInteger>({s.x, s.y, s.width, s.height}), std::vector<NSUInteger>({10, 20, 1, 1}));
        EXPECT_EQ(d->renderState.stencilFrontReference, 255u);
        EXPECT_EQ(d->vertexCount, 3u);
    }
    EXPECT_GE(copies, 2u); // into the 1 x 1 target, then into the read-back surface
    const PS::State state = PS::GetStateForTesting();
    EXPECT_EQ(state.pickedValue, 2u);
    EXPECT_FALSE(state.newTouch);
    EXPECT_FALSE(state.pickArmed);
    PS::EndAllocation(); // a build after the pick starts a new table
    EXPECT_EQ(PS::GetStateForTesting().slotCount, 0u);
    EXPECT_EQ(PS::GetObj(), object);
}

TEST_F(PreciseSelectionDevice, TouchOnTheLastColumnDrawsNothingAndAnswersNull)
{
    ZEK::GameObject* object = new ZEK::GameObject(&cls, false, YOK::Point(100, 100, 0));
    const std::vector<MTLCommandRecord> log = Pick(1.0f, 0.0f, object, 2); // x + 1 = W
    for (const MTLCommandRecord& r : log)
        EXPECT_NE(r.kind, MTLCommandKind::Draw);
    EXPECT_FALSE(PS::GetStateForTesting().newTouch);
    EXPECT_EQ(PS::GetObj(), nullptr);
}

// The pick reads the gameplay target's pixel, whichever target the pass left current.
TEST_F(PreciseSelectionDevice, ThePickMakesTheGameplayTargetCurrent)
{
    ZEK::GameObject* object = new ZEK::GameObject(&cls, false, YOK::Point(100, 100, 0));
    QV::RenderDevice::RTCreateInfo info;
    info.SetSize(32);
    const int other = QV::RenderDevice::CreateRenderTarget(info);
    ASSERT_GT(other, 0);
    QV::RenderDevice::SetRenderTarget(other);
    // Pixel (10, 20) of the 64 x 64 gameplay target; of the 32 x 32 one it would be (5, 10).
    const float u = 21.0f / 63.0f - 1.0f, v = 41.0f / 63.0f - 1.0f;
    const std::vector<MTLCommandRecord> log = Pick(u, v, object, 2);
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), QV::RenderDevice::GetMainRenderTargetIndex());
    size_t draws = 0;
    for (const MTLCommandRecord& r : log)
    {
        if (r.kind != MTLCommandKind::Draw)
            continue;
        ++draws;
        ASSERT_EQ(r.renderState.scissorRects.size(), 1u);
        const MTLScissorRect& s = r.renderState.scissorRects[0];
        EXPECT_EQ(std::vector<NSUInteger>({s.x, s.y, s.width, s.height}), std::vector<NSUInteger>({10, 20, 1, 1}));
    }
    EXPECT_EQ(draws, 8u);
    QV::RenderDevice::ReleaseRenderTarget(other);
}

} // namespace qvPreciseSelectionTests
