/*
 * Drives a CVodirWindow through the callbacks of its native CVodirUIWindow and checks the
 * CVodirEvents that reach an EventLogHandler attached to the framework window. Touch callbacks
 * become one kKEventTouchMulti parent per report, with a child per finger; hard one-finger presses
 * can turn into press gestures, and the window's gesture recognisers are fired by hand with state
 * set beforehand. Layout, screen capture, keyboard notifications, text edits and key commands on
 * the root view are turned into window, keyboard and key events. The gesture recogniser and
 * keyboard settings are shared across tests, so the fixture resets them on both sides of each
 * test.
 */
#include "EventLogHandler.h"

#include "Display/CVodirFramerateManager.h"
#include "Window/CVodirWindow.h"
#include "Gestures/CVodirGestureRecogniser.h"
#include "UserInterface/CVodirUIView.h"
#include "UserInterface/CVodirUIViewController.h"
#include "UserInterface/CVodirUIWindow.h"
#include "Window/CVodirView.h"

#include "NRunLoop.h"
#include "UApplication.h"
#include "UNotificationCenter.h"
#include "UScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace native_window_tests
{
// A framework window with its native window, a key input view as root and a log of what it dispatches. The
// test thread is the main thread.
class NativeWindow : public ::testing::Test
{
  protected:
    // The recogniser singleton is reset before the window is built so the new native window starts
    // with default recognisers; the kick flag is cleared last so a later check only sees kicks
    // caused by the test's own input.
    void SetUp() override
    {
        CVodirGestureRecogniser::Get()->ResetForTesting();
        mWindow = std::make_unique<CVodirWindow>(NRectangleT<float>(0, 0, 1024, 768), 0);
        mWindow->Select();
        mView = std::make_shared<CVodirUIView>(NRectangleT<float>(0, 0, 1024, 768));
        mWindow->SetRootView(new CVodirView(mView));
        mWindow->AddEventHandler(&mLog);
        mNative = mWindow->GetNativeWindow();
        CVodirFramerateManager::Get()->ClearKickForTesting();
    }
    // The window goes before the view it wraps, and the static keyboard settings are restored so
    // no test inherits another's state.
    void TearDown() override
    {
        mWindow.reset();
        mView.reset();
        CVodirGestureRecogniser::Get()->ResetForTesting();
        CVodirUIView::SetKeyboardAlwaysEnabled(false);
        UApplication::HideKeyboard(false);
    }

    // Returns the first recogniser matching kind, tap count and touch count, or nullptr; the
    // defaults select the single-tap, single-finger one.
    UGestureRecognizer* FindRecognizer(UGestureKind kind, uint32_t taps = 1, uint32_t touches = 1) const
    {
        for (const auto& r : mNative->GetRecognizers())
            if (r->GetKind() == kind && r->numberOfTapsRequired == taps && r->numberOfTouchesRequired == touches)
                return r.get();
        return nullptr;
    }

    // A maximum of 0 marks a finger without force reporting; the tests show such a touch is
    // reported with force 1.0 and is never converted to a press.
    static UTouch Finger(float x, float y, float force = 0.0f, float maximum = 0.0f)
    {
        UTouch touch;
        touch.location = NPointT<float>(x, y);
        touch.majorRadius = 5.0f;
        touch.force = force;
        touch.maximumPossibleForce = maximum;
        return touch;
    }

    // Records every event the window dispatches; Take() empties it, so each check only sees events
    // since the last Take().
    EventLogHandler mLog;
    std::unique_ptr<CVodirWindow> mWindow;
    std::shared_ptr<CVodirUIView> mView;
    CVodirUIWindow* mNative = nullptr;
};

TEST_F(NativeWindow, TouchesGiveOneParentWithAChildPerFinger)
{
    std::vector<UTouch> fingers;
    for (int i = 0; i < 12; ++i)
        fingers.push_back(Finger(10.0f * float(i), 20.0f));
    std::vector<UTouch*> set;
    for (UTouch& f : fingers)
        set.push_back(&f);

    mNative->TouchesBegan(set);
    std::vector<CVodirEvent> events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    const CVodirEvent& parent = events[0];
    EXPECT_EQ(parent.GetKind(), kKEventTouchMulti);
    // Parents are numbered in order of reports: this first one is 1 and the next report is 2.
    EXPECT_EQ(parent.GetID(), 1u);
    EXPECT_EQ(parent.GetWindow(), mWindow.get());
    ASSERT_EQ(parent.GetNumChildren(), 12u);
    size_t i = 0;
    for (auto child = parent.GetChildrenBegin(); child != parent.GetChildrenEnd(); ++child, ++i)
    {
        EXPECT_EQ(child->GetKind(), kKEventTouchChanged);
        EXPECT_EQ(child->GetTouchRawType(), kKRawTouchDown);
        // A child's ID is the address of its UTouch, so the same finger keeps its ID across began,
        // moved and ended.
        EXPECT_EQ(child->GetID(), uint64_t(reinterpret_cast<uintptr_t>(&fingers[i])));
        EXPECT_EQ(child->GetTouchLocation(0), fingers[i].location);
        EXPECT_EQ(child->GetTouchForce(), 1.0f) << "no force reporting";
        EXPECT_EQ(child->GetTouchRadius(), 5.0f);
    }
    EXPECT_EQ(CVodirFramerateManager::Get()->GetKickFlag(), 1);

    mNative->TouchesEnded({&fingers[0]});
    events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetID(), 2u);
    ASSERT_EQ(events[0].GetNumChildren(), 1u);
    EXPECT_EQ(events[0].GetChildrenBegin()->GetTouchRawType(), kKRawTouchUp);
    EXPECT_EQ(mNative->GetCurrentTouchCount(), 11u);

    mNative->TouchesCancelled({});
    events = mLog.Take();
    // The parent is emitted even for an empty touch set, with no children.
    ASSERT_EQ(events.size(), 1u) << "a parent goes out even without children";
    EXPECT_EQ(events[0].GetNumChildren(), 0u);
}

