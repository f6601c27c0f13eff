/*
 * Metal buffers come in two kinds, chosen by Create. Host buffers keep their bytes in process
 * memory and count every change. Device buffers keep a ring of same-sized instances in a backing,
 * with per-instance last read and write times; the current instance's times live in lastRead and
 * lastWrite and are stored back whenever the buffer leaves that instance. mInstanceState packs the
 * current instance into its low 16 bits and the count of instances reserved by future maps into
 * its high 16 bits. Writes either go straight into CPU-visible memory or are staged through the
 * queue's ring and copied by the GPU.
 */
#include "Metal/CMetalBuffer.h"

#include "Device/Vodir3DResource.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalInternal.h"
#include "Metal/CMetalResourceView.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Any of these bindings makes Create choose device storage unless host storage was asked for.
constexpr uint32_t kBindingsNeedingDevice = Vodir3D::kBindUnorderedAccess | Vodir3D::kBindIndexBuffer |
                                            Vodir3D::kBindStreamOutput | Vodir3D::kBindIndirectArguments;

// Checking length against size - offset, after offset <= size, avoids wrapping: offset 8 with
// length 8 fits size 16, but length 9 does not.
bool InRange(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// `count` copies of the element (a null value counts as zero bytes).
std::vector<uint8_t> RepeatElement(const void* value, uint64_t elementSize, uint64_t count)
{
    // The vector is zero-filled first, so a null value leaves count * elementSize zero bytes.
    std::vector<uint8_t> bytes(size_t(elementSize * count), 0);
    if (value != nullptr)
        for (uint64_t i = 0; i < count; ++i)
            std::memcpy(bytes.data() + i * elementSize, value, size_t(elementSize));
    return bytes;
}

// This is true when one repeated byte can stand for the element. Four bytes AB AB AB AB pass,
// while 01 00 does not.
bool ElementIsOneByte(const void* value, uint64_t elementSize)
{
    if (value == nullptr || elementSize < 2)
        return true;
    const auto* bytes = static_cast<const uint8_t*>(value);
    return std::all_of(bytes, bytes + elementSize, [&](uint8_t b) { return b == bytes[0]; });
}
} // namespace

// CMetalBuffer

CMetalBuffer::CMetalBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc, bool isDeviceBuffer)
    : Vodir3DBuffer(device, desc), CMetalResourceStorage(device), mIsDeviceBuffer(isDeviceBuffer)
{
}

std::unique_ptr<CMetalBuffer> CMetalBuffer::Create(CMetalDevice& device, const Vodir3DBufferDesc& desc,
                                                   const void* data, bool forceDevice, const NString& name)
{
    MTLAutoreleasePool pool;
    const uint32_t limit = Vodir3DHints::GetMaximumHostBufferSize();
    // A limit of all ones is replaced by 4096 bytes; any larger size must then go to device
    // storage.
    const uint64_t hostLimit = limit == 0xFFFFFFFFu ? 4096 : limit;
    // The hint is read and reset before the zero-size return, so a rejected create still consumes
    // it.
    const uint32_t hint = Vodir3DHints::GetAndResetBufferStorageHint();
    if (desc.size == 0)
        return nullptr;
    const bool hostWanted = hint == 1 || (desc.storageFlags & Vodir3D::kStorageHostRequested) != 0;
    const bool mustBeDevice = (desc.binding & kBindingsNeedingDevice) != 0 ||
                              (desc.storageFlags & Vodir3D::kStorageStaging) != 0 ||
                              (desc.mapAccess == 0 && desc.usage == 6 && (desc.storageFlags & 0x1) == 0) ||
                              forceDevice || desc.size > hostLimit;
    // host starts from hostWanted, so mustBeDevice only blocks the CPU-access default on the next
    // line. A hint of 2 also blocks that default.
    bool host = hostWanted;
    if (!mustBeDevice && !host)
        host = (desc.storageFlags & (Vodir3D::kStorageCPURead | Vodir3D::kStorageCPUWrite)) != 0 && hint != 2;
    if (host)
    {
        // Host buffers larger than half of size_t's range are refused with null.
        if (desc.size > std::numeric_limits<size_t>::max() / 2)
            return nullptr;
        std::unique_ptr<CMetalBuffer> buffer = std::make_unique<CMetalHostBuffer>(device, desc, data);
        buffer->SetName(name);
        return buffer;
    }
    auto buffer = std::make_unique<CMetalDeviceBuffer>(device, desc, data, name);
    // A device buffer whose backing could not be made is dropped here, and the caller gets null.
    if (!buffer->IsValid())
        return nullptr;
    return buffer;
}

