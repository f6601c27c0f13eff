/*
 * Drives a recogniser with hand-built gesture events against a fake camera over flat ground, using
 * a fixed clock and a screen of 0.1 mm per pixel, and checks the camera motion with worked
 * numbers. SetUp resets the clock, the screen scale and the shared sequence state and builds a
 * fresh recogniser; case loops call it again so each case starts clean.
 */
#include "CTouchRtsCamera.h"

#include "Events/CVodirEvent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace CTouchRtsCameraTests
{

// Only the tests move this clock, so start delays pass exactly when a test sets gNow.
double gNow = 1000.0;
double TestClock()
{
    return gNow;
}

// A camera 100 units above flat ground at z = 0; the view ray through window point (x, y) is
// (x - 500, y - 500, -100), pointing at the sky above row 100.
struct FakeCamera : ITouchRtsCamera
{
    NVector3T<float> position{0, 0, 100};
    NVector3T<float> lookAt{0, 0, 0};
    float pitch = 0.5f, yaw = 0.0f, zoom = 0.0f;
    int zoomCalls = 0;

    void ApplyZoom(float delta) override
    {
        zoom += delta;
        ++zoomCalls;
    }
    void SetPitch(float p) override { pitch = p; }
    float GetPitch() override { return pitch; }
    void SetYaw(float y) override { yaw = y; }
    float GetYaw() override { return yaw; }
    NVector3T<float> DirectionToWorld(const NVector3T<float>& d) override
    {
        // Rays pointing up or level miss, with NaN x as the interface describes.
        if (d.z >= 0.0f)
            return NVector3T<float>(NAN, 0, 0);
        // Meets the ground at z = 0: from height 100 the ray (20, 0, -100) lands at x 20.
        return position + d * (-position.z / d.z);
    }
    void LookAt(const NVector3T<float>& p, const NVector3T<float>& l) override
    {
        position = p;
        lookAt = l;
    }
    NVector3T<float> GetDirection(const NVectorT<float>& p) override
    {
        return NVector3T<float>(p.x - 500.0f, p.y - 500.0f, p.y < 100.0f ? 10.0f : -100.0f);
    }
    NVector3T<float> GetPosition() override { return position; }
    NVector3T<float> GetLookAt() override { return lookAt; }
    std::array<float, 16> GetAxes() override { return {}; }
    float GetHeight() override { return position.z; }
};

struct Recogniser : CTouchRtsCamera
{
    // CTouchRtsCamera leaves MaxSpeed abstract; 100 keeps it out of the way unless a test lowers
    // it.
    float maxSpeed = 100.0f;
    float MaxSpeed() override { return maxSpeed; }
};

CVodirEvent Gesture(KEventKind kind, KGestureStatus status, int touches, NPointT<float> at = {500, 500},
                    NVectorT<float> delta = {0, 0})
{
    CVodirEvent e(kKEventClassGesture, kind);
    e.SetGestureStatus(status);
    e.SetGestureTouches(touches);
    e.SetGestureLocation(at);
    e.SetGestureDelta(delta);
    return e;
}

CVodirEvent Pinch(float extent, KGestureStatus status = kKGestureUpdated)
{
    CVodirEvent e = Gesture(kKEventGesturePinch, status, 2);
    e.SetGestureExtent(extent);
    return e;
}

CVodirEvent Twist(double rotation, KGestureStatus status = kKGestureUpdated)
{
    CVodirEvent e = Gesture(kKEventGestureRotate, status, 2);
    e.SetGestureRotation(rotation);
    return e;
}

// The event location is the first finger; both touch positions are set for the parallel-drag
// tests.
CVodirEvent TwoFingers(NPointT<float> a, NPointT<float> b)
{
    CVodirEvent e = Gesture(kKEventGesturePan, kKGestureUpdated, 2, a);
    e.SetTouchLocation(a, 0);
    e.SetTouchLocation(b, 1);
    return e;
}

class TouchRtsCamera : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gNow = 1000.0;
        CTouchRtsCameraGesture::SetClockForTesting(&TestClock);
        CTouchRtsCamera::SetMillimetresPerPixelForTesting(0.1f); // 10 pixels to the millimetre
        CTouchRtsCamera::ResetSharedStateForTesting();
        // Made after the screen scale is fixed, since the scale applies only to recognisers made
        // from then on.
        touch = std::make_unique<Recogniser>();
        touch->SetCameraInterface(camera);
    }
    void TearDown() override
    {
        // Back to the kit clock and the real screen so later tests are unaffected.
        CTouchRtsCameraGesture::SetClockForTesting(nullptr);
        CTouchRtsCamera::SetMillimetresPerPixelForTesting(0.0f);
    }

    FakeCamera camera;
    std::unique_ptr<Recogniser> touch;
};

