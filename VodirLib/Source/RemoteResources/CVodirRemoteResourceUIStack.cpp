/*
 * Fans each report out to every registered interface and hands each question to the interfaces
 * newest first until one handles it, all under mLock. mInterfaces keeps registration order, so
 * report loops walk it forwards and AskNewestFirst walks it backwards. Besides fanning out, it
 * records which actions are active and which resources are in progress in mActionActive and
 * mStates, and AddUI replays both to a newly added interface. Every report and question loop runs
 * over a copy of the pointer list, so an interface added or removed during a call changes only
 * later calls.
 */
#include "RemoteResources/CVodirRemoteResourceUIStack.h"

#include <algorithm>

// Returns the first answer that is not kNErrNotHandled, taking interfaces from the back of
// mInterfaces. With interfaces A, B and C added in that order, C is asked first and A last. An
// empty stack, or one where every interface declines, yields kNErrNotHandled.
template <typename Question> int CVodirRemoteResourceUIStack::AskNewestFirst(const Question& question)
{
    StNMutex hold(mLock);
    // A copy, so that an interface may add or remove interfaces from inside its answer.
    const std::vector<CVodirRemoteResourceUI*> interfaces = mInterfaces;
    for (auto ui = interfaces.rbegin(); ui != interfaces.rend(); ++ui)
    {
        const int result = question(**ui);
        if (result != kNErrNotHandled)
            return result;
    }
    return kNErrNotHandled;
}

void CVodirRemoteResourceUIStack::AddUI(CVodirRemoteResourceUI& ui)
{
    StNMutex hold(mLock);
    // Adding the same interface twice puts it in the list twice, so it receives every report
    // twice.
    mInterfaces.push_back(&ui);
    // Replays the current situation to the new interface only. Each active action gets a begin
    // with an empty CancelFunction, because the original cancel function is not kept. Then each
    // resource in progress gets a begin with its stored progress and cancel function.
    for (size_t action = 0; action < kActionCount; ++action)
    {
        if (mActionActive[action])
            ui.OnActionBegin(Action(action), CancelFunction());
    }
    for (const ResourceState& state : mStates)
        ui.OnResourceBegin(state.description, state.progress, state.cancel);
}

void CVodirRemoteResourceUIStack::RemoveUI(CVodirRemoteResourceUI& ui)
{
    StNMutex hold(mLock);
    // Only the first occurrence is removed; an interface that is not in the list is ignored.
    auto found = std::find(mInterfaces.begin(), mInterfaces.end(), &ui);
    if (found != mInterfaces.end())
        mInterfaces.erase(found);
}

std::vector<CVodirRemoteResourceUIStack::ResourceState> CVodirRemoteResourceUIStack::GetResourceStates() const
{
    StNMutex hold(mLock);
    // Returns a copy taken under the lock, so the caller can read it after other threads change
    // mStates.
    return mStates;
}

bool CVodirRemoteResourceUIStack::IsActionActive(Action action) const
{
    StNMutex hold(mLock);
    // An action outside the flag array reads as not active instead of indexing past it.
    return size_t(action) < kActionCount && mActionActive[size_t(action)];
}

// Takes no lock itself; both callers already hold mLock. Only the first state with a matching
// identifier is removed, so after two begins with the same identifier, one state remains.
void CVodirRemoteResourceUIStack::RemoveState(const NString& identifier)
{
    auto found = std::find_if(mStates.begin(), mStates.end(),
                              [&](const ResourceState& state) { return state.description.identifier == identifier; });
    if (found != mStates.end())
        mStates.erase(found);
}

int CVodirRemoteResourceUIStack::ShowProgress()
{
    return AskNewestFirst([](CVodirRemoteResourceUI& ui) { return ui.ShowProgress(); });
}

void CVodirRemoteResourceUIStack::HideProgress()
{
    StNMutex hold(mLock);
    // Unlike the questions, hiding goes to every interface, oldest first.
    for (CVodirRemoteResourceUI* ui : std::vector<CVodirRemoteResourceUI*>(mInterfaces))
        ui->HideProgress();
}

void CVodirRemoteResourceUIStack::OnActionBegin(Action action, const CancelFunction& cancel)
{
    // The interfaces are given this local copy rather than the caller's reference.
    const CancelFunction copy = cancel;
    StNMutex hold(mLock);
    // An out-of-range action is still forwarded to the interfaces but sets no flag, so AddUI will
    // not replay it.
    if (size_t(action) < kActionCount)
        mActionActive[size_t(action)] = true;
    for (CVodirRemoteResourceUI* ui : std::vector<CVodirRemoteResourceUI*>(mInterfaces))
        ui->OnActionBegin(action, copy);
}

void CVodirRemoteResourceUIStack::OnActionSucceed(Action action)
{
    StNMutex hold(mLock);
    if (size_t(action) < kActionCount)
        mActionActive[size_t(action)] = false;
    for (CVodirRemoteResourceUI* ui : std::vector<CVodirRemoteResourceUI*>(mInterfaces))
        ui->OnActionSucceed(action);
}

