/*
 * Drives CVodirDisplayManager against the kit's simulated screens. It covers the resolution list
 * for the selected screen and orientation, choosing screens and options, broadcasting
 * kMsgDisplayResolutionChanged, and the static scoring and aspect helpers. A screen's list follows
 * the orientation in force when SetScreenDevice is called, so tests set the orientation first.
 * Screen and manager state is reset in SetUp and TearDown. The file also checks the framerate
 * manager's modes and kick flag, and that the screen recorder refuses to start but still prepares
 * its destination path.
 */
#include "Display/CVodirDisplayManager.h"
#include "Display/CVodirFramerateManager.h"
#include "Display/CVodirScreenRecorder.h"

#include "NListener.h"
#include "UApplication.h"
#include "UScreen.h"
#include "Testing/NTestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

namespace display_manager_tests
{
class MessageCounter : public NListener
{
  public:
    // Detaches from its broadcasters before it is destroyed, so none keeps a pointer to it.
    ~MessageCounter() override { RemoveFromBroadcasters(); }
    void DoMessage(NBroadcastMsg message, const void*) override
    {
        // Only resolution-change messages are counted.
        if (message == kMsgDisplayResolutionChanged)
            ++count;
    }
    std::atomic<int> count{0};
};

// A 1024 x 768-point screen at scale 2 (2048 x 1536 pixels) is the kit's default.
class DisplayManager : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        UScreen::ResetForTesting();
        CVodirDisplayManager::ResetForTesting();
    }
    void TearDown() override
    {
        // Tests change the orientation, so it is put back to portrait.
        UApplication::SetStatusBarOrientation(kUInterfaceOrientationPortrait);
        UScreen::ResetForTesting();
        CVodirDisplayManager::ResetForTesting();
    }

    static std::vector<std::pair<uint32_t, uint32_t>> List()
    {
        std::vector<std::pair<uint32_t, uint32_t>> list;
        ResInfo info;
        // Walks the indices until GetResolution returns false, which marks the end of the list.
        for (size_t i = 0; CVodirDisplayManager::GetResolution(i, info); ++i)
            list.emplace_back(info.width, info.height);
        return list;
    }
};

TEST_F(DisplayManager, ResolutionListFollowsTheOrientation)
{
    UApplication::SetStatusBarOrientation(kUInterfaceOrientationLandscapeRight);
    CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
    // The sizes ascend to the screen's native 2048 x 1536 pixels, which is both the default and
    // the current entry, at index 5.
    const std::vector<std::pair<uint32_t, uint32_t>> landscape = {
        {512, 384}, {682, 512}, {1024, 768}, {1364, 1024}, {1536, 1152}, {2048, 1536}};
    EXPECT_EQ(List(), landscape);
    EXPECT_EQ(CVodirDisplayManager::GetDefaultIndex(), 5u);
    EXPECT_EQ(CVodirDisplayManager::GetCurrentIndex(), 5u);
    EXPECT_EQ(CVodirDisplayManager::GetLargestResolution().width, 2048u);
    ResInfo info;
    ASSERT_TRUE(CVodirDisplayManager::GetResolution(0, info));
    EXPECT_EQ(info.flag, 1);
    EXPECT_EQ(info.refresh, 0u);
    // Index 6 is one past the last of the six entries.
    EXPECT_FALSE(CVodirDisplayManager::GetResolution(6, info));

    CVodirDisplayManager::ResetForTesting();
    UApplication::SetStatusBarOrientation(kUInterfaceOrientationPortrait);
    CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
    std::vector<std::pair<uint32_t, uint32_t>> portrait;
    // Portrait swaps each pair and keeps the same order.
    for (const auto& size : landscape)
        portrait.emplace_back(size.second, size.first);
    EXPECT_EQ(List(), portrait);
    EXPECT_EQ(CVodirDisplayManager::GetDefaultIndex(), 5u);
}

