/*
 * Tests CVodirEmailPresenter and CVodirCrashDialog against the composers that MMailComposer
 * records: a presented composer appears in GetPresentedMails, FinishPresented closes it with a
 * result, and WaitForCompletion blocks until that happens. When SetCanSendMail is false the
 * presenter opens a mailto link instead, which the fixture's URL handler collects in mOpened.
 * Alerts are read from UAlertPresenter after mMainLoop.Flush. A watchdog aborts the process if a
 * test or its teardown blocks for 60 s.
 */
#include "Alerts/CVodirCrashDialog.h"
#include "Email/CVodirEmailPresenter.h"
#include "System/CVodirWorkspace.h"
#include "Testing/NTestFolder.h"

#include "MMailComposer.h"
#include "Testing/NMainLoopThread.h"
#include "UAlertPresenter.h"
#include "UApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace email_presenter_tests
{
// Ends the process with a clear message when a test and its teardown (the main loop's join included) have
// not finished within the bound, instead of hanging until the runner's timeout.
class EmailPresenterWatchdog
{
  public:
    // The watchdog thread starts with the object and waits up to 60 s for mFinished. On timeout it
    // prints a message and aborts the whole process, since a hung test cannot be stopped any other
    // way.
    EmailPresenterWatchdog()
        : mThread(
              [this]
              {
                  std::unique_lock hold(mGuard);
                  // The predicate form copes with spurious wakeups and with a destructor that sets
                  // the flag before the thread begins to wait.
                  if (!mDone.wait_for(hold, std::chrono::seconds(60), [this] { return mFinished; }))
                  {
                      std::fprintf(stderr, "EmailPresenter: the test or its teardown hung for 60 s\n");
                      std::abort();
                  }
              })
    {
    }
    // The flag is set under the mutex before notify, so the waiting thread cannot miss it. The
    // join keeps the thread from outliving the mutex and condition variable it uses.
    ~EmailPresenterWatchdog()
    {
        {
            std::lock_guard hold(mGuard);
            mFinished = true;
        }
        mDone.notify_all();
        mThread.join();
    }
    EmailPresenterWatchdog(const EmailPresenterWatchdog&) = delete;
    EmailPresenterWatchdog& operator=(const EmailPresenterWatchdog&) = delete;

  private:
    std::mutex mGuard;
    std::condition_variable mDone;
    bool mFinished = false;
    std::thread mThread;
};

class EmailPresenter : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        MMailComposer::SetCanSendMail(true);
        MMailComposer::ResetPresentedMails();
        UAlertPresenter::Reset();
        // The handler may be called from another thread, so mOpened is filled under mGuard, and
        // the tests read it under the same lock.
        CVodirWorkspace::Get().SetURLHandler(
            [this](const NString& url)
            {
                std::lock_guard hold(mGuard);
                mOpened.push_back(url);
            });
    }
    void TearDown() override
    {
        CVodirWorkspace::Get().SetURLHandler(nullptr);
        MMailComposer::SetCanSendMail(true);
        MMailComposer::ResetPresentedMails();
        UAlertPresenter::Reset();
        NTestFolder::TearDown();
    }

    // Waits, within a bound, until `count` composers have been presented.
    static bool WaitForMails(size_t count)
    {
        // Polls up to 1000 times at 5 ms, about 5 s, and returns whether enough composers
        // appeared.
        for (int i = 0; i < 1000 && MMailComposer::GetPresentedMails().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return MMailComposer::GetPresentedMails().size() >= count;
    }

    EmailPresenterWatchdog mWatchdog; // declared first: destroyed after the main loop has been joined
    NMainLoopThread mMainLoop;
    std::mutex mGuard;
    std::vector<NString> mOpened;
};

