#pragma once

#include "Rules/CGameRulesHost.h"

// What the device rules ask of the game: one object for the process, installed as the rules' host when the
// game object is built.
class CVodirGameRulesHost : public Rules::CGameRulesHost
{
  public:
    static CVodirGameRulesHost* Get();

    // The game preferences' "cache" folder, created when missing.
    NFile GetCacheDirectory() override;
    // The game's setup key (property `regk`).
    NString GetSetupRegistryPath() override;
    NString GetRulesLanguageName() override;
    // The update service's base without the parts "SpecificationUpdateURLBlockedComponents" blocks.
    NString GetRulesUpdateURLBase() override;
    // Property `test`.
    bool GetTestingMode() override;
    bool GetRulesUpdatesAllowed() override;
    bool IsAppSandboxed() override { return false; }
    bool IsiCloudAvailable() override { return false; }
    bool HasRendererChanged() override;
    void CloseOptionsWindow(bool) override;

  private:
    CVodirGameRulesHost() = default;
};