TEST_F(DisplayManager, SelectionBroadcastsOncePerChange)
{
    MessageCounter counter;
    CVodirDisplayManager::Get()->AddListener(&counter);
    UScreen* second = UScreen::Add(NRectangleT<float>(0, 0, 640, 480), 1.0f);
    EXPECT_EQ(CVodirDisplayManager::CountPickableDisplays(), 2u);

    const CVodirDisplay main = CVodirDisplayManager::GetMainScreenDevice();
    EXPECT_TRUE(main.IsMain());
    CVodirDisplayManager::SetScreenDevice(main);
    // Selecting the same screen again broadcasts nothing, so two calls give one message.
    CVodirDisplayManager::SetScreenDevice(main);
    EXPECT_EQ(counter.count.load(), 1);

    EXPECT_EQ(CVodirDisplayManager::SetScreenDeviceByIndex(1), kNoErr);
    // A display ID is the value of the UScreen pointer.
    EXPECT_EQ(CVodirDisplayManager::GetScreenDevice().GetDisplayID(), reinterpret_cast<unsigned long>(second));
    EXPECT_EQ(counter.count.load(), 2);
    // Index 2 is past the two pickable screens and returns -15.
    EXPECT_EQ(CVodirDisplayManager::SetScreenDeviceByIndex(2), -15);

    // The selection moves to the nearest entry of the new screen's list (480 x 640 in portrait).
    VideoOptions options;
    CVodirDisplayManager::GetOptions(options);
    EXPECT_EQ(options.width, 480u);
    EXPECT_EQ(options.height, 640u);

    // A renderer override changes the display mask, which counts as a change and broadcasts.
    CVodirDisplayManager::SetRendererOverride(4); // the mask changes
    EXPECT_EQ(counter.count.load(), 3);
    EXPECT_EQ(CVodirDisplayManager::GetScreenDevice().GetOpenGLDisplayMask(), 4u);
    CVodirDisplayManager::Get()->RemoveListener(&counter);
}

TEST_F(DisplayManager, OptionsKeepTheSelectionForUnknownSizes)
{
    CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
    // 768 x 1024 is in the portrait list and is selected. 1000 x 1000 is not, so the second call
    // keeps that size while still taking anti-aliasing 4 and fullScreen 0.
    CVodirDisplayManager::SetOptions(VideoOptions{768, 1024, 0, 1});
    CVodirDisplayManager::SetOptions(VideoOptions{1000, 1000, 4, 0});
    VideoOptions options;
    CVodirDisplayManager::GetOptions(options);
    EXPECT_EQ(options.width, 768u);
    EXPECT_EQ(options.height, 1024u);
    EXPECT_EQ(options.antiAliasing, 4u);
    EXPECT_EQ(options.fullScreen, 0);
}

TEST_F(DisplayManager, HooksAndCustomSetsShapeTheList)
{
    CVodirDisplayManager::CustomResolutionSet set;
    set.minNumerator = 1;
    set.minDenominator = 2;
    set.maxNumerator = 1;
    // 3:4 is 0.75, which lies between 0.5 and 1.
    set.maxDenominator = 1; // portrait 3:4 lies in [1:2, 1:1]
    set.resolutions = {{600, 800}, {1536, 100}, {2000, 3000}};
    CVodirDisplayManager::AddCustomResolutionSet(set);
    std::vector<size_t> sizesSeen;
    // The first hook adds 384 x 512, which the built-in list already holds. The second hook runs
    // once and sees the seven entries that remain.
    CVodirDisplayManager::SetResolutionHooks(
        [](const VideoOptions&, std::vector<ResInfo>& list) { list.push_back(ResInfo{384, 512, 0, 1}); },
        [&sizesSeen](const VideoOptions&, std::vector<ResInfo>& list) { sizesSeen.push_back(list.size()); });
    CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {384, 512}, {512, 682}, {600, 800}, {768, 1024}, {1024, 1364}, {1152, 1536}, {1536, 2048}};
    EXPECT_EQ(List(), expected) << "the hook's duplicate goes, and custom sizes not smaller in both sides";
    EXPECT_EQ(sizesSeen, std::vector<size_t>{7});
}

TEST(DisplayArithmetic, ScoresAspectsAndRefreshPacking)
{
    // The rate times 256 sits in the low bits and the second argument from bit 24. 60 * 256 =
    // 15360 = 0x3C00; 59.94 * 256 = 15344.64, cut to 0x3BF0, and the 1 adds 0x01000000.
    EXPECT_EQ(CVodirDisplayManager::PackRefreshRate(60.0f, 0), 0x3C00u);
    EXPECT_EQ(CVodirDisplayManager::PackRefreshRate(59.94f, 1), 0x01003BF0u);

    // Near-common shapes come back under their usual names: 1366 x 768 as 16:9, and 1280 x 800 or
    // 1600 x 1000 as 16:10 rather than 8:5. 100 x 37 matches none and is returned as is, and 0 x 0
    // gives 0:0.
    const std::pair<uint32_t, uint32_t> aspects[][2] = {
        {{1366, 768}, {16, 9}},  {{1280, 800}, {16, 10}}, {{1920, 1200}, {16, 10}}, {{100, 37}, {100, 37}},
        {{16, 9}, {16, 9}},      {{2048, 1536}, {4, 3}},  {{0, 0}, {0, 0}},          {{1600, 1000}, {16, 10}},
    };
    for (const auto& a : aspects)
        EXPECT_EQ(CVodirDisplayManager::GetDisplayAspectRatio(a[0].first, a[0].second), a[1]) << a[0].first;

    const ResInfo target{1024, 768, 0, 1};
    EXPECT_EQ(CVodirDisplayManager::GetResolutionDifference(target, ResInfo{1024, 768, 0, 1}, 0.0f), 0u);
    // A differing last field alone costs 1000.
    EXPECT_EQ(CVodirDisplayManager::GetResolutionDifference(target, ResInfo{1024, 768, 0, 0}, 0.0f), 1000u);
    // 16 + 0 + |int((4/3 - 1040/768) * 1024)| = 16 + 21
    EXPECT_EQ(CVodirDisplayManager::GetResolutionDifference(target, ResInfo{1040, 768, 0, 1}, 0.0f), 37u);
    // Equality ignores the last field but compares the third.
    EXPECT_TRUE(CVodirDisplayManager::IsResInfoEqual(ResInfo{1, 2, 3, 0}, ResInfo{1, 2, 3, 1}));
    EXPECT_FALSE(CVodirDisplayManager::IsResInfoEqual(ResInfo{1, 2, 3, 0}, ResInfo{1, 2, 4, 0}));
}

