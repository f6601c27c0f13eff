#pragma once

// Implementation objects behind the handles of the GPU interface stand-in (not for callers of the interface).

#include "CAMetalLayer.h"
#include "MTLCaptureManager.h"
#include "MTLCommandLog.h"
#include "MTLDevice.h"
#include "MTLPixelFormatInfo.h"
#include "MTLRenderPass.h"
#include "MTLTestControls.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MetalStandIn
{
// Size arithmetic that reports a wrap past 64 bits instead of wrapping (false: the size does not exist).
inline bool SizeMultiply(uint64_t a, uint64_t b, uint64_t& result)
{
    return !__builtin_mul_overflow(a, b, &result);
}
inline bool SizeMultiplyAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t& result)
{
    return SizeMultiply(a, b, result) && !__builtin_add_overflow(result, c, &result);
}

// Owning pointer between implementation objects.
template <class T>
class Ref
{
  public:
    Ref() = default;
    Ref(T* object) : mObject(object)
    {
        if (mObject)
            mObject->Retain();
    }
    Ref(const Ref& other) : Ref(other.mObject) {}
    Ref(Ref&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    ~Ref()
    {
        if (mObject)
            mObject->Release();
    }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(mObject, other.mObject);
        return *this;
    }
    static Ref Adopt(T* object)
    {
        Ref ref;
        ref.mObject = object;
        return ref;
    }
    T* get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }

  private:
    T* mObject = nullptr;
};

// Process-wide settings of the test controls.
struct Settings
{
    MTLDeviceSettings device;
    bool systemDeviceAvailable = true;
    int systemDeviceRequestsLeft = -1;
    uint32_t osVersion = 0x300C0100; // iOS 12.1.0
    std::string errorMarker, warningMarker;
    std::vector<FunctionDeclaration> defaultLibrary;
    bool nextDrawableAvailable = true;
    uint64_t visibilitySamplesPerDraw = 0;
};
Settings CurrentSettings();

class DeviceImpl : public Object
{
  public:
    explicit DeviceImpl(const MTLDeviceSettings& settings) : mSettings(settings) {}

    // Keeps a validation message; the call that caused it does nothing.
    void Validation(std::string message);
    // The same for `call` followed by `what`.
    void Validation(const char* call, const char* what) { Validation(std::string(call).append(what)); }
    // Writes the record to the program's command log file, or moves it into the log kept for the test controls
    // (when kept); otherwise the record is left as it is.
    void AppendLog(MTLCommandRecord& record);
    // Whether AppendLog keeps whole records (else the file line, or nothing, is all that is left of them).
    bool KeepsRecords() const;
    std::vector<MTLCommandRecord> TakeLog();
    std::vector<std::string> TakeValidation();

    // Draw and dispatch records come from this pool and go back once their command buffer ran (or was dropped):
    // their containers keep their memory from one frame to the next.
    MTLCommandRecord* TakeRecord();
    void GiveBack(std::vector<MTLCommandRecord*>& records);

    const MTLDeviceSettings mSettings;

  protected:
    ~DeviceImpl() override;

  private:
    std::mutex mMutex;
    std::vector<MTLCommandRecord> mLog;
    std::vector<std::string> mValidation;
    std::mutex mPoolMutex;
    std::vector<std::unique_ptr<MTLCommandRecord>> mPool;
};

// Whether devices keep their command records for the test controls (MTLTestControls::SetCommandLogKept).
extern std::atomic<bool> gKeepCommandLog;

// The stand-in's own time (MTLWorkTimes.h): the GPU worker's and the encoding threads'.
extern std::atomic<uint64_t> gGpuNanoseconds, gRecordingNanoseconds, gCommandBuffersRun;
uint64_t MonotonicNanoseconds();

// Adds the time from its making to its end to the encoding threads' total.
class RecordingTime
{
  public:
    RecordingTime() : mStart(MonotonicNanoseconds()) {}
    ~RecordingTime() { gRecordingNanoseconds.fetch_add(MonotonicNanoseconds() - mStart, std::memory_order_relaxed); }
    RecordingTime(const RecordingTime&) = delete;
    RecordingTime& operator=(const RecordingTime&) = delete;

  private:
    uint64_t mStart;
};

// Buffers and textures (views included) alive now, for the test controls.
extern std::atomic<int64_t> gLiveBuffers;
extern std::atomic<int64_t> gLiveTextures;

class BufferImpl : public Object
{
  public:
    BufferImpl() { gLiveBuffers.fetch_add(1); }
    Ref<DeviceImpl> mDevice;
    std::unique_ptr<uint8_t[]> mBytes;
    NSUInteger mLength = 0;
    NSUInteger mOptions = 0;
    MTLPurgeableState mPurgeable = MTLPurgeableStateNonVolatile;

    MTLStorageMode StorageMode() const { return MTLStorageMode((mOptions & MTLResourceStorageModeMask) >> 4); }
    bool Contains(NSUInteger offset, NSUInteger size) const { return offset <= mLength && size <= mLength - offset; }

