/*
 * Checks QV::RtsCam: pitch clamping and the architect-mode pitch, the height held at short look-at
 * distances, the map border taken from the terrain width, timed moves and turns while locked,
 * persistence, input consumption and concurrent use. Architect mode, the window-active query, the
 * script keyboard focus and the game session are process-wide. So the fixture sets the first two
 * before each test, restores them after, and frees any session a test left.
 */
#include "qvCameraVars.h"
#include "qvRtsCam.h"
#include "reFrame.h"

#include "blkMemBlock.h"
#include "psFactory.h"
#include "psStream.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace qvRtsCamTests
{

constexpr float kDeg = 3.14159265358979f / 180.0f;

// A realm whose terrain is a flat map of the given samples per side (200 game units apart).
struct FlatRealm : ZEK::Realm
{
    // A square grid: 257 samples span 256 gaps of 200 units, the 51,200-unit map of the border
    // test.
    explicit FlatRealm(int samples) { m_terrain.Reset(samples, samples); }
    ZEK::Terrain* GetTerrain() const override { return const_cast<ZEK::Terrain*>(&m_terrain); }
    ZEK::Terrain m_terrain;
};

class RtsCamTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Every test starts with a query that always reports the window as active; TearDown sets
        // it back to nullptr so no test's lambda stays installed.
        QV::RtsCam::SetWindowActiveQuery([] { return true; });
        QV::SetCameraArchitectMode(false);
    }
    void TearDown() override
    {
        QV::RtsCam::SetWindowActiveQuery(nullptr);
        QV::SetCameraArchitectMode(false);
        DropMap();
    }
    void DropMap()
    {
        // The null check lets DropMap run twice, as the border test does inside its loop before
        // TearDown calls it again.
        if (ZEK::g_pGameSession != nullptr)
        {
            ZEK::g_pGameSession->DoneRealm(); // deletes the realm
            delete ZEK::g_pGameSession;
            ZEK::g_pGameSession = nullptr;
        }
    }
    // The session owns the realm.
    void UseMap(int samples)
    {
        ZEK::g_pGameSession = new ZEK::GameSession();
        ZEK::g_pGameSession->InitRealm(new FlatRealm(samples));
    }
};

TEST_F(RtsCamTest, PitchRequestsAreClampedAndArchitectModeFixesThePitch)
{
    QV::RtsCam cam;
    EXPECT_NEAR(cam.GetPitch(), 35 * kDeg, 1e-5f); // the default constructor's pitch
    // Outside architect mode a request of 0 rises to 35° and one of π falls to 145°, while 1 rad
    // passes through as 57.296°; in architect mode every request gives 0.1°.
    const struct
    {
        float request;
        bool architect;
        float degrees;
    } cases[] = {{0.0f, false, 35.0f}, {3.14159265f, false, 145.0f}, {1.0f, false, 1.0f / kDeg},
                 {1.0f, true, 0.1f}, {3.0f, true, 0.1f}};
    for (const auto& c : cases)
    {
        QV::SetCameraArchitectMode(c.architect);
        cam.SetPitch(c.request, false, true);
        EXPECT_NEAR(cam.GetPitch() / kDeg, c.degrees, 1e-3f) << c.request << " " << c.architect;
    }
}

TEST_F(RtsCamTest, ShortLookAtDistanceRaisesTheHeightAndKeepsThePitch)
{
    // At 40 units the height is 40 × cos 35° ≈ 32.77; at 3 units it would be 3 × cos 35° ≈ 2.46,
    // but the camera holds 2.5 while the pitch stays 35°.
    const struct
    {
        float distance;
        float height;
    } cases[] = {{40.0f, 40.0f * std::cos(35 * kDeg)}, {3.0f, 2.5f}};
    for (const auto& c : cases)
    {
        QV::RtsCam cam;
        QV::Frame frame;
        frame.SetPos(D3DXVECTOR3(0, 0, 0));
        cam.AttachFrame(&frame);
        cam.SetLookatDist(c.distance);
        cam.Update(0.1f);
        EXPECT_NEAR(cam.GetHeightAboveLookAt(), c.height, 1e-3f) << c.distance;
        EXPECT_NEAR(cam.GetPitch(), 35 * kDeg, 1e-5f) << c.distance;
        // Update also moves the attached frame, leaving it that height above the rotate center.
        EXPECT_NEAR(frame.GetPos().z - cam.GetRotateCenter().z, c.height, 1e-3f) << c.distance;
    }
}