TEST_F(EmailPresenter, AttachmentsAreCheckedWhenAddedAndReadWhenComposed)
{
    ASSERT_EQ(Child("log.txt").SetData(Bytes("crash")), kNoErr);
    ASSERT_EQ(Child("save.bin").SetData(Bytes("\x01\x02")), kNoErr);
    ASSERT_EQ(Child("gone.bin").SetData(Bytes("x")), kNoErr);
    ASSERT_EQ(Child("empty.bin").SetData(NData()), kNoErr);
    CVodirEmailPresenter presenter("support@example.com", "Crash", "It fell over.");
    // An empty file name, a folder and a missing file are each refused when added.
    EXPECT_FALSE(presenter.AddAttachment(CVodirEmailPresenter::kAttachmentText, "", Child("log.txt")));
    EXPECT_FALSE(presenter.AddAttachment(CVodirEmailPresenter::kAttachmentText, "dir", mFolder));
    EXPECT_FALSE(presenter.AddAttachment(CVodirEmailPresenter::kAttachmentText, "none", Child("none.txt")));
    EXPECT_TRUE(presenter.AddAttachment(CVodirEmailPresenter::kAttachmentText, "CrashLog.txt", Child("log.txt")));
    // gone.bin exists when added, so it is accepted; it is deleted before the email is composed.
    EXPECT_TRUE(presenter.AddAttachment(CVodirEmailPresenter::kAttachmentBinary, "gone.bin", Child("gone.bin")));
    EXPECT_TRUE(presenter.AddAttachment(CVodirEmailPresenter::kAttachmentBinary, "empty.bin", Child("empty.bin")));
    EXPECT_TRUE(presenter.AddAttachment(CVodirEmailPresenter::kAttachmentBinary, "save.bin", Child("save.bin")));
    ASSERT_EQ(Child("gone.bin").Delete(), kNoErr);

    // PresentEmail gives 2 when it shows the composer; the mailto test below gets 1.
    EXPECT_EQ(presenter.PresentEmail(), 2);
    ASSERT_TRUE(WaitForMails(1));
    const MMailRecord mail = MMailComposer::GetPresentedMails().front();
    EXPECT_EQ(mail.recipients, std::vector<NString>{"support@example.com"});
    EXPECT_EQ(mail.subject, "Crash");
    EXPECT_EQ(mail.body, "It fell over.");
    EXPECT_FALSE(mail.bodyIsHTML);
    ASSERT_EQ(mail.attachments.size(), 2u); // the deleted and the empty file are left out
    EXPECT_EQ(mail.attachments[0].fileName, "CrashLog.txt");
    // The MIME type follows the attachment kind, not the file's extension.
    EXPECT_EQ(mail.attachments[0].mimeType, "text/plain");
    EXPECT_EQ(mail.attachments[1].fileName, "save.bin");
    EXPECT_EQ(mail.attachments[1].mimeType, "application/octet-stream");

    // Cancelling shows nothing and still releases the waiter.
    ASSERT_TRUE(MMailComposer::FinishPresented(kMMailComposeCancelled));
    CVodirEmailPresenter::WaitForCompletion();
    // Flush lets any alert queued on the main loop appear before the test checks that none did.
    mMainLoop.Flush();
    EXPECT_TRUE(UAlertPresenter::GetShown().empty());
    // The root view controller is checked on the main loop, where presentation happens, and must
    // have nothing left presented.
    mMainLoop.RunSync([] { EXPECT_EQ(UApplication::GetRootViewController()->GetPresented(), nullptr); });
}