TEST_F(NativeWindow, HardOneFingerPressBecomesAPress)
{
    mNative->EnableHardPressConversion(true);
    UTouch finger = Finger(100, 200, 0.0f, 6.0f);
    mNative->TouchesBegan({&finger});
    mLog.Take();

    // The sensitivity scales with the maximum: 3.0 of 6.0 gives 0.5, which is not above it, so the
    // move stays a plain touch with force 0.5.
    finger.force = 3.0f; // exactly the sensitivity: not above it
    mNative->TouchesMoved({&finger});
    std::vector<CVodirEvent> events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].GetNumChildren(), 1u);
    EXPECT_EQ(events[0].GetChildrenBegin()->GetTouchRawType(), kKRawTouchMoved);
    EXPECT_FLOAT_EQ(events[0].GetChildrenBegin()->GetTouchForce(), 0.5f);

    // 3.6 of 6.0 is 0.6, above the sensitivity, so this move starts a press; the next move updates
    // it and the end finishes it.
    finger.force = 3.6f;
    mNative->TouchesMoved({&finger});
    finger.location = NPointT<float>(101, 201);
    mNative->TouchesMoved({&finger});
    mNative->TouchesEnded({&finger});
    events = mLog.Take();
    const KGestureStatus statuses[] = {kKGestureBegan, kKGestureUpdated, kKGestureFinished};
    ASSERT_EQ(events.size(), 6u); // press, parent, press, parent, press, parent
    for (size_t i = 0; i < 3; ++i)
    {
        const CVodirEvent& press = events[2 * i];
        EXPECT_EQ(press.GetKind(), kKEventGesturePress);
        EXPECT_EQ(press.GetGestureStatus(), statuses[i]);
        EXPECT_EQ(press.GetGestureTouches(), 1);
        // The converted press reports a fixed duration of 2.0, unlike the recogniser's long press
        // at 0.5.
        EXPECT_EQ(press.GetGestureDuration(), 2.0f);
        EXPECT_EQ(press.GetID(), uint64_t(reinterpret_cast<uintptr_t>(&finger)));
        EXPECT_EQ(events[2 * i + 1].GetKind(), kKEventTouchMulti);
        EXPECT_EQ(events[2 * i + 1].GetNumChildren(), 0u) << "a converted finger adds no child";
    }
    // The update carries the finger's new location, (101, 201).
    EXPECT_EQ(events[2].GetGestureLocation(), NPointT<float>(101, 201));
    EXPECT_FALSE(mNative->IsConvertedTouch(&finger));
}