std::unique_ptr<Vodir3DResourceView> CMetalBuffer::CreateResourceView(const Vodir3DResourceViewDesc& desc)
{
    return std::make_unique<CMetalResourceView>(GetMetalDevice(), *this, desc, Vodir3D::ResourceType::Buffer,
                                                Vodir3D::Format::UNKNOWN, false);
}

void CMetalBuffer::CompleteAsyncRead()
{
    if (asyncRead == nullptr)
        return;
    // A read map at offset 0 with length 0 covers the whole buffer for both kinds.
    const void* mapped = Map(MetalMap::kRead, 0, 0);
    // The pending read is detached before the null check, whether or not the map worked.
    std::shared_ptr<Vodir3DAsyncReadData> read = TakeAsyncRead();
    if (mapped == nullptr)
        return; // private storage: nothing the CPU can read; the read stays not done
    // The bytes are copied into an owned array, and the buffer is unmapped before the array and
    // its single map entry are handed over.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(GetSize())]);
    std::memcpy(bytes.get(), mapped, size_t(GetSize()));
    Unmap();
    std::vector<Vodir3DAsyncReadData::MapInfo> maps(1);
    maps[0].data = bytes.get();
    read->SetAsyncReadData(maps, bytes);
}

// CMetalHostBuffer

CMetalHostBuffer::CMetalHostBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc, const void* data)
    : CMetalBuffer(device, desc, false), mBytes(new uint8_t[size_t(desc.size)]())
{
    // Without data, the value-initialized array stays all zeros.
    if (data != nullptr)
        std::memcpy(mBytes.get(), data, size_t(desc.size));
    resourceOptions = ComputeMTLResourceOptions(device, Vodir3D::ResourceType::Buffer, desc.binding, desc.usage,
                                                desc.storageFlags, false, false,
                                                Vodir3DHints::kMetalStorageModeDefault, Vodir3D::Format::UNKNOWN);
}

CMetalHostBuffer::~CMetalHostBuffer()
{
    // Each concrete buffer ends its pending async read in its own destructor.
    EndAsyncRead();
}

void CMetalHostBuffer::ClearBufferData(Vodir3D::Format, unsigned long first, unsigned long count,
                                       unsigned long elementSize, const void* value)
{
    // The change count rises even when the range is rejected below.
    mChangeCount++;
    const uint64_t offset = uint64_t(first) * elementSize;
    const uint64_t length = uint64_t(count) * elementSize;
    // With size 64, first 4, count 8 and elementSize 8, the offset is 32 and the length 64, so the
    // check fails and nothing is written.
    if (elementSize == 0 || first > GetSize() || count > GetSize() || !InRange(offset, length, GetSize()))
        return;
    // A one-byte element is a plain memset; a null value clears to zero.
    if (elementSize < 2)
    {
        const uint8_t byte = value != nullptr ? *static_cast<const uint8_t*>(value) : 0;
        std::memset(mBytes.get() + offset, byte, size_t(length));
        return;
    }
    // With a 4-byte element and count 3, a 12-byte pattern is built and copied in one go.
    const std::vector<uint8_t> pattern = RepeatElement(value, elementSize, count);
    std::memcpy(mBytes.get() + offset, pattern.data(), pattern.size());
}

void* CMetalHostBuffer::Map(uint32_t flags, unsigned long offset, unsigned long)
{
    // Only the offset is bounded; the length argument is ignored.
    if (offset > GetSize())
        return nullptr;
    // Any map without the read flag counts as a change.
    if ((flags & MetalMap::kRead) == 0)
        mChangeCount++;
    return mBytes.get() + offset;
}

