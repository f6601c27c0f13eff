/*
 * Drives CVodirAlert, its manager and the crash dialog against a scripted UAlertPresenter, with
 * the main loop on its own thread so that modal runs block only the test thread. Each test scripts
 * its answers before the call that presents. It then checks the value returned, the records the
 * presenter collects in GetShown and, through the log, the text it was given. The fixture resets
 * the presenter and installs the log before each test and removes both afterwards, so records and
 * unused answers do not carry over from one test to the next.
 */
#include "Alerts/CVodirAlert.h"
#include "Alerts/CVodirAlertManager.h"
#include "Alerts/CVodirCrashDialog.h"
#include "Input/CVodirVirtualKeyboard.h"
#include "UserInterface/CVodirUIView.h"
#include "Window/CVodirView.h"
#include "Window/CVodirWindow.h"
#include "UserInterface/CVodirAlertViewController.h"

#include "NThread.h"
#include "Testing/NMainLoopThread.h"
#include "UAlertPresenter.h"
#include "UApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace alert_tests
{
// A main loop on its own thread and a presenter with an empty script whose log the test keeps.
class Alerts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Reset comes before the log is installed so that records and script left by any earlier
        // test are gone before this one starts.
        UAlertPresenter::Reset();
        UAlertPresenter::SetLog(
            [this](const NString& line)
            {
                // The lock guards mLog because the test thread reads it while the presenter may be
                // writing to it.
                std::lock_guard guard(mLogLock);
                mLog.push_back(line.GetStdString());
            });
    }
    void TearDown() override
    {
        // The log callback captures this fixture, so it is removed before the fixture goes away.
        UAlertPresenter::SetLog(nullptr);
        UAlertPresenter::Reset();
    }

    // Waits, within a bound, until `count` scripted answers have been carried out.
    static bool WaitForAnswers(size_t count)
    {
        // Polls at most 1000 times at 5 ms, about five seconds, and then reports whether the count
        // was reached.
        for (int i = 0; i < 1000 && UAlertPresenter::GetAnswersApplied() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return UAlertPresenter::GetAnswersApplied() >= count;
    }

    // Owns the main-loop thread for the whole test; presentations and alert callbacks run there.
    NMainLoopThread mMainLoop;
    std::mutex mLogLock;
    std::vector<std::string> mLog;
};

TEST_F(Alerts, DefaultResultWhenNobodyAnswers)
{
    struct Case
    {
        std::vector<KAlertButton> buttons;
        int result;
    };
    // With an empty script nobody answers, so DoDialog returns the default result. In the fourth
    // case the later default-type button B (4) wins over A (3) even though B is disabled. With no
    // default-type button at all, as in the second and third cases, the result is 5.
    const Case cases[] = {
        {{{"OK", 1, kAlertButtonDefault, true}, {"Cancel", 2, kAlertButtonAlternate, true}}, 1},
        {{{"Cancel", 2, kAlertButtonAlternate, true}, {"Other", 3, kAlertButtonOther, true}}, 5},
        {{}, 5},
        {{{"A", 3, kAlertButtonDefault, true}, {"B", 4, kAlertButtonDefault, false}, {"C", 9, kAlertButtonOther, true}},
         4},
    };
    for (const Case& c : cases)
    {
        CVodirAlert alert;
        alert.SetAlertMessage("Title");
        alert.SetButtons(c.buttons);
        EXPECT_EQ(alert.GetDefaultResult(), c.result);
        EXPECT_EQ(alert.DoDialog(-1), c.result);
        EXPECT_FALSE(alert.IsShowing());
    }
    // Each case presents once, four records in all, including the case with no buttons.
    EXPECT_EQ(UAlertPresenter::GetShown().size(), 4u);
    std::lock_guard guard(mLogLock);
    ASSERT_FALSE(mLog.empty());
    // The first log line belongs to the first case: it holds the title and the button written as
    // [OK=1].
    EXPECT_NE(mLog.front().find("Title"), std::string::npos);
    EXPECT_NE(mLog.front().find("[OK=1]"), std::string::npos);
}