TEST_F(NativeWindow, NoConversionWithTwoFingersOrWithoutForce)
{
    mNative->EnableHardPressConversion(true);
    UTouch a = Finger(10, 10, 6.0f, 6.0f);
    UTouch b = Finger(50, 10, 6.0f, 6.0f);
    // Force 100 with a maximum of 0 shows the raw force alone never triggers conversion.
    UTouch noForce = Finger(90, 10, 100.0f, 0.0f);
    mNative->TouchesBegan({&a, &b});
    mNative->TouchesMoved({&a});
    mNative->TouchesEnded({&a, &b});
    mNative->TouchesBegan({&noForce});
    mNative->TouchesMoved({&noForce});
    // Only touch parents may appear: two fingers down, or no force reporting, keep every move a
    // touch.
    for (const CVodirEvent& event : mLog.Take())
        EXPECT_EQ(event.GetKind(), kKEventTouchMulti);
    EXPECT_FALSE(mNative->IsConvertedTouch(&a));
    EXPECT_FALSE(mNative->IsConvertedTouch(&noForce));
}

TEST_F(NativeWindow, CancelledConvertedTouchEndsItsPress)
{
    mNative->EnableHardPressConversion(true);
    UTouch finger = Finger(30, 40, 1.0f, 1.0f);
    mNative->TouchesBegan({&finger});
    mNative->TouchesMoved({&finger});
    ASSERT_TRUE(mNative->IsConvertedTouch(&finger));
    mLog.Take();

    mNative->TouchesCancelled({&finger});
    std::vector<CVodirEvent> events = mLog.Take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].GetKind(), kKEventGesturePress);
    EXPECT_EQ(events[0].GetGestureStatus(), kKGestureCancelled);
    ASSERT_EQ(events[1].GetNumChildren(), 1u);
    // The converted finger reappears as a lost touch child, after the cancelled press.
    EXPECT_EQ(events[1].GetChildrenBegin()->GetTouchRawType(), kKRawTouchLost);
    EXPECT_FALSE(mNative->IsConvertedTouch(&finger)) << "the touch is forgotten";

    // As mouse input the cancelled press releases button 2.
    const std::vector<CVodirEvent> mouse = CVodirGestureRecogniser::DecomposeGesture(events[0], {});
    ASSERT_EQ(mouse.size(), 1u);
    EXPECT_EQ(mouse[0].GetKind(), kKEventMouseUp);
    EXPECT_EQ(mouse[0].GetMouseButton(), kKMouseButton2);

    // A later tap at the same place is no longer swallowed.
    UGestureRecognizer* tap = FindRecognizer(UGestureKind::Tap);
    ASSERT_NE(tap, nullptr);
    // Tap and long-press reports at a converted finger's location are suppressed; once the touch
    // is forgotten, a tap there goes through again.
    tap->state = kUGestureStateEnded;
    tap->touchLocations = {finger.location};
    tap->Fire();
    EXPECT_EQ(mLog.TakeKinds(), std::vector<KEventKind>{kKEventGestureTap});
}

TEST_F(NativeWindow, MovedReportsInsideTheIntervalAreDropped)
{
    UTouch finger = Finger(1, 1);
    mNative->TouchesBegan({&finger});
    // The max frequency is set after the began report, so the move that follows lands inside the
    // interval.
    mNative->SetTouchEventMaxFrequency(1000.0);
    const uint64_t id = mNative->GetTouchID();
    const double last = mNative->GetLastTouchesMovedTime();
    mNative->TouchesMoved({&finger});
    EXPECT_EQ(mNative->GetTouchID(), id);
    // A dropped move leaves both the parent ID and the last moved time as they were.
    EXPECT_EQ(mNative->GetLastTouchesMovedTime(), last);
    EXPECT_EQ(mLog.Take().size(), 1u); // only the began report
}

