#pragma once

#include "WebView/JSPropertyHandler.h"
#include "WebView/JSPushInterface.h"

#include "NData.h"
#include "NFile.h"
#include "NListener.h"
#include "NMutex.h"
#include "NString.h"

#include <atomic>
#include <memory>
#include <vector>

class CUpdatingFile;

// The overlay page's general properties: the start-up handshake, build facts, the browser panel, the show
// and hide events, the login state and profile and the lost-connection dialog. It also holds back every
// screen's pushes until the page has registered its properties.
class MainVodirNetHandler : public JSInterface::PropertyHandler, public NListener, public JSInterface::JSPushInterface
{
  public:
    static constexpr const char* kEmergencyFolder = "GameVodirNetUI";
    static constexpr const char* kEmergencyFileName = "emergency.js";
    // The detached signature beside the script, and the bundle's public key that checks it (32 raw bytes
    // under the bundle's "VodirUI" folder).
    static constexpr const char* kEmergencySignatureName = "emergency.js.sig";
    static constexpr const char* kEmergencyKeyName = "emergency_ed25519.pub";

    MainVodirNetHandler();
    ~MainVodirNetHandler() override;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override;
    void SaveSettings() override;
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;

    void PushPropertyToJS(NString name) override;
    void ShutdownPushInterface() override;

    void DoMessage(NBroadcastMsg code, const void* value) override;

    // True when `signature` is a valid Ed25519 signature of `script` by the 32-byte `publicKey`.
    static bool VerifyEmergencyScript(const NData& script, const NData& signature, const NData& publicKey);
    // The local copy of the script and of its signature.
    NFile GetEmergencyFile() const { return mEmergencyLocal; }
    NFile GetEmergencySignatureFile() const { return mEmergencySignatureLocal; }

  private:
    void Push(const NString& name);
    // The page has registered its properties: passes the held-back names on, in order.
    void ReleaseDelayedPushes();
    void Reconnect();
    void StartupDone();
    NString GetEmergencyURL() const;

    std::atomic<bool> mStartupDone{false};
    std::atomic<bool> mBrowserVisible{false};
    std::atomic<bool> mOverlayVisible{false};
    NMutex mBrowserURLLock;
    NString mBrowserURL;
    std::unique_ptr<CUpdatingFile> mEmergencyFile;
    std::unique_ptr<CUpdatingFile> mEmergencySignature;
    NFile mEmergencyLocal;
    NFile mEmergencySignatureLocal;
    std::atomic<bool> mConnectionLost{false};
    bool mPageReady = false;
    std::vector<NString> mDelayedPushes;
    NMutex mDelayedPushesLock;
    // Completions that outlive the handler find it gone.
    std::shared_ptr<MainVodirNetHandler*> mSelf;
};
