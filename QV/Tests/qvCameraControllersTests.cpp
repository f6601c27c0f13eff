/*
 * Checks the camera controllers one behaviour at a time: the flying camera's wheel zoom, clamped
 * to 5..120 and restored on detach; the third-person eye, look-at and glides; the orbit camera
 * framing a selection; and a write-read-write round trip of each controller through the persist
 * stream. SetUp registers the controllers and installs a window-active query. TearDown restores
 * the global FovX and the orbit camera's input, because the tests change both.
 */
#include "qvFlyingCam.h"
#include "qvMaxCam.h"
#include "qvRtsCam.h"
#include "qvThirdPersonCam.h"
#include "reFrame.h"
#include "reRenderConfig.h"

#include "blkMemBlock.h"
#include "psFactory.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace qvCameraControllersTests
{

class ControllerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QV::RtsCam::SetWindowActiveQuery([] { return true; });
        // Registration lets the persist stream's read create each controller from its tag in the
        // round-trip test.
        QV::RegisterCameraControllers();
        m_frame.SetPos(D3DXVECTOR3(0, 0, 10));
        m_savedFov = QV::RenderConfig::FovX.m_Value;
    }
    void TearDown() override
    {
        QV::RtsCam::SetWindowActiveQuery(nullptr);
        QV::RenderConfig::FovX.m_Value = m_savedFov;
        QV::MaxCam::ResetInput();
    }
    QV::Frame m_frame;
    float m_savedFov = 90.0f;
};

TEST_F(ControllerTest, WheelStepsTheFieldOfViewWithinFiveTo120)
{
    // Each case is a start value, a wheel delta and the result. A notch of -120 widens the view
    // and +120 narrows it, clamped so that 115 reaches 120 and 10 reaches 5. A zero delta sends no
    // event and leaves 60 as it is.
    const struct
    {
        float fov;
        int wheel;
        float expected;
    } cases[] = {{120.0f, -120, 120.0f}, {115.0f, -120, 120.0f}, {5.0f, 120, 5.0f}, {10.0f, 120, 5.0f},
                 {60.0f, 0, 60.0f}};
    for (const auto& c : cases)
    {
        QV::RenderConfig::FovX.m_Value = c.fov;
        QV::FlyingCam cam;
        cam.AttachFrame(&m_frame); // saves the field of view
        if (c.wheel != 0)
        {
            EXPECT_FALSE(cam.Mouse({YOK::Terminal::MouseWheel, 0, 0, c.wheel}));
        }
        cam.Update(0.01f);
        EXPECT_EQ(float(QV::RenderConfig::FovX), c.expected) << c.fov << " " << c.wheel;
        cam.AttachFrame(nullptr); // detaching sets the saved field of view back
        EXPECT_EQ(float(QV::RenderConfig::FovX), c.fov);
    }
}

TEST_F(ControllerTest, ThirdPersonEyeWithoutHeightSitsAtTheLargestHeight)
{
    QV::ThirdPersonCam cam;
    cam.AttachFrame(&m_frame);
    cam.SetEyePos(YOK::Point(100, 200, INT_MAX), 0);
    cam.SetLookAt(YOK::Point(1100, 200, 300), 0);
    EXPECT_EQ(cam.GetEyePos(), YOK::Point(100, 200, INT_MAX));
    // The eye keeps the INT_MAX height as given, and GetLookAtPrecise holds the look-at at ten
    // times its coordinates.
    EXPECT_EQ(cam.GetLookAtPrecise(), YOK::Point(11000, 2000, 3000));
    cam.Update(0.0f);
    // An eye x of 100 becomes a frame x of 1.0, yet the INT_MAX height becomes 2147483.75, not a
    // hundredth of INT_MAX.
    EXPECT_EQ(m_frame.GetPos().z, 2147483.75f);
    EXPECT_NEAR(m_frame.GetPos().x, 1.0f, 1e-6f);

    cam.SetEyePos(YOK::Point(100, 200, 300), 0);
    cam.Update(0.0f);
    // Eye and look-at share y and height and lie 1000 apart in x, so the camera faces +x with zero
    // yaw and pitch.
    EXPECT_NEAR(m_frame.GetAxisZ().x, 1.0f, 1e-6f); // looks along +x
    EXPECT_NEAR(cam.GetYaw(), 0.0f, 1e-4f);
    EXPECT_NEAR(cam.GetPitch(), 0.0f, 1e-4f);
}

