#pragma once

#include "Events/CVodirEventHandler.h"
#include "MTLCaptureManager.h"

#include <cstdint>

class CMetalDevice;

// Connects the device to GPU frame capture: a default capture scope that spans exactly one frame, a temporary
// scope for the device's capture operations, and the debug-menu command that asks for a captured frame.
class CMetalCaptureManager : public CVodirEventHandler
{
  public:
    static constexpr int32_t kCaptureFrameCommand = 2501;
    static constexpr NStatus kNotHandled = -12;

    explicit CMetalCaptureManager(CMetalDevice& device);
    ~CMetalCaptureManager() override;

    // The command queue's commit at a frame boundary.
    void AtFrameBoundary(bool insertBoundary);
    void SetupCaptureScope(uint32_t frames);
    void TriggerCaptureScope();
    void BeginCaptureScope();
    void EndCaptureScope();
    void InitializeDebugMenu() {}

    NStatus DoEventCommandUpdateStatus(CVodirEvent& event) override;
    NStatus DoEventCommandProcess(CVodirEvent& event) override;

    MTLCaptureScope GetDefaultScope() const { return mDefaultScope.get(); }
    MTLCaptureScope GetTemporaryScope() const { return mTemporaryScope.get(); }
    void SetFramesToCapture(uint32_t frames) { mFramesToCapture = frames; }
    uint32_t GetFramesToCapture() const { return mFramesToCapture; }

  private:
    CMetalDevice* mDevice;
    uint32_t mFramesToCapture = 0;
    MTLStrong<MTLCaptureScope> mTemporaryScope;
    MTLStrong<MTLCaptureScope> mDefaultScope;
    bool mSavedBalancing = false;
};
