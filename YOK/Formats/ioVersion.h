#pragma once

// The game's version: four numbers read from "Version.txt" over a fallback compiled into the application.

#include "blkBlock.h"
#include "crRefCounted.h"

#include <cstdint>
#include <string>

namespace YOK
{

class IVersion : public virtual IRefCounted
{
  public:
    ~IVersion() override = default;
    virtual uint32_t GetMajor() = 0;
    virtual uint32_t GetMinor() = 0;
    virtual uint32_t GetBuild() = 0;
    virtual uint32_t GetRevision() = 0;
    // major * 100 + minor, for compatibility checks.
    virtual uint32_t GetNetworkVersion() = 0;
    // "2.01"
    virtual const char* GetOfficialVersionName() = 0;
    // "2.01.477"
    virtual const char* GetFullVersionName() = 0;
    // "Build 477 (2.01)"
    virtual const char* GetBuildName() = 0;
};

class Version : public IVersion, public virtual CRefCounted
{
  public:
    uint32_t GetMajor() override { return m_major; }
    uint32_t GetMinor() override { return m_minor; }
    uint32_t GetBuild() override { return m_build; }
    uint32_t GetRevision() override { return m_revision; }
    uint32_t GetNetworkVersion() override { return m_network; }
    const char* GetOfficialVersionName() override { return m_official.c_str(); }
    const char* GetFullVersionName() override { return m_full.c_str(); }
    const char* GetBuildName() override { return m_buildName.c_str(); }

    // Up to four decimal numbers, each ended by one other character. A text that stops before the fourth
    // number sets the numbers it holds and leaves the network version and the names as they were.
    const char* Load(RCPtr<IBlock> block);
    void Recalc();

  private:
    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    uint32_t m_build = 0;
    uint32_t m_revision = 0;
    uint32_t m_network = 0;
    std::string m_official;
    std::string m_full;
    std::string m_buildName;
};

// The fallback's values overridden by the file's, when it exists.
RCPtr<IVersion> LoadVersion(const char* path, const char* fallback);

} // namespace YOK
