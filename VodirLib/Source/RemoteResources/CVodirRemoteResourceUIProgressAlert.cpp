/*
 * Drives one progress alert from the action and resource reports, all under mLock. Each report
 * updates the action flags, the resources in progress (mStates) and the resources begun in the
 * current download (mBegun). UpdateProgressAlert then shows either the first resource in mStates
 * with a progress bar or the active action with a wait indicator. Every instance registers in a
 * process-wide list, so the static SurpressAlert and AllowAlert calls reach all of them.
 */
#include "RemoteResources/CVodirRemoteResourceUIProgressAlert.h"

#include "Strings/CVodirStrings.h"

#include <algorithm>

namespace
{
struct InstanceList
{
    std::mutex mutex;
    std::vector<CVodirRemoteResourceUIProgressAlert*> instances;
};

InstanceList& Instances()
{
    // The list is never destroyed, so instances torn down during exit still find it.
    static InstanceList* sList = new InstanceList();
    return *sList;
}
} // namespace

CVodirRemoteResourceUIProgressAlert::CVodirRemoteResourceUIProgressAlert()
{
    // The callback captures this; the destructor unregisters the instance and hides the alert.
    mAlert.SetCallBack([this](const CVodirAlert*, int value) { return OnButton(value); });
    std::lock_guard hold(Instances().mutex);
    Instances().instances.push_back(this);
}

