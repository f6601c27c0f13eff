/*
 * Drives the game's mouse and window controllers against real Win32 windows. The fixture registers
 * a window class and clears the static mouse flags, raw-input pause and orientation mask that the
 * controllers share. Bind then makes a ControllerGame and attaches its window controller to a new
 * window, after which Mouse() and Window() reach that game's two controllers. Tests call
 * controller events directly and check the pointer, the shared flags and the registry. TearDown
 * puts the shared state back for the next test.
 */
#include "GameShellFixture.h"

#include "Controllers/CVodirGameMouseController.h"
#include "Controllers/CVodirGameWindowController.h"
#include "Files/CVodirFolders.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirMouse.h"
#include "Input/CVodirRawInput.h"
#include "Events/CVodirRecorder.h"
#include "Events/CVodirRecorderDispatcher.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Strings/CVodirStrings.h"
#include "UserInterface/CVodirUIViewController.h"
#include "UserInterface/CVodirUIWindow.h"
#include "UView.h"
#include "Window/CVodirMenuItem.h"
#include "Window/CVodirView.h"
#include "Window/CVodirWindow.h"
#include "Windows/CWindowManager.h"

#include "Testing/NMainLoopThread.h"

#include <windows.h>

#include <ctime>

namespace ControllerTests
{
// Hands every message to the default procedure, so the test windows have no handling of their own.
LRESULT CALLBACK ControllerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A game that may be told whether it can pause and that answers the notch mask of a landscape-right game.
class ControllerGame : public CVodirGame
{
  public:
    bool CanPause() override { return mCanPause; }
    int32_t GetPropertyNumber(unsigned int code) const override
    {
        // The notch-test cases that expect a notch expect this same 8; every other code falls
        // through to the base game.
        return code == VodirPropertyCode("ntch") ? 8 : CVodirGame::GetPropertyNumber(code);
    }
    bool mCanPause = false;
};

class ControllerFixture : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = ControllerWindowProc;
        record.lpszClassName = u"ControllerTests.Game";
        RegisterClassExW(&record);
        // The mouse flags, hide state, orientation mask and raw-input pause are static, so each
        // test starts by clearing what an earlier one may have left set.
        ResetMouseFlags();
        CVodirGameMouseController::ResetHideAndUnhideForTesting();
        CVodirUIViewController::ViewSetInterfaceOrientationMask(0);
        CVodirRawInput::Get()->SetDataPause(false);
        Brixwin::SetBrixAppRegistryKey("Software\\Test\\Game");
    }
    void TearDown() override
    {
        // The game, whose window controller is bound to one of the windows, is released before the
        // windows are destroyed.
        mGame.reset();
        for (HWND hwnd : mWindows)
            DestroyWindow(hwnd);
        // Restores the delivery method that the button-bar test switches before binding.
        CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodiOS);
        ResetMouseFlags();
        CVodirRawInput::Get()->SetDataPause(false);
        CVodirUIViewController::ViewSetInterfaceOrientationMask(0);
        GameShellFixture::TearDown();
    }

    static void ResetMouseFlags()
    {
        CMouseUtilities::ResetForTesting();
        CMouseUtilities::sDelayedRestore = CMouseUtilities::sPerformEndOverride = CMouseUtilities::sJumpToCenter =
            false;
    }

    HWND MakeWindow()
    {
        // An overlapped 640 by 480 window of the class registered in SetUp. It is kept in mWindows
        // so TearDown destroys it even when a test stops at a failed ASSERT.
        HWND hwnd = CreateWindowExW(0, u"ControllerTests.Game", u"Game", WS_OVERLAPPED, 0, 0, 640, 480, nullptr,
                                    nullptr, nullptr, nullptr);
        mWindows.push_back(hwnd);
        return hwnd;
    }

    // A game with its window bound.
    CVodirWindow* Bind()
    {
        mGame = std::make_unique<ControllerGame>();
        HWND hwnd = MakeWindow();
        mGame->GetWindowController()->SetWindow(hwnd);
        return Brixwin::GetBrixVodirWindow(hwnd);
    }

    CVodirGameMouseController& Mouse() { return *mGame->GetMouseController(); }
    CVodirGameWindowController& Window() { return *mGame->GetWindowController(); }
    // The value stored at index -1003 of the bound window, which the tests expect to be 1 while
    // the pointer is disconnected and 0 once it reconnects.
    LONG MousePaused() { return GetWindowLongA(Window().GetWindow(), -1003); }
    static bool RawPaused() { return CVodirRawInput::Get()->GetDataPause(); }

    NMainLoopThread mMainLoop;
    std::unique_ptr<ControllerGame> mGame;
    std::vector<HWND> mWindows;
    CVodirEvent mEvent;
};

