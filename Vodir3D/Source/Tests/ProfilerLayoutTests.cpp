/*
 * Renders the profiler window through ImGui on a test device and checks the text lines that the
 * profiler layout singleton records during a draw. Each test builds its own device with the
 * profiler on and a chosen frame cap, sets profiler fields directly, then draws one GUI frame.
 */
#include "Core/Vodir3DGUIProfilerLayout.h"
#include "Core/Vodir3DToolClock.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DProfiler.h"
#include "Vodir3DTestDevice.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ProfilerLayoutTests
{
class PlainGUI : public Vodir3DImGUI
{
  public:
    using Vodir3DImGUI::Vodir3DImGUI;
    // Reports success without building any shaders.
    bool CreateShaders() override { return true; }
};

class ProfilerLayout : public ::testing::Test
{
  protected:
    // Called by each test instead of SetUp because the frame cap is a config option passed when
    // the device is constructed.
    void Make(uint32_t frameCap)
    {
        Vodir3DConfig config;
        config.SetOption<K3DConfig::Core::EnableProfiler>(true);
        config.SetOption<K3DConfig::Core::MaxFramesPerSecond>(frameCap);
        device = std::make_unique<Vodir3DTestDevice::TestDevice>(Vodir3DTestDevice::MetalOnlyGPU(), config);
        device->FinishInit(nullptr);
        device->SetFrameBufferSize(NSizeT<float>(640, 480));
        profiler = device->GetProfiler();
        ASSERT_NE(profiler, nullptr);
        profiler->SetCompactDisplay(false);
        gui = std::make_unique<PlainGUI>(*device);
        gui->SetVisible(true);
    }
    void TearDown() override
    {
        // The GUI was built from *device, so it goes first.
        gui.reset();
        device.reset();
    }

    // One GUI frame; the window's texts.
    std::vector<std::string> DrawWindow()
    {
        gui->NewFrame();
        gui->Draw();
        // Returns the lines the layout recorded during the Draw just made.
        return Vodir3DGUIProfilerLayout::Get()->GetLastLines();
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text)
    {
        // Whole-line equality, so expected strings must include any leading spaces.
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    std::unique_ptr<Vodir3DTestDevice::TestDevice> device;
    Vodir3DProfiler* profiler = nullptr;
    std::unique_ptr<PlainGUI> gui;
};

TEST_F(ProfilerLayout, WithoutSamplesOnlyTheOverheadShows)
{
    Make(0);
    EXPECT_TRUE(gui->IsUsed()); // the window is available for a device with a profiler
    const std::vector<std::string> lines = DrawWindow();
    EXPECT_TRUE(Has(lines, "visible: lAlt-rShift-F3 input: rAlt-rShift-F3"));
    // rfind at position 0 tests for a prefix.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Overhead:", 0) == 0; }));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("FPS") != std::string::npos; }));
}

TEST_F(ProfilerLayout, ZeroFPSAndACappedTarget)
{
    Make(60);
    profiler->frameCount = 1; // a frame sample, but no rate yet
    profiler->frameBufferSize = NSizeT<float>(1920, 1080);
    profiler->backBufferSize = NSizeT<float>(1080, 1920); // the same area
    const std::vector<std::string> lines = DrawWindow();
    // A frame count of 1 with no rate sample prints 0.0 FPS and an infinite frame time.
    EXPECT_TRUE(Has(lines, "0.0 FPS / inf ms"));
    EXPECT_TRUE(Has(lines, "FPS target: 60"));
    EXPECT_TRUE(Has(lines, "Resolution: 1920x1080"));
    // A 60 FPS cap puts the reference at 1000 / 60 = 16.67 ms and the graph scale at twice that,
    // 33.33 ms.
    EXPECT_NEAR(Vodir3DGUIProfilerLayout::Get()->GetLastFrameTimeScale(), 33.33f, 0.01f);
    EXPECT_NEAR(Vodir3DGUIProfilerLayout::Get()->GetLastFrameTimeReference(), 16.67f, 0.01f);

    // Swapped dimensions of equal area printed no window suffix; a back buffer of a different size
    // adds one.
    profiler->backBufferSize = NSizeT<float>(800, 600);
    EXPECT_TRUE(Has(DrawWindow(), "Resolution: 1920x1080 (Window: 800x600)"));
}

TEST_F(ProfilerLayout, MemoryFromATebibyteOnIsShownInTiB)
{
    Make(0);
    K3DProfiler::PublishedData data;
    // With write index 0 and one sample the newest entry is the last slot, kSamples − 1; 2^40
    // bytes is exactly 1 TiB.
    data.maxVirtualSize[K3DProfiler::PublishedData::kSamples - 1] = 1ull << 40;
    data.memoryWrite = 0;
    data.memoryCount = 1;
    gui->NewFrame();
    // DrawMemory makes ImGui calls itself, so the GUI's context is made current and a window is
    // opened around the call.
    ImGui::SetCurrentContext(gui->GetContext());
    std::vector<std::string> lines;
    ImGui::Begin("memory");
    Vodir3DGUIProfilerLayout::DrawMemory(data, &lines);
    ImGui::End();
    gui->Draw();
    EXPECT_TRUE(Has(lines, "        Max : 1.000 TiB"));
    EXPECT_FALSE(Has(lines, "Thunked Memory"));
}
} // namespace ProfilerLayoutTests