TEST_F(RtsCamTest, MapBorderFollowsTheMapWidthUpToTheGameBorder)
{
    EXPECT_EQ(QV::RtsCam::GetCameraBorder(), 150.0f); // no terrain
    // Without a session the border is 150; the 51,200-unit map gets 128 and the 80,000-unit map
    // stays at 150.
    const struct
    {
        int samples;
        float border;
    } cases[] = {{257, 128.0f}, {401, 150.0f}}; // 51,200 and 80,000 units wide
    for (const auto& c : cases)
    {
        UseMap(c.samples);
        EXPECT_EQ(QV::RtsCam::GetCameraBorder(), c.border) << c.samples;
        // The free update keeps the look-at point inside the border.
        QV::RtsCam cam;
        QV::Frame frame;
        frame.SetPos(D3DXVECTOR3(0, 0, 0));
        cam.AttachFrame(&frame);
        // The look-at point (1, 1) lies inside the border; the unlocked update moves the rotate
        // center up to the border on both x and y.
        cam.SetPosLookAt(D3DXVECTOR3(1, -40, 30), D3DXVECTOR3(1, 1, 0), 0.0f);
        cam.Update(0.1f);
        EXPECT_EQ(cam.GetRotateCenter().x, c.border) << c.samples;
        EXPECT_EQ(cam.GetRotateCenter().y, c.border) << c.samples;
        DropMap();
    }
}

TEST_F(RtsCamTest, LockedTransitionsMoveZoomAndRotateOverTime)
{
    QV::RtsCam cam;
    QV::Frame frame;
    frame.SetPos(D3DXVECTOR3(0, 0, 0));
    cam.AttachFrame(&frame);
    cam.SetPosLookAt(D3DXVECTOR3(0, -30, 30), D3DXVECTOR3(0, 0, 0), 0.0f);
    cam.LockCamera();
    // Once locked, a move with a duration is spread over time: after 1 s of 2 s the center is at x
    // = 5, and a later 5 s update stops exactly at 10 with the camera no longer moving.
    cam.SetPosLookAt(D3DXVECTOR3(10, -30, 30), D3DXVECTOR3(10, 0, 0), 2.0f);
    EXPECT_TRUE(cam.IsMoving());
    cam.Update(1.0f);
    EXPECT_NEAR(cam.GetRotateCenter().x, 5.0f, 1e-4f); // half way
    cam.Update(5.0f);
    EXPECT_NEAR(cam.GetRotateCenter().x, 10.0f, 1e-4f);
    EXPECT_FALSE(cam.IsMoving());

    cam.SetZoom(1200.0f, 0.0f); // at once, unclamped until an update
    float zoom = 0;
    cam.GetZoom(&zoom);
    EXPECT_EQ(zoom, 1200.0f);
    cam.SetZoom(1.2f, 0.0f);
    cam.GetZoom(&zoom);
    EXPECT_EQ(zoom, 1.2f);

    const float yaw = cam.GetYaw();
    // Turning by 1 rad over 2 s adds 0.5 rad per 1 s update and ends the motion at 1 rad.
    cam.RotateCamera(1.0f, 2.0f);
    cam.Update(1.0f);
    EXPECT_NEAR(cam.GetYaw(), yaw + 0.5f, 1e-4f);
    cam.Update(1.0f);
    EXPECT_NEAR(cam.GetYaw(), yaw + 1.0f, 1e-4f);
    EXPECT_FALSE(cam.IsMoving());
}

TEST_F(RtsCamTest, PersistRoundTripsAndResetsTheEdgeBorder)
{
    // Registration lets the read stream create an RtsCam itself from a null object pointer, as the
    // read below does.
    QV::RegisterCameraControllers();
    QV::RtsCam cam;
    cam.SetPosLookAt(D3DXVECTOR3(3, -20, 25), D3DXVECTOR3(3, 4, 1), 0.0f);
    cam.SetZoomLimits(0.5f, 2.0f);
    cam.SetEdgeScrollBorder(YOK::Box(YOK::Point(-1, -1, 0), YOK::Point(1, 1, 0)));
    cam.LockCamera();

    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    {
        YOK::RCPtr<YOK::IPersistStream> out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        YOK::IPersistent* object = &cam;
        ASSERT_EQ(out->Persist(object), nullptr);
    }
    YOK::RCPtr<YOK::IPersistStream> in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    YOK::IPersistent* object = nullptr;
    ASSERT_EQ(in->Persist(object), nullptr);
    std::unique_ptr<QV::RtsCam> read(dynamic_cast<QV::RtsCam*>(object));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsCameraLocked());
    EXPECT_EQ(read->GetEye(), cam.GetEye());
    EXPECT_EQ(read->GetRotateCenter(), cam.GetRotateCenter());
    EXPECT_NEAR(read->GetYaw(), cam.GetYaw(), 1e-6f);
    EXPECT_NEAR(read->GetPitch(), cam.GetPitch(), 1e-6f);
    float mn = 0, mx = 0;
    read->GetZoomLimits(&mn, &mx);
    EXPECT_EQ(mn, 0.5f);
    EXPECT_EQ(mx, 2.0f);
    // The edge-scroll border is not carried through the stream: the read camera has the default,
    // and writing resets the written camera too.
    EXPECT_EQ(read->GetEdgeScrollBorder(), QV::RtsCam::DefaultEdgeScrollBorder);
    EXPECT_EQ(cam.GetEdgeScrollBorder(), QV::RtsCam::DefaultEdgeScrollBorder); // writing resets it too
    EXPECT_EQ(read->GetTiltSensitivity(), 0.5f);
}