TEST_F(ControllerFixture, PointerStaysDisconnectedUntilResizeAndOverlayHaveBothEnded)
{
    CVodirWindow* window = Bind();
    ASSERT_NE(window, nullptr);
    CVodirMouse::SetPosition(NPointT<float>(window->GetFrame().GetX() + 1, window->GetFrame().GetY() + 1));

    // The overlay and the resize overlap, so hiding the overlay while the resize is still under
    // way must not reconnect the pointer.
    Mouse().DoMessage(CVodirGameMouseController::kMsgOverlayShown, nullptr);
    EXPECT_EQ(Mouse().DoEventWindowWillResize(mEvent), -12);
    Mouse().DoMessage(CVodirGameMouseController::kMsgOverlayHidden, nullptr);
    Mouse().GetTimer().RemoveTimers(); // the test looks at the restore that is due
    EXPECT_FALSE(Mouse().IsConnected());
    EXPECT_EQ(MousePaused(), 1);
    EXPECT_TRUE(RawPaused());
    EXPECT_TRUE(CMouseUtilities::sDelayedRestore);
    EXPECT_TRUE(CMouseUtilities::sPerformEndOverride);

    EXPECT_EQ(Mouse().DoEventWindowDidResize(mEvent), -12);
    EXPECT_TRUE(Mouse().IsConnected());
    EXPECT_EQ(MousePaused(), 0);
    EXPECT_FALSE(RawPaused());

    // Drag and resize overlap the same way.
    Mouse().DoEventWindowWillDrag(mEvent);
    Mouse().DoEventWindowWillResize(mEvent);
    Mouse().DoEventWindowDidDrag(mEvent);
    // Once the drag ends, only the resizing flag is left. Each cause keeps its own flag, and
    // ending one leaves the other in place.
    EXPECT_EQ(Mouse().GetDisconnectFlags(), CVodirGameMouseController::kDisconnectResizing);
    Mouse().DoEventWindowDidResize(mEvent);
    EXPECT_TRUE(Mouse().IsConnected());
}

TEST_F(ControllerFixture, PauseOfAGameThatCannotPauseOnlyRecordsAndPausesRawInput)
{
    CVodirWindow* window = Bind();
    const NRectangleT<float> frame = window->GetFrame();
    CVodirMouse::SetPosition(NPointT<float>(frame.GetX() + 2, frame.GetY() + 2));

    // With mCanPause still false, pause returns -12 and sets neither the saved location nor this
    // controller's override bit.
    EXPECT_EQ(Mouse().DoEventAppDidPause(mEvent), -12);
    EXPECT_FALSE(Mouse().GetSavedLocation().has_value());
    // Tests only the bit of the shared bitset that belongs to this controller's slot; slot 3, for
    // example, would test mask 8.
    EXPECT_EQ(CMouseUtilities::sOverrideBitset & (1u << Mouse().GetOverrideSlot()), 0u);
    EXPECT_TRUE(Mouse().WasInsideAtPause());
    EXPECT_TRUE(RawPaused());
}

