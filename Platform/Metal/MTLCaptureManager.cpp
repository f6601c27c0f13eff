/*
 * Keeps frame-capture bookkeeping without capturing anything. The shared manager records whether a
 * capture is running, which scope started it and how many starts there were, and each scope counts
 * its begin and end calls. Manager state is read and written under the manager's mutex and a
 * scope's label under the scope's own mutex. The begin and end counters are atomics, so calls from
 * several threads do not race on them.
 */
#include "MTLInternal.h"

using namespace MetalStandIn;

MTLDevice MTLCaptureScope::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

void MTLCaptureScope::beginScope() const
{
    // Begins and ends are counted separately and never paired, so an end without a begin still
    // counts.
    if (mImpl)
        mImpl->mBegins++;
}

void MTLCaptureScope::endScope() const
{
    if (mImpl)
        mImpl->mEnds++;
}

std::string MTLCaptureScope::label() const
{
    if (!mImpl)
        return {};
    std::lock_guard lock(mImpl->mLabelMutex);
    return mImpl->mLabel;
}

void MTLCaptureScope::setLabel(const std::string& label) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mLabelMutex);
    mImpl->mLabel = label;
}

uint64_t MTLCaptureScope::beginScopeCount() const
{
    return mImpl ? mImpl->mBegins.load() : 0;
}

uint64_t MTLCaptureScope::endScopeCount() const
{
    return mImpl ? mImpl->mEnds.load() : 0;
}

MTLCaptureManager MTLCaptureManager::sharedCaptureManager()
{
    // One manager for the process; it is never released.
    static CaptureManagerImpl* manager = new CaptureManagerImpl;
    return MTLCaptureManager(manager);
}

MTLCaptureScope MTLCaptureManager::newCaptureScopeWithDevice(MTLDevice device) const
{
    // A null manager or null device gives a null scope; a new scope refers to the device it was
    // made for.
    if (!mImpl || !device)
        return {};
    auto* scope = new CaptureScopeImpl;
    scope->mDevice = device.get();
    return MTLCaptureScope(scope);
}

MTLCaptureScope MTLCaptureManager::newCaptureScopeWithCommandQueue(MTLCommandQueue queue) const
{
    // A null queue's device is null, so a null queue also yields a null scope.
    return newCaptureScopeWithDevice(queue.device());
}

MTLCaptureScope MTLCaptureManager::defaultCaptureScope() const
{
    if (!mImpl)
        return {};
    std::lock_guard lock(mImpl->mMutex);
    return MTLCaptureScope(mImpl->mDefaultScope.get());
}

void MTLCaptureManager::setDefaultCaptureScope(MTLCaptureScope scope) const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    mImpl->mDefaultScope = scope.get();
}

void MTLCaptureManager::startCaptureWithScope(MTLCaptureScope scope) const
{
    if (!mImpl || !scope)
        return;
    std::lock_guard lock(mImpl->mMutex);
    // Starting while a capture already runs is accepted: it counts one more start and replaces the
    // recorded scope.
    mImpl->mCapturing = true;
    mImpl->mCaptures++;
    mImpl->mLastScope = scope.get();
}

void MTLCaptureManager::stopCapture() const
{
    if (!mImpl)
        return;
    std::lock_guard lock(mImpl->mMutex);
    mImpl->mCapturing = false;
    // Stopping clears the recorded scope but leaves the start count, so captureCount() keeps
    // growing across captures.
    mImpl->mLastScope = Ref<CaptureScopeImpl>();
}

bool MTLCaptureManager::isCapturing() const
{
    if (!mImpl)
        return false;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mCapturing;
}

MTLCaptureScope MTLCaptureManager::lastCaptureScope() const
{
    if (!mImpl)
        return {};
    std::lock_guard lock(mImpl->mMutex);
    return MTLCaptureScope(mImpl->mLastScope.get());
}

uint64_t MTLCaptureManager::captureCount() const
{
    if (!mImpl)
        return 0;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mCaptures;
}
