/*
 * Gives the application an ID3D11DeviceContext4 whose calls run on a worker thread. Each call
 * passes Record two lambdas: one writes its arguments into a task in a ring queue, the other reads
 * them back on the worker in the same order and replays the call on the immediate context. State
 * that mMirror tracks (shaders, input layout, topology, rasterizer, blend and depth-stencil
 * states, viewports, render targets, predicate) is updated on the calling thread, so its getters
 * answer at once. Other getters record the caller's out-pointers and then call Synchronise, which
 * waits until the worker has replayed that task and written the results. The constructor reads the
 * ring size and staging limits from the config registry; OnFinalRelease must end the last batch
 * and stop the worker before the base class deletes the object.
 */
#include "Direct3D/D3D11/TvnD3D11DeviceContextThreaded.h"

#include "Core/K3DConfig.h"
#include "Core/Vodir3DHints.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D11/TvnD3D11ContextArguments.h"
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D11/TvnD3DUserDefinedAnnotation.h"
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xView.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "NRunLoop.h"
#include "Threads/CHThread.h"

#include <algorithm>
#include <array>
#include <string>

namespace
{
using Threaded = TvnD3D11DeviceContextThreaded;
using Immediate = TvnD3D11DeviceContext;
using Writer = TvnD3D11ThreadedTaskWriter;
using Reader = TvnD3D11ThreadedTaskReader;
using Core = TvnD3D1xDeviceContext;
using TvnD3D11ContextArguments::InRange;

// A registry value as a signed 32-bit word widened to 64 bits.
int64_t ConfigValue(const char* name)
{
    return int64_t(TvnD3DConfigRegistry::GetInteger(name));
}

// Maps a requested byte count to the queue's ring size. The request is first held between
// kMinimumQueueSize and kMaximumQueueSize, so a request of 0 (what a negative registry value
// becomes) yields the smallest ring and an oversized one yields the largest.
uint64_t RingSizeFor(uint64_t requested)
{
    const uint64_t clamped = std::clamp(requested, Threaded::kMinimumQueueSize, Threaded::kMaximumQueueSize);
    return Threaded::Queue::RingSizeFor(static_cast<unsigned long>(clamped));
}

// Both views cover a common mip and array slice of one resource.
bool Overlaps(const TvnD3D1xView& a, const TvnD3D1xView& b)
{
    // Views of different resources never overlap. Identity is compared by object address, not by
    // contents.
    if (&a.GetResource() != &b.GetResource())
        return false;
    // Treats each range as half-open [first, first + count) and does the sum in 64 bits, so a
    // first near 2^32 cannot wrap. Example: mips 2..4 (first 2, count 3) against first 4, count 1:
    // max(2,4)=4 < min(5,5)=5, so they overlap; with first 5 instead, 5 < 5 fails. A count of 0
    // never overlaps anything.
    auto overlap = [](uint32_t firstA, uint32_t countA, uint32_t firstB, uint32_t countB) {
        return std::max(firstA, firstB) < std::min(uint64_t(firstA) + countA, uint64_t(firstB) + countB);
    };
    // Both the mip range and the array-slice range must intersect; sharing mips while the slices
    // are disjoint does not count.
    return overlap(a.GetFirstMip(), a.GetMipCount(), b.GetFirstMip(), b.GetMipCount()) &&
           overlap(a.GetFirstArraySlice(), a.GetArraySliceCount(), b.GetFirstArraySlice(), b.GetArraySliceCount());
}

// Yields null for a null pointer and for any object that is not a TvnD3D1xView, so callers can
// skip such views with one test.
TvnD3D1xView* ViewOf(IUnknown* view)
{
    return view != nullptr ? dynamic_cast<TvnD3D1xView*>(view) : nullptr;
}
} // namespace

// Construction and teardown

TvnD3D11DeviceContextThreaded* TvnD3D11DeviceContextThreaded::Create(TvnD3D11Device& device,
                                                                     TvnD3D11DeviceContext* immediate)
{
    // The immediate context must be non-null, because the constructor dereferences it at once.
    return new TvnD3D11DeviceContextThreaded(device, immediate);
}

// The mirror is sized from the device's first cap limit, with a negative limit taken as zero.
TvnD3D11DeviceContextThreaded::TvnD3D11DeviceContextThreaded(TvnD3D11Device& device, TvnD3D11DeviceContext* immediate)
    : TvnD3D1xDeviceChild(device, false, false), mD3D11Device(device), mImmediate(immediate),
      mMirror(unsigned(std::max(device.GetVodir3DDevice()->GetCapLimits()[0], 0)))
{
    // Keeps the immediate context alive for as long as the worker may replay onto it. The
    // destructor drops this reference.
    mImmediate->AddRef();
    // Batches count in step with the immediate context's, which ends them when the worker replays a Present
    // or a Flush; a context made after an earlier one starts where that one ended.
    mDestructionBatch.store(mImmediate->GetBatchNumber().load(std::memory_order_acquire));

    // The queue size is the registry's TvnD3D11ThreadedQueueSize when present, otherwise
    // kDefaultQueueSize.
    const int64_t configured =
        TvnD3DConfigRegistry::Has("TvnD3D11ThreadedQueueSize") ? ConfigValue("TvnD3D11ThreadedQueueSize")
                                                                : int64_t(kDefaultQueueSize);
    // A negative size reads as the smallest ring.
    const uint64_t requested = configured > 0 ? uint64_t(configured) : 0;
    // Both staging limits default to a quarter of the requested size. Example: a request of
    // 1048576 bytes gives 262144 for each, before the ring cap below.
    mMaxAsyncMapSize = mMaxAsyncDataSize = requested >> 2;
    // An explicit registry value replaces the default; a negative one becomes 0.
    if (TvnD3DConfigRegistry::Has("TvnD3D11ThreadedMaxAsyncMapSize"))
        mMaxAsyncMapSize = uint64_t(std::max<int64_t>(ConfigValue("TvnD3D11ThreadedMaxAsyncMapSize"), 0));
    if (TvnD3DConfigRegistry::Has("TvnD3D11ThreadedMaxAsyncDataSize"))
        mMaxAsyncDataSize = uint64_t(std::max<int64_t>(ConfigValue("TvnD3D11ThreadedMaxAsyncDataSize"), 0));
    // Unlike the keys above, this one is read without first testing whether the registry has it.
    mWaitOnPresentMode = int32_t(ConfigValue("TvnD3D11WaitOnPresentMode"));

    // A staging block larger than a quarter of the ring could leave no room for the tasks around it.
    const uint64_t ring = RingSizeFor(requested);
    // The cap uses the actual ring, which can differ from the request after clamping. Example: a
    // request far above kMaximumQueueSize keeps its large quarter-limits until this line cuts them
    // to a quarter of the largest ring.
    mMaxAsyncMapSize = std::min(mMaxAsyncMapSize, ring / 4);
    mMaxAsyncDataSize = std::min(mMaxAsyncDataSize, ring / 4);

    // The queue is built only after the ring size is final. It is given this context, the ring
    // size, kWakeThreshold and a thread name.
    mQueue.reset(new Queue(*this, static_cast<unsigned long>(ring), kWakeThreshold, "TvnD3D11"));
    Vodir3DDevice& vodir = *device.GetVodir3DDevice();
    // The device config's priority is stored in the hints first, and the worker then takes it from
    // there. Whatever the hints store is what the queue applies.
    Vodir3DHints::SetThreadedTvnThreadPriority(int(vodir.GetConfig().Get<K3DConfig::Core::TvnD3D11ThreadedThreadPriority>()));
    mQueue->SetPriority(Vodir3DHints::GetThreadedTvnThreadPriority());

    // The annotation object is owned through an internal reference, released in the destructor.
    // QueryInterface hands out counted references to it separately.
    mAnnotation = new TvnD3DUserDefinedAnnotationBase(device);
    mAnnotation->InternalAddRef();
}

void TvnD3D11DeviceContextThreaded::OnFinalRelease()
{
    // Deferred destruction deletes under the 3D device's context lock, which the worker's replays take: the
    // worker ends first. Until then objects released here (the mirror's among them) are stamped with the open
    // batch, which one last batch end on the worker closes once nothing recorded can name them.
    if (!mWorkerStopped)
    {
        // Raised only while the teardown sequence below runs, and lowered once the worker has
        // stopped.
        mReleasing.store(true, std::memory_order_release);
        // The mirror drops its references here, on the calling thread, so those objects are
        // stamped with the batch that the EndBatch task below closes.
        mMirror.Reset();
        // The predicate slot is cleared as well, even though the mirror has just been reset.
        mMirror.predicate.Set(nullptr);
        // The writer stores no arguments. The replay ends the open batch on the immediate context,
        // after every task recorded before it.
        Record([](Writer&) {}, [](Immediate& t, Reader&) { t.EndBatch(); });
        // Waits until the worker has replayed everything, including the EndBatch, before the
        // worker is stopped.
        Synchronise();
        // Set before stopping the worker so the destructor does not stop it a second time.
        mWorkerStopped = true;
        mQueue->StopWorker();
        mReleasing.store(false, std::memory_order_release);
    }
    // The base class finishes the release once the worker can no longer touch this object.
    TvnD3D1xDeviceChild::OnFinalRelease();
}