CVodirRemoteResourceUIProgressAlert::~CVodirRemoteResourceUIProgressAlert()
{
    {
        std::lock_guard hold(Instances().mutex);
        auto& list = Instances().instances;
        // Unregistered before hiding, so a concurrent SurpressAlert no longer reaches this
        // instance.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    mAlert.Hide();
}

bool CVodirRemoteResourceUIProgressAlert::OnButton(int value)
{
    if (value != kButtonCancel)
        return false;
    CancelFunction cancel;
    {
        std::lock_guard hold(mCancelLock);
        // Copied under mCancelLock and called after it is released, so a cancel function that
        // reaches SetCurrentCancel does not wait on the same lock.
        cancel = mCurrentCancel;
    }
    if (cancel)
        cancel();
    return false;
}

void CVodirRemoteResourceUIProgressAlert::SetCurrentCancel(const CancelFunction& cancel)
{
    std::lock_guard hold(mCancelLock);
    mCurrentCancel = cancel;
}

bool CVodirRemoteResourceUIProgressAlert::IsCancelButtonShown() const
{
    StNMutex hold(mLock);
    return mCancelButtonShown;
}

int32_t CVodirRemoteResourceUIProgressAlert::GetSuppressionCount() const
{
    StNMutex hold(mLock);
    return mSuppression;
}

void CVodirRemoteResourceUIProgressAlert::ApplyVisibility()
{
    // Visible only when nothing suppresses it, ShowProgress has been called and there is an action
    // or a resource to show.
    const bool showsSomething = mShownAction.has_value() || mCurrentIdentifier.IsNotEmpty();
    const bool visible = mSuppression == 0 && mProgressWanted && showsSomething;
    if (visible && !mAlert.IsShowing())
        mAlert.Show();
    else if (!visible && mAlert.IsShowing())
        mAlert.Hide();
}

void CVodirRemoteResourceUIProgressAlert::UpdateProgressAlert()
{
    StNMutex hold(mLock);
    bool hasCancel;
    if (!mStates.empty())
    {
        const ResourceState& shown = mStates.front();
        // On a switch to a new front resource, its number is its position in mBegun, and its
        // stored progress and cancel take over.
        if (shown.identifier != mCurrentIdentifier)
        {
            auto found = std::find(mBegun.begin(), mBegun.end(), shown.identifier);
            mCurrentIndex = uint64_t(found - mBegun.begin());
            mCurrentProgress = shown.progress;
            SetCurrentCancel(shown.cancel);
        }
        NString text = GetResourceDescription(kResourceActionDownload, shown.name);
        if (mStates.size() > 1)
            text = NString::Format("(%zu/%zu) %@", size_t(mCurrentIndex + 1), mBegun.size(), text);
        mAlert.SetAlertMessage(text);
        // A resource in progress takes precedence over the action view.
        mShownAction.reset();
        mCurrentIdentifier = shown.identifier;
    }
    else
    {
        std::optional<Action> wanted;
        if (mActionActive[kActionDownload])
            wanted = kActionDownload;
        // Message and cancel are rewritten only when the shown action changes, so repeated reports
        // keep them.
        if (wanted != mShownAction)
        {
            if (!wanted)
            {
                mAlert.SetAlertMessage(NString());
                SetCurrentCancel(CancelFunction());
            }
            else
            {
                mAlert.SetAlertMessage(GetActionDescription(*wanted));
                SetCurrentCancel(mActionCancel[size_t(*wanted)]);
            }
        }
        mShownAction = wanted;
        // Clearing the identifier makes the next front resource reinitialise its index, progress
        // and cancel.
        mCurrentIdentifier.Clear();
        mCurrentIndex = 0;
        mCurrentProgress = ResourceProgress();
    }

    {
        std::lock_guard cancelHold(mCancelLock);
        hasCancel = static_cast<bool>(mCurrentCancel);
    }
    // Buttons are replaced only when the presence of a cancel function changes.
    if (hasCancel && !mCancelButtonShown)
    {
        mAlert.SetButtons({KAlertButton{CVodirStrings::Get().GetString("GenericUI.Cancel"), kButtonCancel,
                                        kAlertButtonAlternate, false}});
        mCancelButtonShown = true;
    }
    else if (!hasCancel && mCancelButtonShown)
    {
        mAlert.SetButtons({});
        mCancelButtonShown = false;
    }
    UpdateProgressAlertProgress();
    ApplyVisibility();
}

void CVodirRemoteResourceUIProgressAlert::UpdateProgressAlertProgress()
{
    if (mCurrentIdentifier.IsNotEmpty())
    {
        // Switching from the wait indicator to the progress bar hides the alert; the
        // ApplyVisibility that follows in each caller shows it again in the new form.
        if (mAlert.IsWaitIndicatorEnabled())
            mAlert.Hide();
        mAlert.SetExplanation(GetResourceProgressDescription(mCurrentProgress) + "\n");
        mAlert.SetProgress(mCurrentProgress.progress);
        mAlert.EnableWaitIndicator(false);
        // Cancel is enabled only if the current resource is cancellable; in the action view it is
        // disabled.
        mAlert.SetButtonStates(kButtonCancel, mCurrentProgress.cancellable);
    }
    else if (mShownAction)
    {
        if (!mAlert.IsWaitIndicatorEnabled())
            mAlert.Hide();
        mAlert.SetExplanation(NString());
        mAlert.SetProgress(0.0);
        mAlert.EnableWaitIndicator(true);
        mAlert.SetButtonStates(kButtonCancel, false);
    }
}

void CVodirRemoteResourceUIProgressAlert::OnActionBegin(Action action, const CancelFunction& cancel)
{
    StNMutex hold(mLock);
    // Actions at or beyond kActionCount are ignored.
    if (size_t(action) >= kActionCount)
        return;
    mActionActive[size_t(action)] = true;
    mActionCancel[size_t(action)] = cancel;
    if (action == kActionDownload)
        mBegun.clear();
    UpdateProgressAlert();
}

void CVodirRemoteResourceUIProgressAlert::OnActionSucceed(Action action)
{
    StNMutex hold(mLock);
    if (size_t(action) >= kActionCount)
        return;
    mActionActive[size_t(action)] = false;
    if (action == kActionDownload)
        mBegun.clear();
    UpdateProgressAlert();
}

void CVodirRemoteResourceUIProgressAlert::OnActionFail(Action action, CVodirRemoteResource::Error)
{
    StNMutex hold(mLock);
    if (size_t(action) >= kActionCount)
        return;
    mActionActive[size_t(action)] = false;
    UpdateProgressAlert();
}

void CVodirRemoteResourceUIProgressAlert::OnResourceBegin(const ResourceDescription& description,
                                                          const ResourceProgress& progress,
                                                          const CancelFunction& cancel)
{
    StNMutex hold(mLock);
    mStates.push_back(ResourceState{description.identifier, description.name, cancel, progress});
    // A resource is counted only while a download action is active, and only once per identifier.
    if (mActionActive[kActionDownload] &&
        std::find(mBegun.begin(), mBegun.end(), description.identifier) == mBegun.end())
        mBegun.push_back(description.identifier);
    UpdateProgressAlert();
}

void CVodirRemoteResourceUIProgressAlert::OnResourceProgress(const NString& identifier,
                                                             const ResourceProgress& progress)
{
    StNMutex hold(mLock);
    auto found = std::find_if(mStates.begin(), mStates.end(),
                              [&](const ResourceState& state) { return state.identifier == identifier; });
    // Reports for unknown identifiers are dropped.
    if (found == mStates.end())
        return;
    found->progress = progress;
    // Only the resource in front touches the alert; the others just store their progress until
    // they reach the front.
    if (identifier == mCurrentIdentifier)
    {
        mCurrentProgress = progress;
        UpdateProgressAlertProgress();
        ApplyVisibility();
    }
}

void CVodirRemoteResourceUIProgressAlert::RemoveAction(const NString& identifier)
{
    auto found = std::find_if(mStates.begin(), mStates.end(),
                              [&](const ResourceState& state) { return state.identifier == identifier; });
    // Removes only the first state with this identifier.
    if (found != mStates.end())
        mStates.erase(found);
}

void CVodirRemoteResourceUIProgressAlert::OnResourceSucceed(const NString& identifier)
{
    StNMutex hold(mLock);
    RemoveAction(identifier);
    UpdateProgressAlert();
}

void CVodirRemoteResourceUIProgressAlert::OnResourceFail(const NString& identifier, CVodirRemoteResource::Error)
{
    StNMutex hold(mLock);
    RemoveAction(identifier);
    UpdateProgressAlert();
}

int CVodirRemoteResourceUIProgressAlert::ShowProgress()
{
    StNMutex hold(mLock);
    // Calling it again while progress is already wanted does nothing.
    if (!mProgressWanted)
    {
        mProgressWanted = true;
        ApplyVisibility();
    }
    return 0;
}

void CVodirRemoteResourceUIProgressAlert::HideProgress()
{
    StNMutex hold(mLock);
    if (!mProgressWanted)
        return;
    mProgressWanted = false;
    // Hides directly; a later ShowProgress shows the alert again through ApplyVisibility if
    // something is still to show.
    if (mAlert.IsShowing())
        mAlert.Hide();
}

void CVodirRemoteResourceUIProgressAlert::SurpressAlertImpl()
{
    StNMutex hold(mLock);
    // Each SurpressAlert must be matched by one AllowAlert, or progress stays hidden.
    ++mSuppression;
    ApplyVisibility();
}

void CVodirRemoteResourceUIProgressAlert::AllowAlertImpl()
{
    StNMutex hold(mLock);
    --mSuppression;
    ApplyVisibility();
}

void CVodirRemoteResourceUIProgressAlert::SurpressAlert()
{
    std::lock_guard hold(Instances().mutex);
    // The registry lock is held while each instance's mLock is taken, so no instance can be
    // unregistered mid-loop.
    for (CVodirRemoteResourceUIProgressAlert* instance : Instances().instances)
        instance->SurpressAlertImpl();
}

void CVodirRemoteResourceUIProgressAlert::AllowAlert()
{
    std::lock_guard hold(Instances().mutex);
    for (CVodirRemoteResourceUIProgressAlert* instance : Instances().instances)
        instance->AllowAlertImpl();
}