TEST_F(Alerts, ButtonsTablesAndOptions)
{
    CVodirAlert plain;
    plain.SetAlertMessage("Save?");
    plain.AddButton("Yes", 6, kAlertButtonDefault, true);
    plain.AddButton("No", 7, kAlertButtonAlternate, true);
    // The scripted press of 7 makes DoDialog return that button's value rather than the default 6.
    UAlertPresenter::Script(UAlertAnswer::Press(7));
    EXPECT_EQ(plain.DoDialog(-1), 7);

    CVodirAlert table;
    table.AddButton("OK", 1, kAlertButtonDefault, true);
    for (const char* row : {"r0", "r1", "r2", "r3", "r4", "r5"})
        table.mTableItems.push_back(KAlertTableItem{row, NString("second ") + row});
    table.mTableSelectable = true;
    // Choosing row 5, the last of six, makes DoDialog return kAlertResultTableItem instead of a
    // button value, and the chosen row stays readable on the alert.
    UAlertPresenter::Script(UAlertAnswer::ChooseRow(5));
    EXPECT_EQ(table.DoDialog(-1), kAlertResultTableItem);
    ASSERT_NE(table.GetSelectedTableItem(), nullptr);
    EXPECT_EQ(table.GetSelectedTableItem()->secondText, "second r5");

    // Not selectable: the row cannot be chosen, the result comes from the buttons; a new run clears the choice.
    table.mTableSelectable = false;
    UAlertPresenter::Script(UAlertAnswer::ChooseRow(1));
    EXPECT_EQ(table.DoDialog(-1), 1);
    EXPECT_EQ(table.GetSelectedTableItem(), nullptr);

    CVodirAlert options;
    options.AddButton("OK", 1, kAlertButtonDefault, true);
    for (const char* text : {"a", "b", "c"})
        options.AddCheckbox(text, text, false, kAlertCheckboxColourRed);
    UAlertAnswer toggle = UAlertAnswer::Press(1);
    // Besides pressing 1, the answer switches on the checkbox at index 1. The states are read back
    // from the alert after the run, so index 0 stays off and index 1 is on.
    toggle.options = {{1, true}};
    UAlertPresenter::Script(toggle);
    EXPECT_EQ(options.DoDialog(-1), 1);
    EXPECT_FALSE(options.GetCheckboxState(0));
    EXPECT_TRUE(options.GetCheckboxState(1));

    // Four records: the plain alert, the table alert twice and the options alert.
    std::vector<UAlertRecord> shown = UAlertPresenter::GetShown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].kind, UAlertKind::Custom);
    // The card shows the second (type 1) button first and the default one last, in bold.
    EXPECT_EQ(shown[0].buttons[0].title, "No");
    EXPECT_FALSE(shown[0].buttons[0].bold);
    EXPECT_EQ(shown[0].buttons[1].title, "Yes");
    EXPECT_TRUE(shown[0].buttons[1].bold);
    EXPECT_EQ(shown[1].kind, UAlertKind::Table);
    EXPECT_TRUE(shown[1].selectable);
    EXPECT_EQ(shown[1].rows, 6u);
    // The second table run reports selectable false after mTableSelectable was cleared.
    EXPECT_FALSE(shown[2].selectable);
    EXPECT_EQ(shown[3].kind, UAlertKind::Options);
}