TvnD3D11DeviceContextThreaded::~TvnD3D11DeviceContextThreaded()
{
    // The device is told first. If OnFinalRelease did not run its sequence, the worker is stopped
    // below without a final batch end.
    mD3D11Device.ThreadedContextDestroyed(this);
    if (!mWorkerStopped)
    {
        mWorkerStopped = true;
        mQueue->StopWorker();
    }
    // Staging blocks still held for mapped data are freed only here, after the worker has stopped,
    // so no replay can still read them.
    for (HeldMap& held : mHeldMaps)
        BlockDeleter()(held.block);
    mHeldMaps.clear();
    // Drops any references the mirror still holds, before the immediate context and the annotation
    // are released.
    mMirror.Reset();
    mImmediate->Release();
    mAnnotation->InternalRelease();
}

// Returns null when a task cannot be placed: zero bytes, or a size that, with one slot alignment
// added, does not fit strictly inside the ring. Example: with a 65536-byte ring and 16-byte
// alignment, 65519 bytes is accepted, while 65520 gives 65536 and is refused.
TvnD3D11DeviceContextThreaded::Queue::Task* TvnD3D11DeviceContextThreaded::AllocateTask(uint64_t bytes)
{
    if (bytes == 0 || bytes + Queue::kSlotAlignment >= mQueue->GetRingSize())
        return nullptr;
    // The size fits in 32 bits because the check above keeps it below the ring size.
    return mQueue->AllocateTask(Queue::CTaskAllocator{uint32_t(bytes)});
}

// Records a task that runs on the worker with this context rather than the immediate one. It
// signals the semaphore and reports itself done. Getters depend on this: when the wait returns,
// the task they recorded just before has been replayed and its out-pointers written.
void TvnD3D11DeviceContextThreaded::Synchronise()
{
    Record([](Writer&) {},
           [](Threaded& self, Reader&) -> int32_t {
               self.mSyncSemaphore.Signal();
               return Queue::kTaskDone;
           },
           true);
    // The worker may need the main thread (the device's first blit makes its view there): on the main thread
    // the wait keeps its run loop turning.
    if (NRunLoop::GetMain()->IsCurrent())
        Brixwin::EventCallWait(&mSyncSemaphore).Wait();
    else
        mSyncSemaphore.Wait();
}

// Reads the 3D device's capability bits directly on the calling thread; nothing is queued.
bool TvnD3D11DeviceContextThreaded::HasCap(unsigned bit) const
{
    return mD3D11Device.GetVodir3DDevice()->GetCapBits().test(bit);
}

// IUnknown and ID3D11DeviceChild

HRESULT TvnD3D11DeviceContextThreaded::QueryInterface(REFIID riid, void** ppv)
{
    // A null out-pointer is refused before any reference is taken.
    if (ppv == nullptr)
        return E_POINTER;
    // Every device-context interface version, and IUnknown, are answered with the same
    // ID3D11DeviceContext4 pointer and one added reference.
    if (riid == IID_ID3D11DeviceContext || riid == IID_ID3D11DeviceContext1 || riid == IID_ID3D11DeviceContext2 ||
        riid == IID_ID3D11DeviceContext3 || riid == IID_ID3D11DeviceContext4 || riid == IID_IUnknown)
    {
        AddRef();
        *ppv = static_cast<ID3D11DeviceContext4*>(this);
        return S_OK;
    }
    // The annotation interface belongs to a separate object, so that object takes the reference
    // rather than this context.
    if (riid == IID_ID3DUserDefinedAnnotation)
    {
        mAnnotation->AddRef();
        *ppv = static_cast<ID3DUserDefinedAnnotation*>(mAnnotation);
        return S_OK;
    }
    // Any other IID goes to the device-child base.
    return InternalQueryInterface(riid, ppv);
}

// Public reference counting goes through the external count of the device-child base.
ULONG TvnD3D11DeviceContextThreaded::AddRef()
{
    return ExternalAddRef();
}

ULONG TvnD3D11DeviceContextThreaded::Release()
{
    return ExternalRelease();
}

// A null pointer gets nothing. Otherwise the caller receives the device with one added reference.
void TvnD3D11DeviceContextThreaded::GetDevice(ID3D11Device** ppDevice)
{
    if (ppDevice == nullptr)
        return;
    mD3D11Device.AddRef();
    *ppDevice = mD3D11Device.GetInterface();
}

// Private data lives on the object base and is kept on the calling thread, not queued.
HRESULT TvnD3D11DeviceContextThreaded::GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData)
{
    return TvnD3DObject::GetPrivateData(guid, pDataSize, pData);
}

HRESULT TvnD3D11DeviceContextThreaded::SetPrivateData(REFGUID guid, UINT DataSize, const void* pData)
{
    return TvnD3DObject::SetPrivateData(guid, DataSize, pData);
}

HRESULT TvnD3D11DeviceContextThreaded::SetPrivateDataInterface(REFGUID guid, const IUnknown* pData)
{
    // The base takes a non-const interface pointer, hence the cast.
    return TvnD3DObject::SetPrivateDataInterface(guid, const_cast<IUnknown*>(pData));
}

TvnD3D11Device& TvnD3D11DeviceContextThreaded::GetD3D11Device() const
{
    return mD3D11Device;
}

// Stages

