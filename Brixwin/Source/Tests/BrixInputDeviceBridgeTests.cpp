/*
 * Checks that controllers added to and removed from the framework's input-device manager reach
 * listeners of the emulation's device list as CBrixController objects. Recorder keeps the shared
 * pointers it is given, so the connected and lost objects can be compared by identity. The test
 * resets the manager before and after. It checks one connection, one loss of that same object, and
 * no second report when the pad is removed twice.
 */
#include "COM/WMI/CBrixInputDevices.h"

#include "Input/CVodirInputDeviceManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace BrixInputDeviceBridgeTests
{
class Recorder : public IBrixDeviceListener
{
  public:
    void OnDeviceConnected(const std::shared_ptr<CBrixController>& controller) override { connected.push_back(controller); }
    void OnDeviceLost(const std::shared_ptr<CBrixController>& controller) override { lost.push_back(controller); }
    std::vector<std::shared_ptr<CBrixController>> connected;
    std::vector<std::shared_ptr<CBrixController>> lost;
};

TEST(BrixInputDeviceBridge, FrameworkConnectsAndLossesReachTheEmulationList)
{
    CVodirInputDeviceManager::Get()->Reset();
    Recorder recorder;
    CBrixInputDevices::Get().AddDeviceListener(&recorder);
    // The count is taken after registration, so only the pad's connection is measured.
    const size_t before = recorder.connected.size();

    auto pad = std::make_shared<CVodirController>(NString("Pad"));
    CVodirInputDeviceManager::Get()->AddController(pad);
    ASSERT_EQ(recorder.connected.size(), before + 1);
    const BrixControllerDescription* description = recorder.connected.back()->GetDeviceDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->listed);

    CVodirInputDeviceManager::Get()->RemoveController(pad);
    ASSERT_EQ(recorder.lost.size(), 1u);
    // The loss reports the very object that the connection reported.
    EXPECT_EQ(recorder.lost[0], recorder.connected.back());
    // A second loss of the same pad is not reported again.
    CVodirInputDeviceManager::Get()->RemoveController(pad);
    EXPECT_EQ(recorder.lost.size(), 1u);

    CBrixInputDevices::Get().RemoveDeviceListener(&recorder);
    CVodirInputDeviceManager::Get()->Reset();
}
} // namespace BrixInputDeviceBridgeTests