  protected:
    ~BufferImpl() override { gLiveBuffers.fetch_sub(1); }
};

class TextureImpl : public Object
{
  public:
    TextureImpl() { gLiveTextures.fetch_add(1); }
    Ref<DeviceImpl> mDevice;
    MTLTextureType mType = MTLTextureType2D;
    MTLPixelFormat mFormat = MTLPixelFormatInvalid;
    const MTLPixelFormatInfo* mInfo = nullptr;
    NSUInteger mWidth = 1, mHeight = 1, mDepth = 1; // of this texture's level 0
    NSUInteger mLevels = 1, mArrayLength = 1, mSamples = 1;
    NSUInteger mUsage = 0, mOptions = 0;
    MTLPurgeableState mPurgeable = MTLPurgeableStateNonVolatile;

    // A view refers to its root's texels from (mBaseLevel, mBaseSlice) on.
    Ref<TextureImpl> mParent;
    TextureImpl* mRoot = this;
    NSUInteger mBaseLevel = 0, mBaseSlice = 0;

    // Root storage: owned texels, or a buffer's bytes for a linear texture.
    std::unique_ptr<uint8_t[]> mOwnBytes;
    Ref<BufferImpl> mBuffer;
    NSUInteger mBufferOffset = 0, mLinearBytesPerRow = 0;
    std::vector<uint64_t> mOffsets; // root: slice * levels + level
    uint64_t mTotalBytes = 0;

    MTLStorageMode StorageMode() const { return MTLStorageMode((mOptions & MTLResourceStorageModeMask) >> 4); }
    bool CPUAccessible() const
    {
        MTLStorageMode mode = mRoot->StorageMode();
        return mode == MTLStorageModeShared || mode == MTLStorageModeManaged;
    }
    // Slices in storage terms (cube faces count one each).
    NSUInteger SliceCount() const;
    NSUInteger LevelWidth(NSUInteger level) const { return std::max<NSUInteger>(1, mWidth >> level); }
    NSUInteger LevelHeight(NSUInteger level) const { return std::max<NSUInteger>(1, mHeight >> level); }
    NSUInteger LevelDepth(NSUInteger level) const
    {
        return mType == MTLTextureType3D ? std::max<NSUInteger>(1, mDepth >> level) : 1;
    }
    NSUInteger BlocksWide(NSUInteger level) const
    {
        return (LevelWidth(level) + mInfo->blockWidth - 1) / mInfo->blockWidth;
    }
    NSUInteger BlocksHigh(NSUInteger level) const
    {
        return (LevelHeight(level) + mInfo->blockHeight - 1) / mInfo->blockHeight;
    }
    // Pitches of this texture's level in storage.
    uint64_t RowPitch(NSUInteger level) const;
    uint64_t ImagePitch(NSUInteger level) const;
    // First byte of block (bx, by) of depth image z of (level, slice); sample s of a pixel follows sample 0.
    uint8_t* Block(NSUInteger level, NSUInteger slice, NSUInteger bx, NSUInteger by, NSUInteger z) const;

    // Checks a region (in texels) of (level, slice); on failure records why and returns false.
    bool CheckRegion(const char* what, MTLRegion region, NSUInteger level, NSUInteger slice) const;
    bool LayOut(); // root: offsets and total size from the geometry (false when it wraps)

  protected:
    ~TextureImpl() override { gLiveTextures.fetch_sub(1); }
};

class SamplerStateImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
    MTLSamplerDescriptor mDescriptor;
};

class DepthStencilStateImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
    MTLDepthStencilDescriptor mDescriptor;
};

class FenceImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
};

class RenderPipelineStateImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
    MTLRenderPipelineDescriptor mDescriptor;
};

class ComputePipelineStateImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
    MTLComputePipelineDescriptor mDescriptor;
};

class LibraryImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
    std::vector<FunctionDeclaration> mFunctions;
};

class FunctionImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
    std::string mName;
    MTLFunctionType mType = MTLFunctionTypeVertex;
    MTLFunctionConstantValues mConstants;
};

class CommandBufferImpl;
class DrawableImpl;

class CommandQueueImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
    NSUInteger mMaxBuffers = 64;
    uint64_t mCaptureBoundaries = 0;

    std::mutex mMutex;
    std::condition_variable mChanged;
    NSUInteger mOutstanding = 0;                       // buffers made and not yet complete
    std::deque<Ref<CommandBufferImpl>> mEnqueued;      // enqueued, waiting for their commit in order

    void BufferFinished();
    void Enqueue(CommandBufferImpl* buffer);
    // Marks the buffer committed and hands every committed buffer at the head of the enqueue order to the GPU.
    bool Commit(CommandBufferImpl* buffer);
};

class EncoderImpl;

class CommandBufferImpl : public Object
{
  public:
    Ref<CommandQueueImpl> mQueue;
    DeviceImpl* mDevice = nullptr; // the queue's