void CMetalHostBuffer::BufferSubData(unsigned long offset, unsigned long length, const void* data)
{
    mChangeCount++;
    // Null data or an out-of-range span is ignored silently.
    if (data != nullptr && InRange(offset, length, GetSize()))
        std::memcpy(mBytes.get() + offset, data, length);
}

void CMetalHostBuffer::CopySubData(Vodir3DBuffer& source, unsigned long sourceOffset,
                                   unsigned long destinationOffset, unsigned long length)
{
    mChangeCount++;
    if (!InRange(sourceOffset, length, source.GetSize()) || !InRange(destinationOffset, length, GetSize()))
        return;
    const void* bytes = source.Map(MetalMap::kRead, sourceOffset, length);
    if (bytes == nullptr)
        return;
    // memmove is used because the source may be this same buffer with an overlapping range.
    std::memmove(mBytes.get() + destinationOffset, bytes, length);
    source.Unmap();
}

void CMetalHostBuffer::CopyResource(Vodir3DBuffer& source)
{
    // The shorter of the two sizes is copied, starting at offset 0 in both.
    CopySubData(source, 0, 0, std::min(GetSize(), source.GetSize()));
}

// CMetalDeviceBuffer

CMetalDeviceBuffer::CMetalDeviceBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc, const void* data,
                                       const NString& name)
    : CMetalBuffer(device, desc, true)
{
    // Every range check and copy in this class uses mAllocatedSize, the size rounded to the device
    // alignment, rather than GetSize().
    mAllocatedSize = RoundUp(desc.size, device.GetBufferSizeAlignment());
    // Untracked storage needs both a request (explicit tracking or the config) and device support.
    const bool untracked = (explicitlyTracked || device.GetConfig().Get<K3DConfig::Mtl::AllResourcesUntracked>()) &&
                           device.HasMetalFeature(CMetalDevice::kFeatureUntrackedResources);
    resourceOptions = ComputeMTLResourceOptions(device, Vodir3D::ResourceType::Buffer, desc.binding, desc.usage,
                                                desc.storageFlags, untracked, false,
                                                Vodir3DHints::GetAndResetMetalStorageModeHint(),
                                                Vodir3D::Format::UNKNOWN);
    std::vector<uint8_t> padded;
    // Initial data is padded with zeros to the allocated size, so the backing can read
    // mAllocatedSize bytes from it.
    if (data != nullptr && mAllocatedSize > desc.size)
    {
        padded.assign(size_t(mAllocatedSize), 0);
        std::memcpy(padded.data(), data, size_t(desc.size));
        data = padded.data();
    }
    // Constant-buffer bindings take their offset alignment from a different resourceLimits entry
    // than other buffers.
    const uint64_t offsetAlignment =
        device.resourceLimits[(desc.binding & Vodir3D::kBindConstantBuffer) != 0 ? 1 : 2];
    mInstanceStride = RoundUp(mAllocatedSize, offsetAlignment);
    const uint64_t budget = device.GetConfig().Get<K3DConfig::Core::MaxBufferFutureInstanceSize>();
    // With a budget of 65536 and a stride of 4096, up to 16 instances are allowed; a stride larger
    // than the budget, or zero, still allows 3.
    mMaxInstanceCount = std::max<uint64_t>(3, mInstanceStride != 0 ? budget / mInstanceStride : 0);

    // Only buffers below the pool limit, without unordered-access or stream-output binding and
    // without CPU reads, may share pooled memory.
    const bool poolAllowed = mAllocatedSize < device.GetMaxPooledBufferSize() &&
                             (desc.binding & (Vodir3D::kBindUnorderedAccess | Vodir3D::kBindStreamOutput)) == 0 &&
                             (desc.storageFlags & Vodir3D::kStorageCPURead) == 0;
    mBacking = device.CreateBufferBacking(resourceOptions, mInstanceStride, data, mAllocatedSize, poolAllowed,
                                          desc.mapAccess != 0, name);
    // With no backing, IsValid turns false and Create returns null.
    if (mBacking == nullptr)
        return;
    mCurrentInstance = 0;
    mInstanceOffset = mBacking->GetBufferOffset(0);
    // Private storage and pooled backings receive their initial data again through BufferSubData.
    if (data != nullptr && (GetStorageMode() == MTLStorageModePrivate || mBacking->GetIsPooledBacked()))
        BufferSubData(0, mAllocatedSize, data);
    SetName(name);
}

