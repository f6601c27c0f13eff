/*
 * Owns the handlers of one page, keyed by their class, together with the property registry, and
 * routes property pushes to the page. A push goes through the override when one is set, but only
 * while a page interface is also set. Every push path and every interface setter takes the same
 * recursive lock, so swapping an interface waits for pushes already under way.
 */
#include "WebView/JSPropertyManager.h"

namespace JSInterface
{
PropertyManager::PropertyManager() : mRegistry(std::make_unique<PropertyRegistry>()) {}

PropertyManager::~PropertyManager()
{
    // The handlers are raw pointers that AddHandler took ownership of, so they are deleted here,
    // before the registry goes.
    for (auto& entry : mHandlers)
        delete entry.second;
    mHandlers.clear();
    mRegistry.reset();
}

void PropertyManager::Initialise()
{
    // Two passes: every handler has registered its names before any handler loads settings, so
    // LoadSettings can rely on the complete registry.
    for (auto& entry : mHandlers)
        entry.second->Register(this);
    for (auto& entry : mHandlers)
        entry.second->LoadSettings();
}

void PropertyManager::OnLoadComplete()
{
    BroadcastMessage(kMsgPropertyLoadComplete, this);
}

void PropertyManager::SetJSPushInterface(JSPushInterface* pushInterface)
{
    std::lock_guard<std::recursive_mutex> hold(mPushLock);
    mPushInterface = pushInterface;
}

JSPushInterface* PropertyManager::GetJSPushInterface() const
{
    std::lock_guard<std::recursive_mutex> hold(mPushLock);
    return mPushInterface;
}

void PropertyManager::OverrideJSPushInterface(JSPushInterface* pushInterface)
{
    std::lock_guard<std::recursive_mutex> hold(mPushLock);
    mOverridePushInterface = pushInterface;
}

void PropertyManager::PushPropertyToJS(const NString& name)
{
    std::lock_guard<std::recursive_mutex> hold(mPushLock);
    // Without a page interface nothing is pushed, even when an override is set.
    if (mPushInterface == nullptr)
        return;
    if (mOverridePushInterface != nullptr)
        mOverridePushInterface->PushPropertyToJS(name);
    else
        mPushInterface->PushPropertyToJS(name);
}

void PropertyManager::PushToOverriddenJSPushInterface(const NString& name)
{
    std::lock_guard<std::recursive_mutex> hold(mPushLock);
    if (mPushInterface != nullptr)
        mPushInterface->PushPropertyToJS(name);
}

void PropertyManager::PushToOverriddenJSPushInterface(const std::function<std::vector<NString>()>& take)
{
    std::lock_guard<std::recursive_mutex> hold(mPushLock);
    // take runs before the null check, so its names are consumed even when no interface is there
    // to receive them.
    const std::vector<NString> names = take();
    if (mPushInterface == nullptr)
        return;
    for (const NString& name : names)
        mPushInterface->PushPropertyToJS(name);
}
} // namespace JSInterface
