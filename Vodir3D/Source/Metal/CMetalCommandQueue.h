#pragma once

#include "Device/Vodir3DStateDesc.h"
#include "Metal/CMetalAsyncReadList.h"
#include "Metal/CMetalBatchPool.h"
#include "Metal/CMetalCommandBufferCallbackQueue.h"
#include "Metal/CMetalPassKeys.h"
#include "Metal/IMetalCommandEncoder.h"
#include "Metal/MetalTimePoint.h"
#include "MTLCommandQueue.h"
#include "NSemaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMetalCommandBatch;
class CMetalCountingQuery;
class CMetalDevice;
class CMetalDeviceBuffer;
class CMetalTexture;
class CMetalResourceStorage;
class Vodir3DBuffer;

// The device's only path to the GPU. Keeps one open command buffer at a time, numbered from 1; hands the
// buffers to its encoders in turn; opens and ends passes; counts through Metal's handlers how far the GPU has
// got and runs callbacks registered for an id; owns the staging ring for uploads, the visibility results of
// occlusion queries and the record of resource accesses. Called on the thread that holds the device's context
// lock; the handlers run on Metal's threads.
class CMetalCommandQueue
{
  public:
    enum PassKind : uint32_t
    {
        kPassNone = 0,
        kPassDummy = 1,
        kPassRender = 2,
        kPassCompute = 3,
        kPassBlit = 4,
        kPassBatchedRender = 5,
    };

    static constexpr uint64_t kOcclusionSlotCount = 2048;
    static constexpr uint64_t kNoOcclusionSlot = ~uint64_t(0);
    static constexpr uint64_t kPassPositionStep = 0x100;
    static constexpr unsigned kAccessTagCount = 8;

    struct AccessRecord
    {
        CMetalResourceStorage* resource = nullptr;
        uint32_t flags = 0; // Vodir3D::ShaderResourceAccess
        uint32_t tag = 0;   // 0 to 7
    };

    CMetalCommandQueue(CMetalDevice& device, OnlyCreatedByCMetalDevice);
    ~CMetalCommandQueue();
    CMetalCommandQueue(const CMetalCommandQueue&) = delete;
    CMetalCommandQueue& operator=(const CMetalCommandQueue&) = delete;

    // Takes the Metal queue and opens command buffer 1.
    void Initialize(MTLCommandQueue queue);

    void CommitOpenCommandBuffer(bool frameBoundary, bool captureArgument, bool reopen);
    // Commits and reopens; with `wait`, blocks until the committed buffer has completed. False when that wait
    // timed out.
    bool Flush(bool wait, bool frameBoundary, bool captureArgument);
    // Block until the buffer with that id has completed (been scheduled); the open id is committed first.
    // False when the wait timed out.
    bool WaitForCmdIDCompletionInternal(uint64_t id);
    bool WaitForCmdIDScheduledInternal(uint64_t id);

    // Passes.
    void EndEncoding(bool allowBalancing);
    IMetalRenderCommandEncoder* BeginDummyPass(MTLRenderPassDescriptor& descriptor);
    IMetalRenderCommandEncoder* BeginRenderPass(MTLRenderPassDescriptor& descriptor);
    IMetalRenderCommandEncoder* BeginBatchedRenderPass(MTLRenderPassDescriptor& descriptor);
    IMetalComputeCommandEncoder* BeginComputePass();
    IMetalBlitCommandEncoder* GetBlitEncoder();
    void OnDummyPass(bool flag);
    void EncodeBlitStageBatch(CMetalCommandBatch* batch);
    void EncodeComputeStageBatch(CMetalCommandBatch* batch);
    // The compute stage batches of an open batched render pass (index 0 to 2), null otherwise.
    CMetalCommandBatch* GetComputeStageBatch(unsigned index) const;

    void PresentDrawable(CAMetalDrawable drawable);
    void PresentDrawableAfterMinimumDuration(CAMetalDrawable drawable, double seconds);

    // Load spreading.
    bool ShouldFlush() const;
    void UpdateLoadSpreadingState();
    void EnforceCommandBufferLimitsForDraw();
    void DoGraphicsRateControl();
    double GetGPUFrametime() const { return 0.0; }
    // Advances the five-frame ring; returns the id the frame should wait for (the last id opened five frames
    // earlier).
    uint64_t AdvanceFrame();
    // The end of a frame: advance the ring, commit at a frame boundary, run finished asynchronous reads and
    // keep the CPU within five frames of the GPU (a timed-out wait skips the wait).
    void EndFrame(bool captureArgument);
    bool GetBalancing() const { return mBalancing; }
    void SetBalancing(bool balancing) { mBalancing = balancing; }
    // Counts one draw on the current encoder; ends the encoder at the per-encoder draw limit.
    void CountDraw();