TEST_F(TouchRtsCamera, PanKeepsTheGroundUnderTheFingerThenCoasts)
{
    // A delta of 30 px is 3 mm, above the 2 mm threshold, so the pan starts on its first event.
    touch->Update(Gesture(kKEventGesturePan, kKGestureBegan, 1, {500, 500}, {30, 0}));
    ASSERT_TRUE(touch->GetPan().IsOngoing());
    EXPECT_FLOAT_EQ(camera.position.x, 0.0f); // the starting event does not move

    // A finger at 520 hits ground x 20; the camera moves by the anchor minus that, -20.
    touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {520, 500}, {50, 0}));
    EXPECT_NEAR(camera.position.x, -20.0f, 1e-4);
    // From x -20 the same window point now lands on x 0, where the anchor was set.
    const NVector3T<float> under = camera.DirectionToWorld(camera.GetDirection({520, 500}));
    EXPECT_NEAR(under.x, 0.0f, 1e-4); // the anchor stays under the finger

    touch->Update(Gesture(kKEventGesturePan, kKGestureFinished, 1, {520, 500}, {50, 0}));
    ASSERT_EQ(touch->GetPan().GetState(), CTouchRtsCameraGesture::kMomentum);
    touch->Update(0.1f); // velocity -20 decays by 0.8
    // -20 × (1 - 0.1 × 8) = -4, which takes x from -20 to -24.
    EXPECT_NEAR(camera.position.x, -24.0f, 1e-4);
    // The velocity shrinks to a fifth per step and falls under 0.01 within four more steps.
    for (int i = 0; i < 20; ++i)
        touch->Update(0.1f);
    EXPECT_EQ(touch->GetPan().GetState(), CTouchRtsCameraGesture::kIdle);
}

TEST_F(TouchRtsCamera, APanCoastsOnTheLastMovementBeforeTheLift)
{
    struct Case
    {
        float lastStep; // pixels the finger moved in the last update before the lift
        int32_t after;
    } cases[] = {
        {1.0f, CTouchRtsCameraGesture::kIdle},      // 0.1 mm: it had stopped, however far the lift lies
        {20.0f, CTouchRtsCameraGesture::kMomentum}, // 2 mm
    };
    for (const Case& c : cases)
    {
        SetUp();
        touch->Update(Gesture(kKEventGesturePan, kKGestureBegan, 1, {500, 500}, {30, 0}));
        touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {520, 500}, {50, 0}));
        // Only this step's length, 0.1 or 2 mm against MinimumPan 1 mm, decides; the lift at 600
        // is ignored.
        touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {520 + c.lastStep, 500}, {50, 0}));
        touch->Update(Gesture(kKEventGesturePan, kKGestureFinished, 1, {600, 500}, {50, 0}));
        EXPECT_EQ(touch->GetPan().GetState(), c.after) << c.lastStep;
    }
}

TEST_F(TouchRtsCamera, PanMovesAtMostMaxSpeedPerEventAndStartsOnlyPastTheThreshold)
{
    touch->maxSpeed = 5.0f;
    touch->Update(Gesture(kKEventGesturePan, kKGestureBegan, 1, {500, 500}, {19, 0})); // 1.9 mm
    EXPECT_FALSE(touch->GetPan().IsOngoing());
    touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {500, 500}, {20, 0}));
    ASSERT_TRUE(touch->GetPan().IsOngoing());
    // A finger at 560 asks for a step of -60; the cap makes it -5.
    touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {560, 500}, {60, 0}));
    EXPECT_NEAR(camera.position.x, -5.0f, 1e-4);
}

TEST_F(TouchRtsCamera, TwoEventFlickGetsVelocityFourCappedByMaxSpeed)
{
    struct Case
    {
        float maxSpeed;
        float length;
    } cases[] = {{100.0f, 4.0f}, {3.0f, 3.0f}};
    for (const Case& c : cases)
    {
        SetUp();
        touch->maxSpeed = c.maxSpeed;
        // Two events only, so the flick path runs. The lift lies 50 px (5 mm) from the start,
        // enough to coast. Delta (30, 40) gives velocity (-2.4, -3.2), length 4, or length 3 once
        // scaled to MaxSpeed 3.
        touch->Update(Gesture(kKEventGesturePan, kKGestureBegan, 1, {500, 500}, {30, 40}));
        touch->Update(Gesture(kKEventGesturePan, kKGestureFinished, 1, {530, 540}, {30, 40}));
        ASSERT_EQ(touch->GetPan().GetState(), CTouchRtsCameraGesture::kMomentum);
        const NVector3T<float> v = touch->GetPan().GetVelocity();
        EXPECT_NEAR(v.GetLength(), c.length, 1e-5) << c.maxSpeed;
        EXPECT_LT(v.x, 0.0f); // against the flick
        EXPECT_LT(v.y, 0.0f);
    }
}

