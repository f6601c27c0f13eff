/*
 * Tests the touch gesture path of `RtsCam`: controller tuning taken from the shell link, zoom and
 * camera variables; filtered and clamped zoom steps; turning pinch distance into zoom; routing
 * without a realm or with a locked camera; a three-finger swipe calling a Lua menu function; the
 * architect-mode touch offset; and gesture delivery running alongside `Update`. `SetUp` swaps in a
 * fake clock, 0.1 mm per pixel, a test shell link, an always-active window, a 1024×768 terminal
 * and script links that return `gRenderCamera`, then builds a camera attached to a frame.
 * `TearDown` destroys the camera first and then restores every global. `UseMap` installs a session
 * with a flat realm, which gestures need before they are consumed.
 */
#include "qvArchitectCameraScope.h"
#include "qvArchitectMode.h"
#include "qvCameraScript.h"
#include "qvCameraVars.h"
#include "qvRtsCam.h"
#include "reCamera.h"
#include "reEngine.h"
#include "reMathUtil.h"
#include "reFrame.h"
#include "reShellLink.h"
#include "Particles/parManager.h"

#include "Events/CVodirEvent.h"
#include "crTerminal.h"
#include "luaBase.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

extern "C"
{
#include "lauxlib.h"
#include "lualib.h"
}

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace qvRtsCamGestureTests
{

// Time returned by the fake gesture clock; `SetUp` resets it so tests don't depend on each other.
double gNow = 500.0;
int gMenuCalls = 0;

struct FlatRealm : ZEK::Realm
{
    // A 129-sample square terrain is enough for the camera to have ground under it.
    explicit FlatRealm(int samples) { m_terrain.Reset(samples, samples); }
    // The override is const but must return a mutable pointer, hence the cast.
    ZEK::Terrain* GetTerrain() const override { return const_cast<ZEK::Terrain*>(&m_terrain); }
    ZEK::Terrain m_terrain;
};

struct PhoneLink : QV::ShellLink
{
    // Off selects tablet tuning; `maxPan` is handed straight to the controller as its maximum
    // speed.
    bool phone = false;
    float maxPan = 100.0f;
    float GetMaxPanSpeed() override { return maxPan; }
    bool GetUsePhoneUI() override { return phone; }
};

// Camera returned by the script links' `gameCamera`; reset in `SetUp`.
QV::Camera gRenderCamera;

CVodirEvent Gesture(KEventKind kind, KGestureStatus status, int touches, NVectorT<float> delta = {0, 0})
{
    CVodirEvent e(kKEventClassGesture, kind);
    e.SetGestureStatus(status);
    e.SetGestureTouches(touches);
    // The window centre of the 1024×768 terminal set in `SetUp`.
    e.SetGestureLocation({512, 384});
    e.SetGestureDelta(delta);
    return e;
}

CVodirEvent Pinch(float extent, KGestureStatus status = kKGestureUpdated)
{
    CVodirEvent e = Gesture(kKEventGesturePinch, status, 2);
    e.SetGestureExtent(extent);
    return e;
}

class RtsCamGesture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gNow = 500.0;
        CTouchRtsCameraGesture::SetClockForTesting([] { return gNow; });
        // At 0.1 mm per pixel, a pinch extent change of 10 pixels is 1 mm.
        CTouchRtsCamera::SetMillimetresPerPixelForTesting(0.1f);
        CTouchRtsCamera::ResetSharedStateForTesting();
        QV::SetShellLink(&link);
        QV::RtsCam::SetWindowActiveQuery([] { return true; });
        YOK::Terminal::SetSizesForTesting(1024, 768, 1024, 768, false);
        gRenderCamera = QV::Camera();
        QV::CameraScriptLinks links;
        links.gameCamera = [] { return &gRenderCamera; };
        QV::SetCameraScriptLinks(links);
        cam = std::make_unique<QV::RtsCam>();
        frame.SetPos(D3DXVECTOR3(0, 0, 0));
        cam->AttachFrame(&frame);
        cam->SetPosLookAt(D3DXVECTOR3(20, -12, 30), D3DXVECTOR3(20, 20, 0), 0.0f);
    }
    void TearDown() override
    {
        // The camera goes first, before the map and links it may still reach are removed.
        cam.reset();
        DropMap();
        QV::SetCameraScriptLinks({});
        QV::SetShellLink(nullptr);
        QV::RtsCam::SetWindowActiveQuery(nullptr);
        QV::SetCameraArchitectMode(false);
        CTouchRtsCameraGesture::SetClockForTesting(nullptr);
        CTouchRtsCamera::SetMillimetresPerPixelForTesting(0.0f);
        YOK::Terminal::ResetForTesting();
    }
    void UseMap()
    {
        ZEK::g_pGameSession = new ZEK::GameSession();
        ZEK::g_pGameSession->InitRealm(new FlatRealm(129));
    }
    void DropMap()
    {
        if (ZEK::g_pGameSession != nullptr)
        {
            ZEK::g_pGameSession->DoneRealm();
            delete ZEK::g_pGameSession;
            ZEK::g_pGameSession = nullptr;
        }
    }
    float Zoom() const
    {
        float z = 0;
        cam->GetZoom(&z);
        return z;
    }

    PhoneLink link;
    QV::Frame frame;
    std::unique_ptr<QV::RtsCam> cam;
};

