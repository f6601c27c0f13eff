/*
 * Shows the system mail composer on the main thread, or opens a mailto link when mail can't be
 * sent, and lets a caller block until the composer finishes. Each presentation takes a number from
 * a shared counter, and its controller carries that number. When the composer is dismissed, the
 * completion signals the semaphore only if that number is still the latest. The caller turns its
 * run loop in WaitForCompletion until that signal arrives.
 */
#include "Email/CVodirEmailPresenter.h"

#include "Alerts/CVodirAlert.h"
#include "Email/CVodirEmailController.h"
#include "Network/CInternetUtilities.h"
#include "Strings/CTextUtilities.h"
#include "Strings/CVodirStrings.h"

#include "MMailComposer.h"
#include "NRunLoop.h"
#include "NSemaphore.h"
#include "UApplication.h"

#include <cstdint>
#include <mutex>

namespace
{
// Signalled once when the latest composer finishes. A composer presented earlier and finishing late (its
// note still up when the next one was presented) is nobody's to wait for any more and signals nothing.
NSemaphore sWaitPresentEmail(0);
std::mutex sPresentationGuard;
uint64_t sLatestPresentation = 0;

uint64_t BeginPresentation()
{
    std::lock_guard hold(sPresentationGuard);
    // A completion nobody waited for must not end the next wait early.
    sWaitPresentEmail.Wait(kNTimeNone);
    // The drain and the increment happen under the guard that EndPresentation also takes. A
    // completion that races with this call either signals before the drain and is drained, or sees
    // the new number and signals nothing.
    return ++sLatestPresentation;
}

void EndPresentation(uint64_t presentation)
{
    std::lock_guard hold(sPresentationGuard);
    if (presentation == sLatestPresentation)
        sWaitPresentEmail.Signal();
}

NString MimeType(CVodirEmailPresenter::AttachmentType type)
{
    switch (type)
    {
    case CVodirEmailPresenter::kAttachmentText:
        return NString("text/plain");
    case CVodirEmailPresenter::kAttachmentBinary:
        return NString("application/octet-stream");
    }
    // This is reached only for a value outside the enum, and that attachment is then given an
    // empty MIME type.
    return NString();
}
} // namespace

CVodirEmailPresenter::CVodirEmailPresenter(const NString& recipient, const NString& subject, const NString& body)
    : mRecipient(recipient), mSubject(subject), mBody(body)
{
}

bool CVodirEmailPresenter::AddAttachment(AttachmentType type, const NString& name, const NFile& file)
{
    if (name.IsEmpty() || !file.Exists() || file.IsDirectory())
        return false;
    mAttachments.push_back({type, name, file});
    return true;
}

NString CVodirEmailPresenter::MakeMailtoLink() const
{
    // Only the subject and body are URL-encoded; the recipient is inserted as given.
    return NString::Format("mailto:%s?subject=%s&body=%s", mRecipient.GetUTF8(),
                           CTextUtilities::URLEncodeString(mSubject).GetUTF8(),
                           CTextUtilities::URLEncodeString(mBody).GetUTF8());
}

int CVodirEmailPresenter::PresentEmail()
{
    if (!MMailComposer::CanSendMail())
    {
        CInternetUtilities::LaunchURL(MakeMailtoLink(), false);
        return 1;
    }
    // The number is taken on the calling thread before the main-thread block runs, so a
    // WaitForCompletion that follows PresentEmail waits for this composer.
    auto controller = std::make_shared<CVodirEmailController>(BeginPresentation());
    // The block captures the local controller and this presenter's fields by reference, which
    // relies on AddToMainSync running it before PresentEmail returns.
    NRunLoop::AddToMainSync(
        [&]
        {
            auto composer = std::make_shared<MMailComposer>();
            composer->SetDelegate(controller);
            composer->SetToRecipients({mRecipient});
            composer->SetSubject(mSubject);
            composer->SetMessageBody(mBody, false);
            for (const VodirAttachmentDetails& attachment : mAttachments)
            {
                // Attachments are read here, not when they are added. A file that was removed or
                // replaced since then is skipped, and so is a file whose data is empty.
                if (!attachment.file.IsFile())
                    continue;
                const NData data = attachment.file.GetData();
                if (data.IsNotEmpty())
                    composer->AddAttachmentData(data, MimeType(attachment.type), attachment.name);
            }
            std::shared_ptr<UViewController> root = UApplication::GetRootViewController();
            // Turns the main run loop in quarter-second steps until whatever the root controller
            // already presents has gone, because only one presentation can be shown at a time.
            while (root->GetPresented() != nullptr)
                NRunLoop::GetCurrent()->Run(0.25);
            root->Present(composer, nullptr);
        });
    return 2;
}

void CVodirEmailPresenter::WaitForCompletion()
{
    while (!sWaitPresentEmail.Wait(kNTimeNone))
        NRunLoop::GetCurrent()->Run(0.001);
}

void CVodirEmailController::DidFinish(MMailComposer& composer, MMailComposeResult result, const NString& errorDescription)
{
    // Keeps the composer and this controller until the dismissal is done.
    auto keepComposer = std::static_pointer_cast<MMailComposer>(composer.shared_from_this());
    const auto done = [keepComposer, result, errorDescription, presentation = mPresentation]
        {
            const CVodirStrings& strings = CVodirStrings::Get();
            if (result == kMMailComposeFailed)
            {
                CVodirAlert alert;
                alert.SetAlertMessage(strings.GetString("GenericUI.FailedToSendEmail"));
                alert.SetExplanation(errorDescription);
                alert.AddButton(strings.GetString("Startup.OK"), 5, kAlertButtonDefault, true);
                alert.DoDialog(-1);
            }
            else if (result == kMMailComposeSent)
            {
                CVodirAlert alert;
                alert.SetAlertMessage(strings.GetString("GenericUI.EmailSent"));
                alert.DoDialog(2.0);
            }
            EndPresentation(presentation);
        };
    std::shared_ptr<UViewController> root = UApplication::GetRootViewController();
    // Taken off some other way already: the waiter is still released.
    if (root->GetPresented() == nullptr)
        NRunLoop::AddToMainAsync(done);
    else
        root->Dismiss(done);
}