#define TVN_THREADED_STAGE(Prefix, ShaderInterface, Stage)                                                           \
    void TvnD3D11DeviceContextThreaded::Prefix##SetShader(ShaderInterface* pShader, ID3D11ClassInstance* const*,     \
                                                          UINT)                                                      \
    {                                                                                                                \
        Record([&](Writer& w) { w.Write(pShader); },                                                                \
               [](Immediate& t, Reader& r) { t.Prefix##SetShader(r.Read<ShaderInterface*>(), nullptr, 0); });        \
        mMirror.shaders[Stage].Set(pShader);                                                                         \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##GetShader(ShaderInterface** ppShader, ID3D11ClassInstance**,         \
                                                          UINT* pNumClassInstances)                                  \
    {                                                                                                                \
        if (ppShader != nullptr)                                                                                     \
            *ppShader = static_cast<ShaderInterface*>(mMirror.shaders[Stage].Hand());                                \
        if (pNumClassInstances != nullptr)                                                                           \
            *pNumClassInstances = 0;                                                                                 \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##SetConstantBuffers(UINT StartSlot, UINT NumBuffers,                  \
                                                                   ID3D11Buffer* const* ppConstantBuffers)           \
    {                                                                                                                \
        if (!InRange(StartSlot, NumBuffers, Core::kConstantBuffers))                                                 \
            return;                                                                                                  \
        Record(                                                                                                      \
            [&](Writer& w) {                                                                                         \
                w.Write(StartSlot);                                                                                  \
                w.Write(NumBuffers);                                                                                 \
                w.WriteArray(ppConstantBuffers, NumBuffers);                                                         \
            },                                                                                                       \
            [](Immediate& t, Reader& r) {                                                                            \
                const UINT start = r.Read<UINT>(), n = r.Read<UINT>();                                               \
                t.Prefix##SetConstantBuffers(start, n, r.ReadArray<ID3D11Buffer*>(n));                               \
            });                                                                                                      \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##SetConstantBuffers1(UINT StartSlot, UINT NumBuffers,                 \
                                                                    ID3D11Buffer* const* ppConstantBuffers,          \
                                                                    const UINT* pFirstConstant,                      \
                                                                    const UINT* pNumConstants)                       \
    {                                                                                                                \
        if (!InRange(StartSlot, NumBuffers, Core::kConstantBuffers))                                                 \
            return;                                                                                                  \
        Record(                                                                                                      \
            [&](Writer& w) {                                                                                         \
                w.Write(StartSlot);                                                                                  \
                w.Write(NumBuffers);                                                                                 \
                w.Write(uint8_t(pFirstConstant != nullptr));                                                         \
                w.Write(uint8_t(pNumConstants != nullptr));                                                          \
                w.WriteArray(ppConstantBuffers, NumBuffers);                                                         \
                w.WriteArray(pFirstConstant, NumBuffers);                                                            \
                w.WriteArray(pNumConstants, NumBuffers);                                                             \
            },                                                                                                       \
            [](Immediate& t, Reader& r) {                                                                            \
                const UINT start = r.Read<UINT>(), n = r.Read<UINT>();                                               \
                const bool hasFirst = r.Read<uint8_t>() != 0, hasCounts = r.Read<uint8_t>() != 0;                    \
                ID3D11Buffer* const* buffers = r.ReadArray<ID3D11Buffer*>(n);                                        \
                const UINT* first = r.ReadArray<UINT>(n);                                                            \
                const UINT* counts = r.ReadArray<UINT>(n);                                                           \
                t.Prefix##SetConstantBuffers1(start, n, buffers, hasFirst ? first : nullptr,                         \
                                              hasCounts ? counts : nullptr);                                         \
            });                                                                                                      \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##GetConstantBuffers(UINT StartSlot, UINT NumBuffers,                  \
                                                                   ID3D11Buffer** ppConstantBuffers)                 \
    {                                                                                                                \
        Prefix##GetConstantBuffers1(StartSlot, NumBuffers, ppConstantBuffers, nullptr, nullptr);                    \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##GetConstantBuffers1(UINT StartSlot, UINT NumBuffers,                 \
                                                                    ID3D11Buffer** ppConstantBuffers,                \
                                                                    UINT* pFirstConstant, UINT* pNumConstants)       \
    {                                                                                                                \
        Record(                                                                                                      \
            [&](Writer& w) {                                                                                         \
                w.Write(StartSlot);                                                                                  \
                w.Write(NumBuffers);                                                                                 \
                w.Write(ppConstantBuffers);                                                                          \
                w.Write(pFirstConstant);                                                                             \
                w.Write(pNumConstants);                                                                              \
            },                                                                                                       \
            [](Immediate& t, Reader& r) {                                                                            \
                const UINT start = r.Read<UINT>(), n = r.Read<UINT>();                                               \
                auto* buffers = r.Read<ID3D11Buffer**>();                                                            \
                auto* first = r.Read<UINT*>();                                                                       \
                t.Prefix##GetConstantBuffers1(start, n, buffers, first, r.Read<UINT*>());                            \
            });                                                                                                      \
        Synchronise();                                                                                               \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##SetShaderResources(UINT StartSlot, UINT NumViews,                    \
                                                                   ID3D11ShaderResourceView* const* ppViews)         \
    {                                                                                                                \
        if (!InRange(StartSlot, NumViews, Core::kResources))                                                         \
            return;                                                                                                  \
        Record(                                                                                                      \
            [&](Writer& w) {                                                                                         \
                w.Write(StartSlot);                                                                                  \
                w.Write(NumViews);                                                                                   \
                w.WriteArray(ppViews, NumViews);                                                                     \
            },                                                                                                       \
            [](Immediate& t, Reader& r) {                                                                            \
                const UINT start = r.Read<UINT>(), n = r.Read<UINT>();                                               \
                t.Prefix##SetShaderResources(start, n, r.ReadArray<ID3D11ShaderResourceView*>(n));                   \
            });                                                                                                      \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##GetShaderResources(UINT StartSlot, UINT NumViews,                    \
                                                                   ID3D11ShaderResourceView** ppViews)               \
    {                                                                                                                \
        Record(                                                                                                      \
            [&](Writer& w) {                                                                                         \
                w.Write(StartSlot);                                                                                  \
                w.Write(NumViews);                                                                                   \
                w.Write(ppViews);                                                                                    \
            },                                                                                                       \
            [](Immediate& t, Reader& r) {                                                                            \
                const UINT start = r.Read<UINT>(), n = r.Read<UINT>();                                               \
                t.Prefix##GetShaderResources(start, n, r.Read<ID3D11ShaderResourceView**>());                        \
            });                                                                                                      \
        Synchronise();                                                                                               \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##SetSamplers(UINT StartSlot, UINT NumSamplers,                        \
                                                            ID3D11SamplerState* const* ppSamplers)                   \
    {                                                                                                                \
        if (!InRange(StartSlot, NumSamplers, Core::kSamplers))                                                       \
            return;                                                                                                  \
        Record(                                                                                                      \
            [&](Writer& w) {                                                                                         \
                w.Write(StartSlot);                                                                                  \
                w.Write(NumSamplers);                                                                                \
                w.WriteArray(ppSamplers, NumSamplers);                                                               \
            },                                                                                                       \
            [](Immediate& t, Reader& r) {                                                                            \
                const UINT start = r.Read<UINT>(), n = r.Read<UINT>();                                               \
                t.Prefix##SetSamplers(start, n, r.ReadArray<ID3D11SamplerState*>(n));                                \
            });                                                                                                      \
    }                                                                                                                \
    void TvnD3D11DeviceContextThreaded::Prefix##GetSamplers(UINT StartSlot, UINT NumSamplers,                        \
                                                            ID3D11SamplerState** ppSamplers)                         \
    {                                                                                                                \
        Record(                                                                                                      \
            [&](Writer& w) {                                                                                         \
                w.Write(StartSlot);                                                                                  \
                w.Write(NumSamplers);                                                                                \
                w.Write(ppSamplers);                                                                                 \
            },                                                                                                       \
            [](Immediate& t, Reader& r) {                                                                            \
                const UINT start = r.Read<UINT>(), n = r.Read<UINT>();                                               \
                t.Prefix##GetSamplers(start, n, r.Read<ID3D11SamplerState**>());                                     \
            });                                                                                                      \
        Synchronise();                                                                                               \
    }
// Each instantiation defines one stage's methods. SetShader records only the shader: class
// instances are dropped and replay passes null and 0, and the mirror keeps the shader so GetShader
// answers without waiting and reports zero instances. Set methods for buffers, resources and
// samplers drop out-of-range slot ranges without recording them. Their getters, which the mirror
// does not track, record the caller's out-pointers and wait in Synchronise while the worker writes
// through them. SetConstantBuffers1 records two presence flags so replay passes null for ranges
// the caller omitted.
TVN_THREADED_STAGE(VS, ID3D11VertexShader, 0)
TVN_THREADED_STAGE(HS, ID3D11HullShader, 1)
TVN_THREADED_STAGE(DS, ID3D11DomainShader, 2)
TVN_THREADED_STAGE(GS, ID3D11GeometryShader, 3)
TVN_THREADED_STAGE(PS, ID3D11PixelShader, 4)
TVN_THREADED_STAGE(CS, ID3D11ComputeShader, 5)
#undef TVN_THREADED_STAGE

void TvnD3D11DeviceContextThreaded::CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                              ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                              const UINT* pUAVInitialCounts)
{
    // The same slot check as the graphics stages. A call outside it is neither recorded nor
    // mirrored.
    if (!InRange(StartSlot, NumUAVs, Core::kUnorderedAccessViews))
        return;
    // The initial counts are recorded alongside the views so the worker can pass them on
    // unchanged.
    Record(
        [&](Writer& w) {
            w.Write(StartSlot);
            w.Write(NumUAVs);
            w.WriteArray(ppUnorderedAccessViews, NumUAVs);
            w.WriteArray(pUAVInitialCounts, NumUAVs);
        },
        [](Immediate& t, Reader& r) {
            const UINT start = r.Read<UINT>(), n = r.Read<UINT>();
            ID3D11UnorderedAccessView* const* views = r.ReadArray<ID3D11UnorderedAccessView*>(n);
            t.CSSetUnorderedAccessViews(start, n, views, r.ReadArray<UINT>(n));
        });
    // A view being bound for compute unbinds the render targets it overlaps.
    if (ppUnorderedAccessViews == nullptr)
        return;
    // Each non-null bound view is compared with every mirrored render-target slot. Only mirror
    // entries change here; the immediate context applies its own rule when it replays.
    for (UINT i = 0; i < NumUAVs; ++i)
    {
        // Null entries, and objects that are not TvnD3D1xViews, cannot overlap anything and are
        // skipped.
        const TvnD3D1xView* bound = ViewOf(ppUnorderedAccessViews[i]);
        if (bound == nullptr)
            continue;
        for (unsigned slot = 0; slot < mMirror.renderTargetSlots; ++slot)
        {
            // Only slots below renderTargetSlots are checked, the same bound the mirror uses when
            // storing targets.
            const TvnD3D1xView* target = ViewOf(mMirror.renderTargets[slot].Get());
            if (target != nullptr && Overlaps(*bound, *target))
                mMirror.renderTargets[slot].Set(nullptr);
        }
    }
}

// UAVs are not mirrored, so the worker fills the caller's array while this thread waits.
void TvnD3D11DeviceContextThreaded::CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                              ID3D11UnorderedAccessView** ppUnorderedAccessViews)
{
    Record(
        [&](Writer& w) {
            w.Write(StartSlot);
            w.Write(NumUAVs);
            w.Write(ppUnorderedAccessViews);
        },
        [](Immediate& t, Reader& r) {
            const UINT start = r.Read<UINT>(), n = r.Read<UINT>();
            t.CSGetUnorderedAccessViews(start, n, r.Read<ID3D11UnorderedAccessView**>());
        });
    Synchronise();
}

// Input assembler

void TvnD3D11DeviceContextThreaded::IASetInputLayout(ID3D11InputLayout* pInputLayout)
{
    // The layout is recorded for replay and mirrored for IAGetInputLayout.
    Record([&](Writer& w) { w.Write(pInputLayout); },
           [](Immediate& t, Reader& r) { t.IASetInputLayout(r.Read<ID3D11InputLayout*>()); });
    mMirror.inputLayout.Set(pInputLayout);
}

