/*
 * Checks the motion-sensor manager's default device and two devices built over the same shared
 * native-manager slot, where flags choose which axes get flick recognisers. The default device has
 * the all-ones ID, no recogniser and no active motion. The attitude-continuity switch is set back
 * to false, so the singleton leaves later tests as it found it.
 */
#include "Input/CVodirMotionSensorManager.h"

#include <gtest/gtest.h>

TEST(MotionSensors, DevicesShareThePlatformObjectAndStartNothing)
{
    CVodirMotionSensorManager* manager = CVodirMotionSensorManager::Get();
    ASSERT_NE(manager->GetDefaultDevice(), nullptr);
    EXPECT_EQ(manager->GetDefaultDevice()->GetID(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(manager->GetDefaultDevice()->GetFlickRecogniser(kKMotionAxis1), nullptr);
    EXPECT_FALSE(manager->GetDefaultDevice()->IsDeviceMotionActive());

    // Starts empty and is passed to both devices, which end up with one native object between
    // them.
    std::shared_ptr<CVodirNativeSensorManager> shared;
    {
        CVodirMotionSensorDevice first(1, CVodirMotionSensorDevice::kFlagFlickAxis1 |
                                              CVodirMotionSensorDevice::kFlagFlickAxis3, &shared);
        CVodirMotionSensorDevice second(2, 0, &shared);
        EXPECT_EQ(first.GetNative(), second.GetNative());
        ASSERT_NE(first.GetFlickRecogniser(kKMotionAxis3), nullptr);
        EXPECT_EQ(first.GetFlickRecogniser(kKMotionAxis3)->GetAxis(), kKMotionAxis3);
        EXPECT_EQ(first.GetFlickRecogniser(kKMotionAxis2), nullptr);
        EXPECT_DOUBLE_EQ(first.GetFlickRecogniser(kKMotionAxis1)->mRatios[1], 0.85);
    }
    manager->SetForceAttitudeContinuity(true);
    EXPECT_TRUE(manager->GetForceAttitudeContinuity());
    manager->SetForceAttitudeContinuity(false);
}
