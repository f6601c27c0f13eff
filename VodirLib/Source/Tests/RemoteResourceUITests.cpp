/*
 * Tests the remote-resource interfaces: the stack that sends progress reports to several
 * interfaces and passes questions between them, the shared size and progress texts, and the
 * progress and question alerts. JournalUI writes each call it receives into a shared vector, and
 * the tests compare that vector with the expected order. The alert tests run with a headless
 * presenter and a main-loop thread of their own. Each button press is scripted just before the
 * question that takes it, and the records of what was shown are read back afterwards.
 */
#include "RemoteResourceTestSupport.h"

#include "RemoteResources/CVodirRemoteResourceUIAlert.h"
#include "RemoteResources/CVodirRemoteResourceUIProgressAlert.h"
#include "RemoteResources/CVodirRemoteResourceUIStack.h"

#include "Testing/NMainLoopThread.h"
#include "UAlertPresenter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace remote_resource_ui_tests
{
using UI = CVodirRemoteResourceUI;

// Records the calls it gets into a shared journal; answers questions with `answer`.
class JournalUI : public CVodirRemoteResourceUI
{
  public:
    // The journal is held by reference, so it must outlive the JournalUI; the tests give all
    // instances one vector, so the order across interfaces is visible.
    JournalUI(std::string name, std::vector<std::string>& journal, int answer)
        : mName(std::move(name)), mJournal(journal), mAnswer(answer)
    {
    }

    // Every recorded call returns mAnswer; in these tests kNErrNotHandled makes the stack pass a
    // question on, while 0 ends it.
    int ShowProgress() override { return Note("ShowProgress"); }
    void OnActionBegin(Action action, const CancelFunction&) override { Note("ActionBegin" + std::to_string(action)); }
    void OnActionSucceed(Action) override { Note("ActionSucceed"); }
    void OnResourceBegin(const ResourceDescription& description, const ResourceProgress&,
                         const CancelFunction&) override
    {
        Note("ResourceBegin " + description.identifier.GetStdString());
    }
    void OnResourceProgress(const NString& identifier, const ResourceProgress&) override
    {
        Note("ResourceProgress " + identifier.GetStdString());
    }
    void OnResourceSucceed(const NString& identifier) override { Note("ResourceSucceed " + identifier.GetStdString()); }
    int AskSucceed() override { return Note("AskSucceed"); }
    // With answer 0 it calls the retry callback with true before recording the call; the bool
    // argument is ignored.
    int AskRetryNoConnection(const RetryAnswer& answer, bool) override
    {
        if (mAnswer == 0)
            answer(true);
        return Note("AskRetryNoConnection");
    }

  private:
    // Entries read "<name>:<call>"; for example, an action begin with kActionDownload records
    // "old:ActionBegin0", because the action prints as 0.
    int Note(const std::string& call)
    {
        mJournal.push_back(mName + ":" + call);
        return mAnswer;
    }

    std::string mName;
    std::vector<std::string>& mJournal;
    int mAnswer;
};

// An empty fixture that gives these tests the folders and strings of RemoteResourceTestFolder.
class RemoteResourceUI : public RemoteResourceTestFolder
{
};

TEST_F(RemoteResourceUI, QuestionsGoNewestFirstAndReportsOldestFirst)
{
    std::vector<std::string> journal;
    CVodirRemoteResourceUIStack stack;
    // An empty stack answers kNErrNotHandled both to a question and to ShowProgress.
    EXPECT_EQ(stack.AskSucceed(), kNErrNotHandled);
    EXPECT_EQ(stack.ShowProgress(), kNErrNotHandled);

    JournalUI older("old", journal, 0);
    JournalUI newer("new", journal, kNErrNotHandled);
    // Added as old then new. The question reaches new first, which declines, then old, which calls
    // retry and answers 0. Reports such as ActionBegin reach old first.
    stack.AddUI(older);
    stack.AddUI(newer);
    bool retried = false;
    EXPECT_EQ(stack.AskRetryNoConnection([&](bool retry) { retried = retry; }, true), 0);
    EXPECT_TRUE(retried);
    stack.OnActionBegin(UI::kActionDownload, [] {});
    // Progress for an identifier that never began still reaches every interface, but it adds no
    // tracked resource state.
    stack.OnResourceProgress("nobody", UI::ResourceProgress());
    EXPECT_TRUE(stack.GetResourceStates().empty());
    EXPECT_EQ(journal, (std::vector<std::string>{"new:AskRetryNoConnection", "old:AskRetryNoConnection",
                                                 "old:ActionBegin0", "new:ActionBegin0",
                                                 "old:ResourceProgress nobody", "new:ResourceProgress nobody"}));

    // The newest interface that answers ends the question.
    JournalUI newest("newest", journal, 0);
    // newest answers 0, so AskSucceed stops there and neither older interface is asked.
    stack.AddUI(newest);
    journal.clear();
    EXPECT_EQ(stack.AskSucceed(), 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"newest:AskSucceed"}));
}