void TvnD3D11DeviceContextThreaded::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                       ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                                       const UINT* pOffsets)
{
    // An out-of-range slot range is dropped whole, before anything is recorded.
    if (!InRange(StartSlot, NumBuffers, Core::kVertexBuffers))
        return;
    Record(
        [&](Writer& w) {
            w.Write(StartSlot);
            w.Write(NumBuffers);
            // Presence flags let replay hand the immediate context null strides or offsets exactly
            // where the caller passed null.
            w.Write(uint8_t(pStrides != nullptr));
            w.Write(uint8_t(pOffsets != nullptr));
            w.WriteArray(ppVertexBuffers, NumBuffers);
            w.WriteArray(pStrides, NumBuffers);
            w.WriteArray(pOffsets, NumBuffers);
        },
        [](Immediate& t, Reader& r) {
            const UINT start = r.Read<UINT>(), n = r.Read<UINT>();
            const bool hasStrides = r.Read<uint8_t>() != 0, hasOffsets = r.Read<uint8_t>() != 0;
            ID3D11Buffer* const* buffers = r.ReadArray<ID3D11Buffer*>(n);
            const UINT* strides = r.ReadArray<UINT>(n);
            const UINT* offsets = r.ReadArray<UINT>(n);
            // Arrays whose flag is clear are still read, which keeps the reader at the same
            // offsets the writer used, and are then replaced by null.
            t.IASetVertexBuffers(start, n, buffers, hasStrides ? strides : nullptr, hasOffsets ? offsets : nullptr);
        });
}

// The index buffer is not mirrored, so IAGetIndexBuffer has to wait for the worker.
void TvnD3D11DeviceContextThreaded::IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset)
{
    Record(
        [&](Writer& w) {
            w.Write(pIndexBuffer);
            w.Write(Format);
            w.Write(Offset);
        },
        [](Immediate& t, Reader& r) {
            // Each argument is read in its own statement, because C++ leaves the order in which
            // function arguments are evaluated unspecified; the last Read may sit inside the call
            // only because it comes last.
            ID3D11Buffer* buffer = r.Read<ID3D11Buffer*>();
            const auto format = r.Read<DXGI_FORMAT>();
            t.IASetIndexBuffer(buffer, format, r.Read<UINT>());
        });
}

void TvnD3D11DeviceContextThreaded::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology)
{
    Record([&](Writer& w) { w.Write(Topology); },
           [](Immediate& t, Reader& r) { t.IASetPrimitiveTopology(r.Read<D3D11_PRIMITIVE_TOPOLOGY>()); });
    // The mirror stores the topology unchecked, so the getter returns whatever value the caller
    // set.
    mMirror.topology = Topology;
}

// Answered from the mirror on this thread, without waiting for the worker.
void TvnD3D11DeviceContextThreaded::IAGetInputLayout(ID3D11InputLayout** ppInputLayout)
{
    if (ppInputLayout != nullptr)
        *ppInputLayout = mMirror.inputLayout.Hand();
}

// Vertex buffers are not mirrored. The worker writes all three out-arrays directly into the
// caller's memory, so the caller must wait in Synchronise.
void TvnD3D11DeviceContextThreaded::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers,
                                                       UINT* pStrides, UINT* pOffsets)
{
    Record(
        [&](Writer& w) {
            w.Write(StartSlot);
            w.Write(NumBuffers);
            w.Write(ppVertexBuffers);
            w.Write(pStrides);
            w.Write(pOffsets);
        },
        [](Immediate& t, Reader& r) {
            const UINT start = r.Read<UINT>(), n = r.Read<UINT>();
            auto* buffers = r.Read<ID3D11Buffer**>();
            auto* strides = r.Read<UINT*>();
            t.IAGetVertexBuffers(start, n, buffers, strides, r.Read<UINT*>());
        });
    // Until this returns, the caller's out-arrays may still be being written by the worker.
    Synchronise();
}

// Same pattern as the vertex buffers: three out-pointers, written by the worker, then a wait.
void TvnD3D11DeviceContextThreaded::IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset)
{
    Record(
        [&](Writer& w) {
            w.Write(pIndexBuffer);
            w.Write(Format);
            w.Write(Offset);
        },
        [](Immediate& t, Reader& r) {
            auto* buffer = r.Read<ID3D11Buffer**>();
            auto* format = r.Read<DXGI_FORMAT*>();
            t.IAGetIndexBuffer(buffer, format, r.Read<UINT*>());
        });
    Synchronise();
}

// Served from the mirror; before any set this is whatever the mirror starts with.
void TvnD3D11DeviceContextThreaded::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology)
{
    if (pTopology != nullptr)
        *pTopology = mMirror.topology;
}

// Rasterizer and output merger

void TvnD3D11DeviceContextThreaded::RSSetState(ID3D11RasterizerState* pRasterizerState)
{
    // Mirrored so that RSGetState needs no synchronisation.
    Record([&](Writer& w) { w.Write(pRasterizerState); },
           [](Immediate& t, Reader& r) { t.RSSetState(r.Read<ID3D11RasterizerState*>()); });
    mMirror.rasterizerState.Set(pRasterizerState);
}

void TvnD3D11DeviceContextThreaded::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports)
{
    // The immediate context ignores these; so does the mirror.
    if (NumViewports > Core::kViewports || pViewports == nullptr)
        return;
    // The viewports are copied by value into the task, so the caller's array may be reused as soon
    // as this returns.
    Record(
        [&](Writer& w) {
            w.Write(NumViewports);
            w.WriteArray(pViewports, NumViewports);
        },
        [](Immediate& t, Reader& r) {
            const UINT n = r.Read<UINT>();
            t.RSSetViewports(n, r.ReadArray<D3D11_VIEWPORT>(n));
        });
    // Only the first NumViewports entries change. Example: setting 2 after 4 leaves entries 2 and
    // 3 in the array, but RSGetViewports reports zeroed viewports for them.
    mMirror.viewportCount = NumViewports;
    std::copy(pViewports, pViewports + NumViewports, mMirror.viewports);
}

void TvnD3D11DeviceContextThreaded::RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects)
{
    // A count of zero with a null array is allowed and recorded, which clears the scissors.
    // Scissors are not mirrored.
    if (NumRects > Core::kViewports || (NumRects != 0 && pRects == nullptr))
        return;
    Record(
        [&](Writer& w) {
            w.Write(NumRects);
            w.WriteArray(pRects, NumRects);
        },
        [](Immediate& t, Reader& r) {
            const UINT n = r.Read<UINT>();
            t.RSSetScissorRects(n, r.ReadArray<D3D11_RECT>(n));
        });
}

void TvnD3D11DeviceContextThreaded::RSGetState(ID3D11RasterizerState** ppRasterizerState)
{
    if (ppRasterizerState != nullptr)
        *ppRasterizerState = mMirror.rasterizerState.Hand();
}

void TvnD3D11DeviceContextThreaded::RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports)
{
    if (pNumViewports == nullptr)
        return;
    // room is the caller's array capacity. The mirrored count is always written back, whatever the
    // capacity.
    const UINT room = *pNumViewports;
    *pNumViewports = mMirror.viewportCount;
    if (pViewports == nullptr)
        return;
    // Fills exactly room entries. Example: room 4 with two mirrored viewports copies entries 0 and
    // 1 and zeroes 2 and 3; with room 1 only entry 0 is copied, while the reported count stays 2.
    for (UINT i = 0; i < room; ++i)
        pViewports[i] = i < mMirror.viewportCount ? mMirror.viewports[i] : D3D11_VIEWPORT{};
}

void TvnD3D11DeviceContextThreaded::RSGetScissorRects(UINT* pNumRects, D3D11_RECT* pRects)
{
    // Scissors are not mirrored, so the worker writes both the count and the rectangles.
    Record(
        [&](Writer& w) {
            w.Write(pNumRects);
            w.Write(pRects);
        },
        [](Immediate& t, Reader& r) {
            auto* count = r.Read<UINT*>();
            t.RSGetScissorRects(count, r.Read<D3D11_RECT*>());
        });
    Synchronise();
}

void TvnD3D11DeviceContextThreaded::OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                                    UINT SampleMask)
{
    // A null blend factor is recorded and mirrored as all ones, so OMGetBlendState then returns
    // ones rather than null.
    float factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (BlendFactor != nullptr)
        std::copy(BlendFactor, BlendFactor + 4, factor);
    Record(
        [&](Writer& w) {
            w.Write(pBlendState);
            // The factor travels as four floats by value; replay reads them back as a pointer into
            // the task.
            w.WriteArray(factor, 4);
            w.Write(SampleMask);
        },
        [](Immediate& t, Reader& r) {
            ID3D11BlendState* state = r.Read<ID3D11BlendState*>();
            const float* factor = r.ReadArray<float>(4);
            t.OMSetBlendState(state, factor, r.Read<UINT>());
        });
    // Blend state, factor and sample mask are mirrored together, from the same values that were
    // recorded.
    mMirror.blendState.Set(pBlendState);
    std::copy(factor, factor + 4, mMirror.blendFactor);
    mMirror.sampleMask = SampleMask;
}

