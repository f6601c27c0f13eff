#pragma once

#include "NString.h"

namespace Rules
{
// What the rules loader asks of the game.
class CGameRulesHost
{
  public:
    virtual ~CGameRulesHost() = default;
};

// The device rules loader. Least form: it keeps its host and update path; there are no rules
// to load yet.
class CGameRulesLoader
{
  public:
    static CGameRulesLoader* GetInstance()
    {
        static CGameRulesLoader sInstance;
        return &sInstance;
    }

    void SetHost(CGameRulesHost* host) { mHost = host; }
    CGameRulesHost* GetHost() const { return mHost; }
    void SetUpdateURLPath(const NString& path) { mUpdatePath = path; }
    const NString& GetUpdateURLPath() const { return mUpdatePath; }

  private:
    CGameRulesHost* mHost = nullptr;
    NString mUpdatePath;
};
} // namespace Rules
