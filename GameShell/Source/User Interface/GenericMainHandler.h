#pragma once

#include "WebView/JSPropertyHandler.h"
#include "WebView/JSPushInterface.h"

#include "NMutex.h"

#include <functional>
#include <vector>

// Main handler of pages other than the online overlay: holds pushes back while the page starts
// ("mainStartupStart" ... "MainPropLoadComplete"), reports the end of its start-up ("mainStartupDone") and
// tells it the build, language, delivery and platform facts.
class GenericMainHandler : public JSInterface::PropertyHandler, public JSInterface::JSPushInterface
{
  public:
    using LoadCompleteCallback = std::function<void()>;

    explicit GenericMainHandler(LoadCompleteCallback callback = nullptr);

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override;
    void SaveSettings() override {}
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;

    void PushPropertyToJS(NString name) override;
    void ShutdownPushInterface() override;

    void PushDelayedPropertiesToJS();
    void ResetPushInterface();

  private:
    bool mPushThrough = false;
    std::vector<NString> mDelayedPushes;
    NMutex mPushLock{3000};
    LoadCompleteCallback mLoadCompleteCallback;
};