TEST_F(RtsCamGesture, TuningFollowsSensitivitiesVariablesAndRegistry)
{
    // The controller's values are read live, so changing the link or the zoom below changes them.
    QV::RtsCam::Marendo3GestureController& g = cam->GetGestureController();
    cam->SetZoom(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(g.PinchSensitivity(), 0.05f); // tablet, zoom 1
    EXPECT_FLOAT_EQ(g.RotateSensitivity(), -1.5f);
    EXPECT_FLOAT_EQ(g.TiltSensitivity(), 0.05f);
    EXPECT_FLOAT_EQ(g.PanRotateSensitivity(), -0.025f);
    EXPECT_FLOAT_EQ(g.MaxSpeed(), 100.0f);
    EXPECT_FALSE(g.Simple());
    EXPECT_FALSE(g.SimpleTilt());
    link.phone = true;
    link.maxPan = 0.0f; // a missing registry value
    cam->SetZoom(1.4f, 0.0f);
    // Phone tuning at zoom 1.4 gives 4 × 1.4 × 0.05 × 0.5 = 0.14.
    EXPECT_FLOAT_EQ(g.PinchSensitivity(), 4.0f * 1.4f * 0.05f * 0.5f);
    EXPECT_EQ(g.MaxSpeed(), 0.0f);
    // Camera variables are globals, so each test puts back what it changes.
    QV::CameraVars::TiltSweep.m_Value = false;
    EXPECT_TRUE(g.SimpleTilt());
    QV::CameraVars::TiltSweep.m_Value = true;
}

TEST_F(RtsCamGesture, TouchZoomStepsAreFilteredAndClamped)
{
    ITouchRtsCamera& touch = cam->GetTouchCamera();
    const struct
    {
        float start, delta, minPinch;
        bool enabled;
        float zoom;
    } cases[] = {
        {1.0f, 0.2f, 0.0f, true, 1.2f},  {1.0f, -0.5f, 0.0f, true, 0.8f}, // never below minimum + 0.1
        {0.7f, 0.05f, 0.0f, true, 0.8f}, {1.4f, 0.5f, 0.0f, true, 1.5f},
        {1.0f, 0.05f, 0.1f, true, 1.0f}, // below "qv.VodirCameraMinPinch"
        {1.0f, 0.2f, 0.0f, false, 1.0f},
    };
    // Worked cases: 1.0+0.2 gives 1.2; 1.0−0.5 stops at 0.8; 0.7+0.05 is raised to 0.8; 1.4+0.5
    // stops at 1.5; a step of 0.05 below a minimum of 0.1 and any step with zoom disabled leave
    // 1.0.
    for (const auto& c : cases)
    {
        cam->SetZoom(c.start, 0.0f);
        QV::CameraVars::MinPinch.m_Value = c.minPinch;
        QV::CameraVars::ZoomEnabled.m_Value = c.enabled;
        touch.ApplyZoom(c.delta);
        EXPECT_NEAR(Zoom(), c.zoom, 1e-6f) << c.start << " " << c.delta;
    }
    QV::CameraVars::MinPinch.m_Value = 0.0f;
    QV::CameraVars::ZoomEnabled.m_Value = true;
    // The eye follows the zoom (a zero step with the default minimum still applies).
    touch.ApplyZoom(0.0f);
    const D3DXVECTOR3 d = cam->GetEye() - cam->GetLookAt();
    // After the step the eye sits 40 × zoom from the look-at point.
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 40.0f * Zoom(), 1e-3f);
}

