/*
 * Asks the remote-resource questions with alerts and passes each answer to the caller's callback.
 * Every question raises the progress suppression before it is pushed and lowers it in its
 * callback, which also sets a shared answered flag. Push keeps each alert alive in mPending until
 * that flag is set. Hooks set on the object may adjust an alert just before it is pushed.
 */
#include "RemoteResources/CVodirRemoteResourceUIAlert.h"

#include "RemoteResources/CVodirRemoteResourceUIProgressAlert.h"

#include "RemoteResources/CVodirRemoteResourceUIText.h"
#include "Strings/CVodirStrings.h"

#include <algorithm>

CVodirRemoteResourceUIAlert::~CVodirRemoteResourceUIAlert() = default;

void CVodirRemoteResourceUIAlert::Push(const std::shared_ptr<CVodirAlert>& alert,
                                       const std::shared_ptr<std::atomic<bool>>& answered)
{
    {
        // The alert is stored before the push, and the lock is released during alert->Push so
        // other questions can register meanwhile.
        std::lock_guard hold(mPendingLock);
        mPending.push_back(Pending{alert, answered});
    }
    alert->Push();
    std::lock_guard hold(mPendingLock);
    // Drops every answered alert, including this one if it was answered during its own push;
    // unanswered alerts stay referenced.
    mPending.erase(std::remove_if(mPending.begin(), mPending.end(),
                                  [](const Pending& pending) { return pending.answered->load(); }),
                   mPending.end());
}

NString CVodirRemoteResourceUIAlert::GetDownloadRequestShortDescription(DownloadReason reason)
{
    // Unknown reasons give empty texts, both here and for the confirm button.
    switch (reason)
    {
    case kReasonNewContent:
        return Text("RemoteResources.DownloadsAvailable");
    case kReasonUpdates:
        return Text("RemoteResources.UpdatesAvailable");
    default:
        return NString();
    }
}

NString CVodirRemoteResourceUIAlert::GetDownloadRequestConfirmButton(DownloadReason reason)
{
    switch (reason)
    {
    case kReasonNewContent:
        return Text("Startup.Download");
    case kReasonUpdates:
        return Text("RemoteResources.Update");
    default:
        return NString();
    }
}

int CVodirRemoteResourceUIAlert::AskDownload(const DownloadAnswer& answer, bool cancellable,
                                             const DownloadRequest& request)
{
    auto alert = std::make_shared<CVodirAlert>();
    alert->SetAlertMessage(GetDownloadRequestShortDescription(request.reason));
    std::vector<NString> lines;
    std::vector<NString> chosen;
    std::vector<NString> optional;
    for (const DownloadRequest::Desc& item : request.items)
    {
        // With options, each item becomes a checkbox in the same order as `optional` and nothing
        // is pre-chosen; without them, every item is taken.
        if (mOfferOptions)
        {
            alert->AddCheckbox(item.description, item.identifier, item.selected, kAlertCheckboxColourDefault);
            optional.push_back(item.identifier);
        }
        else
        {
            // Items with an empty description add no explanation line but are still chosen.
            if (item.description.IsNotEmpty())
                lines.push_back(item.description);
            chosen.push_back(item.identifier);
        }
    }
    alert->SetExplanation(NString::Join(lines, "\n"));
    alert->AddButton(GetDownloadRequestConfirmButton(request.reason), kButtonConfirm, kAlertButtonDefault, true);
    if (cancellable)
        alert->AddButton(Text("Startup.Cancel"), kButtonCancel, kAlertButtonAlternate, true);

    // Suppression is a count, so with two questions up, progress stays hidden until both callbacks
    // have run.
    CVodirRemoteResourceUIProgressAlert::SurpressAlert();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The callback captures copies, so it stays valid after this method returns.
    alert->SetCallBack(
        [answer, chosen, optional, answered](const CVodirAlert* shown, int value)
        {
            DownloadResponse response;
            // Any button other than confirm counts as a cancellation with no identifiers.
            if (value == kButtonConfirm)
            {
                response.identifiers = chosen;
                for (size_t i = 0; i < optional.size(); ++i)
                {
                    // Checkbox i maps to optional[i]: with items X and Y offered and only the
                    // second box checked, the answer is {Y}. A null alert yields only the
                    // pre-chosen items.
                    if (shown != nullptr && shown->GetCheckboxState(i))
                        response.identifiers.push_back(optional[i]);
                }
            }
            else
                response.cancelled = true;
            if (answer)
                answer(std::move(response));
            answered->store(true);
            CVodirRemoteResourceUIProgressAlert::AllowAlert();
            return false;
        });
    // The hook sees the finished alert, buttons included, and may change it before it is pushed.
    if (mDownloadHook)
        mDownloadHook(*alert);
    Push(alert, answered);
    // 0 tells the caller the question is handled; the answer arrives later through the callback.
    return 0;
}