TEST_F(NativeWindow, MaskPicksTheRecognisers)
{
    // With the default mask there are 10 recognisers, all on the root view, none cancelling
    // touches in the view.
    EXPECT_EQ(mNative->GetRecognizers().size(), 10u);
    for (const auto& r : mNative->GetRecognizers())
    {
        EXPECT_EQ(r->view, mView.get()) << "attached to the root view";
        EXPECT_FALSE(r->cancelsTouchesInView);
    }
    UGestureRecognizer* press = FindRecognizer(UGestureKind::LongPress);
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->allowableMovement, 10.0f);
    EXPECT_EQ(press->minimumPressDuration, 0.5);

    // The mask removes recognisers: this value leaves 5 and all bits set leaves none, detached
    // from the view as well.
    mNative->RefreshGestureList(0x17 | 0x100);
    EXPECT_EQ(mNative->GetRecognizers().size(), 5u);
    mNative->RefreshGestureList(0xFFFFFFFFu);
    EXPECT_TRUE(mNative->GetRecognizers().empty());
    EXPECT_TRUE(mView->GetGestureRecognizers().empty());

    // Multiple pan recognisers are a shared setting and apply from the next refresh with mask 0.
    CVodirGestureRecogniser::Get()->SetUseMultiplePanRecognisers(true);
    mNative->RefreshGestureList(0);
    EXPECT_EQ(mNative->GetRecognizers().size(), 11u);
    UGestureRecognizer* left = mNative->GetLeftPanRecognizer();
    UGestureRecognizer* right = mNative->GetRightPanRecognizer();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // The window is 1024 wide, so x = 512 falls to the right-hand pan and 511.9 to the left; the
    // pinch receives touches on either side.
    const UTouch half = Finger(512.0f, 100.0f);
    const UTouch leftSide = Finger(511.9f, 100.0f);
    EXPECT_FALSE(left->WouldReceive(half));
    EXPECT_TRUE(right->WouldReceive(half));
    EXPECT_TRUE(left->WouldReceive(leftSide));
    EXPECT_FALSE(right->WouldReceive(leftSide));
    EXPECT_TRUE(FindRecognizer(UGestureKind::Pinch)->WouldReceive(half));
    EXPECT_FALSE(mNative->ShouldRecognizeSimultaneously(left, FindRecognizer(UGestureKind::Tap)));
    // The two side pans may recognise at the same time, but a side pan and a tap may not.
    EXPECT_TRUE(mNative->ShouldRecognizeSimultaneously(left, right));
}