    // Staging ring. Null when the wait for ring space timed out: nothing is reserved then.
    uint8_t* GetStagingBufferRegion(uint32_t size, uint32_t alignment);
    void CopyStagingBufferRegionToBuffer(uint64_t destinationOffset, uint64_t size,
                                         Vodir3DBuffer& destination);
    // The GPU copy of the region into a texture region, laid out with the pitches given.
    void CopyStagingBufferRegionToTexture(uint64_t bytesPerRow, uint64_t bytesPerImage, uint32_t slice,
                                          uint32_t level, const MTLOrigin& origin, const MTLSize& size,
                                          CMetalTexture& destination);

    // Occlusion slots.
    void ActivateOcclusionQuery(CMetalCountingQuery& query);
    void DeactivateOcclusionQuery(CMetalCountingQuery& query);
    void RemoveOcclusionQuery(const CMetalCountingQuery& query);
    bool GetDataForOcclusionQuery(CMetalCountingQuery& query, uint32_t flags);
    void ProcessOcclusionQueryResults();
    // Byte offset of the next visibility slot, or kNoOcclusionSlot when the wait for a free slot timed out.
    uint64_t GetOcclusionQueryBufferOffset();

    // Resource accesses of the current pass, applied by FinalizeDeviceAccesses.
    void AddBufferAccess(CMetalResourceStorage& resource, uint32_t flags, uint32_t tag);
    void AddTextureAccess(CMetalResourceStorage& resource, uint32_t flags, uint32_t tag);
    void FinalizeDeviceAccesses();
    uint64_t GetAccessPosition(uint32_t tag) const { return mBaseAccessPosition + mAccessOffsets[tag & 7]; }

    // Debug groups and signposts.
    void PushDebugGroup(const char* label);
    void PopDebugGroup();
    void InsertDebugSignpost(const char* label);
    void InsertDebugCaptureBoundary();

    // Callbacks on completion or scheduling of an id.
    CMetalCommandBufferCallbackQueue& GetCompletedCallbacks() { return mCompletedRing; }
    CMetalCommandBufferCallbackQueue& GetScheduledCallbacks() { return mScheduledRing; }

    uint64_t GetCurrentCommandBufferId() const { return mCurrentId; }
    uint64_t GetCompletedCommandBufferId() const { return mCompletedIds.value.load(); }
    uint64_t GetScheduledCommandBufferId() const { return mScheduledIds.value.load(); }
    uint64_t GetBaseAccessPosition() const { return mBaseAccessPosition; }
    uint64_t GetRenderPassThresholdPosition() const { return mRenderPassThresholdPosition; }
    bool HasActiveCountingQuery() const { return mActiveCountingQueries != 0; }
    // The render encoder of an open render or batched render pass, else null.
    IMetalRenderCommandEncoder* GetRenderEncoder() const
    {
        return mPassKind == kPassRender || mPassKind == kPassBatchedRender ? mRenderEncoder : nullptr;
    }
    bool GetDummyPassOverflow() const { return mDummyPassOverflow; }
    PassKind GetPassKind() const { return mPassKind; }
    double GetOpenTime() const { return mOpenTime; }
    IMetalCommandBufferEncoder* GetCurrentEncoder() const { return mCurrentEncoder; }
    size_t GetEncoderCount() const { return mEncoders.size(); }
    IMetalCommandBufferEncoder* GetEncoder(size_t index) const { return mEncoders[index].get(); }
    uint32_t GetStagingSize() const { return mStagingSize; }
    uint64_t GetStagingWriteCursor() const { return mStagingWriteCursor; }
    uint64_t GetReleasedStagingBytes() const { return mReleasedStaging.value.load(); }
    CMetalDeviceBuffer* GetStagingBuffer() const { return mStagingBuffer.get(); }
    CMetalDeviceBuffer* GetOversizedStagingBuffer() const { return mOversizedStagingBuffer.get(); }
    CMetalDeviceBuffer* GetVisibilityBuffer() const { return mVisibilityBuffer.get(); }
    CMetalAsyncReadList& GetAsyncReadList() { return mAsyncReads; }
    unsigned GetFrameIndex() const { return mFrameIndex; }
    uint64_t GetFrameId(unsigned slot) const { return mFrameIds[slot % 5]; }
    CMetalBatchPool& GetBatchPool() { return mBatchPool; }
    MTLCommandQueue GetMTLCommandQueue() const { return mQueue; }

    // Kept by the device.
    uint8_t hazardFlags = 0;
    uint8_t passDescriptorChanged = 0;
    uint32_t commandCount = 0;
    uint32_t drawsThisFrame = 0;
    uint32_t drawsLastFrame = ~0u;
    uint32_t encodersEndedThisFrame = 0;
    uint32_t frameCounter = 0;