TEST_F(EmailPresenter, AnUnwaitedCompletionDoesNotEndTheNextWait)
{
    CVodirEmailPresenter first("a@example.com", "1", "");
    ASSERT_EQ(first.PresentEmail(), 2);
    ASSERT_TRUE(WaitForMails(1));
    // This first completion is not waited for; the test checks below that it does not release the
    // next wait.
    ASSERT_TRUE(MMailComposer::FinishPresented(kMMailComposeSent));
    // Not waited for; the sent note shows without buttons.
    for (int i = 0; i < 1000 && UAlertPresenter::GetShown().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(UAlertPresenter::GetShown().size(), 1u);
    EXPECT_TRUE(UAlertPresenter::GetShown()[0].buttons.empty());
    // Flushes so the first mail's work is finished before the second starts.
    mMainLoop.Flush();

    CVodirEmailPresenter second("a@example.com", "2", "");
    ASSERT_EQ(second.PresentEmail(), 2);
    ASSERT_TRUE(WaitForMails(2));
    // WaitForCompletion blocks, so it runs on its own thread and the test watches its future.
    std::future<void> returned = std::async(std::launch::async, [] { CVodirEmailPresenter::WaitForCompletion(); });
    // Still blocked after 50 ms: the earlier, unwaited completion was not held over for this wait.
    EXPECT_EQ(returned.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The answer is scripted before the failure so that the failure alert is answered when it
    // appears.
    UAlertPresenter::Script(UAlertAnswer::Press(5));
    ASSERT_TRUE(MMailComposer::FinishPresented(kMMailComposeFailed, "no network"));
    if (returned.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        std::fprintf(stderr, "EmailPresenter: WaitForCompletion did not return after the second mail failed\n");
        // A future from std::async blocks in its destructor, so returning with the waiter stuck
        // would hang the test.
        std::abort(); // the waiter cannot be joined or abandoned
    }
    mMainLoop.Flush();
    const std::vector<UAlertRecord> shown = UAlertPresenter::GetShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].message, "no network");
    // Unlike the sent note, the failure alert carries the error text and one button.
    ASSERT_EQ(shown[1].buttons.size(), 1u);
}

TEST_F(EmailPresenter, WithoutAccountsAMailtoLinkIsOpened)
{
    MMailComposer::SetCanSendMail(false);
    ASSERT_EQ(Child("log.txt").SetData(Bytes("crash")), kNoErr);
    // The inputs cover a plus in the address, a space, the characters & and =, and é as two UTF-8
    // bytes.
    CVodirEmailPresenter presenter("help+me@example.com", "a b", "x&y=z\xC3\xA9");
    presenter.AddAttachment(CVodirEmailPresenter::kAttachmentText, "log.txt", Child("log.txt"));
    EXPECT_EQ(presenter.PresentEmail(), 1);
    mMainLoop.Flush();
    std::lock_guard hold(mGuard);
    ASSERT_EQ(mOpened.size(), 1u);
    // The plus stays as it is in the address. A space becomes %20, & becomes %26, = becomes %3D,
    // and each byte of é is percent-encoded. The attachment has no place in the link.
    EXPECT_EQ(mOpened[0], "mailto:help+me@example.com?subject=a%20b&body=x%26y%3Dz%C3%A9");
    EXPECT_TRUE(MMailComposer::GetPresentedMails().empty());
}

TEST_F(EmailPresenter, CrashDialogAnswersWhetherTheComposerWasShown)
{
    ASSERT_EQ(Child("crash.log").SetData(Bytes("log")), kNoErr);
    CVodirCrashDialog dialog(Child("crash.log"), "machine", {});

    // No mail account: a mail link, and false at once.
    MMailComposer::SetCanSendMail(false);
    // With no mail account, PresentEmail opens a link and returns false without waiting.
    EXPECT_FALSE(dialog.PresentEmail("extra"));
    mMainLoop.Flush();
    {
        std::lock_guard hold(mGuard);
        ASSERT_EQ(mOpened.size(), 1u);
        EXPECT_TRUE(mOpened[0].StartsWith("mailto:"));
    }
    EXPECT_TRUE(MMailComposer::GetPresentedMails().empty());

    // The composer: true once it has been closed.
    MMailComposer::SetCanSendMail(true);
    // Run on its own thread because PresentEmail blocks until the composer is closed.
    std::future<bool> answer = std::async(std::launch::async, [&] { return dialog.PresentEmail(NString()); });
    ASSERT_TRUE(WaitForMails(1));
    // Still pending while the composer is open.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(MMailComposer::GetPresentedMails()[0].attachments.size(), 1u);
    // The crash log is attached as CrashLog.txt whatever the source file is called.
    EXPECT_EQ(MMailComposer::GetPresentedMails()[0].attachments[0].fileName, "CrashLog.txt");
    ASSERT_TRUE(MMailComposer::FinishPresented(kMMailComposeCancelled));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // True even though the mail was cancelled: the answer only says that the composer was shown.
    EXPECT_TRUE(answer.get());
    mMainLoop.Flush();
}
} // namespace email_presenter_tests