int CVodirRemoteResourceUIAlert::AskSucceed()
{
    auto alert = std::make_shared<CVodirAlert>();
    const NString text = Text("RemoteResources.DownloadComplete");
    alert->SetAlertMessage(text);
    // The same text serves as both message and explanation.
    alert->SetExplanation(text);
    alert->AddButton(Text("Startup.OK"), kButtonConfirm, kAlertButtonDefault, true);
    CVodirRemoteResourceUIProgressAlert::SurpressAlert();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    alert->SetCallBack(
        [answered](const CVodirAlert*, int)
        {
            answered->store(true);
            CVodirRemoteResourceUIProgressAlert::AllowAlert();
            return false;
        });
    if (mSuccessHook)
        mSuccessHook(*alert);
    Push(alert, answered);
    return 0;
}

void CVodirRemoteResourceUIAlert::PushSimpleAlert(const std::shared_ptr<CVodirAlert>& alert,
                                                  const std::function<void(bool)>& answer)
{
    CVodirRemoteResourceUIProgressAlert::SurpressAlert();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    alert->SetCallBack(
        [answer, answered](const CVodirAlert*, int value)
        {
            // True only for the confirming button; every other button reports false.
            if (answer)
                answer(value == kButtonConfirm);
            answered->store(true);
            CVodirRemoteResourceUIProgressAlert::AllowAlert();
            return false;
        });
    Push(alert, answered);
}

int CVodirRemoteResourceUIAlert::AskRetry(const RetryAnswer& answer, bool cancellable, const NString& message,
                                          const NString& explanation, CVodirRemoteResource::Error error, bool generic)
{
    auto alert = std::make_shared<CVodirAlert>();
    alert->SetAlertMessage(message);
    alert->SetExplanation(explanation);
    alert->AddButton(Text("GenericUI.Retry"), kButtonConfirm, kAlertButtonDefault, true);
    if (cancellable)
        alert->AddButton(Text("GenericUI.Cancel"), kButtonCancel, kAlertButtonAlternate, true);
    // Only generic failures reach the retry hook, together with their error.
    if (generic && mRetryHook)
        mRetryHook(*alert, error);
    PushSimpleAlert(alert, answer);
    return 0;
}

int CVodirRemoteResourceUIAlert::AskRetryGeneric(const RetryAnswer& answer, bool cancellable,
                                                 CVodirRemoteResource::Error error)
{
    // The explanation comes from the error's own message.
    return AskRetry(answer, cancellable, Text("RemoteResources.DownloadFailed"),
                    CVodirRemoteResource::GetErrorMessage(error), error, true);
}

int CVodirRemoteResourceUIAlert::AskRetryNoSpace(const RetryAnswer& answer, bool cancellable,
                                                 unsigned long requiredBytes)
{
    NString message;
    NString explanation;
    {
        // The substitution covers both lookups and ends with the block.
        CVodirStrings::StSubstitution space("required_space", SizeToString(double(requiredBytes)));
        message = Text("RemoteResources.NotEnoughFreeSpace");
        explanation = Text("RemoteResources.FreeSpaceRequired");
    }
    // Passing no error and generic false means the retry hook is not called for missing space.
    return AskRetry(answer, cancellable, message, explanation, CVodirRemoteResource::None, false);
}

int CVodirRemoteResourceUIAlert::AskRetryNoConnection(const RetryAnswer& answer, bool cancellable)
{
    return AskRetry(answer, cancellable, Text("RemoteResources.NoInternetConnection"),
                    Text("RemoteResources.CheckInternetConnection"), CVodirRemoteResource::None, false);
}

int CVodirRemoteResourceUIAlert::AskRetryWithCellular(const RetryAnswer& answer, bool cancellable)
{
    // The title is the same as in the no-connection case; only the explanation differs.
    return AskRetry(answer, cancellable, Text("RemoteResources.NoInternetConnection"),
                    Text("RemoteResources.NoWiFiConnection"), CVodirRemoteResource::None, false);
}
