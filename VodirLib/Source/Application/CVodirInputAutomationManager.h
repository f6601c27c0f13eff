#pragma once

#include "NGeometry.h"
#include "NRandom.h"

#include <cstdint>
#include <memory>
#include <vector>

class CVodirEvent;
class CVodirEventSource;

// The input-automation object: pools of ready-made events and scratch records, kept pointed at the most
// recently registered native event source. Nothing reads its pools yet.
class CVodirInputAutomationManager
{
  public:
    static constexpr size_t kPoolSize = 1024;

    static CVodirInputAutomationManager& Get();

    CVodirInputAutomationManager();
    ~CVodirInputAutomationManager();
    CVodirInputAutomationManager(const CVodirInputAutomationManager&) = delete;
    CVodirInputAutomationManager& operator=(const CVodirInputAutomationManager&) = delete;

    void SetVodirEventSource(CVodirEventSource* source) { mSource = source; }
    CVodirEventSource* GetVodirEventSource() const { return mSource; }
    const std::vector<CVodirEvent*>& GetEventPool() const { return mEventPool; }

  private:
    struct Scratch
    {
        std::vector<CVodirEvent*> list;
        uint64_t value = 0;
    };

    bool mFlag = false;
    float mFactor = 0.5f;
    CVodirEventSource* mSource = nullptr;
    std::vector<CVodirEvent*> mEventPool;
    std::vector<Scratch*> mScratchPool;
    std::vector<CVodirEvent*> mWork;
    NRandom mRandom{0};
    double mOrigin;
    NPointT<float> mPair{1.0f, 1.0f};
};
