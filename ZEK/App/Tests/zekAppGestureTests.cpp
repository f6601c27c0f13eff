// The terminal's camera questions answered by the game: touch gestures of the RTS camera delivered directly.
#include "zekAppCamera.h"
#include "zekAppGame.h"

#include "CTouchRtsCamera.h"
#include "Events/CVodirEvent.h"
#include "crTerminal.h"
#include "crTerminalShell.h"
#include "luaBase.h"
#include "qvCameraScript.h"
#include "qvRtsCam.h"
#include "reCamera.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

namespace zekAppGestureTests
{

// The realm's terrain is a 129 by 129 grid reset in the constructor; GetTerrain strips const
// because the override is const but returns a mutable pointer to the member.
struct FlatRealm : ZEK::Realm
{
    FlatRealm() { m_terrain.Reset(129, 129); }
    ZEK::Terrain* GetTerrain() const override { return const_cast<ZEK::Terrain*>(&m_terrain); }
    ZEK::Terrain m_terrain;
};

// The script links' gameCamera slot is a captureless lambda, so the camera it reports lives at
// file scope rather than in the fixture.
QV::Camera gCamera;

// Only the extent and status vary between calls: each event has two touches, no delta, and sits at
// (512, 384), the centre of the 1024 by 768 terminal set in SetUp.
CVodirEvent Pinch(float extent, KGestureStatus status)
{
    CVodirEvent e(kKEventClassGesture, kKEventGesturePinch);
    e.SetGestureStatus(status);
    e.SetGestureTouches(2);
    e.SetGestureLocation({512, 384});
    e.SetGestureDelta({0, 0});
    e.SetGestureExtent(extent);
    return e;
}

class GameGestures : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fixed clock of 500 keeps gesture timing independent of wall time. At 0.1 mm per pixel
        // a 20-pixel extent change is the 2 mm the test relies on. Resetting shared state keeps an
        // earlier held gesture from carrying over.
        CTouchRtsCameraGesture::SetClockForTesting([] { return 500.0; });
        CTouchRtsCamera::SetMillimetresPerPixelForTesting(0.1f);
        CTouchRtsCamera::ResetSharedStateForTesting();
        QV::RtsCam::SetWindowActiveQuery([] { return true; });
        YOK::Terminal::SetSizesForTesting(1024, 768, 1024, 768, false);
        QV::CameraScriptLinks links;
        links.gameCamera = [] { return &gCamera; };
        QV::SetCameraScriptLinks(links);
        ZEK::g_pGameSession = new ZEK::GameSession();
        ZEK::g_pGameSession->InitRealm(new FlatRealm);
        ZEK::g_pGame = &game;
        ZEK::InstallTerminalShell(true);
        // The camera and its controller are created under the game-state lock; the guard releases
        // it when SetUp returns.
        YOK::CCriticalSectionGuard lock(ZEK::s_LuaAndGameStateCS);
        camera = new QV::RtsCam();
        game.SetFrameController(new ZEK::CameraController(camera));
        camera->SetPosLookAt(D3DXVECTOR3(20, -12, 30), D3DXVECTOR3(20, 20, 0), 0.0f);
        camera->SetZoom(1.0f, 0.0f);
    }
    // Shared state is undone roughly in reverse: the game finishes before the shell is removed and
    // g_pGame cleared, and the realm is released before its session is deleted.
    void TearDown() override
    {
        game.Done();
        ZEK::InstallTerminalShell(false);
        ZEK::g_pGame = nullptr;
        ZEK::g_pGameSession->DoneRealm();
        delete ZEK::g_pGameSession;
        ZEK::g_pGameSession = nullptr;
        QV::SetCameraScriptLinks({});
        QV::RtsCam::SetWindowActiveQuery(nullptr);
        CTouchRtsCameraGesture::SetClockForTesting(nullptr);
        CTouchRtsCamera::SetMillimetresPerPixelForTesting(0.0f);
        YOK::Terminal::ResetForTesting();
    }
    float Zoom() const
    {
        float z = 0;
        camera->GetZoom(&z);
        return z;
    }
    ZEK::Game game;
    QV::RtsCam* camera = nullptr;
};

TEST_F(GameGestures, HeldGestureGoesStraightToTheRtsCamera)
{
    YOK::Terminal::IShell& shell = YOK::Terminal::GetShell();
    EXPECT_FALSE(shell.CameraHasTouchGesture());
    shell.CameraGesture(Pinch(300, kKGestureBegan));
    shell.CameraGesture(Pinch(280, kKGestureUpdated)); // 2 mm: the pinch starts and holds the camera
    EXPECT_TRUE(shell.CameraHasTouchGesture());

    // While held, the terminal hands the next update to the camera at once instead of queueing it.
    const float before = Zoom();
    YOK::PostVodirEvent(Pinch(270, kKGestureUpdated));
    // The posted update narrows the pinch by a further 10 pixels, 1 mm at 0.1 mm per pixel. Zoom
    // must already have moved by 0.05 when PostVodirEvent returns, with no event pump in between.
    EXPECT_NEAR(Zoom() - before, 0.05f, 1e-5f);
    shell.CameraGesture(Pinch(270, kKGestureFinished));
    EXPECT_FALSE(shell.CameraHasTouchGesture());
}

} // namespace zekAppGestureTests