TEST_F(NativeWindow, RecognisersReportGestures)
{
    UGestureRecognizer* tap = FindRecognizer(UGestureKind::Tap, 2, 2);
    ASSERT_NE(tap, nullptr);
    tap->state = kUGestureStateEnded;
    tap->location = NPointT<float>(15, 25);
    tap->touchLocations = {{10, 20}, {20, 30}};
    tap->Fire();
    std::vector<CVodirEvent> events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetKind(), kKEventGestureTap);
    EXPECT_EQ(events[0].GetGestureStatus(), kKGestureFinished);
    EXPECT_EQ(events[0].GetGestureTaps(), 2);
    EXPECT_EQ(events[0].GetGestureTouches(), 2);
    EXPECT_EQ(events[0].GetGestureLocation(), NPointT<float>(15, 25));
    // The second touch location comes from the second entry of touchLocations.
    EXPECT_EQ(events[0].GetTouchLocation(1), NPointT<float>(20, 30));

    UGestureRecognizer* pan = FindRecognizer(UGestureKind::Pan);
    pan->state = kUGestureStateChanged;
    pan->translation = NVectorT<float>(-8, 3);
    pan->velocity = NVectorT<float>(3, 4);
    pan->touchLocations = {{1, 1}};
    pan->Fire();
    events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetGestureStatus(), kKGestureUpdated);
    // Translation (-8, 3) is mostly horizontal and negative, so the direction is left; speed is
    // the length of velocity (3, 4), which is 5.
    EXPECT_EQ(events[0].GetGestureDirection(), kKGestureDirectionLeft);
    EXPECT_EQ(events[0].GetGestureSpeed(), 5.0f);
    EXPECT_EQ(events[0].GetGestureDelta(), NVectorT<float>(-8, 3));
    mNative->SetTouchEventMaxFrequency(1000.0);
    pan->Fire();
    // Only updated pans are thinned by the max frequency, so the cancelled pan that follows still
    // goes out.
    EXPECT_TRUE(mLog.Take().empty()) << "an updated pan inside the interval is dropped";
    pan->state = kUGestureStateCancelled;
    pan->Fire();
    EXPECT_EQ(mLog.Take().size(), 1u) << "other statuses are never thinned";

    UGestureRecognizer* pinch = FindRecognizer(UGestureKind::Pinch);
    pinch->touchLocations = {{0, 0}, {3, 4}};
    pinch->scale = 1.25;
    pinch->state = kUGestureStateChanged;
    pinch->scalarVelocity = std::numeric_limits<double>::infinity();
    pinch->Fire();
    // A changed pinch with infinite speed is dropped; a began pinch with NaN speed goes out with
    // speed 0.
    EXPECT_TRUE(mLog.Take().empty()) << "an updated pinch with a non-finite speed is dropped";
    pinch->state = kUGestureStateBegan;
    pinch->scalarVelocity = std::nan("");
    pinch->Fire();
    events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetGestureSpeed(), 0.0f);
    // Extent is the distance between the two touches, from (0, 0) to (3, 4), which is 5.
    EXPECT_EQ(events[0].GetGestureExtent(), 5.0f);
    EXPECT_EQ(events[0].GetGestureScale(), 1.25f);

    UGestureRecognizer* rotate = FindRecognizer(UGestureKind::Rotation);
    rotate->state = kUGestureStatePossible;
    rotate->rotation = 0.5;
    rotate->Fire();
    events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    // A recogniser still in the Possible state is reported as cancelled.
    EXPECT_EQ(events[0].GetGestureStatus(), kKGestureCancelled);
    EXPECT_FLOAT_EQ(float(events[0].GetGestureRotation()), 0.5f);

    UGestureRecognizer* longPress = FindRecognizer(UGestureKind::LongPress);
    longPress->state = kUGestureStateBegan;
    longPress->touchLocations = {{7, 8}};
    longPress->Fire();
    events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetKind(), kKEventGesturePress);
    // The duration is the long-press recogniser's minimumPressDuration, 0.5.
    EXPECT_EQ(events[0].GetGestureDuration(), 0.5f);
}

TEST_F(NativeWindow, ConvertedFingerSilencesTapAndPressRecognisers)
{
    mNative->EnableHardPressConversion(true);
    UTouch finger = Finger(30, 40, 1.0f, 1.0f);
    mNative->TouchesBegan({&finger});
    mNative->TouchesMoved({&finger});
    mLog.Take();
    // Both recognisers fire at the converted finger's location, and neither may produce an event
    // while that touch is converted.
    for (UGestureRecognizer* r : {FindRecognizer(UGestureKind::Tap), FindRecognizer(UGestureKind::LongPress)})
    {
        r->state = kUGestureStateBegan;
        r->touchLocations = {finger.location};
        r->Fire();
    }
    EXPECT_TRUE(mLog.Take().empty());
}

TEST_F(NativeWindow, LayoutAndScreenRecordingBecomeWindowEvents)
{
    mNative->SetFrame(NRectangleT<float>(0, 0, 800, 600));
    mWindow->GetNativeWindow()->GetVodirRootViewController()->ViewDidLayoutSubviews();
    std::vector<CVodirEvent> events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetKind(), kKEventWindowFrameDidChange);
    EXPECT_EQ(events[0].GetWindowFrameCurrent(), NRectangleT<float>(0, 0, 800, 600));
    // Both the current and the previous frame read 800 x 600, and the framework window's frame
    // follows.
    EXPECT_EQ(events[0].GetWindowFramePrevious(), NRectangleT<float>(0, 0, 800, 600));
    EXPECT_EQ(mWindow->GetFrame(), NRectangleT<float>(0, 0, 800, 600));

    UWindow other;
    // Making another window key makes this one inactive, so its layout is no longer reported.
    other.MakeKeyWindow();
    mNative->DidLayoutSubviews();
    EXPECT_TRUE(mLog.Take().empty()) << "only while the window is active";

    // A screen-capture change on the main screen becomes a screen-recording event for the main
    // display.
    UNotificationCenter::Post(kUScreenCapturedDidChangeNotification, UScreen::GetMain());
    events = mLog.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetKind(), kKEventWindowScreenRecordingStateDidChange);
    EXPECT_TRUE(events[0].GetDisplay().IsMain());
}