TEST_F(ControllerTest, GlidesInterpolateBetweenTheirTimes)
{
    QV::ThirdPersonCam::Glide glide;
    // The glide goes from (0,100,0) at time 1000 to (1000,300,0) over 500. Before 1000 it holds
    // the start, at 1250 it is halfway at (500,200,0), and from 1500 on it holds the end.
    glide.Set(YOK::Point(0, 100, 0), YOK::Point(1000, 300, 0), 1000, 500);
    const struct
    {
        int t;
        YOK::Point at;
    } cases[] = {{0, {0, 100, 0}}, {1000, {0, 100, 0}}, {1250, {500, 200, 0}}, {1500, {1000, 300, 0}},
                 {9000, {1000, 300, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(glide.At(c.t), c.at) << c.t;
}

TEST_F(ControllerTest, OrbitCameraFramesTheSingleSelectedObject)
{
    // The object's position and its render object's sphere differ: the sphere is framed.
    QV::MaxCam::SetSelectionQuery([](D3DXVECTOR3& centre, int& count, float& radius, D3DXVECTOR3& sphereCentre) {
        centre = D3DXVECTOR3(7, 0, 0);
        count = 1;
        radius = 4.0f;
        sphereCentre = D3DXVECTOR3(10, 0, 0);
        return true;
    });
    QV::MaxCam cam;
    m_frame.LookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 1), false);
    cam.AttachFrame(&m_frame);
    // Releasing key 90 with one object selected frames that object, and Keyboard answers false.
    // The eye lands at x = 10 - 8 = 2.
    EXPECT_FALSE(cam.Keyboard({YOK::Terminal::KbdKeyUp, 90, 0, false}));
    EXPECT_NEAR(m_frame.GetPos().x, 2.0f, 1e-5f); // 8 back from the sphere's centre
    QV::MaxCam::SetSelectionQuery(nullptr);
    // With no selection query nothing is framed and Keyboard answers true. Eye and look-at come
    // back in points at 100 per frame unit, so frame x 2 reads as 200.
    EXPECT_TRUE(cam.Keyboard({YOK::Terminal::KbdKeyUp, 90, 0, false})); // nothing selected
    YOK::Point eye, lookAt;
    cam.GetPositionAndLookat(&eye, &lookAt);
    EXPECT_EQ(eye, YOK::Point(200, 0, 0));
    EXPECT_EQ(lookAt, YOK::Point(700, 0, 0));
}

// Writes the controller, reads it back through the factory and compares what a second write gives.
std::vector<char> Bytes(YOK::IPersistent* object)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    YOK::RCPtr<YOK::IPersistStream> out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
    EXPECT_EQ(out->Persist(object), nullptr);
    out = nullptr;
    std::vector<char> bytes(block->GetSize());
    if (!bytes.empty())
    {
        EXPECT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    }
    return bytes;
}

TEST_F(ControllerTest, EveryControllerRoundTripsUnderItsTag)
{
    auto third = std::make_unique<QV::ThirdPersonCam>();
    third->SetEyePos(YOK::Point(1, 2, 3), 0);
    third->SetRoll(12.0f, 0);
    auto fly = std::make_unique<QV::FlyingCam>();
    fly->SetSpeed(33.0f);
    auto rts = std::make_unique<QV::RtsCam>();
    rts->SetPosLookAt(D3DXVECTOR3(1, -30, 30), D3DXVECTOR3(1, 2, 0), 0.0f);
    std::unique_ptr<QV::FrameController> cams[] = {std::move(third), std::move(fly), std::make_unique<QV::MaxCam>(),
                                                   std::move(rts)};
    const uint32_t tags[] = {0x63337264, 0x63666C79, 0x636D6178, 0x63727473};
    for (size_t i = 0; i < 4; ++i)
    {
        // Each controller is locked before writing so the read-back copy can show that the lock
        // survived. Persist with a null object creates the object from the stream's tag, and a
        // second write of that object must give the same bytes.
        cams[i]->LockCamera();
        EXPECT_EQ(cams[i]->GetPersistID(), tags[i]);
        const std::vector<char> bytes = Bytes(cams[i].get());
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
        ASSERT_EQ(block->SetSize(uint32_t(bytes.size())), nullptr);
        ASSERT_EQ(block->Write(0, bytes.data(), uint32_t(bytes.size())), nullptr);
        YOK::RCPtr<YOK::IPersistStream> in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
        YOK::IPersistent* object = nullptr;
        ASSERT_EQ(in->Persist(object), nullptr) << i;
        std::unique_ptr<QV::FrameController> read(dynamic_cast<QV::FrameController*>(object));
        ASSERT_NE(read, nullptr) << i;
        EXPECT_EQ(read->GetPersistID(), tags[i]);
        EXPECT_TRUE(read->IsCameraLocked()) << i;
        EXPECT_EQ(Bytes(read.get()), bytes) << i;
    }
}

} // namespace qvCameraControllersTests