TEST_F(RemoteResourceUI, ANewInterfaceIsBroughtUpToDate)
{
    std::vector<std::string> journal;
    CVodirRemoteResourceUIStack stack;
    // Null cancel functions are accepted; with no interface added yet, the stack only keeps the
    // action and the resources.
    stack.OnActionBegin(UI::kActionDownload, nullptr);
    stack.OnResourceBegin({"hd", "Hi-res"}, UI::ResourceProgress(), nullptr);
    stack.OnResourceBegin({"vo", "Voices"}, UI::ResourceProgress(), nullptr);
    stack.OnResourceBegin({"fx", ""}, UI::ResourceProgress(), nullptr);
    // fx succeeds before any interface joins, so it leaves the tracked states and is not replayed.
    stack.OnResourceSucceed("fx");
    UI::ResourceProgress progress;
    progress.progress = 0.5;
    stack.OnResourceProgress("vo", progress);

    JournalUI late("late", journal, kNErrNotHandled);
    // On AddUI the late interface gets the running action and the two open resources in begin
    // order; the progress update is not replayed as a ResourceProgress call.
    stack.AddUI(late);
    EXPECT_EQ(journal, (std::vector<std::string>{"late:ActionBegin0", "late:ResourceBegin hd", "late:ResourceBegin vo"}));
    ASSERT_EQ(stack.GetResourceStates().size(), 2u);
    // vo is the second remaining state and carries the 0.5 progress set above.
    EXPECT_EQ(stack.GetResourceStates()[1].progress.progress, 0.5);

    stack.OnActionSucceed(UI::kActionDownload);
    stack.RemoveUI(late);
    // Removing an interface that is no longer in the stack must do nothing; after removal, hd's
    // success reaches no one, so the journal stays at four entries.
    stack.RemoveUI(late);
    stack.OnResourceSucceed("hd");
    EXPECT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal.back(), "late:ActionSucceed");
    // OnActionSucceed also ends the action in the stack's own state.
    EXPECT_FALSE(stack.IsActionActive(UI::kActionDownload));
}