TEST_F(TouchRtsCamera, SkyTouchIsFlattenedToTheLimitingHorizonAndStillPans)
{
    // Row 50 casts a ray with z 10, above the -14 horizon; it is lowered so the pan still finds
    // ground, and the 3 mm delta starts it.
    touch->Update(Gesture(kKEventGesturePan, kKGestureBegan, 1, {500, 50}, {0, 30}));
    ASSERT_TRUE(touch->GetPan().IsOngoing());
    // Move goes through the flattened-ray anchor correction; the test checks only for a finite
    // move to the left.
    touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {520, 50}, {20, 30}));
    EXPECT_TRUE(std::isfinite(camera.position.x));
    EXPECT_LT(camera.position.x, 0.0f);
}

TEST_F(TouchRtsCamera, PinchZoomsOutAsFingersCloseAndKeepsMomentum)
{
    touch->Update(Pinch(300, kKGestureBegan));
    touch->Update(Pinch(290)); // 1 mm: below the 2 mm threshold
    EXPECT_FALSE(touch->GetPinch().IsOngoing());
    // 280 is 2 mm from the 300 start, which is enough.
    touch->Update(Pinch(280));
    ASSERT_TRUE(touch->GetPinch().IsOngoing());
    touch->Update(Pinch(230)); // 5 mm together
    EXPECT_NEAR(camera.zoom, 0.5f, 1e-5);
    touch->Update(Pinch(230, kKGestureFinished));
    ASSERT_EQ(touch->GetPinch().GetState(), CTouchRtsCameraGesture::kMomentum);
    touch->Update(0.05f); // 0.5 - 0.5 * 0.4
    // Total zoom is 0.5 + 0.3.
    EXPECT_NEAR(camera.zoom, 0.8f, 1e-5);
}

TEST_F(TouchRtsCamera, SecondTwoFingerGestureNeedsAHigherThreshold)
{
    // A pinch starting during a twist needs five times 2 mm.
    touch->Update(Twist(0.0, kKGestureBegan));
    touch->Update(Twist(0.2));
    ASSERT_TRUE(touch->GetRotate().IsOngoing());
    touch->Update(Pinch(300));
    EXPECT_FLOAT_EQ(touch->GetPinch().GetThreshold(), 10.0f);
    // 300 to 391 px is 9.1 mm, under 10; 401 is 10.1 mm.
    touch->Update(Pinch(391));
    EXPECT_FALSE(touch->GetPinch().IsOngoing());
    touch->Update(Pinch(401));
    EXPECT_TRUE(touch->GetPinch().IsOngoing());

    // A twist starting during a pinch needs three times 5.4 degrees.
    SetUp();
    touch->Update(Pinch(300, kKGestureBegan));
    touch->Update(Pinch(250));
    ASSERT_TRUE(touch->GetPinch().IsOngoing());
    touch->Update(Twist(0.0));
    // 3 × 0.094247781 = 0.282743343 rad.
    EXPECT_NEAR(touch->GetRotate().GetThreshold(), 0.282743343f, 1e-6);
    // 0.25 rad is under that threshold; 0.29 passes it.
    touch->Update(Twist(0.25));
    EXPECT_FALSE(touch->GetRotate().IsOngoing());
    touch->Update(Twist(0.29));
    EXPECT_TRUE(touch->GetRotate().IsOngoing());
}

TEST_F(TouchRtsCamera, TwistTurnsAboutTheGroundPointUnderTheFingers)
{
    // The eye is straight above (10, 0, 0), looking along y towards (10, 20, 0).
    camera.position = {10, 0, 100};
    camera.lookAt = {10, 20, 0};
    touch->Update(Twist(0.0, kKGestureBegan));
    // 0.1 rad is past the 0.094 rad RotateThreshold.
    touch->Update(Twist(0.1)); // start
    const float a = 0.5f * -1.5f; // (0.6 - 0.1) x sensitivity
    touch->Update(Twist(0.6));
    // Pivot: the ground under (500, 500) is (10, 0, 0), below the camera.
    EXPECT_NEAR(camera.position.x, 10.0f, 1e-4);
    // Turning the look-at offset (0, 20) by a gives x 10 - 20 sin a and y 20 cos a; the eye sits
    // on the pivot axis and stays put.
    EXPECT_NEAR(camera.lookAt.x, 10.0f - std::sin(a) * 20.0f, 1e-3);
    EXPECT_NEAR(camera.lookAt.y, std::cos(a) * 20.0f, 1e-3);
}