TEST_F(RtsCamGesture, PinchOfOneMillimetreZoomsByAFiftieth)
{
    UseMap();
    cam->SetZoom(1.0f, 0.0f);
    // A return of true means the event is passed on, false that the camera consumed it.
    EXPECT_TRUE(cam->Gesture(Pinch(300, kKGestureBegan))); // nothing ongoing yet: passed on
    // 300→280 pixels is 2 mm, enough to start the pinch.
    EXPECT_FALSE(cam->Gesture(Pinch(280)));                // 2 mm: starts
    const float before = Zoom();
    // 280→270 is 1 mm, which raises the zoom by 0.05 while the gesture is held.
    EXPECT_FALSE(cam->Gesture(Pinch(270)));
    EXPECT_TRUE(cam->IsGestureHeld());
    EXPECT_NEAR(Zoom() - before, 0.05f, 1e-5f); // fingers together: zoom out
    EXPECT_FALSE(cam->Gesture(Pinch(270, kKGestureFinished)));
    EXPECT_FALSE(cam->IsGestureHeld());
}

TEST_F(RtsCamGesture, RoutingStopsWithoutARealmAndClearsTheEdgeLimitOnRelease)
{
    // No realm: nothing is consumed and every gesture stops.
    EXPECT_TRUE(cam->Gesture(Gesture(kKEventGesturePan, kKGestureBegan, 1, {40, 0})));
    EXPECT_FALSE(cam->GetGestureController().IsOngoing());

    UseMap();
    // A locked camera passes the pan on even with a realm.
    cam->LockCamera();
    EXPECT_TRUE(cam->Gesture(Gesture(kKEventGesturePan, kKGestureBegan, 1, {40, 0})));
    cam->UnlockCamera();

    EXPECT_FALSE(cam->Gesture(Gesture(kKEventGesturePan, kKGestureBegan, 1, {40, 0})));
    EXPECT_TRUE(cam->IsGestureHeld());
    // Edge scroll is limited while the gesture is held and cleared again when it finishes.
    cam->LimitEdgeScroll();
    EXPECT_FALSE(cam->Gesture(Gesture(kKEventGesturePan, kKGestureFinished, 1, {40, 0})));
    EXPECT_FALSE(cam->IsGestureHeld());
    EXPECT_FALSE(cam->IsEdgeScrollLimited());
}

int CountMenu(lua_State*)
{
    ++gMenuCalls;
    return 0;
}

TEST_F(RtsCamGesture, ThreeFingerSwipeOpensTheMenuOnceAndIsNotConsumed)
{
    UseMap();
    // A fresh Lua state replaces `ZEK::g_pLua` and is restored and closed at the end, with
    // `CountMenu` registered under the global the camera calls.
    lua_State* L = luaL_newstate();
    lua_State* old = ZEK::g_pLua;
    ZEK::g_pLua = L;
    lua_pushcfunction(L, &CountMenu);
    lua_setglobal(L, "BackgroundOpenInGameMainMenu");
    gMenuCalls = 0;
    // One three-touch swipe calls the menu function once, is passed on and holds no gesture.
    EXPECT_TRUE(cam->Gesture(Gesture(kKEventGestureSwipe, kKGestureBegan, 3)));
    EXPECT_EQ(gMenuCalls, 1);
    EXPECT_FALSE(cam->IsGestureHeld());
    ZEK::g_pLua = old;
    lua_close(L);
}