// Key input view: one line per event, "down:N", "up:N" or "text:..".
std::vector<std::string> Lines(const std::vector<CVodirEvent>& events)
{
    std::vector<std::string> lines;
    for (const CVodirEvent& e : events)
    {
        // Kinds other than key down, key up and text input are kept as "kind:N", so unexpected
        // events still show up in a comparison.
        if (e.GetKind() == kKEventKeyDown)
            lines.push_back("down:" + std::to_string(int(e.GetKeyCode())));
        else if (e.GetKind() == kKEventKeyUp)
            lines.push_back("up:" + std::to_string(int(e.GetKeyCode())));
        else if (e.GetKind() == kKEventTextInput)
            lines.push_back("text:" + e.GetText().GetStdString());
        else
            lines.push_back("kind:" + std::to_string(int(e.GetKind())));
    }
    return lines;
}

TEST_F(NativeWindow, TextEditsBecomeKeysAndText)
{
    using Lines_t = std::vector<std::string>;
    struct Case
    {
        const char* before;
        const char* after;
        Lines_t lines;
    };
    const Case cases[] = {
        {"", "a", {"text:a"}},
        {"abc", "abd", {"down:24", "up:24", "text:d"}}, // an autocorrection of the last character
        {"ab", "abcd\n", {"text:cd", "down:42", "up:42"}},
        {"ab", "ab\n", {"down:42", "up:42"}},
        {"héllo", "hé", {"down:24", "up:24", "down:24", "up:24", "down:24", "up:24"}},
    };
    CVodirTextView* field = mView->GetTextInputField();
    for (const Case& c : cases)
    {
        // The field text and its MText are both set to the before value, so only the edit itself
        // is compared.
        field->SetText(c.before);
        field->SetMText(c.before);
        field->ReplaceText(c.after);
        EXPECT_EQ(Lines(mLog.Take()), c.lines) << c.before << " -> " << c.after;
        // After each edit the MText matches the new text.
        EXPECT_EQ(field->GetMText(), NString(c.after));
    }

    // A deletion gives one Backspace, also on an empty field.
    field->SetText("xy");
    field->SetMText("xy");
    field->DeleteBackward();
    EXPECT_EQ(Lines(mLog.Take()), (Lines_t{"down:24", "up:24"}));
    field->SetText("");
    field->SetMText("");
    field->DeleteBackward();
    EXPECT_EQ(Lines(mLog.Take()), (Lines_t{"down:24", "up:24"}));

    // Upper-case mode also sets the field to capitalise every character, and inserted text is
    // upper-cased before it is sent.
    mView->SetKeyboardAlwaysUseUpper(true);
    EXPECT_EQ(field->autocapitalizationType, kUTextAutocapitalizationAllCharacters);
    field->InsertText("qz");
    EXPECT_EQ(Lines(mLog.Take()), (Lines_t{"text:QZ"}));

    // While the device orientation is changing, text is dropped and dispatched key events come
    // back not handled.
    mView->isDeviceOrientationChanging = true;
    field->InsertText("w");
    EXPECT_TRUE(mLog.Take().empty());
    CVodirEvent event(kKEventClassKeyboard, kKEventKeyDown);
    EXPECT_EQ(mView->DispatchEvent(&event), kNErrNotHandled);
}