void TvnD3D11DeviceContextThreaded::OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState,
                                                           UINT StencilRef)
{
    // The stencil reference is recorded and mirrored with the state.
    Record(
        [&](Writer& w) {
            w.Write(pDepthStencilState);
            w.Write(StencilRef);
        },
        [](Immediate& t, Reader& r) {
            ID3D11DepthStencilState* state = r.Read<ID3D11DepthStencilState*>();
            t.OMSetDepthStencilState(state, r.Read<UINT>());
        });
    mMirror.depthStencilState.Set(pDepthStencilState);
    mMirror.stencilRef = StencilRef;
}

void TvnD3D11DeviceContextThreaded::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                                       ID3D11DepthStencilView* pDepthStencilView)
{
    // Forwards with UAVStartSlot equal to NumViews and no UAVs. In the mirror step that counts as
    // NumUAVs == 0, so the targets are stored.
    OMSetRenderTargetsAndUnorderedAccessViews(NumViews, ppRenderTargetViews, pDepthStencilView, NumViews, 0, nullptr,
                                              nullptr);
}

void TvnD3D11DeviceContextThreaded::OMSetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView* const* ppRenderTargetViews, ID3D11DepthStencilView* pDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
    const UINT* pUAVInitialCounts)
{
    // What the immediate context refuses as a whole is not recorded, so the mirror does not follow it.
    if (NumRTVs == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL &&
        NumUAVs == D3D11_KEEP_UNORDERED_ACCESS_VIEWS)
        return;
    // Checks apply only when targets are being replaced. A count above the core's maximum, or the
    // same non-null view in two slots, drops the whole call. Example: {A, B, A} returns here,
    // while {null, null} passes.
    if (NumRTVs != D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL)
    {
        if (NumRTVs > Core::kRenderTargets)
            return;
        if (ppRenderTargetViews != nullptr)
            for (UINT a = 0; a < NumRTVs; ++a)
                for (UINT b = a + 1; b < NumRTVs; ++b)
                    if (ppRenderTargetViews[a] != nullptr && ppRenderTargetViews[a] == ppRenderTargetViews[b])
                        return;
    }
    // With the keep marker no target array is read, so its recorded length is 0.
    const UINT views = NumRTVs == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL ? 0 : NumRTVs;
    // A UAV range past the last slot is dropped by the immediate context without reading the arrays.
    const bool uavsValid = NumUAVs != D3D11_KEEP_UNORDERED_ACCESS_VIEWS &&
                           uint64_t(UAVStartSlot) + NumUAVs <= Core::kUnorderedAccessViews;
    // An invalid or kept UAV range records no arrays, though the raw counts are still passed on.
    const UINT uavs = uavsValid ? NumUAVs : 0;
    // The caller's raw counts go into the task so the immediate context can judge the call itself;
    // views and uavs are the array lengths the reader needs to stay in step with the writer.
    Record(
        [&](Writer& w) {
            w.Write(NumRTVs);
            w.Write(pDepthStencilView);
            w.Write(UAVStartSlot);
            w.Write(NumUAVs);
            w.Write(views);
            w.Write(uavs);
            w.WriteArray(ppRenderTargetViews, views);
            w.WriteArray(ppUnorderedAccessViews, uavs);
            w.WriteArray(pUAVInitialCounts, uavs);
        },
        [](Immediate& t, Reader& r) {
            const UINT rtvs = r.Read<UINT>();
            auto* depth = r.Read<ID3D11DepthStencilView*>();
            const UINT start = r.Read<UINT>(), numUAVs = r.Read<UINT>();
            const UINT views = r.Read<UINT>(), uavs = r.Read<UINT>();
            ID3D11RenderTargetView* const* targets = r.ReadArray<ID3D11RenderTargetView*>(views);
            ID3D11UnorderedAccessView* const* unordered = r.ReadArray<ID3D11UnorderedAccessView*>(uavs);
            const UINT* counts = r.ReadArray<UINT>(uavs);
            // Zero-length arrays are turned back into null, matching what the immediate context
            // would have received.
            t.OMSetRenderTargetsAndUnorderedAccessViews(rtvs, views != 0 ? targets : nullptr, depth, start, numUAVs,
                                                        uavs != 0 ? unordered : nullptr,
                                                        uavs != 0 ? counts : nullptr);
        });

    // Replacing targets always stores the depth view and empties the mirrored targets, even when
    // the target array is null.
    if (NumRTVs != D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL)
    {
        mMirror.depthStencilView.Set(pDepthStencilView);
        mMirror.ClearRenderTargets();
    }
    // A null target array leaves the mirror with no targets.
    if (ppRenderTargetViews == nullptr)
        return;
    // Targets are mirrored unless a UAV range starts at slot 0 with a nonzero, non-keep count, the
    // raw NumUAVs being tested. Example: 2 targets with UAVs at slot 2 mirror slots 0 and 1; 2
    // targets with one UAV at slot 0 leave none.
    if (UAVStartSlot != 0 || NumUAVs == 0 || NumUAVs == D3D11_KEEP_UNORDERED_ACCESS_VIEWS)
    {
        // With the keep marker views is 0 and nothing is copied; the count is also capped at the
        // mirror's slots.
        const UINT count = std::min(views, mMirror.renderTargetSlots);
        for (UINT i = 0; i < count; ++i)
            mMirror.renderTargets[i].Set(ppRenderTargetViews[i]);
    }
    else
    {
        mMirror.ClearRenderTargets();
    }
}

void TvnD3D11DeviceContextThreaded::OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                                       ID3D11DepthStencilView** ppDepthStencilView)
{
    if (ppRenderTargetViews != nullptr)
    {
        // Reads at most the caller's count, the mirror's fixed maximum and its live slot count.
        const UINT count = std::min({NumViews, UINT(TvnD3D11ThreadedStateMirror::kMaxRenderTargets),
                                     mMirror.renderTargetSlots});
        for (UINT i = 0; i < count; ++i)
            ppRenderTargetViews[i] = mMirror.renderTargets[i].Hand();
        // Slots past the device's targets read as null.
        for (UINT i = count; i < std::min(NumViews, UINT(Core::kRenderTargets)); ++i)
            ppRenderTargetViews[i] = nullptr;
    }
    if (ppDepthStencilView != nullptr)
        *ppDepthStencilView = mMirror.depthStencilView.Hand();
}

void TvnD3D11DeviceContextThreaded::OMGetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView** ppRenderTargetViews, ID3D11DepthStencilView** ppDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView** ppUnorderedAccessViews)
{
    // The combined query is not answered from the mirror. The worker fills all three arrays, and
    // this thread waits.
    Record(
        [&](Writer& w) {
            w.Write(NumRTVs);
            w.Write(ppRenderTargetViews);
            w.Write(ppDepthStencilView);
            w.Write(UAVStartSlot);
            w.Write(NumUAVs);
            w.Write(ppUnorderedAccessViews);
        },
        [](Immediate& t, Reader& r) {
            const UINT rtvs = r.Read<UINT>();
            auto* targets = r.Read<ID3D11RenderTargetView**>();
            auto* depth = r.Read<ID3D11DepthStencilView**>();
            const UINT start = r.Read<UINT>(), uavs = r.Read<UINT>();
            t.OMGetRenderTargetsAndUnorderedAccessViews(rtvs, targets, depth, start, uavs,
                                                        r.Read<ID3D11UnorderedAccessView**>());
        });
    Synchronise();
}

// Each out-pointer is optional and is served from the mirror.
void TvnD3D11DeviceContextThreaded::OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4],
                                                    UINT* pSampleMask)
{
    if (ppBlendState != nullptr)
        *ppBlendState = mMirror.blendState.Hand();
    if (BlendFactor != nullptr)
        std::copy(mMirror.blendFactor, mMirror.blendFactor + 4, BlendFactor);
    if (pSampleMask != nullptr)
        *pSampleMask = mMirror.sampleMask;
}

// Served from the mirror, including the stencil reference recorded with the state.
void TvnD3D11DeviceContextThreaded::OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState,
                                                           UINT* pStencilRef)
{
    if (ppDepthStencilState != nullptr)
        *ppDepthStencilState = mMirror.depthStencilState.Hand();
    if (pStencilRef != nullptr)
        *pStencilRef = mMirror.stencilRef;
}

void TvnD3D11DeviceContextThreaded::SOSetTargets(UINT NumBuffers, ID3D11Buffer* const* ppSOTargets,
                                                 const UINT* pOffsets)
{
    // The immediate context looks at no more than the four stream-out slots.
    const UINT count = std::min(NumBuffers, UINT(D3D11_SO_BUFFER_SLOT_COUNT));
    // Both the buffer and offset arrays are recorded at the clipped count, with a flag that
    // restores a null offset array on replay.
    Record(
        [&](Writer& w) {
            w.Write(count);
            w.Write(uint8_t(pOffsets != nullptr));
            w.WriteArray(ppSOTargets, count);
            w.WriteArray(pOffsets, count);
        },
        [](Immediate& t, Reader& r) {
            const UINT n = r.Read<UINT>();
            const bool hasOffsets = r.Read<uint8_t>() != 0;
            ID3D11Buffer* const* buffers = r.ReadArray<ID3D11Buffer*>(n);
            const UINT* offsets = r.ReadArray<UINT>(n);
            t.SOSetTargets(n, buffers, hasOffsets ? offsets : nullptr);
        });
}

