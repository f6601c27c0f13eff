#pragma once

#include <d3d11.h>

#include "Direct3D/D3D11/TvnD3D11DeviceContext.h"
#include "Direct3D/D3D11/TvnD3D11ThreadedStateMirror.h"
#include "Direct3D/D3D11/TvnD3D11ThreadedTask.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"
#include "Metal/CTaskQueue.h"
#include "NSemaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class TvnD3D11Device;
class TvnD3D1xTexture2D;
class TvnD3DUserDefinedAnnotationBase;

// The immediate context a threaded device hands out. Every call is written as a task into a ring and
// replayed in order on the device's real immediate context by one worker thread; getters of recorded state
// answer from a mirror at once, the others wait for the worker. Used by one thread at a time.
class TvnD3D11DeviceContextThreaded final : public TvnD3D11DeviceContextBase, public TvnD3D1xDeviceChild
{
  public:
    using Queue = CTaskQueue<TvnD3D11DeviceContextThreaded>;

    // Smallest and largest rings; the asynchronous limits stay at or below a quarter of the ring.
    static constexpr uint64_t kMinimumQueueSize = 0x10000;
    static constexpr uint64_t kMaximumQueueSize = 0x20000000;
    static constexpr uint64_t kDefaultQueueSize = 0x2000000;
    static constexpr unsigned kWakeThreshold = 256;

    // A write map served from a future instance of a dynamic resource, until its Unmap.
    struct FutureMapInfo
    {
        ID3D11Resource* resource;
        D3D11_MAP type;
        bool fellBack;
    };

    static TvnD3D11DeviceContextThreaded* Create(TvnD3D11Device& device, TvnD3D11DeviceContext* immediate);
    ~TvnD3D11DeviceContextThreaded() override;

    void OnInitialAddRef() override { TvnD3D1xDeviceChild::OnInitialAddRef(); }
    // Lets the worker finish before the device's destruction takes its locks.
    void OnFinalRelease() override;

    // DXGI presents of a threaded device come here; always S_OK.
    HRESULT Present(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* parameters,
                    TvnD3D1xTexture2D* backBuffer);
    // Waits until the worker has run every task recorded so far.
    void Synchronise();
    uint64_t GetDestructionBatch() const { return mDestructionBatch.load(std::memory_order_acquire); }
    // Objects released now are stamped with the open batch: the application holds the context or its
    // final release is closing that batch.
    bool StampsReleases() const { return GetCountWord() != 0 || mReleasing.load(std::memory_order_acquire); }

    const Queue& GetQueue() const { return *mQueue; }
    uint64_t GetMaxAsyncMapSize() const { return mMaxAsyncMapSize; }
    uint64_t GetMaxAsyncDataSize() const { return mMaxAsyncDataSize; }
    TvnD3D11DeviceContext& GetImmediate() const { return *mImmediate; }

#include "Direct3D/D3D11/TvnD3D11DeviceContextMethods.inl"

    // Where the threaded context differs
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize,
                                      UINT GetDataFlags) override;
    void STDMETHODCALLTYPE SetResourceMinLOD(ID3D11Resource* pResource, FLOAT MinLOD) override;
    FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource* pResource) override;
    D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }
    bool IsThreadedContext() const override { return true; }
    HRESULT BeginAsyncRead(ID3D11Resource* resource, UINT subresource) override;
    HRESULT EndAsyncRead(ID3D11Resource* resource) override;
    void ExecuteFunction(const std::function<void()>& function) override;

  private:
    friend class TvnD3D11ThreadedTaskAccess;

    // A copy-in map waiting for its Unmap on the worker; the block lives outside the ring.
    struct HeldMap
    {
        ID3D11Resource* resource;
        UINT subresource;
        D3D11_MAP type;
        UINT flags;
        D3D11_RESOURCE_DIMENSION dimension;
        uint64_t dataSize;
        UINT rowPitch;
        UINT depthPitch;
        D3D11_BOX region;
        uint8_t* block;
    };
    struct BlockDeleter
    {
        void operator()(uint8_t* block) const;
    };

    TvnD3D11DeviceContextThreaded(TvnD3D11Device& device, TvnD3D11DeviceContext* immediate);

    // Room for a task of the given size, or null when it can never fit in the ring.
    Queue::Task* AllocateTask(uint64_t bytes);
    // Writes one task (`write` runs once to measure and once to store) and posts it. The replay is a
    // captureless lambda over (TvnD3D11DeviceContext&, reader), answering done, or over (this context,
    // reader) returning the task's state. False when the task can never fit.
    template <typename Write, typename Replay> bool Record(const Write& write, Replay, bool wake = false)
    {
        TvnD3D11ThreadedTaskWriter measure;
        write(measure);
        Queue::Task* task = AllocateTask(measure.GetSize());
        if (task == nullptr)
            return false;
        TvnD3D11ThreadedTaskWriter writer(reinterpret_cast<uint8_t*>(task));
        write(writer);
        task->execute = &Execute<Replay>;
        mQueue->PostTask(wake);
        return true;
    }
    template <typename Replay> static int32_t Execute(TvnD3D11DeviceContextThreaded& self, Queue::CTaskConsumer& consumer)
    {
        TvnD3D11ThreadedTaskReader reader(reinterpret_cast<uint8_t*>(consumer.GetTask()));
        if constexpr (std::is_invocable_v<Replay, TvnD3D11DeviceContext&, TvnD3D11ThreadedTaskReader&>)
        {
            Replay{}(*self.mImmediate, reader);
            return Queue::kTaskDone;
        }
        else
        {
            return Replay{}(self, reader);
        }
    }

    void RecordLabel(bool begin, const char16_t* wide, const char* narrow, int data);
    HRESULT MapRangeCore(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                         const D3D11_BOX* box, D3D11_MAPPED_SUBRESOURCE* mapped);
    HRESULT SynchronousMap(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                           const D3D11_BOX& box, D3D11_MAPPED_SUBRESOURCE* mapped);
    void RecordUpdate(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                      UINT rowPitch, UINT depthPitch, UINT copyFlags);
    // Worker side of Unmap: copies a held copy-in map into the resource.
    void UnmapOnWorker(ID3D11Resource* resource, UINT subresource);
    bool HasCap(unsigned bit) const;

    TvnD3D11Device& mD3D11Device;
    TvnD3D11DeviceContext* mImmediate;
    std::unique_ptr<Queue> mQueue;
    NSemaphore mSyncSemaphore{0};
    NSemaphore mPresentSemaphores[2];
    FrameStatistics mPresentStatistics[2];
    int32_t mCurrentPresentSlot = -1;
    int32_t mCompletedPresentSlot = -1;
    int32_t mWaitOnPresentMode = 0;
    std::vector<HeldMap> mHeldMaps;
    uint64_t mMaxAsyncMapSize = 0;
    uint64_t mMaxAsyncDataSize = 0;
    std::vector<FutureMapInfo> mFutureMaps;
    std::vector<ID3D11Resource*> mAsyncReadMaps;
    std::atomic<uint64_t> mDestructionBatch{1};
    TvnD3D11ThreadedStateMirror mMirror;
    TvnD3DUserDefinedAnnotationBase* mAnnotation = nullptr;
    bool mWorkerStopped = false;
    std::atomic<bool> mReleasing{false};
};
