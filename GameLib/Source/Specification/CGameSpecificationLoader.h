#pragma once

#include "NString.h"

namespace Specification
{
// What the rules loader asks of the game.
class CGameSpecificationHost
{
  public:
    virtual ~CGameSpecificationHost() = default;
};

// The device-specification rules loader. Least form: it keeps its host and update path; there are no rules
// to load yet.
class CGameSpecificationLoader
{
  public:
    static CGameSpecificationLoader* GetInstance()
    {
        static CGameSpecificationLoader sInstance;
        return &sInstance;
    }

    void SetHost(CGameSpecificationHost* host) { mHost = host; }
    CGameSpecificationHost* GetHost() const { return mHost; }
    void SetUpdateURLPath(const NString& path) { mUpdatePath = path; }
    const NString& GetUpdateURLPath() const { return mUpdatePath; }

  private:
    CGameSpecificationHost* mHost = nullptr;
    NString mUpdatePath;
};
} // namespace Specification
