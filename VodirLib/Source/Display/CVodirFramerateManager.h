#pragma once

#include "NDictionary.h"
#include "NString.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Named frame-rate modes, and a kick flag that the native window raises on touches and gestures.
class CVodirFramerateManager
{
  public:
    struct Mode
    {
        NString name;
        uint32_t rate = 0;
        uint32_t currentRate = 0;
        bool changed = false;
    };

    static CVodirFramerateManager* Get();

    // The new mode's index: the number of modes before it ("default" is 0).
    uint32_t AddMode(const NString& name, uint32_t rate);
    // The index stored for a name, or -1.
    int64_t FindMode(const NString& name) const;
    std::vector<Mode> GetModes() const;
    uint32_t GetCurrentMode() const { return mCurrent; }

    // Raises the kick flag; kicks before it is cleared collapse into one.
    void Kick();
    int32_t GetKickFlag() const { return mKick.load(); }
    void ClearKickForTesting() { mKick.store(0); }

  private:
    CVodirFramerateManager();

    uint32_t mCurrent = 0;
    NDictionary mNames;
    std::vector<Mode> mModes;
    std::atomic<int32_t> mKick{0};
    mutable std::mutex mLock;
};