TEST_F(Alerts, CallbackRepresentsWhileItAnswersTrue)
{
    CVodirAlert alert;
    for (int value : {1, 2, 3})
        alert.AddButton(NString::Format("B%d", value), value, kAlertButtonOther, true);
    // Three answers are queued, one for each presentation.
    for (int value : {1, 2, 3})
        UAlertPresenter::Script(UAlertAnswer::Press(value));
    std::vector<int> seen;
    // The callback returns true for the first two results, which makes DoDialog present again. It
    // returns false on the third, so 3 is the value DoDialog returns, after three presentations.
    alert.SetCallBack(
        [&seen](const CVodirAlert*, int result)
        {
            seen.push_back(result);
            return seen.size() < 3;
        });
    EXPECT_EQ(alert.DoDialog(-1), 3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(UAlertPresenter::GetShown().size(), 3u);

    // A preset result is returned without presenting anything.
    CVodirAlert preset;
    // With mPresetResult set, the callback still receives 7 exactly once and ends the run by
    // answering false. GetShown stays at three records.
    preset.mPresetResult = 7;
    int calls = 0;
    preset.SetCallBack(
        [&calls](const CVodirAlert*, int result)
        {
            calls++;
            return result != 7;
        });
    EXPECT_EQ(preset.DoDialog(-1), 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(UAlertPresenter::GetShown().size(), 3u);

    // With a time-out, a callback that always answers true ends when the time is up.
    CVodirAlert bounded;
    bounded.AddButton("OK", 1, kAlertButtonDefault, true);
    // No answers are scripted, so each presentation ends with the default 1. The callback always
    // asks for another run, and only the 0.3-second time-out given to DoDialog ends it, still
    // returning 1.
    bounded.SetCallBack([](const CVodirAlert*, int) { return true; });
    EXPECT_EQ(bounded.DoDialog(0.3), 1);
}

TEST_F(Alerts, DeadlineReturnsDefaultAndLateAnswersTouchNothing)
{
    // Nobody answers: the deadline (here the alert's own time-out) ends the run with the default result.
    CVodirAlert ignored;
    ignored.AddButton("OK", 1, kAlertButtonDefault, true);
    ignored.AddButton("Cancel", 2, kAlertButtonAlternate, true);
    ignored.mTimeout = 0.2;
    // Ignore uses up the scripted slot without answering, so only the 0.2-second deadline ends the
    // run.
    UAlertPresenter::Script(UAlertAnswer::Ignore());
    EXPECT_EQ(ignored.DoDialog(-1), 1);
    // Once the deadline has passed, nothing is left presented on the root controller.
    EXPECT_EQ(UApplication::GetRootViewController()->GetPresented(), nullptr);

    // The deadline passes before the presentation has even completed; the answer comes afterwards, when the
    // alert and the caller's frame are gone. It must touch neither.
    auto alert = std::make_unique<CVodirAlert>();
    alert->AddButton("OK", 1, kAlertButtonDefault, true);
    alert->AddButton("Cancel", 2, kAlertButtonAlternate, true);
    alert->AddCheckbox("remember", "remember", false, kAlertCheckboxColourDefault);
    UAlertAnswer late = UAlertAnswer::Press(2, 0.1);
    // presentTime 0.5 keeps the presentation from completing until long after DoDialog's
    // 0.05-second deadline, so DoDialog returns the default 1 before the press and checkbox change
    // are applied.
    late.presentTime = 0.5;
    late.options = {{0, true}};
    UAlertPresenter::Script(late);
    // The applied count is read before the run so that the wait below is for this answer alone.
    size_t applied = UAlertPresenter::GetAnswersApplied();
    EXPECT_EQ(alert->DoDialog(0.05), 1);
    EXPECT_FALSE(alert->IsShowing());
    // The alert is destroyed before the late answer lands. The wait and the Flush then let the
    // press and the checkbox change run, and the test passes only if they touch neither the alert
    // nor this frame.
    alert.reset();
    EXPECT_TRUE(WaitForAnswers(applied + 1));
    mMainLoop.Flush();

    // The stale signals of that run do not end the next alert early.
    CVodirAlert next;
    next.AddButton("OK", 1, kAlertButtonDefault, true);
    next.AddButton("Cancel", 2, kAlertButtonAlternate, true);
    UAlertPresenter::Script(UAlertAnswer::Press(2));
    // Getting 2 rather than an early default shows that this run reacts only to its own press.
    EXPECT_EQ(next.DoDialog(-1), 2);
}

TEST_F(Alerts, AnAlertCanKeepItsDefaultFromPassingForAnAnswer)
{
    // Nobody answers (the stand-in cancels): the default button's value, unless the alert names another.
    CVodirAlert question;
    question.AddButton("Send", 5, kAlertButtonDefault, true);
    question.AddButton("Don't", 6, kAlertButtonAlternate, true);
    int seen = -1;
    question.SetCallBack(
        [&seen](const CVodirAlert*, int value)
        {
            seen = value;
            return false;
        });
    // With no script, the default button's 5 is returned.
    EXPECT_EQ(question.DoDialog(-1), 5);
    // SetNoAnswerResult(0) replaces that value only for runs nobody answers, and the callback
    // receives the same 0.
    question.SetNoAnswerResult(0);
    EXPECT_EQ(question.DoDialog(-1), 0);
    EXPECT_EQ(seen, 0);
    UAlertPresenter::Script(UAlertAnswer::Press(5));
    // A real press of the default button still returns 5, so an unanswered run can be told apart
    // from a press.
    EXPECT_EQ(question.DoDialog(-1), 5);
}

TEST_F(Alerts, NonBlockingShowAndNativeUpdates)
{
    CVodirAlert progress;
    progress.SetAlertMessage("Downloading");
    progress.AddButton("Stop", 2, kAlertButtonAlternate, true);
    // These are atomics because the callback writes them on the main-loop thread while the test
    // thread reads them.
    std::atomic<int> pressed{0};
    std::atomic<bool> onMain{false};
    NThreadID mainID = mMainLoop.GetID();
    progress.SetCallBack(
        [&](const CVodirAlert*, int value)
        {
            pressed = value;
            onMain = NThread::GetID() == mainID;
            return false;
        });
    progress.SetProgress(0.25);
    // Show is called twice but presents once. It does not block, and GetShown holds a single
    // Progress record.
    progress.Show();
    progress.Show();
    EXPECT_TRUE(progress.IsShowing());
    ASSERT_EQ(UAlertPresenter::GetShown().size(), 1u);
    EXPECT_EQ(UAlertPresenter::GetShown()[0].kind, UAlertKind::Progress);

    std::shared_ptr<CVodirProgressAlertViewController> native;
    // The presented controller is fetched on the main thread, where the root view controller is
    // used.
    mMainLoop.RunSync([&] { native = std::dynamic_pointer_cast<CVodirProgressAlertViewController>(UApplication::GetRootViewController()->GetPresented()); });
    ASSERT_NE(native, nullptr);
    // Changes made on the alert after Show reach the native controller, as the main-thread checks
    // below show.
    progress.SetProgress(0.75);
    progress.SetAlertMessage("Installing");
    progress.SetExplanation("Almost there");
    progress.SetButtonStates(2, false);
    mMainLoop.RunSync(
        [&]
        {
            EXPECT_EQ(native->GetProgress(), 0.75);
            EXPECT_EQ(native->GetAlertRecord().title, "Installing");
            EXPECT_EQ(native->GetAlertRecord().message, "Almost there");
            // SetButtonStates(2, false) disabled button 2, so the press is refused until the
            // native controller enables it again.
            EXPECT_FALSE(native->PressButton(2));
            native->SetButtonsEnabled(true, 2);
            EXPECT_TRUE(native->PressButton(2));
        });
    EXPECT_EQ(pressed.load(), 2);
    EXPECT_TRUE(onMain.load());
    EXPECT_TRUE(progress.IsShowing()); // a press does not dismiss a non-blocking alert

    progress.Hide();
    EXPECT_FALSE(progress.IsShowing());
    // A second Hide on a hidden alert leaves nothing presented.
    progress.Hide();
    mMainLoop.RunSync([&] { EXPECT_EQ(UApplication::GetRootViewController()->GetPresented(), nullptr); });

    CVodirAlert activity;
    // With the wait indicator enabled, Show presents an Activity record instead of a Progress one.
    activity.EnableWaitIndicator(true);
    activity.Show();
    EXPECT_EQ(UAlertPresenter::GetShown().back().kind, UAlertKind::Activity);
    activity.Hide();
}

// Appends a word for each lifecycle call so that the test can check their order.
class RecordingDelegate : public UApplicationDelegate
{
  public:
    void WillResignActive() override { mCalls += "resign "; }
    void DidBecomeActive() override { mCalls += "active "; }
    void LockActive() override { mCalls += "lock "; }
    void UnlockActive() override { mCalls += "unlock "; }
    std::string mCalls;
};

TEST_F(Alerts, PausesApplicationHidesKeyboardAndRunsOnMainThread)
{
    RecordingDelegate delegate;
    UApplication::SetDelegate(&delegate);
    // The on-screen keyboard up in a key window's key input view.
    std::unique_ptr<CVodirWindow> window;
    std::shared_ptr<CVodirUIView> view;
    mMainLoop.RunSync(
        [&]
        {
            window = std::make_unique<CVodirWindow>(NRectangleT<float>(0, 0, 1024, 768), 0);
            window->Select();
            view = std::make_shared<CVodirUIView>(NRectangleT<float>(0, 0, 1024, 768));
            window->SetRootView(new CVodirView(view));
        });
    // Shows keyboard type 1 and waits up to about ten seconds for it to become visible.
    CVodirVirtualKeyboard::Get()->Show(1);
    for (int i = 0; i < 1000 && !CVodirVirtualKeyboard::Get()->IsVisible(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(CVodirVirtualKeyboard::Get()->IsVisible());

    CVodirAlert alert;
    alert.AddButton("OK", 1, kAlertButtonDefault, true);
    EXPECT_EQ(alert.DoDialog(-1), 1);
    // A blocking alert pauses the application around the run in this order: resign, lock, unlock,
    // active.
    EXPECT_EQ(delegate.mCalls, "resign lock unlock active ");
    EXPECT_EQ(CVodirVirtualKeyboard::Get()->GetType(), 0); // hidden, the platform 0.2 s later
    // Visibility lags behind the type, and flushing the main loop lets the delayed hide run.
    for (int i = 0; i < 1000 && CVodirVirtualKeyboard::Get()->IsVisible(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mMainLoop.Flush();
    }
    EXPECT_FALSE(CVodirVirtualKeyboard::Get()->IsVisible());
    EXPECT_FALSE(UApplication::IsKeyboardVisible());
    // The window and view are destroyed on the main thread, where they were created.
    mMainLoop.RunSync(
        [&]
        {
            window.reset();
            view.reset();
        });

    delegate.mCalls.clear();
    // With mPauseApplication false, the delegate receives no calls. A DoDialog made on the main
    // thread itself still completes with the scripted 1.
    alert.mPauseApplication = false;
    int result = 0;
    UAlertPresenter::Script(UAlertAnswer::Press(1));
    mMainLoop.RunSync([&] { result = alert.DoDialog(-1); }); // a modal alert run on the main thread itself
    EXPECT_EQ(result, 1);
    EXPECT_EQ(delegate.mCalls, "");
    UApplication::SetDelegate(nullptr);
}

TEST_F(Alerts, ModelAccessorsAndManager)
{
    CVodirAlert alert;
    // Setting index 0 on an alert with no checkboxes creates one, with empty text and the default
    // colour.
    alert.SetCheckboxValue(0, true);
    ASSERT_EQ(alert.GetCheckboxes().size(), 1u);
    EXPECT_TRUE(alert.GetCheckboxState(0));
    EXPECT_EQ(alert.GetCheckboxText(0), "");
    EXPECT_EQ(alert.GetCheckboxes()[0].colour, kAlertCheckboxColourDefault);
    alert.AddCheckbox("second", "id", false, kAlertCheckboxColourBlue);
    // For the out-of-range index 5, reads give empty text and false, and setting it adds no
    // checkbox.
    EXPECT_EQ(alert.GetCheckboxText(5), "");
    EXPECT_FALSE(alert.GetCheckboxState(5));
    alert.SetCheckboxValue(5, true);
    EXPECT_EQ(alert.GetCheckboxes().size(), 2u);

    alert.AddButton("a", 2, kAlertButtonDefault, true);
    alert.AddButton("b", 3, kAlertButtonDefault, true);
    alert.AddButton("c", 2, kAlertButtonOther, true);
    // SetButtonStates matches buttons by value, so both value-2 buttons are disabled whatever
    // their type, and the value-3 button stays enabled.
    alert.SetButtonStates(2, false);
    std::vector<KAlertButton> buttons = alert.GetButtons();
    EXPECT_FALSE(buttons[0].enabled);
    EXPECT_TRUE(buttons[1].enabled);
    EXPECT_FALSE(buttons[2].enabled);

    alert.mTextFields.push_back(VodirAlertTextField{"v", "h", "n"});
    // Writing to the missing text field 3 is ignored, and the hint of the missing field 1 reads as
    // empty.
    alert.SetTextFieldValue(3, "ignored");
    alert.SetTextFieldValue(0, "new");
    EXPECT_EQ(alert.GetTextFieldValue(0), "new");
    EXPECT_EQ(alert.GetTextFieldHint(1), "");

    // The copy keeps the buttons and the text fields of the original.
    CVodirAlert copy(alert);
    EXPECT_EQ(copy.GetButtons().size(), 3u);
    EXPECT_EQ(copy.GetTextFieldName(0), "n");

    // Push without an installed manager runs the alert modally on this thread; its result reaches the callback.
    CVodirAlertManager* fallback = CVodirAlert::GetManager();
    EXPECT_EQ(CVodirAlert::GetManager(), fallback);
    EXPECT_FALSE(fallback->IsCurrentlyAsync());
    CVodirAlert pushed;
    pushed.AddButton("OK", 1, kAlertButtonDefault, true);
    pushed.AddButton("Retry", 4, kAlertButtonOther, true);
    int answer = 0;
    pushed.SetCallBack(
        [&answer](const CVodirAlert*, int result)
        {
            answer = result;
            return false;
        });
    UAlertPresenter::Script(UAlertAnswer::Press(4));
    pushed.Push();
    EXPECT_EQ(answer, 4);
}

// Counts email requests instead of sending them, and reports each one as sent.
class RecordingCrashDialog : public CVodirCrashDialog
{
  public:
    RecordingCrashDialog() : CVodirCrashDialog(NFile("/tmp/crash.log"), "machine", {}) {}
    bool PresentEmail(const NString&) override
    {
        mEmails++;
        return true;
    }
    int mEmails = 0;
};

TEST_F(Alerts, CrashDialog)
{
    struct Case
    {
        bool mandatory;
        int press;
        bool declined;
        int emails;
    };
    // A mandatory dialog has two buttons and an optional one three. In these cases, 5 on a
    // mandatory dialog sends one email, 6 on an optional dialog makes Show return true for
    // declined, and 7 does neither.
    const Case cases[] = {{true, 5, false, 1}, {true, 7, false, 0}, {false, 6, true, 0}, {false, 7, false, 0}};
    for (const Case& c : cases)
    {
        RecordingCrashDialog dialog;
        UAlertPresenter::Script(UAlertAnswer::Press(c.press));
        EXPECT_EQ(dialog.Show(c.mandatory), c.declined) << c.press;
        EXPECT_EQ(dialog.mEmails, c.emails) << c.press;
        EXPECT_EQ(UAlertPresenter::GetShown().back().buttons.size(), c.mandatory ? 2u : 3u);
    }
}
} // namespace alert_tests