TEST_F(NativeWindow, HardwareKeysAndKeyboardFrames)
{
    // Each hardware key command maps to a key code, sent as a down and up pair; Return shares 42
    // with a typed newline.
    const std::pair<const char*, int> keys[] = {
        {kUKeyInputEscape, 33},    {kUKeyInputUpArrow, 23},    {kUKeyInputDownArrow, 20},
        {kUKeyInputLeftArrow, 21}, {kUKeyInputRightArrow, 22}, {kUKeyInputReturn, 42},
    };
    for (const auto& key : keys)
    {
        EXPECT_TRUE(mView->PressKeyCommand(key.first));
        EXPECT_EQ(Lines(mLog.Take()),
                  (std::vector<std::string>{"down:" + std::to_string(key.second), "up:" + std::to_string(key.second)}));
    }
    // A key that is not a key command is reported as not handled.
    EXPECT_FALSE(mView->PressKeyCommand("q"));

    NDictionary info;
    info.SetValue(kUKeyboardFrameEndUserInfoKey, NRectangleT<float>(0, 500, 1024, 268));
    UNotificationCenter::Post(kUKeyboardWillShowNotification, nullptr, info);
    // Each notification becomes a keyboard event carrying the end frame from its user info.
    UNotificationCenter::Post(kUKeyboardWillHideNotification, nullptr, info);
    const std::vector<CVodirEvent> events = mLog.Take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].GetKind(), kKEventKeyboardWillShow);
    EXPECT_EQ(events[1].GetKind(), kKEventKeyboardWillHide);
    EXPECT_EQ(events[0].GetKeyboardFrame(), NRectangleT<float>(0, 500, 1024, 268));

    // The native window leads back to the root CVodirUIView.
    EXPECT_EQ(CVodirUIView::GetVodirView(mNative), mView.get());

    // While keyboard-always-enabled is set, disabling the view's keyboard leaves it visible; once
    // cleared, the keyboard hides.
    CVodirUIView::SetKeyboardAlwaysEnabled(true);
    mView->SetKeyboardEnabled(false);
    EXPECT_TRUE(UApplication::IsKeyboardVisible()) << "kept up while always enabled";
    CVodirUIView::SetKeyboardAlwaysEnabled(false);
    mView->SetKeyboardEnabled(false);
    EXPECT_FALSE(UApplication::IsKeyboardVisible());
}

TEST(RootViewController, OrientationAndHomeIndicatorWishes)
{
    CVodirUIViewController a;
    CVodirUIViewController b;
    // 30 is the default mask, and the mask set through the static call applies to every
    // controller, b included; 0 restores 30.
    EXPECT_EQ(a.SupportedInterfaceOrientations(), 30u);
    EXPECT_TRUE(a.ShouldAutorotate());
    CVodirUIViewController::ViewSetInterfaceOrientationMask(24);
    EXPECT_EQ(b.SupportedInterfaceOrientations(), 24u);
    CVodirUIViewController::ViewSetInterfaceOrientationMask(0);
    EXPECT_EQ(b.SupportedInterfaceOrientations(), 30u);
    // Autorotation and the home indicator are set per controller.
    a.ViewShouldAutoRotate(false);
    EXPECT_FALSE(a.ShouldAutorotate());
    a.ViewShouldHideHomeIndicator(true);
    EXPECT_TRUE(a.PrefersHomeIndicatorAutoHidden());
    a.ViewShouldHideHomeIndicator(false);
    EXPECT_FALSE(a.PrefersHomeIndicatorAutoHidden());
}

TEST_F(NativeWindow, ForcedOrientationUpdatePresentsAndDismissesAPlainController)
{
    const std::shared_ptr<CVodirUIViewController> root = mNative->GetVodirRootViewController();
    const int attempts = UViewController::GetRotationAttemptsForTesting();
    mWindow->ForceOrientationUpdate();
    // ForceOrientationUpdate only schedules the work; one pass of the main run loop performs a
    // single rotation attempt and leaves nothing presented.
    EXPECT_EQ(UViewController::GetRotationAttemptsForTesting(), attempts); // the work waits for the main loop
    NRunLoop::GetMain()->Run(0.0);
    EXPECT_EQ(UViewController::GetRotationAttemptsForTesting(), attempts + 1);
    EXPECT_EQ(root->GetPresented(), nullptr);

    // An alert that is up stays up.
    auto alert = std::make_shared<UViewController>();
    // With an alert already presented, the update still makes its attempt but leaves the alert in
    // place.
    root->Present(alert, nullptr);
    mWindow->ForceOrientationUpdate();
    NRunLoop::GetMain()->Run(0.0);
    EXPECT_EQ(UViewController::GetRotationAttemptsForTesting(), attempts + 2);
    EXPECT_EQ(root->GetPresented(), alert);
    // The alert is dismissed and the loop is run once more before the test ends.
    root->Dismiss(nullptr);
    NRunLoop::GetMain()->Run(0.0);
}
} // namespace native_window_tests