CMetalDeviceBuffer::~CMetalDeviceBuffer()
{
    EndAsyncRead();
    if (mBacking == nullptr)
        return;
    if (!IsDeviceAlive())
    {
        mBacking->Abandon(); // its pool and queue went with the device
        mBacking.reset();
        return;
    }
    // The current instance's times are saved into the backing before it is released.
    StoreCurrentTimes();
    mBacking.reset();
}

void CMetalDeviceBuffer::UpdateName()
{
    if (mBacking != nullptr)
        mBacking->SetName(GetName());
}

void CMetalDeviceBuffer::StoreCurrentTimes()
{
    mBacking->SetInstanceLastRead(mCurrentInstance, lastRead);
    mBacking->SetInstanceLastWrite(mCurrentInstance, lastWrite);
}

void CMetalDeviceBuffer::LoadCurrent()
{
    lastRead = mBacking->GetInstanceLastRead(mCurrentInstance);
    lastWrite = mBacking->GetInstanceLastWrite(mCurrentInstance);
    mInstanceOffset = mBacking->GetBufferOffset(mCurrentInstance);
}

void CMetalDeviceBuffer::AllocateMoreInstances(bool inPlace)
{
    // count is at least 1, so the modulo below never divides by zero.
    const uint32_t count = std::max(mBacking->GetInstanceCount(), 1u);
    const uint32_t target = GetNewInstanceCount();
    if (target == count || target == 0)
        return;
    StoreCurrentTimes();
    // In-place growth keeps the span from the current instance to the last reserved one. With
    // count 3, current 2 and 2 reserved, that span ends at (2 + 2) % 3 = 1.
    const uint32_t pending = mInstanceState.load() >> 16;
    const bool grown = inPlace ? mBacking->AllocateMoreInstancesInPlace(target, mCurrentInstance,
                                                                        (mCurrentInstance + pending) % count)
                               : mBacking->AllocateMoreInstances(target);
    if (!grown)
        return;
    mNeedsMoreInstances = false;
    // If the current index no longer exists, it falls back to 0. The low 16 bits are cleared, but
    // the reserved count is kept.
    if (mCurrentInstance >= mBacking->GetInstanceCount())
    {
        mCurrentInstance = 0;
        mInstanceState.store(mInstanceState.load() & 0xFFFF0000u);
    }
    // The current instance's times and offset are reloaded, since growth may have moved them.
    LoadCurrent();
}

void CMetalDeviceBuffer::AllocateAndAdvanceToNextInstance()
{
    StNMutex lock(mMutex);
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    // Without a queue, done is all ones, so every recorded command buffer counts as finished.
    const uint64_t done = queue != nullptr ? queue->GetCompletedCommandBufferId() : ~uint64_t(0);
    const uint32_t count = mBacking->GetInstanceCount();
    // A single instance never advances. It only grows, when the later of its read and write (by
    // access position) is unfinished or growth was requested.
    if (count <= 1)
    {
        const MetalTimePoint& later = lastRead.accessPosition >= lastWrite.accessPosition ? lastRead : lastWrite;
        if (later.commandBufferId > done || mNeedsMoreInstances)
            AllocateMoreInstances(false);
        return;
    }
    if (mNeedsMoreInstances)
    {
        AllocateMoreInstances(false);
        return;
    }
    // If the next slot is still used by an unfinished command buffer, the ring grows instead of
    // waiting, and the current instance does not change on this call.
    const uint32_t next = (mCurrentInstance + 1) % count;
    if (mBacking->GetInstanceLastAccess(next).commandBufferId > done)
    {
        AllocateMoreInstances(false);
        return;
    }
    // Only lastRead is loaded from the next instance; lastWrite keeps its value.
    StoreCurrentTimes();
    lastRead = mBacking->GetInstanceLastRead(next);
    uint32_t state = mInstanceState.load();
    // Only the low half is replaced; the retry keeps reservations added meanwhile by FutureMap.
    while (!mInstanceState.compare_exchange_weak(state, (state & 0xFFFF0000u) | next))
    {
    }
    mCurrentInstance = next;
    mInstanceOffset = mBacking->GetBufferOffset(next);
}