TEST_F(ControllerFixture, ResumeOutsideAnUnclampedWindowRestoresNothing)
{
    CVodirWindow* window = Bind();
    mGame->mCanPause = true;
    const NRectangleT<float> frame = window->GetFrame();
    const NPointT<float> outside(frame.GetX() + frame.GetWidth() + 50, frame.GetY() + frame.GetHeight() + 50);
    CVodirMouse::SetPosition(outside);

    Mouse().DoEventAppDidPause(mEvent);
    EXPECT_TRUE(Mouse().IsPaused());
    EXPECT_FALSE(Mouse().WasInsideAtPause());
    EXPECT_NE(CMouseUtilities::sOverrideBitset & (1u << Mouse().GetOverrideSlot()), 0u);

    // Resuming after a pause taken outside leaves the controller paused and the pointer where it
    // was, and schedules no delayed restore, though raw input resumes.
    Mouse().DoEventAppDidResume(mEvent);
    EXPECT_TRUE(Mouse().IsPaused());
    EXPECT_EQ(CVodirMouse::GetPosition().x, outside.x);
    EXPECT_EQ(CVodirMouse::GetPosition().y, outside.y);
    EXPECT_FALSE(CMouseUtilities::sDelayedRestore);
    EXPECT_FALSE(RawPaused());

    // A delayed restore due while the pointer is outside leaves its flag for a later attempt.
    CMouseUtilities::sDelayedRestore = true;
    Mouse().DoDelayedRestore();
    EXPECT_TRUE(CMouseUtilities::sDelayedRestore);
    EXPECT_EQ(CVodirMouse::GetPosition().x, outside.x);
}

TEST_F(ControllerFixture, ResumeInsidePutsThePointerBackAndTheDelayedRestoreFinishes)
{
    CVodirWindow* window = Bind();
    mGame->mCanPause = true;
    const NRectangleT<float> frame = window->GetFrame();
    // The pointer is at (10, 20) inside the frame when the game pauses, and the test moves it to
    // (30, 40) before resuming.
    const NPointT<float> before(frame.GetX() + 10, frame.GetY() + 20);
    CVodirMouse::SetPosition(before);
    Mouse().DoEventAppDidPause(mEvent);
    EXPECT_TRUE(Mouse().WasInsideAtPause());

    CVodirMouse::SetPosition(NPointT<float>(frame.GetX() + 30, frame.GetY() + 40));
    // Resume moves the pointer back to the (10, 20) saved at pause, clears the slot's override bit
    // and flags a delayed restore.
    Mouse().DoEventAppDidResume(mEvent);
    Mouse().GetTimer().RemoveTimers();
    EXPECT_FALSE(Mouse().IsPaused());
    EXPECT_EQ(CVodirMouse::GetPosition().x, before.x);
    EXPECT_EQ(CVodirMouse::GetPosition().y, before.y);
    EXPECT_EQ(CMouseUtilities::sOverrideBitset & (1u << Mouse().GetOverrideSlot()), 0u);
    EXPECT_TRUE(CMouseUtilities::sDelayedRestore);

    // ResetMouse leaves a restore pending. With its timer removed, only the explicit
    // DoDelayedRestore completes it, clearing the flag and the pending state and leaving the
    // pointer at (10, 20).
    Mouse().ResetMouse();
    Mouse().GetTimer().RemoveTimers();
    EXPECT_TRUE(Mouse().IsRestorePending());
    Mouse().DoDelayedRestore();
    EXPECT_FALSE(CMouseUtilities::sDelayedRestore);
    EXPECT_FALSE(Mouse().IsRestorePending());
    EXPECT_EQ(CVodirMouse::GetPosition().x, before.x);
}

TEST_F(ControllerFixture, DraggedEventsAreLeftUnhandledLikeMoves)
{
    Bind();
    EXPECT_EQ(Mouse().DoEventMouseMoved(mEvent), -12);
    EXPECT_EQ(Mouse().DoEventMouseDragged(mEvent), -12);
}