void CVodirRemoteResourceUIStack::OnActionFail(Action action, CVodirRemoteResource::Error error)
{
    StNMutex hold(mLock);
    if (size_t(action) < kActionCount)
        mActionActive[size_t(action)] = false;
    for (CVodirRemoteResourceUI* ui : std::vector<CVodirRemoteResourceUI*>(mInterfaces))
        ui->OnActionFail(action, error);
}

void CVodirRemoteResourceUIStack::OnResourceBegin(const ResourceDescription& description,
                                                  const ResourceProgress& progress, const CancelFunction& cancel)
{
    StNMutex hold(mLock);
    // A repeated identifier adds a second state rather than replacing the first.
    mStates.push_back(ResourceState{description, cancel, progress});
    // Copied out of mStates so that the arguments stay valid even if mStates changes while the
    // interfaces run.
    const ResourceState state = mStates.back();
    for (CVodirRemoteResourceUI* ui : std::vector<CVodirRemoteResourceUI*>(mInterfaces))
        ui->OnResourceBegin(state.description, state.progress, state.cancel);
}

void CVodirRemoteResourceUIStack::OnResourceProgress(const NString& identifier, const ResourceProgress& progress)
{
    StNMutex hold(mLock);
    auto found = std::find_if(mStates.begin(), mStates.end(),
                              [&](const ResourceState& state) { return state.description.identifier == identifier; });
    // An identifier with no stored state is still forwarded to the interfaces; only the stored
    // progress that AddUI replays is left untouched.
    if (found != mStates.end())
        found->progress = progress;
    for (CVodirRemoteResourceUI* ui : std::vector<CVodirRemoteResourceUI*>(mInterfaces))
        ui->OnResourceProgress(identifier, progress);
}

void CVodirRemoteResourceUIStack::OnResourceSucceed(const NString& identifier)
{
    StNMutex hold(mLock);
    // The state is removed before the interfaces are told, whether the resource succeeded or
    // failed, so GetResourceStates no longer lists it.
    RemoveState(identifier);
    for (CVodirRemoteResourceUI* ui : std::vector<CVodirRemoteResourceUI*>(mInterfaces))
        ui->OnResourceSucceed(identifier);
}

void CVodirRemoteResourceUIStack::OnResourceFail(const NString& identifier, CVodirRemoteResource::Error error)
{
    StNMutex hold(mLock);
    RemoveState(identifier);
    for (CVodirRemoteResourceUI* ui : std::vector<CVodirRemoteResourceUI*>(mInterfaces))
        ui->OnResourceFail(identifier, error);
}

int CVodirRemoteResourceUIStack::AskDownload(const DownloadAnswer& answer, bool cancellable,
                                             const DownloadRequest& request)
{
    // Both arguments are copied before the question starts. The lambda captures the copies by
    // reference, and they live until the last interface has answered.
    const DownloadAnswer answerCopy = answer;
    const DownloadRequest requestCopy = request;
    return AskNewestFirst([&](CVodirRemoteResourceUI& ui)
                          { return ui.AskDownload(answerCopy, cancellable, requestCopy); });
}

int CVodirRemoteResourceUIStack::AskSucceed()
{
    return AskNewestFirst([](CVodirRemoteResourceUI& ui) { return ui.AskSucceed(); });
}

int CVodirRemoteResourceUIStack::AskRetryGeneric(const RetryAnswer& answer, bool cancellable,
                                                 CVodirRemoteResource::Error error)
{
    // Each retry question copies its answer callback the same way and passes the other arguments
    // through unchanged.
    const RetryAnswer copy = answer;
    return AskNewestFirst([&](CVodirRemoteResourceUI& ui) { return ui.AskRetryGeneric(copy, cancellable, error); });
}

int CVodirRemoteResourceUIStack::AskRetryNoSpace(const RetryAnswer& answer, bool cancellable,
                                                 unsigned long requiredBytes)
{
    const RetryAnswer copy = answer;
    return AskNewestFirst([&](CVodirRemoteResourceUI& ui)
                          { return ui.AskRetryNoSpace(copy, cancellable, requiredBytes); });
}

int CVodirRemoteResourceUIStack::AskRetryNoConnection(const RetryAnswer& answer, bool cancellable)
{
    const RetryAnswer copy = answer;
    return AskNewestFirst([&](CVodirRemoteResourceUI& ui) { return ui.AskRetryNoConnection(copy, cancellable); });
}

int CVodirRemoteResourceUIStack::AskRetryWithCellular(const RetryAnswer& answer, bool cancellable)
{
    const RetryAnswer copy = answer;
    return AskNewestFirst([&](CVodirRemoteResourceUI& ui) { return ui.AskRetryWithCellular(copy, cancellable); });
}