bool CMetalDeviceBuffer::FutureMap(uint32_t flags, uint32_t& index)
{
    const uint32_t state = mInstanceState.load();
    const uint32_t current = state & 0xFFFF;
    const uint32_t pending = state >> 16;
    const uint32_t b = current + pending;
    uint32_t count = mBacking->GetInstanceCount();
    if ((flags & MetalMap::kDiscard) == 0)
    {
        // Without discard, the map targets the last reserved instance. With current 1, none
        // reserved and count 3, that is instance 1.
        index = b % count;
        mFutureInstance = index;
        return true;
    }
    // The reserved count is capped by its 16-bit field.
    if (pending >= 0xFFFF)
        return false;
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    const uint64_t done = queue != nullptr ? queue->GetCompletedCommandBufferId() : ~uint64_t(0);
    // Discard reserves the slot after the last reserved one. With current 1, one reserved and
    // count 4, that is (2 + 1) % 4 = 3.
    uint32_t candidate = (b + 1) % count;
    if (candidate == current || mBacking->GetInstanceLastAccess(candidate).commandBufferId > done)
    {
        // A non-pooled backing only flags growth for the next advance and fails this map; a pooled
        // backing grows in place under the lock while below the target count.
        if (!mBacking->GetIsPooledBacked())
        {
            mNeedsMoreInstances = true;
            return false;
        }
        StNMutex lock(mMutex);
        if (count >= GetNewInstanceCount())
            return false;
        AllocateMoreInstances(true);
        count = mBacking->GetInstanceCount();
        // The candidate is recomputed for the new ring size.
        candidate = (b + 1) % count;
    }
    mInstanceState.fetch_add(0x10000);
    index = candidate;
    mFutureInstance = index;
    return true;
}

void CMetalDeviceBuffer::AdvanceToFutureInstance()
{
    StNMutex lock(mMutex);
    const uint32_t count = mBacking->GetInstanceCount();
    uint32_t state = mInstanceState.load();
    uint32_t next = 0;
    for (;;)
    {
        // A failed exchange reloads state, so the reserved count is checked again on each pass.
        if ((state >> 16) == 0)
            return; // nothing reserved
        StoreCurrentTimes();
        next = ((state & 0xFFFF) + 1) % count;
        // The reserved count drops by one, and the low half becomes the next instance.
        const uint32_t wanted = (((state >> 16) - 1) << 16) | next;
        if (mInstanceState.compare_exchange_weak(state, wanted))
            break;
    }
    lastRead = mBacking->GetInstanceLastRead(next);
    mCurrentInstance = next;
    mInstanceOffset = mBacking->GetBufferOffset(next);
}

void* CMetalDeviceBuffer::Map(uint32_t flags, unsigned long offset, unsigned long length)
{
    mMapFlags = flags;
    // A length of 0 maps the whole buffer, checked against the allocated size.
    const uint64_t size = length != 0 ? length : GetSize();
    if (!InRange(offset, size, mAllocatedSize))
        return nullptr;
    uint64_t instanceOffset = mInstanceOffset;
    MTLBuffer buffer;
    // Future maps use the reserved instance's buffer directly and skip PrepareForMap.
    if ((flags & MetalMap::kFuture) != 0)
    {
        uint32_t index = 0;
        if (!FutureMap(flags, index))
            return nullptr;
        buffer = mBacking->GetBuffer(index);
        instanceOffset = mBacking->GetBufferOffset(index);
    }
    else
    {
        // A discarding map moves to an idle instance first; a missing queue or a failed
        // PrepareForMap returns null.
        if ((flags & MetalMap::kDiscard) != 0)
            AllocateAndAdvanceToNextInstance();
        CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
        if (queue == nullptr || !PrepareForMap(*queue, flags, mLastStagedUpload))
            return nullptr;
        buffer = GetCurrentMTLBuffer();
        instanceOffset = mInstanceOffset;
    }
    auto* contents = static_cast<uint8_t*>(buffer.contents());
    // Storage without CPU contents makes the map fail with null.
    if (contents == nullptr)
        return nullptr;
    // The mapped range is recorded relative to the start of the whole Metal buffer.
    mMappedLength = size;
    mMappedOffset = instanceOffset + offset;
    return contents + instanceOffset + offset;
}