TEST_F(ControllerFixture, SetWindowBindsTheWindowAndRebindingRemovesTheOldHandlers)
{
    mGame = std::make_unique<ControllerGame>();
    HWND first = MakeWindow();
    HWND second = MakeWindow();
    CVodirWindow* firstWindow = Brixwin::GetBrixVodirWindow(first);
    CVodirWindow* secondWindow = Brixwin::GetBrixVodirWindow(second);
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_NE(secondWindow, nullptr);
    const size_t before = firstWindow->GetEventHandlers().size();

    Window().SetWindow(first);
    // Binding stores 1 at index -1000 of the window, sets every bit of 0x54 in its attributes and
    // titles it with the product's display name.
    EXPECT_EQ(GetWindowLongA(first, -1000), 1);
    EXPECT_EQ(firstWindow->GetAttributes() & 0x54u, 0x54u);
    EXPECT_EQ(firstWindow->GetTitle(), CVodirInfo::Get()->GetProductDisplayName());
    // SetWindow appends exactly these four handlers after those already present, in this order:
    // the game, the window controller, the mouse controller and the shared raw-input object.
    const std::vector<CVodirEventHandler*> expected{static_cast<CVodirEventHandler*>(mGame.get()), &Window(),
                                                    &Mouse(), CVodirRawInput::Get()};
    std::vector<CVodirEventHandler*> added(firstWindow->GetEventHandlers().begin() + long(before),
                                           firstWindow->GetEventHandlers().end());
    EXPECT_EQ(added, expected);

    Window().SetWindow(second);
    EXPECT_EQ(firstWindow->GetEventHandlers().size(), before);
    EXPECT_EQ(Window().GetVodirWindow(), secondWindow);
    Window().SetWindow(nullptr);
    EXPECT_EQ(Window().GetWindow(), nullptr);
}

TEST_F(ControllerFixture, NotchLimitFollowsHasNotchOrTheSafeAreaInsets)
{
    struct Case
    {
        const char* name;
        double leftInset;
        int hasNotch; // -1 absent
        uint32_t expected;
    };
    // When HasNotch is in the registry it decides alone: a 44-unit left inset with HasNotch false
    // still gives 30, and no inset with HasNotch true gives 8. Only when HasNotch is absent does
    // the inset decide.
    const Case cases[] = {
        {"insets, no HasNotch", 44.0, -1, 8},
        {"insets, HasNotch false", 44.0, 0, 30},
        {"no insets, HasNotch true", 0.0, 1, 8},
        {"no insets, no HasNotch", 0.0, -1, 30},
    };
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CVodirUIViewController::ViewSetInterfaceOrientationMask(0);
        Brixwin::DeleteBrixRegistryValue(appKey, "HasNotch", HKEY_CURRENT_USER);
        if (c.hasNotch >= 0)
            SetBrixRegistryBoolean(appKey, "HasNotch", c.hasNotch != 0, HKEY_CURRENT_USER);
        mGame = std::make_unique<ControllerGame>();
        HWND hwnd = MakeWindow();
        CVodirWindow* window = Brixwin::GetBrixVodirWindow(hwnd);
        ASSERT_NE(window, nullptr);
        auto root = std::make_shared<UView>();
        root->safeAreaInsets.left = c.leftInset;
        window->SetRootView(new CVodirView(root));
        Window().SetWindow(hwnd);
        EXPECT_EQ(window->GetNativeWindow()->GetVodirRootViewController()->SupportedInterfaceOrientations(),
                  c.expected);
    }
}