TEST_F(RtsCamTest, TruncatedStreamsFailWithoutACamera)
{
    QV::RegisterCameraControllers();
    QV::RtsCam cam;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    {
        YOK::RCPtr<YOK::IPersistStream> out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        YOK::IPersistent* object = &cam;
        ASSERT_EQ(out->Persist(object), nullptr);
    }
    for (uint32_t size : {0u, 8u, 40u, block->GetSize() - 1})
    {
        YOK::RCPtr<YOK::IBlock> cut = YOK::CreateDynamicMemBlock(256);
        std::vector<char> bytes(size);
        if (size != 0)
        {
            ASSERT_EQ(block->Read(0, bytes.data(), size), nullptr);
        }
        ASSERT_EQ(cut->SetSize(size), nullptr);
        if (size != 0)
        {
            ASSERT_EQ(cut->Write(0, bytes.data(), size), nullptr);
        }
        YOK::RCPtr<YOK::IPersistStream> in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, cut, false);
        YOK::IPersistent* object = nullptr;
        EXPECT_NE(in->Persist(object), nullptr) << size;
        // The test expects no camera from a failed read; deleting covers any object the stream
        // still made, and deleting nullptr does nothing.
        delete object;
    }
}

TEST_F(RtsCamTest, InputConsumesWheelPageKeysAndAltUnlessTheScriptsHaveTheKeyboard)
{
    QV::RtsCam cam;
    // A false result marks an event the camera consumes: the wheel, key 0x21 and key 0x12; the
    // left button down and key 0x41 return true.
    EXPECT_FALSE(cam.Mouse({YOK::Terminal::MouseWheel, 0, 0, 120}));
    EXPECT_TRUE(cam.Mouse({YOK::Terminal::LButtonDown, 0, 0, 0}));
    EXPECT_FALSE(cam.Keyboard({YOK::Terminal::KbdKeyDown, 0x21, 0, false}));
    EXPECT_TRUE(cam.Keyboard({YOK::Terminal::KbdKeyDown, 0x41, 0, false}));
    EXPECT_FALSE(cam.Keyboard({YOK::Terminal::KbdKeyDown, 0x12, 0, false}));
    EXPECT_TRUE(cam.IsOrbitMode());
    EXPECT_FALSE(cam.Keyboard({YOK::Terminal::KbdKeyUp, 0x12, 0, false}));
    EXPECT_FALSE(cam.IsOrbitMode());
    // With the script keyboard focus set, key 0x21 is no longer consumed; the global is reset so
    // later tests see it off.
    QV::CameraVars::LuaKeyboardFocus.m_Value = true;
    EXPECT_TRUE(cam.Keyboard({YOK::Terminal::KbdKeyDown, 0x21, 0, false}));
    QV::CameraVars::LuaKeyboardFocus.m_Value = false;
}

// The update (frame-building thread) and the input and script setters (other threads) share the camera lock;
// run under ThreadSanitizer this shows no race.
TEST_F(RtsCamTest, UpdateAndInputFromTwoThreadsShareTheCameraLock)
{
    QV::RtsCam cam;
    QV::Frame frame;
    frame.SetPos(D3DXVECTOR3(0, 0, 0));
    cam.AttachFrame(&frame);
    std::thread update([&] {
        for (int i = 0; i < 2000; ++i)
            cam.Update(0.01f);
    });
    for (int i = 0; i < 2000; ++i)
    {
        cam.SetZoom(1.0f + float(i % 5) * 0.1f, 0.0f);
        cam.SetYaw(float(i) * 0.01f, true, false);
        cam.Keyboard({YOK::Terminal::KbdKeyDown, 0x21, 0, false});
    }
    update.join();
    float zoom = 0.0f;
    cam.GetZoom(&zoom);
    // The last zoom request is 1.0 + 4 × 0.1 = 1.4 (i = 1999); the bounds only check that the
    // final zoom lies near the requested range.
    EXPECT_GE(zoom, 0.7f);
    EXPECT_LE(zoom, 1.5f);
}

} // namespace qvRtsCamTests
