#pragma once

// Frame capture: MTLCaptureManager (`[MTLCaptureManager sharedCaptureManager]` is
// `MTLCaptureManager::sharedCaptureManager()`) and MTLCaptureScope. Nothing is captured headless; the manager and
// the scopes count what they were asked to do.

#include "Forward.h"
#include "MTLObject.h"

#include <string>

class MTLCaptureScope : public MTLHandle<MTLCaptureScope, MetalStandIn::CaptureScopeImpl>
{
  public:
    using MTLHandle::MTLHandle;

    MTLDevice device() const;
    void beginScope() const;
    void endScope() const;
    std::string label() const;
    void setLabel(const std::string& label) const;
    // Test inspection.
    uint64_t beginScopeCount() const;
    uint64_t endScopeCount() const;
};

class MTLCaptureManager : public MTLHandle<MTLCaptureManager, MetalStandIn::CaptureManagerImpl>
{
  public:
    using MTLHandle::MTLHandle;

    static MTLCaptureManager sharedCaptureManager();

    MTLCaptureScope newCaptureScopeWithDevice(MTLDevice device) const;
    MTLCaptureScope newCaptureScopeWithCommandQueue(MTLCommandQueue queue) const;
    MTLCaptureScope defaultCaptureScope() const;
    void setDefaultCaptureScope(MTLCaptureScope scope) const;
    void startCaptureWithScope(MTLCaptureScope scope) const;
    void stopCapture() const;
    bool isCapturing() const;
    // Test inspection: the scope of the capture running (null once stopped) and the number of starts.
    MTLCaptureScope lastCaptureScope() const;
    uint64_t captureCount() const;
};