TEST_F(ControllerFixture, ButtonBarListsOnlyTheButtonsWhoseImagesExist)
{
    auto create = [](const char* name)
    {
        // Writes a three-byte file at the resource path, creating its folder first; the tests only
        // need each image to exist.
        NFile file = VodirResource(name, NString());
        file.GetParent().CreateDirectory();
        file.SetData(NData(3, "png"));
    };
    create("Buttons/Screenshot.png");
    create("Buttons/Pellam.png");
    auto commands = [](CVodirWindow* window)
    {
        std::vector<uint32_t> kinds;
        for (const KButtonBarItem& item : window->GetButtonBar())
            kinds.push_back(item.kind);
        return kinds;
    };

    // The bar is already filled when Bind returns and changes later only through UpdateButtonBar,
    // so the delivery method is set before binding.
    CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodSteam);
    CVodirWindow* window = Bind();
    // Two images exist, yet the bar holds one item, of kind 16, for the screenshot image; the
    // second image gets no item.
    EXPECT_EQ(commands(window), std::vector<uint32_t>{16});
    ASSERT_FALSE(window->GetButtonBar().empty());
    const KButtonBarItem item = window->GetButtonBar()[0];
    EXPECT_EQ(item.imageName, "Buttons/Screenshot.png");
    EXPECT_EQ(item.value32b, 1u);
    EXPECT_EQ(item.colour.alpha, 1.0f);

    create("Buttons/Steam.png");
    Window().UpdateButtonBar();
    EXPECT_EQ(commands(window), (std::vector<uint32_t>{16, 18}));
    EXPECT_EQ(window->GetButtonBar()[1].imageName, "Buttons/Steam.png");
}

TEST_F(ControllerFixture, PauseCommandTitleFollowsTheApplicationState)
{
    Bind();
    CVodirMenuItem* item = new CVodirMenuItem("", 19);
    CVodirEvent event(kKEventClassCommand, kKEventCommandUpdateStatus);
    event.SetCommandID(19);
    event.SetCommandMenuItem(item);
    EXPECT_EQ(Window().DoEventCommandUpdateStatus(event), 0);
    EXPECT_EQ(item->GetText(), CVodirStrings::Get().GetString("GenericUI.MenuTitlePause"));
    EXPECT_TRUE(item->IsEnabled());
    CVodirState::Get()->AddAppState(kVodirAppStateRedrawOverlay | kVodirAppState02);
    EXPECT_EQ(Window().DoEventCommandUpdateStatus(event), 0);
    EXPECT_EQ(item->GetText(), CVodirStrings::Get().GetString("GenericUI.MenuTitleResume"));
    EXPECT_FALSE(item->IsEnabled());
    // A command id other than 19, such as 17, is answered by neither handler and gets -12.
    event.SetCommandID(17);
    EXPECT_EQ(Window().DoEventCommandUpdateStatus(event), -12);
    EXPECT_EQ(Window().DoEventCommandProcess(event), -12);
    // The event is reset before the item is released, so it no longer refers to the item.
    event = CVodirEvent();
    item->Release();
}

TEST_F(ControllerFixture, DeveloperKeysToggleTheDebugInterfaceAndNameScreenshots)
{
    Bind();
    constexpr const char* kConfig = "Software\\Transvane\\Direct3D\\Config";
    // The test reads the setting first and toggles it twice, so the registry value ends as it
    // began.
    const bool first = GetBrixRegistryBoolean(kConfig, "ShowVodirGUI", HKEY_CURRENT_USER);
    CVodirEvent key(kKEventClassKeyboard, kKEventKeyDown);
    key.SetKeyCode(KKeyCode(2));
    key.SetKeyModifiers(0x08 | 0x40);
    Window().DoEventKeyDown(key);
    EXPECT_EQ(GetBrixRegistryBoolean(kConfig, "ShowVodirGUI", HKEY_CURRENT_USER), !first);
    Window().DoEventKeyDown(key);
    EXPECT_EQ(GetBrixRegistryBoolean(kConfig, "ShowVodirGUI", HKEY_CURRENT_USER), first);

    // Without the full modifier set nothing changes and the key goes on.
    key.SetKeyModifiers(0x08);
    EXPECT_EQ(Window().DoEventKeyDown(key), -12);
    EXPECT_EQ(GetBrixRegistryBoolean(kConfig, "ShowVodirGUI", HKEY_CURRENT_USER), first);

    // F6 empties the pictures folder's "internal" folder.
    NFile internal = CVodirFolders::GetAppPictures().GetChild("internal");
    internal.CreateDirectory();
    key.SetKeyCode(KKeyCode(5));
    key.SetKeyModifiers(0x10 | 0x40);
    EXPECT_EQ(Window().DoEventKeyDown(key), -12);
    EXPECT_FALSE(internal.Exists());

    std::tm local{};
    local.tm_mon = 1; // February
    local.tm_mday = 3;
    local.tm_hour = 4;
    local.tm_min = 5;
    local.tm_sec = 6;
    // The expected name joins the stored fields, with day, hour, minute and second zero-padded to
    // two digits: 1, 03, 04, 05 and 06 give 103040506.
    EXPECT_EQ(CVodirGameWindowController::GetScreenshotName(local), "103040506.png");
}