// Writes nothing to the caller's array, and records nothing.
void TvnD3D11DeviceContextThreaded::SOGetTargets(UINT, ID3D11Buffer**) {}

// Draws and dispatches

void TvnD3D11DeviceContextThreaded::Draw(UINT VertexCount, UINT StartVertexLocation)
{
    // Draw arguments are plain values, recorded by copy; nothing waits for the worker.
    Record(
        [&](Writer& w) {
            w.Write(VertexCount);
            w.Write(StartVertexLocation);
        },
        [](Immediate& t, Reader& r) {
            // The first value is read in its own statement because argument evaluation order is
            // unspecified; only the last Read may sit inside the call.
            const UINT count = r.Read<UINT>();
            t.Draw(count, r.Read<UINT>());
        });
}

void TvnD3D11DeviceContextThreaded::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation)
{
    // Same pattern as Draw, with a signed base vertex.
    Record(
        [&](Writer& w) {
            w.Write(IndexCount);
            w.Write(StartIndexLocation);
            w.Write(BaseVertexLocation);
        },
        [](Immediate& t, Reader& r) {
            const UINT count = r.Read<UINT>(), start = r.Read<UINT>();
            t.DrawIndexed(count, start, r.Read<INT>());
        });
}

void TvnD3D11DeviceContextThreaded::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount,
                                                  UINT StartVertexLocation, UINT StartInstanceLocation)
{
    // Four values, read back in the order they were written.
    Record(
        [&](Writer& w) {
            w.Write(VertexCountPerInstance);
            w.Write(InstanceCount);
            w.Write(StartVertexLocation);
            w.Write(StartInstanceLocation);
        },
        [](Immediate& t, Reader& r) {
            const UINT count = r.Read<UINT>(), instances = r.Read<UINT>(), start = r.Read<UINT>();
            t.DrawInstanced(count, instances, start, r.Read<UINT>());
        });
}

void TvnD3D11DeviceContextThreaded::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                         UINT StartIndexLocation, INT BaseVertexLocation,
                                                         UINT StartInstanceLocation)
{
    // Five values; the signed base is read in its own statement, as the order rule requires.
    Record(
        [&](Writer& w) {
            w.Write(IndexCountPerInstance);
            w.Write(InstanceCount);
            w.Write(StartIndexLocation);
            w.Write(BaseVertexLocation);
            w.Write(StartInstanceLocation);
        },
        [](Immediate& t, Reader& r) {
            const UINT count = r.Read<UINT>(), instances = r.Read<UINT>(), start = r.Read<UINT>();
            const INT base = r.Read<INT>();
            t.DrawIndexedInstanced(count, instances, start, base, r.Read<UINT>());
        });
}

void TvnD3D11DeviceContextThreaded::DrawAuto()
{
    // No arguments: the writer stores nothing.
    Record([](Writer&) {}, [](Immediate& t, Reader&) { t.DrawAuto(); });
}

// Defines an indirect call that records the argument buffer and its offset. The buffer is read on
// the worker when the call replays.
#define TVN_THREADED_INDIRECT(Method)                                                                                \
    void TvnD3D11DeviceContextThreaded::Method(ID3D11Buffer* pBufferForArgs, UINT Offset)                            \
    {                                                                                                                \
        Record(                                                                                                      \
            [&](Writer& w) {                                                                                         \
                w.Write(pBufferForArgs);                                                                             \
                w.Write(Offset);                                                                                     \
            },                                                                                                       \
            [](Immediate& t, Reader& r) {                                                                            \
                ID3D11Buffer* buffer = r.Read<ID3D11Buffer*>();                                                      \
                t.Method(buffer, r.Read<UINT>());                                                                    \
            });                                                                                                      \
    }
// The three indirect calls share one argument layout.
TVN_THREADED_INDIRECT(DrawIndexedInstancedIndirect)
TVN_THREADED_INDIRECT(DrawInstancedIndirect)
TVN_THREADED_INDIRECT(DispatchIndirect)
#undef TVN_THREADED_INDIRECT

void TvnD3D11DeviceContextThreaded::Dispatch(UINT X, UINT Y, UINT Z)
{
    // The dispatch-size hint lives in the recording thread's storage: it travels with the task.
    const auto hint = Vodir3DHints::GetAndResetMetalDispatchSizeHint();
    // The hint has already been reset on this thread, so a dispatch recorded later gets its own
    // hint, not this one.
    Record(
        [&](Writer& w) {
            w.Write(X);
            w.Write(Y);
            w.Write(Z);
            w.Write(std::array<unsigned, 3>{hint.x, hint.y, hint.z});
        },
        [](Immediate& t, Reader& r) {
            const UINT x = r.Read<UINT>(), y = r.Read<UINT>(), z = r.Read<UINT>();
            const auto hint = r.Read<std::array<unsigned, 3>>();
            // Set on the worker just before Dispatch, where the immediate context reads it.
            Vodir3DHints::SetMetalDispatchSizeHint(CVodirVector3<unsigned>(hint[0], hint[1], hint[2]));
            t.Dispatch(x, y, z);
        });
}

// Copies and clears

void TvnD3D11DeviceContextThreaded::CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                          UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                                          UINT SrcSubresource, const D3D11_BOX* pSrcBox)
{
    // The plain copy is the flagged copy with no flags.
    CopySubresourceRegion1(pDstResource, DstSubresource, DstX, DstY, DstZ, pSrcResource, SrcSubresource, pSrcBox, 0);
}

void TvnD3D11DeviceContextThreaded::CopySubresourceRegion1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                           UINT DstX, UINT DstY, UINT DstZ,
                                                           ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                           const D3D11_BOX* pSrcBox, UINT CopyFlags)
{
    // The box is copied by value, so the caller's box may go away before replay. A null box is
    // recorded as a zeroed box plus a flag.
    const D3D11_BOX box = pSrcBox != nullptr ? *pSrcBox : D3D11_BOX{};
    Record(
        [&](Writer& w) {
            w.Write(pDstResource);
            w.Write(DstSubresource);
            w.Write(DstX);
            w.Write(DstY);
            w.Write(DstZ);
            w.Write(pSrcResource);
            w.Write(SrcSubresource);
            w.Write(uint8_t(pSrcBox == nullptr));
            w.Write(box);
            w.Write(CopyFlags);
        },
        [](Immediate& t, Reader& r) {
            ID3D11Resource* dst = r.Read<ID3D11Resource*>();
            const UINT dstSub = r.Read<UINT>(), x = r.Read<UINT>(), y = r.Read<UINT>(), z = r.Read<UINT>();
            ID3D11Resource* src = r.Read<ID3D11Resource*>();
            const UINT srcSub = r.Read<UINT>();
            const bool noBox = r.Read<uint8_t>() != 0;
            // The box is read as a pointer to its recorded bytes, and is replaced by null when the
            // flag says the caller passed none.
            const D3D11_BOX* box = r.Place<D3D11_BOX>();
            t.CopySubresourceRegion1(dst, dstSub, x, y, z, src, srcSub, noBox ? nullptr : box, r.Read<UINT>());
        });
}

void TvnD3D11DeviceContextThreaded::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource)
{
    // The scaled-copy switch is one-shot and per thread: it travels with the task.
    const bool scaled = TvnD3D1x::GetAndClearUseScaledCopyResource();
    Record(
        [&](Writer& w) {
            w.Write(pDstResource);
            w.Write(pSrcResource);
            w.Write(uint8_t(scaled));
        },
        [](Immediate& t, Reader& r) {
            ID3D11Resource* dst = r.Read<ID3D11Resource*>();
            ID3D11Resource* src = r.Read<ID3D11Resource*>();
            // Set on the worker immediately before the copy, so it affects only this replay.
            TvnD3D1x::SetUseScaledCopyResource(r.Read<uint8_t>() != 0);
            t.CopyResource(dst, src);
        });
}

void TvnD3D11DeviceContextThreaded::CopyMultipleSubresources(ID3D11Resource* dst, UINT dstFirst, ID3D11Resource* src,
                                                             UINT srcFirst, UINT count)
{
    // Five plain arguments, with no checking on this thread.
    Record(
        [&](Writer& w) {
            w.Write(dst);
            w.Write(dstFirst);
            w.Write(src);
            w.Write(srcFirst);
            w.Write(count);
        },
        [](Immediate& t, Reader& r) {
            ID3D11Resource* dst = r.Read<ID3D11Resource*>();
            const UINT dstFirst = r.Read<UINT>();
            ID3D11Resource* src = r.Read<ID3D11Resource*>();
            const UINT srcFirst = r.Read<UINT>();
            t.CopyMultipleSubresources(dst, dstFirst, src, srcFirst, r.Read<UINT>());
        });
}

