#pragma once

#include "NString.h"

#include <cstdint>

// A version text ("1.2.3", "1.2.3b5", "2.0d7", "1.2.3.4") as major, minor, patch, stage and build.
class CVersionInfo
{
  public:
    enum Stage : uint16_t
    {
        kDevelopment = 0x20,
        kAlpha = 0x40,
        kBeta = 0x60,
        kRelease = 0x80,
    };

    CVersionInfo() = default;
    explicit CVersionInfo(const NString& text);

    // False when no form matched; the fields then hold what was read (zeros and the release stage for a
    // text without digits).
    static bool DecodeVersion(const NString& text, unsigned& major, unsigned& minor, unsigned& patch,
                              unsigned& stage, unsigned& build);

    // With the stage: major 8 bits, minor 4, patch 4, stage 8, build 8. Without: major, minor, patch and
    // build 8 bits each. Fields are cut to their width.
    uint32_t GetAsNumber(bool withStage) const;

    uint16_t GetMajor() const { return mMajor; }
    uint16_t GetMinor() const { return mMinor; }
    uint16_t GetPatch() const { return mPatch; }
    uint16_t GetStage() const { return mStage; }
    uint16_t GetBuild() const { return mBuild; }
    uint16_t GetReserved() const { return mReserved; }

  private:
    uint16_t mMajor = 0;
    uint16_t mMinor = 0;
    uint16_t mPatch = 0;
    uint16_t mStage = kRelease;
    uint16_t mBuild = 0;
    uint16_t mReserved = 0;
};
