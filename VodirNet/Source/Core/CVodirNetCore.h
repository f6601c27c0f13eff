#pragma once

#include "Core/CVodirNetConfig.h"
#include "Service/CVodirNetService.h"

// Keeps the client's configuration and the base URL of every service module.
class CVodirNetCore : public CVodirNetService
{
  public:
    // Base URLs of the built-in account services (environments 0 and 1).
    static const char* const kProductionServerURL;
    static const char* const kTestServerURL;

    explicit CVodirNetCore(const CVodirNetConfig& config);

    static bool ValidateConfig(const CVodirNetConfig& config);

    void Init() override {}
    void PostInit() override {}
    void PreShutdown() override {}
    void Shutdown() override {}
    void DoMessage(unsigned int, const NVariant&, const NDictionary&) override {}

    const CVodirNetConfig* GetConfig() const { return &mConfig; }
    const NString& GetGameCode() const { return mConfig.mGameCode; }
    const NString& GetLoginCode() const { return mConfig.mLoginCode; }
    const NString& GetDeliveryMethod() const { return mConfig.mDeliveryMethod; }
    const NString& GetGameVersion() const { return mConfig.mGameVersion; }
    const NFile& GetLogFolder() const { return mConfig.mLogFolder; }
    // An invalid file for a kind outside the table.
    const NFile& GetCacheFolder(VodirNetCache kind) const;
    bool GetAllowP2P() const { return mConfig.mAllowP2P; }

    // Modules 0 to 10; empty otherwise.
    const NString& GetModuleName(ModuleURL_t module) const;
    void SetURL(ModuleURL_t module, const NString& url);
    // -1: empty; -2: the server URL; 0 to 10: the stored base URL.
    NString GetURL(ModuleURL_t module) const;
    NString GetURLOfModule(ModuleURL_t module) const { return GetURL(module); }
    NString GetServerURL() const;

  private:
    struct Module
    {
        NString mURL;
        NString mName;
    };

    CVodirNetConfig mConfig;
    Module mModules[kModuleURLCount];
    mutable NMutex mURLLock;
};