TEST_F(ControllerFixture, AReplayOfMouseMovesEndsWhereTheRecordedRunEnded)
{
    CVodirWindow* window = Bind();
    ASSERT_NE(window, nullptr);
    CVodirRecorder& recorder = CVodirRecorder::sRecorder;
    const NRectangleT<float> frame = window->GetFrame();
    const NFile file = Child("recording.json");
    // A "-record=" argument naming the file is what SetModeFromCmdLine reads to put the static
    // recorder in record mode.
    NCommandLine::Get()->SetArguments(std::vector<NString>{"gameshell_tests", NString("-record=") + file.GetPath()});
    ASSERT_TRUE(recorder.SetModeFromCmdLine());
    recorder.Start();

    // The recorded run: the pointer moves, and the game window hears of each move.
    NPointT<float> last(frame.GetX() + 5, frame.GetY() + 5);
    CVodirMouse::SetPosition(last);
    for (const NPointT<float> step : {NPointT<float>(40, 25), NPointT<float>(70, 60), NPointT<float>(120, 90)})
    {
        const NPointT<float> at(frame.GetX() + step.x, frame.GetY() + step.y);
        CVodirMouse::SetPosition(at);
        CVodirEvent move(kKEventClassMouse, kKEventMouseMoved);
        move.SetMouseLocation(at);
        // Each delta is taken from the previous point: from (5, 5) to (40, 25) gives (35, 20),
        // then (30, 35) and (50, 30).
        move.SetMouseDelta(NVectorT<float>(at.x - last.x, at.y - last.y));
        // Dispatched on the main-loop thread and waited for, so the recorder sees each move before
        // the next one is made.
        mMainLoop.RunSync([&] { window->DispatchEvent(move); });
        last = at;
    }
    POINT recordedCursor{};
    ASSERT_TRUE(GetCursorPos(&recordedCursor));
    recorder.Stop();
    ASSERT_TRUE(file.Exists());

    // The replay starts with the pointer elsewhere and ends where the recorded run did.
    CVodirMouse::SetPosition(NPointT<float>(frame.GetX(), frame.GetY()));
    recorder.EnableReplayMode(file);
    recorder.StartReplaying();
    // Waits up to 10.0 for the dispatch thread, then flushes the main loop so the events it handed
    // over have run before the position is checked.
    ASSERT_TRUE(CVodirRecorderDispatcher::sDispatchThread.WaitUntilDone(10.0));
    mMainLoop.Flush();
    EXPECT_NEAR(CVodirMouse::GetPosition().x, last.x, 0.01);
    EXPECT_NEAR(CVodirMouse::GetPosition().y, last.y, 0.01);
    POINT replayedCursor{};
    ASSERT_TRUE(GetCursorPos(&replayedCursor));
    EXPECT_EQ(replayedCursor.x, recordedCursor.x);
    EXPECT_EQ(replayedCursor.y, recordedCursor.y);

    // The recorder is static, so it is stopped, detached from the window and loaded with an empty
    // event list, leaving nothing for later tests.
    recorder.Stop();
    recorder.SetGameWindow(nullptr);
    recorder.LoadRecordedEvents("{\"events\": []}");
}
} // namespace ControllerTests