void CMetalDeviceBuffer::BufferSubData(unsigned long offset, unsigned long length, const void* data)
{
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    if (data == nullptr || length == 0 || queue == nullptr || !InRange(offset, length, mAllocatedSize))
        return;
    const MTLStorageMode mode = GetStorageMode();
    const bool cpuReachable = mode == MTLStorageModeShared || mode == MTLStorageModeManaged;
    uint64_t done = queue->GetCompletedCommandBufferId();
    const uint32_t usage = GetStorageDesc().usage;
    // A full-buffer write to busy CPU-visible memory, with usage outside 1 to 3, first moves to
    // another instance so it can be written directly.
    if (offset == 0 && length == GetSize() && (usage < 1 || usage > 3) && cpuReachable && IsBusy(done))
        AllocateAndAdvanceToNextInstance();
    // done is read again, because the advance may have changed which instance is being checked.
    done = queue->GetCompletedCommandBufferId();
    const bool busy = IsBusy(done);
    bool staged = false;
    // Private and memoryless storage always stage. Shared storage stages only while busy. Other
    // modes also stage while an earlier staged upload is unfinished or older than the last write.
    if (mode == MTLStorageModePrivate || mode == MTLStorageModeMemoryless)
        staged = true;
    else if (mode == MTLStorageModeShared)
        staged = busy;
    else
        staged = busy || mLastStagedUpload > done || mLastStagedUpload < lastWrite.commandBufferId;
    if (staged)
    {
        // Staging regions are sized in 32 bits, so larger writes are dropped.
        if (length > std::numeric_limits<uint32_t>::max())
            return;
        uint8_t* region =
            queue->GetStagingBufferRegion(uint32_t(length), uint32_t(GetMetalDevice().GetBufferSizeAlignment()));
        if (region == nullptr)
            return; // the wait for ring space timed out
        std::memcpy(region, data, length);
        queue->CopyStagingBufferRegionToBuffer(offset, length, *this);
        return;
    }
    // mMapFlags marks a write only for the duration of PrepareForMap and the copy.
    mMapFlags = MetalMap::kWrite;
    if (PrepareForMap(*queue, MetalMap::kWrite, mLastStagedUpload))
    {
        auto* contents = static_cast<uint8_t*>(GetCurrentMTLBuffer().contents());
        if (contents != nullptr)
        {
            std::memcpy(contents + mInstanceOffset + offset, data, length);
            mMappedLength = length;
            mMappedOffset = mInstanceOffset + offset;
        }
    }
    mMapFlags = 0;
}

void CMetalDeviceBuffer::BlitCopy(CMetalDeviceBuffer* source, uint64_t sourceOffset, uint64_t destinationOffset,
                                  uint64_t length, uint8_t fill)
{
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    if (queue == nullptr)
        return;
    // Any pending async read ends before the GPU writes.
    EndAsyncRead();
    // Accesses are recorded before encoding: a write on this buffer, a read on the source.
    queue->AddBufferAccess(*this, Vodir3D::kAccessWrite, 0);
    if (source != nullptr)
        queue->AddBufferAccess(*source, Vodir3D::kAccessRead, 0);
    IMetalBlitCommandEncoder* blit = queue->GetBlitEncoder();
    if (source != nullptr)
        blit->CopyFromBufferToBuffer(source->GetCurrentMTLBuffer(), source->GetInstanceOffset() + sourceOffset,
                                     GetCurrentMTLBuffer(), mInstanceOffset + destinationOffset, length);
    else
        blit->FillBuffer(GetCurrentMTLBuffer(), NSRange{mInstanceOffset + destinationOffset, length}, fill);
    // After encoding, the accesses are finalized, the rate control runs, and the queue flushes
    // once it asks to.
    queue->FinalizeDeviceAccesses();
    CMetalDeviceBase::DoGraphicsRateControl();
    queue->commandCount++;
    if (queue->ShouldFlush())
        queue->Flush(false, false, false);
}