void TvnD3D11DeviceContextThreaded::CopyStructureCount(ID3D11Buffer* pDstBuffer, UINT DstAlignedByteOffset,
                                                       ID3D11UnorderedAccessView* pSrcView)
{
    // The count is read from the view when the worker replays, not at record time.
    Record(
        [&](Writer& w) {
            w.Write(pDstBuffer);
            w.Write(DstAlignedByteOffset);
            w.Write(pSrcView);
        },
        [](Immediate& t, Reader& r) {
            ID3D11Buffer* dst = r.Read<ID3D11Buffer*>();
            const UINT offset = r.Read<UINT>();
            t.CopyStructureCount(dst, offset, r.Read<ID3D11UnorderedAccessView*>());
        });
}

void TvnD3D11DeviceContextThreaded::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                          const FLOAT ColorRGBA[4])
{
    // A null colour is ignored by the immediate context; it is recorded as such.
    Record(
        [&](Writer& w) {
            w.Write(pRenderTargetView);
            // The colour is preceded by a presence flag, and replay passes null when it is clear.
            w.Write(uint8_t(ColorRGBA != nullptr));
            w.WriteArray(ColorRGBA, 4);
        },
        [](Immediate& t, Reader& r) {
            ID3D11RenderTargetView* view = r.Read<ID3D11RenderTargetView*>();
            const bool hasColour = r.Read<uint8_t>() != 0;
            const float* colour = r.ReadArray<float>(4);
            t.ClearRenderTargetView(view, hasColour ? colour : nullptr);
        });
}

void TvnD3D11DeviceContextThreaded::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                                 const UINT Values[4])
{
    // Same flag-and-array layout as the colour clear.
    Record(
        [&](Writer& w) {
            w.Write(pUnorderedAccessView);
            w.Write(uint8_t(Values != nullptr));
            w.WriteArray(Values, 4);
        },
        [](Immediate& t, Reader& r) {
            ID3D11UnorderedAccessView* view = r.Read<ID3D11UnorderedAccessView*>();
            const bool hasValues = r.Read<uint8_t>() != 0;
            const UINT* values = r.ReadArray<UINT>(4);
            t.ClearUnorderedAccessViewUint(view, hasValues ? values : nullptr);
        });
}

void TvnD3D11DeviceContextThreaded::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                                  const FLOAT Values[4])
{
    // Same layout, with floats.
    Record(
        [&](Writer& w) {
            w.Write(pUnorderedAccessView);
            w.Write(uint8_t(Values != nullptr));
            w.WriteArray(Values, 4);
        },
        [](Immediate& t, Reader& r) {
            ID3D11UnorderedAccessView* view = r.Read<ID3D11UnorderedAccessView*>();
            const bool hasValues = r.Read<uint8_t>() != 0;
            const float* values = r.ReadArray<float>(4);
            t.ClearUnorderedAccessViewFloat(view, hasValues ? values : nullptr);
        });
}

void TvnD3D11DeviceContextThreaded::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                          FLOAT Depth, UINT8 Stencil)
{
    // Depth and stencil are recorded whatever the flags say; the immediate context decides which
    // to use.
    Record(
        [&](Writer& w) {
            w.Write(pDepthStencilView);
            w.Write(ClearFlags);
            w.Write(Depth);
            w.Write(Stencil);
        },
        [](Immediate& t, Reader& r) {
            ID3D11DepthStencilView* view = r.Read<ID3D11DepthStencilView*>();
            const UINT flags = r.Read<UINT>();
            const float depth = r.Read<float>();
            t.ClearDepthStencilView(view, flags, depth, r.Read<UINT8>());
        });
}

#define TVN_THREADED_ONE_OBJECT(Method, Interface)                                                                   \
    void TvnD3D11DeviceContextThreaded::Method(Interface* object)                                                    \
    {                                                                                                                \
        Record([&](Writer& w) { w.Write(object); },                                                                 \
               [](Immediate& t, Reader& r) { t.Method(r.Read<Interface*>()); });                                     \
    }
// Each one-object call records just the interface pointer.
TVN_THREADED_ONE_OBJECT(GenerateMips, ID3D11ShaderResourceView)
TVN_THREADED_ONE_OBJECT(DiscardResource, ID3D11Resource)
TVN_THREADED_ONE_OBJECT(DiscardView, ID3D11View)
TVN_THREADED_ONE_OBJECT(ResetDiscardInstances, ID3D11Resource)
#undef TVN_THREADED_ONE_OBJECT

void TvnD3D11DeviceContextThreaded::SetResourceMinLOD(ID3D11Resource* pResource, FLOAT MinLOD)
{
    // The LOD is not mirrored, so GetResourceMinLOD has to wait for the worker.
    Record(
        [&](Writer& w) {
            w.Write(pResource);
            w.Write(MinLOD);
        },
        [](Immediate& t, Reader& r) {
            ID3D11Resource* resource = r.Read<ID3D11Resource*>();
            t.SetResourceMinLOD(resource, r.Read<float>());
        });
}

FLOAT TvnD3D11DeviceContextThreaded::GetResourceMinLOD(ID3D11Resource* pResource)
{
    // result points into the task's storage for the answer. It stays null if the writer is given
    // no room.
    float* result = nullptr;
    Record(
        [&](Writer& w) {
            w.Write(pResource);
            // The slot is zeroed before the worker overwrites it, so a missing answer reads as 0.
            if (float* at = w.Place<float>())
            {
                *at = 0.0f;
                result = at;
            }
        },
        [](Immediate& t, Reader& r) {
            ID3D11Resource* resource = r.Read<ID3D11Resource*>();
            *r.Place<float>() = t.GetResourceMinLOD(resource);
        });
    Synchronise();
    // Read only after Synchronise, once the worker has stored the value; with no slot the result
    // is 0.
    return result != nullptr ? *result : 0.0f;
}

void TvnD3D11DeviceContextThreaded::ResolveSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                       ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                       DXGI_FORMAT Format)
{
    // Five plain arguments, recorded as given.
    Record(
        [&](Writer& w) {
            w.Write(pDstResource);
            w.Write(DstSubresource);
            w.Write(pSrcResource);
            w.Write(SrcSubresource);
            w.Write(Format);
        },
        [](Immediate& t, Reader& r) {
            ID3D11Resource* dst = r.Read<ID3D11Resource*>();
            const UINT dstSub = r.Read<UINT>();
            ID3D11Resource* src = r.Read<ID3D11Resource*>();
            const UINT srcSub = r.Read<UINT>();
            t.ResolveSubresource(dst, dstSub, src, srcSub, r.Read<DXGI_FORMAT>());
        });
}

// These three record nothing and write no output.
void TvnD3D11DeviceContextThreaded::DiscardView1(ID3D11View*, const D3D11_RECT*, UINT) {}
void TvnD3D11DeviceContextThreaded::ClearView(ID3D11View*, const FLOAT[4], const D3D11_RECT*, UINT) {}
void TvnD3D11DeviceContextThreaded::SwapDeviceContextState(ID3DDeviceContextState*, ID3DDeviceContextState**) {}

// Predication

void TvnD3D11DeviceContextThreaded::SetPredication(ID3D11Predicate* pPredicate, BOOL PredicateValue)
{
    // The predicate and its value are mirrored for GetPredication.
    Record(
        [&](Writer& w) {
            w.Write(pPredicate);
            w.Write(PredicateValue);
        },
        [](Immediate& t, Reader& r) {
            ID3D11Predicate* predicate = r.Read<ID3D11Predicate*>();
            t.SetPredication(predicate, r.Read<BOOL>());
        });
    mMirror.predicate.Set(pPredicate);
    mMirror.predicateValue = PredicateValue;
}

void TvnD3D11DeviceContextThreaded::GetPredication(ID3D11Predicate** ppPredicate, BOOL* pPredicateValue)
{
    if (ppPredicate != nullptr)
        *ppPredicate = mMirror.predicate.Hand();
    if (pPredicateValue != nullptr)
        *pPredicateValue = mMirror.predicate.Get() != nullptr ? mMirror.predicateValue : FALSE;
}

// Execution and state

void TvnD3D11DeviceContextThreaded::ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState)
{
    // The list is held until the worker has replayed it.
    if (pCommandList != nullptr)
        pCommandList->AddRef();
    // The writer stores the list pointer and the restore flag as given.
    Record(
        [&](Writer& w) {
            w.Write(pCommandList);
            w.Write(RestoreContextState);
        },
        [](Immediate& t, Reader& r) {
            ID3D11CommandList* list = r.Read<ID3D11CommandList*>();
            t.ExecuteCommandList(list, r.Read<BOOL>());
            // Balances the AddRef taken before recording.
            if (list != nullptr)
                list->Release();
        });
    // The immediate context replays a list from the default state and leaves that state behind.
    if (pCommandList != nullptr)
        mMirror.Reset();
}

HRESULT TvnD3D11DeviceContextThreaded::FinishCommandList(BOOL, ID3D11CommandList**)
{
    // Refuses every call and writes nothing to the out-pointer.
    return DXGI_ERROR_INVALID_CALL;
}