TEST_F(TouchRtsCamera, LiftingOneFingerOfAPinchContinuesAsPan)
{
    struct Case
    {
        double liftAfter;
        int pinchState;
    } cases[] = {{0.28, CTouchRtsCameraGesture::kMomentum}, {0.5, CTouchRtsCameraGesture::kIdle}};
    for (const Case& c : cases)
    {
        SetUp();
        touch->Update(Pinch(300, kKGestureBegan));
        // Each 50 px step is 5 mm, so the pinch starts on 250.
        touch->Update(Pinch(250));
        touch->Update(Pinch(200));
        ASSERT_TRUE(touch->GetPinch().IsOngoing());
        const double t0 = gNow;
        touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {500, 500}));
        gNow = t0 + 0.1;
        touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {505, 500}));
        EXPECT_FALSE(touch->GetPan().IsOngoing()); // 0.2 s transfer delay
        gNow = t0 + 0.21;
        touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 1, {506, 500}));
        EXPECT_TRUE(touch->GetPan().IsOngoing()); // no threshold after the delay
        gNow = t0 + c.liftAfter;
        touch->Update(Gesture(kKEventGesturePan, kKGestureFinished, 1, {506, 500}));
        EXPECT_EQ(touch->GetPinch().GetState(), c.pinchState) << c.liftAfter;
    }
}

TEST_F(TouchRtsCamera, ThreeFingersWithNothingOngoingStopEverything)
{
    // A zero delta is below the threshold, so the pan waits in kDelaying.
    touch->Update(Gesture(kKEventGesturePan, kKGestureBegan, 1, {500, 500}, {0, 0}));
    ASSERT_EQ(touch->GetPan().GetState(), CTouchRtsCameraGesture::kDelaying);
    touch->Update(Gesture(kKEventGesturePan, kKGestureUpdated, 3));
    EXPECT_EQ(touch->GetPan().GetState(), CTouchRtsCameraGesture::kIdle);
    EXPECT_FALSE(touch->IsOngoing());
}

TEST_F(TouchRtsCamera, SidewaysTwoFingerDragTurnsTheHeading)
{
    touch->Update(TwoFingers({400, 500}, {600, 500}));
    touch->Update(TwoFingers({430, 500}, {630, 500})); // 3 mm in parallel: starts
    ASSERT_TRUE(touch->GetPanRotate().IsOngoing());
    EXPECT_FALSE(touch->GetTilt().IsOngoing());
    touch->Update(TwoFingers({440, 500}, {640, 500}));
    // Mean x moves from 530 to 540, 1 mm to the right, which turns the yaw by -1 mm ×
    // PanRotateSensitivity.
    EXPECT_NEAR(camera.yaw, -1.0f * 0.031415928f, 1e-6);
}

TEST_F(TouchRtsCamera, FingersDriftingApartDoNotStartADrag)
{
    touch->Update(TwoFingers({400, 500}, {600, 500}));
    touch->Update(TwoFingers({430, 500}, {660, 500})); // 3 mm apart: not parallel
    EXPECT_FALSE(touch->GetPanRotate().IsOngoing());
}

TEST_F(TouchRtsCamera, TiltRequestIsHeldBelowTheTopPitch)
{
    camera.pitch = 1.5f;
    touch->Update(TwoFingers({400, 500}, {600, 500}));
    // Mean y moves 30 px (3 mm) in parallel, so the tilt starts.
    touch->Update(TwoFingers({400, 530}, {600, 530}));
    ASSERT_TRUE(touch->GetTilt().IsOngoing());
    // 20 mm × 0.0393 = 0.785 rad, tripled because the eye is 100 from the look-at against a target
    // of 50. Adding that to 1.5 is clamped to kMaxPitch. The eye is straight above the look-at, so
    // no eye move follows.
    touch->Update(TwoFingers({400, 330}, {600, 330})); // 20 mm upwards
    EXPECT_FLOAT_EQ(camera.pitch, CTouchRtsCameraTilt::kMaxPitch);
}

TEST(TouchRtsCameraVector, CompareWithinFifteenUlps)
{
    const NVector3T<float> a(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(a.Compare(NVector3T<float>(std::nextafter(1.0f, 2.0f), 2.0f, 3.0f)), 0);
    // Compare ranks by length: equal lengths compare equal, and a longer right side gives -1.
    EXPECT_EQ(a.Compare(NVector3T<float>(3.0f, 2.0f, 1.0f)), 0); // equal lengths
    EXPECT_EQ(a.Compare(NVector3T<float>(1.0f, 2.0f, 3.1f)), -1);
    EXPECT_EQ(a.Compare(NVector3T<float>(1.0f, 2.0f, 2.9f)), 1);
}

} // namespace CTouchRtsCameraTests