void CMetalDeviceBuffer::CopySubData(Vodir3DBuffer& source, unsigned long sourceOffset,
                                     unsigned long destinationOffset, unsigned long length)
{
    // Sources that are not Metal buffers are ignored.
    auto* metal = dynamic_cast<CMetalBuffer*>(&source);
    if (metal == nullptr || length == 0 || !InRange(destinationOffset, length, mAllocatedSize))
        return;
    // A host source is mapped and uploaded through BufferSubData.
    if (!metal->IsDeviceBuffer())
    {
        if (!InRange(sourceOffset, length, source.GetSize()))
            return;
        const void* bytes = source.Map(MetalMap::kRead, sourceOffset, length);
        if (bytes == nullptr)
            return; // a failed source map skips the copy
        BufferSubData(destinationOffset, length, bytes);
        source.Unmap();
        return;
    }
    auto* device = static_cast<CMetalDeviceBuffer*>(metal);
    // Rounded up to the size alignment, but never past either buffer's end.
    uint64_t copied = RoundUp(length, GetMetalDevice().GetBufferSizeAlignment());
    // With an alignment of 16, a length of 10 rounds to 16. Writing at offset 56 of a 64-byte
    // buffer clamps that to 8, so the blit below is skipped.
    copied = std::min({copied, mAllocatedSize - destinationOffset,
                       sourceOffset <= device->GetAllocatedSize() ? device->GetAllocatedSize() - sourceOffset : 0});
    // Offsets off the size alignment, and small copies while a compute pass is open, go through the copy
    // kernel; the blit stays the fallback when the kernel cannot run.
    CMetalDevice& metalDevice = GetMetalDevice();
    const uint64_t alignment = metalDevice.GetBufferSizeAlignment();
    CMetalCommandQueue* queue = metalDevice.GetCommandQueue();
    const bool computeOpen = queue != nullptr && queue->GetPassKind() == CMetalCommandQueue::kPassCompute &&
                             length <= metalDevice.GetMaxBufferBlitAsComputeBlitSize();
    // The compute path also requires the unrounded source range to fit, and it ends the call when
    // it succeeds.
    if ((sourceOffset % alignment != 0 || destinationOffset % alignment != 0 || computeOpen) &&
        InRange(sourceOffset, length, device->GetAllocatedSize()) &&
        metalDevice.PerformBufferToBufferComputeBlit(*device, sourceOffset, length, *this, destinationOffset))
        return;
    if (copied < length)
        return;
    BlitCopy(device, sourceOffset, destinationOffset, copied, 0);
}

void CMetalDeviceBuffer::CopyResource(Vodir3DBuffer& source)
{
    // For a host source, this length is still checked against the source's own size.
    CopySubData(source, 0, 0, mAllocatedSize);
}

void CMetalDeviceBuffer::ClearBufferData(Vodir3D::Format, unsigned long first, unsigned long count,
                                         unsigned long elementSize, const void* value)
{
    if (elementSize == 0 || count == 0 || first > mAllocatedSize || count > mAllocatedSize)
        return;
    uint64_t offset = uint64_t(first) * elementSize;
    uint64_t length = uint64_t(count) * elementSize;
    if (!InRange(offset, length, mAllocatedSize))
        return;
    // A whole-buffer clear also covers the padding up to the allocated size.
    if (offset == 0 && length == GetSize())
        length = mAllocatedSize;
    if (ElementIsOneByte(value, elementSize))
    {
        // Single-byte patterns become a GPU fill of that byte.
        BlitCopy(nullptr, 0, offset, length, value != nullptr ? *static_cast<const uint8_t*>(value) : 0);
        return;
    }
    // An element of different bytes: written as the repeated element, through the ordinary upload path.
    const uint64_t elements = length / elementSize;
    const std::vector<uint8_t> pattern = RepeatElement(value, elementSize, elements);
    BufferSubData(offset, pattern.size(), pattern.data());
}
