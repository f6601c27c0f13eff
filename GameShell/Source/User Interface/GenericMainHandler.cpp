/*
 * Serves a page's start-up events and its build, language, delivery and platform facts, and holds
 * back pushes to the page while it starts. Register binds the three events and the eight facts to
 * this handler. LoadSettings makes the handler the manager's push interface, so every push passes
 * through PushPropertyToJS. While mPushThrough is false (at construction, after "mainStartupStart"
 * and after ResetPushInterface) pushed names are queued. "MainPropLoadComplete" hands the queue to
 * the manager and lets later pushes straight through; ShutdownPushInterface lets them through but
 * discards the queue.
 */
#include "User Interface/GenericMainHandler.h"

#include "Application/CVodirInfo.h"
#include "Game/CVodirGame.h"
#include "Strings/CVodirStrings.h"
#include "WebView/JSPropertyManager.h"

namespace
{
// Each is registered as an event; SetValue acts on each one.
const char* const kMainEvents[] = {"mainStartupStart", "MainPropLoadComplete", "mainStartupDone"};
// Facts whose names end in "Class" register as strings and the rest as bools; GetValue answers
// every one of them.
const char* const kFacts[] = {"MainIsDebug",       "MainIsProfile",     "MainIsRelease",     "MainIsGoldMaster",
                              "MainIsTesterMode",  "MainLanguageClass", "MainDeliveryClass", "MainPlatformClass"};
} // namespace

GenericMainHandler::GenericMainHandler(LoadCompleteCallback callback) : mLoadCompleteCallback(std::move(callback)) {}

void GenericMainHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    JSInterface::PropertyRegistry& registry = manager->GetRegistry();
    for (const char* name : kMainEvents)
        registry.RegisterHandlerForProperty(name, JSInterface::kEventPropertyType, this);
    for (const char* name : kFacts)
    {
        const NString fact(name);
        // For example "MainLanguageClass" registers as a string and "MainIsTesterMode" as a bool.
        const bool text = fact.EndsWith("Class");
        registry.RegisterHandlerForProperty(fact, text ? JSInterface::kStringPropertyType
                                                       : JSInterface::kBoolPropertyType,
                                            this);
    }
}

void GenericMainHandler::LoadSettings()
{
    // Pushes reach PushPropertyToJS and its start-up queue only after this override.
    if (mManager != nullptr)
        mManager->OverrideJSPushInterface(this);
}

NArray GenericMainHandler::GetValue(NString name)
{
    // The build flags are fixed: debug, profile and release read false, gold master true.
    if (name == "MainIsDebug" || name == "MainIsProfile" || name == "MainIsRelease")
        return NArray{false};
    if (name == "MainIsGoldMaster")
        return NArray{true};
    if (name == "MainIsTesterMode")
    {
        const CVodirGame* game = CVodirGame::Get();
        // Without a game, tester mode reads as false.
        return NArray{game != nullptr && game->GetPropertyNumber(VodirPropertyCode("test")) != 0};
    }
    if (name == "MainLanguageClass")
        return NArray{CVodirStrings::Get().GetString("VodirLang.GetLangCode").GetUpper()};
    if (name == "MainDeliveryClass")
    {
        const CVodirInfo* info = CVodirInfo::Get();
        // Without an info object the delivery class is an empty string.
        return NArray{info != nullptr ? info->GetSKUName().GetUpper() : NString()};
    }
    if (name == "MainPlatformClass")
        return NArray{NString("IOS")};
    // Any other name gets an empty array.
    return NArray();
}

void GenericMainHandler::SetValue(NString name, NArray)
{
    if (name == "mainStartupStart")
    {
        StNMutex hold(mPushLock);
        // Pushes from here on are queued until "MainPropLoadComplete".
        mPushThrough = false;
    }
    else if (name == "MainPropLoadComplete")
        PushDelayedPropertiesToJS();
    else if (name == "mainStartupDone" && mLoadCompleteCallback)
        mLoadCompleteCallback();
}

void GenericMainHandler::PushPropertyToJS(NString name)
{
    {
        // The flag is read and the name queued under one lock, so once the queue has been taken
        // (which sets the flag under the same lock) no name can be queued and then never sent.
        StNMutex hold(mPushLock);
        if (!mPushThrough)
        {
            mDelayedPushes.push_back(name);
            return;
        }
    }
    // Forwarding happens outside mPushLock; without a manager the push is dropped.
    if (mManager != nullptr)
        mManager->PushToOverriddenJSPushInterface(name);
}

void GenericMainHandler::ShutdownPushInterface()
{
    StNMutex hold(mPushLock);
    // Pushes pass straight through from now on; anything still queued is discarded, not sent.
    mPushThrough = true;
    mDelayedPushes.clear();
}

void GenericMainHandler::PushDelayedPropertiesToJS()
{
    // The names are taken under the manager's push lock, which a push from another thread holds before it
    // comes here: taking them the other way round would wait on it while it waits on us.
    const auto take = [this]
    {
        StNMutex hold(mPushLock);
        mPushThrough = true;
        std::vector<NString> waiting;
        waiting.swap(mDelayedPushes);
        return waiting;
    };
    // Without a manager the queue is still emptied and pushes are opened, so later pushes are not
    // queued for ever.
    if (mManager != nullptr)
        mManager->PushToOverriddenJSPushInterface(take);
    else
        take();
}

void GenericMainHandler::ResetPushInterface()
{
    // Returns to the queuing state the handler starts in, dropping anything already queued.
    StNMutex hold(mPushLock);
    mPushThrough = false;
    mDelayedPushes.clear();
}
