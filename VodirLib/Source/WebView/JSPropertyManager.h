#pragma once

#include "WebView/JSPropertyHandler.h"
#include "WebView/JSPropertyRegistry.h"
#include "WebView/JSPushInterface.h"

#include "NBroadcaster.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

namespace JSInterface
{
// Owns the registry and the handlers of one page. Derived managers add their handlers in their constructors;
// whoever shows the page calls Initialise once.
class PropertyManager : public NBroadcaster
{
  public:
    PropertyManager();
    ~PropertyManager() override = 0;
    PropertyManager(const PropertyManager&) = delete;
    PropertyManager& operator=(const PropertyManager&) = delete;

    // Register every handler, then let every handler load its settings.
    virtual void Initialise();
    // Broadcasts kMsgPropertyLoadComplete with the manager as data.
    virtual void OnLoadComplete();

    PropertyRegistry& GetRegistry() { return *mRegistry; }

    void PushPropertyToJS(const NString& name);
    // The page's interface, bypassing an override.
    void PushToOverriddenJSPushInterface(const NString& name);
    // Passes the names `take` hands out to the page's interface as one step: pushes from other threads wait
    // until all of them are passed on. `take` runs under the push lock, so it may take only locks that an
    // override takes while a push passes through it.
    void PushToOverriddenJSPushInterface(const std::function<std::vector<NString>()>& take);
    // Pushes come from any thread; setting an interface waits for a push into the one it replaces.
    void SetJSPushInterface(JSPushInterface* pushInterface);
    JSPushInterface* GetJSPushInterface() const;
    void OverrideJSPushInterface(JSPushInterface* pushInterface);

    template <typename T> T* GetHandler() const
    {
        const auto found = mHandlers.find(std::type_index(typeid(T)));
        return found == mHandlers.end() ? nullptr : static_cast<T*>(found->second);
    }

  protected:
    // Takes ownership; one handler per class.
    template <typename T> T* AddHandler(std::unique_ptr<T> handler)
    {
        T* raw = handler.get();
        if (!mHandlers.emplace(std::type_index(typeid(T)), raw).second)
            return GetHandler<T>();
        handler.release();
        return raw;
    }

  private:
    std::unique_ptr<PropertyRegistry> mRegistry;
    mutable std::recursive_mutex mPushLock;
    JSPushInterface* mPushInterface = nullptr;
    JSPushInterface* mOverridePushInterface = nullptr;
    std::map<std::type_index, PropertyHandler*> mHandlers;
};
} // namespace JSInterface