  private:
    // A counter that handlers advance and the device thread waits on (Algorithms of the wake target).
    struct ProgressCounter
    {
        ProgressCounter(uint64_t initial) : value(initial), wakeTarget(initial) {}
        std::atomic<uint64_t> value;
        std::atomic<uint64_t> wakeTarget;
    };

    void Advance(ProgressCounter& counter, uint64_t amount);
    // Waits until the counter reaches `target`; false when the wait timeout passed first.
    bool WaitFor(ProgressCounter& counter, uint64_t target);
    void OpenCommandBuffer();
    void OnCompleted(uint32_t stagingBytes, uint32_t occlusionSlots);
    void OnScheduled();
    IMetalRenderCommandEncoder* BeginRenderEncoderPass(MTLRenderPassDescriptor& descriptor, PassKind kind);
    void EndPassForBlit();
    void ApplyAccess(const AccessRecord& record, bool texture);

    CMetalDevice* mDevice;
    MTLStrong<MTLCommandQueue> mQueue;
    bool mNoEnqueue;
    uint64_t mCurrentId = 1;
    uint64_t mBaseAccessPosition = 0;
    uint32_t mAccessOffsets[kAccessTagCount] = {1, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
    IMetalCommandBufferEncoder* mCurrentEncoder = nullptr;
    std::vector<std::unique_ptr<IMetalCommandBufferEncoder>> mEncoders;
    uint32_t mEncoderIndex = 0;

    IMetalCommandEncoder* mGenericEncoder = nullptr;
    IMetalRenderCommandEncoder* mRenderEncoder = nullptr;
    IMetalBlitCommandEncoder* mBlitEncoder = nullptr;
    IMetalComputeCommandEncoder* mComputeEncoder = nullptr;
    CMetalBatchPool mBatchPool;
    MTLStrong<MTLFence> mStageFence;
    CMetalCommandBatch* mOpeningBatch = nullptr;
    CMetalCommandBatch* mRenderBatch = nullptr;
    CMetalCommandBatch* mBlitStageBatch = nullptr;
    CMetalCommandBatch* mComputeStageBatches[3] = {};
    bool mDummyPassOverflow = false;
    uint32_t mMaxDrawsPerEncoder;
    uint64_t mRenderPassThresholdPosition = 0;
    PassKind mPassKind = kPassNone;

    std::unique_ptr<CMetalDeviceBuffer> mStagingBuffer;
    std::unique_ptr<CMetalDeviceBuffer> mOversizedStagingBuffer;
    uint32_t mStagingSize;
    uint64_t mStagingWriteCursor;
    uint32_t mPendingStagingSize = 0;
    uint32_t mStagingConsumedByOpen = 0;

    uint64_t mNextOcclusionSlot = kOcclusionSlotCount;
    uint64_t mProcessedOcclusionSlots = kOcclusionSlotCount;
    std::unique_ptr<CMetalDeviceBuffer> mVisibilityBuffer;
    uint32_t mOcclusionSlotsUsedByOpen = 0;
    uint32_t mActiveCountingQueries = 0;
    std::vector<CMetalCountingQuery*> mOcclusionQueries;

    NSemaphore mWaitSemaphore{0};
    ProgressCounter mCompletedIds{0};
    ProgressCounter mScheduledIds{0};
    ProgressCounter mReleasedStaging;
    ProgressCounter mReleasedOcclusion{kOcclusionSlotCount};

    // Written by the submitting thread, read by the completion handler.
    std::atomic<uint64_t> mFrameIds[5] = {};
    std::atomic<uint32_t> mFrameIndex{0};
    CMetalAsyncReadList mAsyncReads;

    std::vector<AccessRecord> mBufferAccesses;
    std::vector<AccessRecord> mTextureAccesses;

    bool mBalancing;
    double mTargetLength;
    double mMaximumLength;
    uint32_t mPerFrameLimit;
    double mFrameStartTime;
    uint32_t mEncodersSinceUpdate = 0;
    uint32_t mEncodersLastInterval = 1;
    uint32_t mBuffersThisFrame = 0;
    double mOpenTime = 0.0;
    uint32_t mEncoderThreshold = 0;
    uint32_t mPlannedBuffersPerFrame = 0;

    CMetalCommandBufferCallbackQueue mCompletedRing;
    CMetalCommandBufferCallbackQueue mScheduledRing;

    std::vector<std::string> mDebugGroups;
    uint64_t mDebugGroupsOnBuffer = 0;
    uint64_t mDebugGroupsNotSent = 0;

    double mWaitTimeout;
};