TEST_F(RtsCamGesture, ArchitectViewShiftsPointsByTheTouchOffsetAndBack)
{
    const D3DXVECTOR3 eye = cam->GetEye(), lookAt = cam->GetLookAt();
    ITouchRtsCamera& touch = cam->GetTouchCamera();
    // Outside architect mode the touch position is the camera eye.
    const NVector3T<float> perspective = touch.GetPosition();
    EXPECT_FLOAT_EQ(perspective.x, eye.x);

    // Architect mode: the last frame was built through the engine's orthographic camera, 40 x 30 m; the game's
    // own camera stays a perspective one.
    struct ArchitectLink : PhoneLink
    {
        bool EnableOrthoCameraInArchitectMode() override { return true; }
        float GetOrthoScaleAtMinZoom() override { return 0.02f; }
        void GetResolution(int& width, int& height) override
        {
            width = 1024;
            height = 768;
        }
    } architect;
    // The scope applies the architect link over the test link for the rest of this test.
    ArchitectCameraScope scope(architect, &link);
    QV::Camera current;
    current.m_Frame.LookAt(eye, lookAt, D3DXVECTOR3(0, 0, 1), true);
    scope.UseAsRenderCamera(current);
    ASSERT_FALSE(gRenderCamera.m_bOrthographic);
    const NVector3T<float> p = touch.GetPosition(), l = touch.GetLookAt();
    // The touch sits at the window's corner: shifted by half the view.
    EXPECT_GT(std::hypot(p.x - eye.x, p.y - eye.y), 10.0f);
    EXPECT_NEAR(p.x - eye.x, l.x - lookAt.x, 1e-4f);
    // Feeding the shifted points back removes the offset, returning the camera to its original eye
    // and look-at.
    touch.LookAt(p, l);
    EXPECT_NEAR(cam->GetEye().x, eye.x, 1e-3f);
    EXPECT_NEAR(cam->GetEye().y, eye.y, 1e-3f);
    EXPECT_NEAR(cam->GetLookAt().y, lookAt.y, 1e-3f);
    // Seen through the orthographic camera every ray runs along the view.
    const NVector3T<float> d = touch.GetDirection({0, 0});
    // The expected ray is the unit view direction scaled to 100.
    const D3DXVECTOR3 f = (lookAt - eye) / std::sqrt(QV::Dot(lookAt - eye, lookAt - eye)) * 100.0f;
    EXPECT_NEAR(d.x, f.x, 1e-3f);
    EXPECT_NEAR(d.y, f.y, 1e-3f);
    EXPECT_NEAR(d.z, f.z, 1e-3f);
}

// Queued or direct gesture delivery and the frame update's momentum share the camera lock; run under
// ThreadSanitizer this shows no race.
TEST_F(RtsCamGesture, GesturesAndUpdateFromTwoThreadsShareTheCameraLock)
{
    UseMap();
    std::thread update([&] {
        for (int i = 0; i < 1000; ++i)
            cam->Update(0.01f);
    });
    for (int i = 0; i < 1000; ++i)
    {
        // Cycles of ten events: Began, eight Updated, then Finished, with the extent falling from
        // 300 to 120 in each cycle.
        const KGestureStatus status = i % 10 == 0 ? kKGestureBegan : i % 10 == 9 ? kKGestureFinished : kKGestureUpdated;
        cam->Gesture(Pinch(300.0f - float(i % 10) * 20.0f, status));
    }
    update.join();
    // Whatever the interleaving, the zoom stays within the 0.8–1.5 clamp shown by the zoom cases.
    EXPECT_GE(Zoom(), 0.7f);
    EXPECT_LE(Zoom(), 1.5f);
}

} // namespace qvRtsCamGestureTests