void TvnD3D11DeviceContextThreaded::ClearState()
{
    // The mirror is reset on this thread before the clear is recorded for the worker.
    mMirror.Reset();
    Record([](Writer&) {}, [](Immediate& t, Reader&) { t.ClearState(); });
}

void TvnD3D11DeviceContextThreaded::Flush()
{
    // Counts the batch that this Flush will end when the immediate context replays it, keeping the
    // two counters in step as the constructor requires.
    mDestructionBatch.fetch_add(1, std::memory_order_acq_rel);
    Record([](Writer&) {}, [](Immediate& t, Reader&) { t.Flush(); }, true);
}

void TvnD3D11DeviceContextThreaded::Flush1(D3D11_CONTEXT_TYPE ContextType, HANDLE hEvent)
{
    // Same counting as Flush.
    mDestructionBatch.fetch_add(1, std::memory_order_acq_rel);
    Record(
        [&](Writer& w) {
            w.Write(ContextType);
            w.Write(hEvent);
        },
        [](Immediate& t, Reader& r) {
            const auto type = r.Read<D3D11_CONTEXT_TYPE>();
            t.Flush1(type, r.Read<HANDLE>());
        },
        true);
}

void TvnD3D11DeviceContextThreaded::ExecuteFunction(const std::function<void()>& function)
{
    // A copy of the function is built inside the task. Take hands it back on the worker, where it
    // runs, so anything it captures must still be usable there.
    Record([&](Writer& w) { w.Construct<std::function<void()>>(function); },
           [](Immediate&, Reader& r) { r.Take<std::function<void()>>()(); });
}

// Direct3D 11.2 to 11.4

HRESULT TvnD3D11DeviceContextThreaded::UpdateTileMappings(ID3D11Resource*, UINT, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                          const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT,
                                                          const UINT*, const UINT*, const UINT*, UINT)
{
    // The tiled-resource calls that return a result report E_NOTIMPL; the void ones below do
    // nothing.
    return E_NOTIMPL;
}

HRESULT TvnD3D11DeviceContextThreaded::CopyTileMappings(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                        ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                        const D3D11_TILE_REGION_SIZE*, UINT)
{
    return E_NOTIMPL;
}

void TvnD3D11DeviceContextThreaded::CopyTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                              const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT64, UINT)
{
}

void TvnD3D11DeviceContextThreaded::UpdateTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                const D3D11_TILE_REGION_SIZE*, const void*, UINT)
{
}

HRESULT TvnD3D11DeviceContextThreaded::ResizeTilePool(ID3D11Buffer*, UINT64)
{
    return E_NOTIMPL;
}

void TvnD3D11DeviceContextThreaded::TiledResourceBarrier(ID3D11DeviceChild*, ID3D11DeviceChild*) {}
void TvnD3D11DeviceContextThreaded::SetHardwareProtectionState(BOOL) {}
void TvnD3D11DeviceContextThreaded::GetHardwareProtectionState(BOOL*) {}

// Markers and events: the text is copied into the task.

void TvnD3D11DeviceContextThreaded::RecordLabel(bool begin, const char16_t* wide, const char* narrow, int data)
{
    // Length comes from whichever string was given. With both null it is 0, so an empty string is
    // recorded.
    uint64_t length = 0;
    if (wide != nullptr)
        length = std::char_traits<char16_t>::length(wide);
    else if (narrow != nullptr)
        length = std::char_traits<char>::length(narrow);
    // Counts the terminator, so replay receives a terminated string.
    const uint64_t count = length + 1;
    // Bit 1 marks a begin and bit 2 a wide string. Example: a narrow begin is 1, a wide marker 2
    // and a wide begin 3.
    const uint8_t kind = uint8_t((begin ? 1 : 0) | (wide != nullptr ? 2 : 0));
    // Record reports whether the task was stored; a label too long for the ring is not.
    const bool recorded = Record(
        [&](Writer& w) {
            w.Write(kind);
            w.Write(count);
            w.Write(int32_t(data));
            // The wide text is copied with its terminator.
            if (wide != nullptr)
                w.WriteArray(wide, count);
            else if (char* at = w.Place<char>(count))
            {
                if (narrow != nullptr)
                    std::memcpy(at, narrow, length);
                at[length] = 0;
            }
        },
        [](Immediate& t, Reader& r) {
            const uint8_t kind = r.Read<uint8_t>();
            const uint64_t count = r.Read<uint64_t>();
            const int data = r.Read<int32_t>();
            // Dispatches on the kind bits written above, using the matching overload for wide or
            // narrow text.
            if ((kind & 2) != 0)
            {
                const char16_t* text = r.ReadArray<char16_t>(count);
                if ((kind & 1) != 0)
                    t.BeginEventInt(text, data);
                else
                    t.SetMarkerInt(text, data);
                return;
            }
            const char* text = r.ReadArray<char>(count);
            if ((kind & 1) != 0)
                t.BeginEventInt(text, data);
            else
                t.SetMarkerInt(text, data);
        });
    if (recorded)
        return;
    // Longer than the ring: passed straight to the immediate context once the worker is idle.
    Synchronise();
    // This runs on the calling thread, after Synchronise has emptied the queue, so the label still
    // falls in its place among the recorded calls.
    if (wide != nullptr)
        begin ? mImmediate->BeginEventInt(wide, data) : mImmediate->SetMarkerInt(wide, data);
    else
        begin ? mImmediate->BeginEventInt(narrow, data) : mImmediate->SetMarkerInt(narrow, data);
}

void TvnD3D11DeviceContextThreaded::SetMarkerInt(LPCWSTR pLabel, INT Data)
{
    // The four label entry points differ only in the begin flag and which string pointer is set.
    RecordLabel(false, pLabel, nullptr, Data);
}

void TvnD3D11DeviceContextThreaded::BeginEventInt(LPCWSTR pLabel, INT Data)
{
    RecordLabel(true, pLabel, nullptr, Data);
}

void TvnD3D11DeviceContextThreaded::SetMarkerInt(const char* name, int data)
{
    RecordLabel(false, nullptr, name, data);
}

void TvnD3D11DeviceContextThreaded::BeginEventInt(const char* name, int data)
{
    RecordLabel(true, nullptr, name, data);
}

void TvnD3D11DeviceContextThreaded::EndEvent()
{
    // Nothing to store; the event is ended when the worker reaches it.
    Record([](Writer&) {}, [](Immediate& t, Reader&) { t.EndEvent(); });
}

// The library's own operations

void TvnD3D11DeviceContextThreaded::SetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type,
                                                    const void* value)
{
    // The value is copied now, because the caller's pointer may be gone by replay: one byte for
    // Bool, four otherwise. A null value records 0.
    uint32_t word = 0;
    if (value != nullptr)
        std::memcpy(&word, value, type == Vodir3D::SpecConstantType::Bool ? 1 : 4);
    Record(
        [&](Writer& w) {
            // The name is copied into the task; Take hands it back on the worker.
            w.Construct<std::string>(name);
            w.Write(type);
            w.Write(word);
        },
        [](Immediate& t, Reader& r) {
            const std::string name = r.Take<std::string>();
            const auto type = r.Read<Vodir3D::SpecConstantType>();
            const uint32_t word = r.Read<uint32_t>();
            // The local word lives for the whole call, so the pointer passed on stays valid.
            t.SetSpecConstant(name, type, &word);
        });
}

void TvnD3D11DeviceContextThreaded::FlushDeferredClears(Vodir3D::Attachment attachment)
{
    // The attachment is recorded by value and acted on only at replay.
    Record([&](Writer& w) { w.Write(attachment); },
           [](Immediate& t, Reader& r) { t.FlushDeferredClears(r.Read<Vodir3D::Attachment>()); });
}

void TvnD3D11DeviceContextThreaded::SaveState()
{
    // Both state calls run on the worker, in order with the calls around them; the mirror is not
    // touched.
    Record([](Writer&) {}, [](Immediate& t, Reader&) { t.SaveState(); });
}

void TvnD3D11DeviceContextThreaded::RestoreState()
{
    Record([](Writer&) {}, [](Immediate& t, Reader&) { t.RestoreState(); });
}

void TvnD3D11DeviceContextThreaded::SetConstantBufferRange(Vodir3D::ShaderType stage, UINT slot, UINT first, UINT count)
{
    // Four plain values, read back in the same order.
    Record(
        [&](Writer& w) {
            w.Write(stage);
            w.Write(slot);
            w.Write(first);
            w.Write(count);
        },
        [](Immediate& t, Reader& r) {
            const auto stage = r.Read<Vodir3D::ShaderType>();
            const UINT slot = r.Read<UINT>(), first = r.Read<UINT>();
            t.SetConstantBufferRange(stage, slot, first, r.Read<UINT>());
        });
}

void TvnD3D11DeviceContextThreaded::OMSetDepthBounds(float minimum, float maximum)
{
    // The two depth bounds are recorded unchecked.
    Record(
        [&](Writer& w) {
            w.Write(minimum);
            w.Write(maximum);
        },
        [](Immediate& t, Reader& r) {
            const float minimum = r.Read<float>();
            t.OMSetDepthBounds(minimum, r.Read<float>());
        });
}