    // Filled by the encoding thread until commit, then run and emptied by the GPU worker.
    std::vector<std::function<void(CommandBufferImpl&)>> mCommands;
    std::vector<MTLCommandBuffer::Handler> mScheduledHandlers, mCompletedHandlers;
    std::vector<Ref<Object>> mRetained; // everything the commands reference, released at completion
    std::vector<std::pair<Ref<DrawableImpl>, double>> mPresents;
    std::vector<MTLCommandRecord*> mRecords; // taken from the device's pool for mCommands, given back with them
    EncoderImpl* mOpenEncoder = nullptr; // not owned; cleared by endEncoding

    std::mutex mMutex;
    std::condition_variable mChanged;
    MTLCommandBufferStatus mStatus = MTLCommandBufferStatusNotEnqueued;
    bool mCommitted = false; // guarded by the queue's mutex
    bool mFinished = false; // counted off the queue's outstanding buffers
    uint64_t mGpuIndex = 0;

    void SetStatus(MTLCommandBufferStatus status);
    void Execute(uint64_t gpuIndex); // on the GPU worker

  protected:
    ~CommandBufferImpl() override;
};

// Encoding state that draws and dispatches snapshot into their log records.
struct EncoderState
{
    const void* pipelineState = nullptr;
    bool renderPipelineSet = false;
    MTLStageBindings vertex, fragment, compute;
    MTLRenderStateRecord render;
    std::map<NSUInteger, NSUInteger> threadgroupMemory;
    MTLRegion stageInRegion;
    std::vector<NSRange> vertexBufferCalls; // since the last draw
};

class EncoderImpl : public Object
{
  public:
    enum class Kind
    {
        Render,
        Compute,
        Blit
    };

    Ref<CommandBufferImpl> mBuffer;
    Kind mKind = Kind::Render;
    MTLDispatchType mDispatchType = MTLDispatchTypeSerial;
    bool mEnded = false;
    EncoderState mState;
    std::vector<std::string> mDebugGroups;
    MTLRenderPassDescriptor mPass; // render encoders
    bool mHasPipeline = false;     // a non-null pipeline state is set

    DeviceImpl& Device() const { return *mBuffer->mDevice; }
    // False (with a validation message) when the encoder can take no more commands.
    bool Open(const char* call) const;
    void Record(std::function<void(CommandBufferImpl&)> command);
    // The command buffer keeps `object` alive until it completes.
    void Keep(Object* object);
    void End();

  protected:
    ~EncoderImpl() override;
};

class LayerImpl : public Object
{
  public:
    std::mutex mMutex;
    Ref<DeviceImpl> mDevice;
    MTLPixelFormat mFormat = MTLPixelFormatBGRA8Unorm;
    MTLDrawableSize mSize;
    bool mFramebufferOnly = true, mOpaque = true, mHidden = false;
    NSUInteger mMaxDrawables = 3;
    std::vector<Ref<TextureImpl>> mTextures;
    size_t mNext = 0;
    uint64_t mPresented = 0;
    Ref<TextureImpl> mLastPresented;
    double mLastMinimumDuration = 0;

    void Present(TextureImpl* texture, double minimumDuration);
};

class DrawableImpl : public Object
{
  public:
    Ref<LayerImpl> mLayer;
    Ref<TextureImpl> mTexture;
    std::atomic<bool> mPresented{false};
    double mMinimumDuration = 0;

    void Present(double minimumDuration);
};

class CaptureScopeImpl : public Object
{
  public:
    Ref<DeviceImpl> mDevice;
    std::atomic<uint64_t> mBegins{0}, mEnds{0};
    std::mutex mLabelMutex;
    std::string mLabel;
};

class CaptureManagerImpl : public Object
{
  public:
    std::mutex mMutex;
    Ref<CaptureScopeImpl> mDefaultScope, mLastScope;
    bool mCapturing = false;
    uint64_t mCaptures = 0;
};

// Texel work shared by render passes and blits (run on the GPU worker).
// plane: 0 the whole texel, else bit 1 the depth (value[0]) and bit 2 the stencil (value[1]).
void ClearTexture(DeviceImpl& device, TextureImpl& texture, NSUInteger level, NSUInteger slice, NSUInteger depthPlane,
                  NSUInteger layers, const double value[4], int plane);
// Stores the `size` bytes of `pattern` over `bytes` bytes from `out` (a whole number of patterns).
void FillPattern(uint8_t* out, uint64_t bytes, const uint8_t* pattern, uint32_t size);
void ResolveTexture(DeviceImpl& device, TextureImpl& source, NSUInteger level, NSUInteger slice, NSUInteger depthPlane,
                    TextureImpl& destination, NSUInteger resolveLevel, NSUInteger resolveSlice,
                    NSUInteger resolveDepthPlane);
void GenerateMipmaps(DeviceImpl& device, TextureImpl& texture);
} // namespace MetalStandIn