TEST_F(RemoteResourceUI, TextsOfSizesAndProgress)
{
    // Units step by 1000 and the comma comes from GenericUI.DecimalSeparator. The expected texts
    // keep three significant digits: 1500 gives 1,50 KB, 12300 gives 12,3 KB, 250000000 gives 250
    // MB and 0 gives 0,00 B. The exception is 5e12, which stays in GB as 5000 GB.
    const std::pair<double, const char*> sizes[] = {
        {512, "512 B"}, {1500, "1,50 KB"}, {12300, "12,3 KB"}, {250000000, "250 MB"}, {5e12, "5000 GB"}, {0, "0,00 B"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(UI::SizeToString(bytes), text) << bytes;

    UI::ResourceProgress progress;
    // With source KDR the expected text starts with "Vodir: ", a prefix the ODR case below lacks.
    progress.source = UI::kSourceKDR;
    progress.state = UI::kStateDownloading;
    progress.totalSize = 200000000;
    progress.progress = 0.25;
    // 3725 s is 1 h 2 min 5 s, shown as 01:02:05; a quarter of 200000000 B is 50000000 B, shown as
    // 50,0 MB.
    progress.timeRemaining = 3725;
    EXPECT_EQ(UI::GetResourceProgressDescription(progress), "Vodir: 25% (50,0 MB of 200 MB) 01:02:05");
    progress.source = UI::kSourceODR;
    // An infinite remaining time prints as --:--:--.
    progress.timeRemaining = std::numeric_limits<double>::infinity();
    EXPECT_EQ(UI::GetResourceProgressDescription(progress), "25% (50,0 MB of 200 MB) --:--:--");
    progress.state = UI::kStateConnecting;
    // While connecting, the text depends on the source: the store message for ODR, "Processing"
    // for KDR.
    EXPECT_EQ(UI::GetResourceProgressDescription(progress), "Connecting to the store");
    progress.source = UI::kSourceKDR;
    EXPECT_EQ(UI::GetResourceProgressDescription(progress), "Processing");
    progress.state = UI::kStateInstalling;
    progress.progress = 0.5;
    // Installing shows the state word with the percentage on a second line; kStateNone gives an
    // empty string.
    EXPECT_EQ(UI::GetResourceProgressDescription(progress), "Installing\n50%");
    progress.state = UI::kStateNone;
    EXPECT_EQ(UI::GetResourceProgressDescription(progress), "");

    EXPECT_EQ(UI::GetResourceDescription(UI::kResourceActionDownload, ""), "Downloading");
    EXPECT_EQ(UI::GetResourceDescription(UI::kResourceActionDownload, "Voices"), "Downloading Voices");
    // An error value with no text of its own falls back to the generic "Error".
    EXPECT_EQ(CVodirRemoteResource::GetErrorMessage(CVodirRemoteResource::Error(9)), "Error");
    EXPECT_EQ(CVodirRemoteResource::GetErrorMessage(CVodirRemoteResource::DiskFull), "Disk full");
}

// ---- Alerts, presented by the headless presenter on a main loop of their own ----

class RemoteResourceAlerts : public RemoteResourceUI
{
  protected:
    void SetUp() override
    {
        RemoteResourceUI::SetUp();
        // The presenter is reset before each test, so its shown records and scripted answers start
        // empty; the log callback drops presenter messages.
        UAlertPresenter::Reset();
        UAlertPresenter::SetLog([](const NString&) {});
    }
    void TearDown() override
    {
        UAlertPresenter::SetLog(nullptr);
        UAlertPresenter::Reset();
        RemoteResourceUI::TearDown();
    }

    // A member, so it is created with the fixture and lasts through each test, giving the alerts a
    // main loop.
    NMainLoopThread mMainLoop;
};

TEST_F(RemoteResourceAlerts, ProgressAlertFollowsTheActionAndItsResources)
{
    CVodirRemoteResourceUIProgressAlert progress;
    const CVodirAlert& alert = progress.GetAlert();
    // ShowProgress answers 0 but shows nothing until an action begins.
    EXPECT_EQ(progress.ShowProgress(), 0);
    EXPECT_FALSE(alert.IsShowing());

    progress.OnActionBegin(UI::kActionDownload, nullptr);
    EXPECT_TRUE(alert.IsShowing());
    EXPECT_EQ(alert.GetAlertMessage(), "Downloading");
    EXPECT_TRUE(alert.IsWaitIndicatorEnabled());
    EXPECT_FALSE(progress.IsCancelButtonShown());

    int cancelled = 0;
    UI::ResourceProgress state;
    state.state = UI::kStateInstalling;
    // With two resources begun, the message counts them as (1/2) and names the first; Cancel is
    // shown but disabled because cancellable is still false.
    progress.OnResourceBegin({"hd", "Hi-res"}, state, [&] { cancelled += 1; });
    progress.OnResourceBegin({"vo", "Voices"}, state, [&] { cancelled += 10; });
    EXPECT_EQ(alert.GetAlertMessage(), "(1/2) Downloading Hi-res");
    EXPECT_FALSE(alert.IsWaitIndicatorEnabled());
    EXPECT_EQ(alert.GetExplanation(), "Installing\n0%\n");
    ASSERT_TRUE(progress.IsCancelButtonShown());
    EXPECT_FALSE(alert.GetButtons()[0].enabled);

    // Progress of another resource changes nothing shown; the current one's enables Cancel.
    state.progress = 0.75;
    // vo is not the current resource, so its 75% changes nothing shown; the same progress for hd,
    // now cancellable, updates the text and enables Cancel.
    progress.OnResourceProgress("vo", state);
    EXPECT_EQ(alert.GetExplanation(), "Installing\n0%\n");
    state.cancellable = true;
    progress.OnResourceProgress("hd", state);
    EXPECT_EQ(alert.GetExplanation(), "Installing\n75%\n");
    EXPECT_DOUBLE_EQ(alert.GetProgress(), 0.75);
    EXPECT_TRUE(alert.GetButtons()[0].enabled);
    // Cancel calls only the current resource's cancel function, and hd's adds 1.
    alert.GetCallBack()(&alert, CVodirRemoteResourceUIProgressAlert::kButtonCancel);
    EXPECT_EQ(cancelled, 1);

    progress.OnResourceSucceed("hd");
    // Once hd succeeds, vo is current and alone, so the (n/m) count disappears; its Cancel adds
    // 10, giving 11.
    EXPECT_EQ(alert.GetAlertMessage(), "Downloading Voices");
    alert.GetCallBack()(&alert, CVodirRemoteResourceUIProgressAlert::kButtonCancel);
    EXPECT_EQ(cancelled, 11);
    progress.OnResourceFail("vo", CVodirRemoteResource::Cancelled);
    // With no resources left, the alert goes back to the action's plain message and wait indicator
    // and hides Cancel.
    EXPECT_EQ(alert.GetAlertMessage(), "Downloading");
    EXPECT_TRUE(alert.IsWaitIndicatorEnabled());
    EXPECT_FALSE(progress.IsCancelButtonShown());
    progress.OnActionSucceed(UI::kActionDownload);
    EXPECT_FALSE(alert.IsShowing());

    progress.OnActionBegin(UI::kActionDownload, nullptr);
    EXPECT_TRUE(alert.IsShowing());
    // HideProgress hides the alert even while an action is running.
    progress.HideProgress();
    EXPECT_FALSE(alert.IsShowing());
}

TEST_F(RemoteResourceAlerts, QuestionsSuppressProgressUntilAnswered)
{
    CVodirRemoteResourceUIProgressAlert progress;
    CVodirRemoteResourceUIAlert questions;
    CVodirRemoteResourceUIStack stack;
    stack.AddUI(questions);
    stack.AddUI(progress);
    EXPECT_EQ(stack.ShowProgress(), 0);
    stack.OnActionBegin(UI::kActionDownload, nullptr);
    ASSERT_TRUE(progress.GetAlert().IsShowing());

    std::vector<std::pair<bool, int32_t>> seen; // (progress showing, suppression) while answering
    auto answer = [&](bool retry)
    {
        seen.emplace_back(progress.GetAlert().IsShowing(), progress.GetSuppressionCount());
        // The test expects retry only for the first question answered.
        EXPECT_EQ(retry, seen.size() == 1);
    };
    // Scripted one at a time: the progress alert shown again in between takes an answer from the script too.
    UAlertPresenter::Script(UAlertAnswer::Press(5));
    EXPECT_EQ(stack.AskRetryNoConnection(answer, true), 0);
    UAlertPresenter::Script(UAlertAnswer::Press(6));
    EXPECT_EQ(stack.AskRetryWithCellular(answer, true), 0);
    // While each question was answered, the progress alert was hidden with a suppression count of
    // 1; afterwards the count is back to zero and the alert shows again.
    EXPECT_EQ(seen, (std::vector<std::pair<bool, int32_t>>{{false, 1}, {false, 1}}));
    EXPECT_EQ(progress.GetSuppressionCount(), 0);
    EXPECT_TRUE(progress.GetAlert().IsShowing());
    EXPECT_EQ(stack.AskSucceed(), 0);
    EXPECT_EQ(progress.GetSuppressionCount(), 0);

    // Texts and buttons of what was asked.
    EXPECT_EQ(stack.AskRetryNoSpace([](bool) {}, false, 1500000), 0);
    std::vector<UAlertRecord> shown;
    // Only Custom records are kept, so the four questions remain in the order they were asked.
    for (const UAlertRecord& record : UAlertPresenter::GetShown())
        if (record.kind == UAlertKind::Custom)
            shown.push_back(record);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Offline");
    EXPECT_EQ(shown[0].message, "Check the connection");
    ASSERT_EQ(shown[0].buttons.size(), 2u);
    EXPECT_EQ(shown[0].buttons[0].title, "Cancel"); // the card shows the cancel button first
    EXPECT_EQ(shown[1].message, "No Wi-Fi");
    EXPECT_EQ(shown[2].title, "Download complete");
    EXPECT_EQ(shown[3].title, "Need 1,50 MB");
    EXPECT_EQ(shown[3].message, "Free up 1,50 MB");
    EXPECT_EQ(shown[3].buttons.size(), 1u);
}

TEST_F(RemoteResourceAlerts, DownloadQuestionListsOrOffersTheItems)
{
    CVodirRemoteResourceUIAlert questions;
    UI::DownloadRequest request;
    request.reason = UI::kReasonUpdates;
    // fx has an empty name, so it is left out of the listed message while its identifier still
    // counts.
    request.items = {{"hd", "Hi-res textures", true}, {"vo", "Voices", false}, {"fx", "", false}};

    std::vector<UI::DownloadResponse> responses;
    auto answer = [&](UI::DownloadResponse&& response) { responses.push_back(std::move(response)); };
    int hooked = 0;
    // The hook runs once for each question shown, so three times below.
    questions.SetDownloadQuestionHook([&](CVodirAlert&) { ++hooked; });
    UAlertPresenter::Script(UAlertAnswer::Press(5));
    // Without options, the named items are listed in the message and the answer holds every
    // identifier, fx included.
    EXPECT_EQ(questions.AskDownload(answer, false, request), 0);

    // With options on, the second question is an Options alert with three rows; the script turns
    // row 0 off and row 1 on, so the answer holds only vo.
    questions.SetOfferOptions(true);
    UAlertAnswer toggle = UAlertAnswer::Press(5);
    toggle.options = {{0, false}, {1, true}};
    UAlertPresenter::Script(toggle);
    EXPECT_EQ(questions.AskDownload(answer, true, request), 0);
    // The other scripted button gives a cancelled answer with no identifiers.
    UAlertPresenter::Script(UAlertAnswer::Press(6));
    EXPECT_EQ(questions.AskDownload(answer, true, request), 0);
    EXPECT_EQ(hooked, 3);

    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0].identifiers, (std::vector<NString>{"hd", "vo", "fx"}));
    EXPECT_FALSE(responses[0].cancelled);
    EXPECT_EQ(responses[1].identifiers, (std::vector<NString>{"vo"}));
    EXPECT_TRUE(responses[2].identifiers.empty());
    EXPECT_TRUE(responses[2].cancelled);

    const std::vector<UAlertRecord> shown = UAlertPresenter::GetShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "Updates");
    EXPECT_EQ(shown[0].message, "Hi-res textures\nVoices");
    ASSERT_EQ(shown[0].buttons.size(), 1u);
    // The list alert has one button, titled Update because of kReasonUpdates.
    EXPECT_EQ(shown[0].buttons[0].title, "Update");
    EXPECT_EQ(shown[1].kind, UAlertKind::Options);
    EXPECT_EQ(shown[1].options, 3u);
    // The first button of the options alert reads "Not now".
    EXPECT_EQ(shown[1].buttons[0].title, "Not now");
}
} // namespace remote_resource_ui_tests
