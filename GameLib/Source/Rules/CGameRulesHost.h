#pragma once

#include "NFile.h"
#include "NString.h"

namespace Rules
{
// What the device rules ask of the game. The game installs one host for the process
// (CGameRulesLoader::SetHost); without a host the rules read empty answers.
class CGameRulesHost
{
  public:
    virtual ~CGameRulesHost() = default;

    // The folder of the downloaded rules, created when missing.
    virtual NFile GetCacheDirectory() { return NFile(); }
    // The key that settings without a key of their own are written to.
    virtual NString GetSetupRegistryPath() { return NString(); }
    // The game's language, an ISO 639 code possibly with a region ("pt_BR").
    virtual NString GetRulesLanguageName() { return NString(); }
    virtual NString GetRulesUpdateURLBase() { return NString(); }
    virtual bool GetTestingMode() { return false; }
    virtual bool GetRulesUpdatesAllowed() { return true; }
    virtual bool IsAppSandboxed() { return false; }
    virtual bool IsiCloudAvailable() { return false; }
    virtual bool HasRendererChanged() { return false; }
    virtual void CloseOptionsWindow(bool) {}
};
} // namespace Rules
