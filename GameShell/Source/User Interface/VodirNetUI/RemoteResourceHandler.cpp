/*
 * Mirrors remote-resource downloads onto a page as status properties. Register attaches the
 * handler to the resource manager as a UI, once, and the destructor detaches it. The manager's
 * callbacks record each resource's name, cancel function and progress in mStates, and track the
 * shown one in mCurrent, under mLock. Update then pushes the value properties, and GetValue reads
 * them back under the same lock. The page's cancel event calls the current resource's cancel
 * function.
 */
#include "User Interface/VodirNetUI/RemoteResourceHandler.h"

#include "RemoteResources/CVodirRemoteResourceManager.h"
#include "WebView/JSPropertyManager.h"

#include "NNumber.h"

namespace
{
// The properties pushed on every change. The cancel event is left out, since it has no value to
// show.
const char* const kValueProperties[] = {
    RemoteResourceHandler::kPropertyRemoteResourceName, RemoteResourceHandler::kPropertyRemoteResourceStatus,
    RemoteResourceHandler::kPropertyRemoteResourceProgress, RemoteResourceHandler::kPropertyRemoteResourceStatusVisible,
    RemoteResourceHandler::kPropertyRemoteResourceCancelEnabled};
} // namespace

RemoteResourceHandler::~RemoteResourceHandler()
{
    if (mAttached)
        if (CVodirRemoteResourceManager* resources = CVodirRemoteResourceManager::Get())
            resources->RemoveUI(*this);
}

void RemoteResourceHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    using namespace JSInterface;
    PropertyRegistry& registry = manager->GetRegistry();
    registry.RegisterHandlerForProperty(kPropertyRemoteResourceName, kStringPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyRemoteResourceStatus, kStringPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyRemoteResourceProgress, kStringPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyRemoteResourceStatusVisible, kBoolPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyRemoteResourceCancelEnabled, kBoolPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyRemoteResourceCancel, kEventPropertyType, this);
    // mAttached keeps repeated Register calls from adding the UI twice, and tells the destructor
    // whether to remove it.
    if (!mAttached)
        if (CVodirRemoteResourceManager* resources = CVodirRemoteResourceManager::Get())
        {
            resources->AddUI(*this);
            mAttached = true;
        }
}

void RemoteResourceHandler::Update()
{
    if (mManager == nullptr)
        return;
    // Runs outside mLock; the page's reads of these values take the lock in GetValue.
    for (const char* name : kValueProperties)
        mManager->PushToOverriddenJSPushInterface(name);
}

NArray RemoteResourceHandler::GetValue(NString name)
{
    std::lock_guard hold(mLock);
    if (name == kPropertyRemoteResourceCancel)
        return NArray();
    const bool shown = !mCurrent.IsEmpty();
    // operator[] adds an empty entry when mCurrent has none recorded.
    const ResourceState* state = shown ? &mStates[mCurrent] : nullptr;
    if (name == kPropertyRemoteResourceName)
        return NArray{shown ? state->name : NString()};
    if (name == kPropertyRemoteResourceStatus)
        return NArray{shown ? GetResourceProgressDescription(state->progress) : NString()};
    if (name == kPropertyRemoteResourceProgress)
        return NArray{shown ? NNumber(state->progress.progress).GetString() : NString()};
    if (name == kPropertyRemoteResourceStatusVisible)
        return NArray{shown};
    if (name == kPropertyRemoteResourceCancelEnabled)
        return NArray{shown && state->cancel != nullptr && state->progress.cancellable};
    return NArray();
}

void RemoteResourceHandler::SetValue(NString name, NArray)
{
    if (name == kPropertyRemoteResourceCancel)
    {
        std::lock_guard hold(mLock);
        if (!mCurrent.IsEmpty())
        {
            const auto found = mStates.find(mCurrent);
            if (found != mStates.end() && found->second.cancel)
            {
                const CancelFunction cancel = found->second.cancel;
                // The cancel function runs while mLock is still held.
                cancel();
            }
        }
    }
    // Every write, cancel or not, refreshes the page.
    Update();
}

void RemoteResourceHandler::OnResourceBegin(const ResourceDescription& description, const ResourceProgress& progress,
                                            const CancelFunction& cancel)
{
    {
        std::lock_guard hold(mLock);
        // The first resource to begin is shown, until a progress report switches to another.
        if (mCurrent.IsEmpty())
            mCurrent = description.identifier;
        // try_emplace keeps the existing state when an identifier begins twice.
        mStates.try_emplace(description.identifier, ResourceState{description.name, cancel, progress});
    }
    Update();
}

void RemoteResourceHandler::OnResourceProgress(const NString& identifier, const ResourceProgress& progress)
{
    {
        std::lock_guard hold(mLock);
        // The resource that last reported progress becomes the shown one. An identifier never
        // begun gets an entry with an empty name and no cancel function.
        mCurrent = identifier;
        mStates[identifier].progress = progress;
    }
    Update();
}

void RemoteResourceHandler::EndAction(Action action)
{
    // Only the end of a download clears the state; other actions just refresh the page.
    if (action == kActionDownload)
    {
        std::lock_guard hold(mLock);
        mCurrent = NString();
        mStates.clear();
    }
    Update();
}

void RemoteResourceHandler::OnActionSucceed(Action action)
{
    // Success and failure end an action the same way; the error is not shown.
    EndAction(action);
}

void RemoteResourceHandler::OnActionFail(Action action, CVodirRemoteResource::Error)
{
    EndAction(action);
}
