/*
 * Drives Metal GPU frame capture for one device. At each frame boundary it ends and restarts a
 * default scope registered with the shared capture manager. While a frame count set through
 * SetFramesToCapture remains, it brackets those frames with the device's capture scope. A
 * temporary scope made by SetupCaptureScope is what TriggerCaptureScope captures with and what
 * EndCaptureScope closes and drops.
 */
#include "Metal/CMetalCaptureManager.h"

#include "Device/Vodir3DDevice.h"
#include "Events/CVodirEvent.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "Window/CVodirMenuItem.h"

#include <cstdio>

CMetalCaptureManager::CMetalCaptureManager(CMetalDevice& device) : mDevice(&device) {}

CMetalCaptureManager::~CMetalCaptureManager()
{
    // The shared manager must not keep a scope (and its Metal device) of a device that is gone.
    if (mDefaultScope)
    {
        MTLCaptureManager shared = MTLCaptureManager::sharedCaptureManager();
        if (shared.defaultCaptureScope() == mDefaultScope.get())
            shared.setDefaultCaptureScope(MTLCaptureScope());
    }
}

void CMetalCaptureManager::AtFrameBoundary(bool insertBoundary)
{
    // Without capture-scope support, the only frame marker is a debug capture boundary on the
    // queue.
    if (!mDevice->HasMetalFeature(CMetalDevice::kFeatureCaptureScopes))
    {
        if (insertBoundary)
            mDevice->GetCommandQueue()->InsertDebugCaptureBoundary();
        return;
    }
    MTLAutoreleasePool pool;
    MTLCaptureManager shared = MTLCaptureManager::sharedCaptureManager();
    // Ending and restarting the same scope makes it span exactly from this boundary to the next;
    // the first call creates the scope and makes it the shared default.
    if (mDefaultScope)
    {
        mDefaultScope->endScope();
    }
    else
    {
        mDefaultScope = MTLStrong<MTLCaptureScope>::Adopt(shared.newCaptureScopeWithDevice(mDevice->GetMTLDevice()));
        mDefaultScope->setLabel("Vodir3D default device capture scope");
        shared.setDefaultCaptureScope(mDefaultScope.get());
    }
    mDefaultScope->beginScope();

    CMetalCommandQueue& queue = *mDevice->GetCommandQueue();
    if (mFramesToCapture != 0)
    {
        --mFramesToCapture;
        if (!mTemporaryScope)
        {
            // Before the device's capture begins, the previous command buffer must complete, and
            // balancing is switched off, with its value saved for restoring when the capture ends.
            queue.WaitForCmdIDCompletionInternal(queue.GetCurrentCommandBufferId() - 1);
            mSavedBalancing = queue.GetBalancing();
            queue.SetBalancing(false);
            mDevice->BeginCaptureScope();
        }
    }
    else if (mTemporaryScope)
    {
        // Ending waits only until the previous command buffer is scheduled, not completed.
        queue.WaitForCmdIDScheduledInternal(queue.GetCurrentCommandBufferId() - 1);
        queue.SetBalancing(mSavedBalancing);
        mDevice->EndCaptureScope();
    }
}

void CMetalCaptureManager::SetupCaptureScope(uint32_t frames)
{
    MTLAutoreleasePool pool;
    mTemporaryScope = MTLStrong<MTLCaptureScope>::Adopt(
        MTLCaptureManager::sharedCaptureManager().newCaptureScopeWithDevice(mDevice->GetMTLDevice()));
    char label[96];
    std::snprintf(label, sizeof(label), "Vodir3D temporary capture scope for %u frame(s)", frames);
    mTemporaryScope->setLabel(label);
}

void CMetalCaptureManager::TriggerCaptureScope()
{
    if (mTemporaryScope)
        MTLCaptureManager::sharedCaptureManager().startCaptureWithScope(mTemporaryScope.get());
}

void CMetalCaptureManager::BeginCaptureScope()
{
    if (mTemporaryScope)
        mTemporaryScope->beginScope();
}

void CMetalCaptureManager::EndCaptureScope()
{
    if (!mTemporaryScope)
        return;
    mTemporaryScope->endScope();
    // Dropping the scope makes Trigger, Begin and End no-ops until SetupCaptureScope runs again.
    mTemporaryScope = nullptr;
}

NStatus CMetalCaptureManager::DoEventCommandUpdateStatus(CVodirEvent& event)
{
    if (event.GetCommandID() != kCaptureFrameCommand)
        return kNotHandled;
    if (CVodirMenuItem* item = event.GetCommandMenuItem())
        item->SetEnabled(true);
    return 0;
}

NStatus CMetalCaptureManager::DoEventCommandProcess(CVodirEvent& event)
{
    if (event.GetCommandID() != kCaptureFrameCommand)
        return kNotHandled;
    Vodir3DDevice::SignalCaptureGPUFrames(1);
    return 0;
}