TEST_F(DisplayManager, ClosestResolutionTakesTheFirstLowestScore)
{
    ResInfo out;
    // Before any screen is selected there is no list, so nothing is found.
    EXPECT_FALSE(CVodirDisplayManager::FindClosestResolution(out, 800, 600, false,
                                                             CVodirDisplayManager::GetResolutionDifference));
    UApplication::SetStatusBarOrientation(kUInterfaceOrientationLandscapeLeft);
    CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
    ASSERT_TRUE(CVodirDisplayManager::FindClosestResolution(out, 1000, 750, false,
                                                            CVodirDisplayManager::GetResolutionDifference));
    // 1000 x 750 scores closest to the 1024 x 768 entry.
    EXPECT_EQ(out.width, 1024u);
    ASSERT_TRUE(CVodirDisplayManager::FindClosestResolution(out, 1, 1, true,
                                                            CVodirDisplayManager::GetResolutionDifference));
    // With the fourth argument true, a 1 x 1 request is expected to give the 2048 width.
    EXPECT_EQ(out.width, 2048u);
}

TEST(FramerateManager, ModesAndCollapsingKicks)
{
    CVodirFramerateManager* manager = CVodirFramerateManager::Get();
    // The built-in "default" mode is index 0, and an unknown name gives -1.
    EXPECT_EQ(manager->FindMode("default"), 0);
    const uint32_t first = manager->AddMode("framerate_tests_menu", 30);
    EXPECT_GE(first, 1u);
    EXPECT_EQ(manager->FindMode("framerate_tests_menu"), int64_t(first));
    const uint32_t again = manager->AddMode("framerate_tests_menu", 20);
    // AddMode with a name already in use appends a new index. FindMode returns the newest one,
    // while the old entry stays in GetModes with its rate of 30.
    EXPECT_EQ(manager->FindMode("framerate_tests_menu"), int64_t(again)) << "a later mode of a name replaces it";
    EXPECT_EQ(manager->GetModes()[first].rate, 30u);
    EXPECT_EQ(manager->FindMode("framerate_tests_none"), -1);

    manager->ClearKickForTesting();
    manager->Kick();
    manager->Kick();
    // Two kicks in a row leave the flag at 1, not 2.
    EXPECT_EQ(manager->GetKickFlag(), 1);
}

class ScreenRecorder : public NTestFolder
{
};

TEST_F(ScreenRecorder, StartingIsUnsupportedButPreparesTheFile)
{
    NFile existing = Child("clip.mov");
    ASSERT_EQ(existing.SetData(NData(4, "abcd")), kNoErr);
    CVodirScreenRecorder* recorder = CVodirScreenRecorder::Get();
    // -14 reports that recording is not supported, yet the file already at the destination is
    // deleted.
    EXPECT_EQ(recorder->StartRecording(existing), -14);
    EXPECT_FALSE(existing.Exists());
    EXPECT_FALSE(recorder->IsRecording());
    EXPECT_FALSE(recorder->IsCapturing());

    const NFile nested = Child("sub").GetChild("clip.mov");
    EXPECT_EQ(recorder->StartRecording(nested), -14);
    EXPECT_TRUE(nested.GetParent().IsDirectory()) << "the missing folder is made";

    EXPECT_EQ(recorder->StartCapturing(), -14);
    // Stopping with nothing running leaves both states false.
    recorder->StopRecording();
    EXPECT_FALSE(recorder->IsRecording());
    EXPECT_FALSE(recorder->IsCapturing());
}
} // namespace display_manager_tests
