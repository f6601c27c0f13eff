/*
 * Records commands into one growable 16-byte-aligned buffer, replays them, and keeps a
 * mutex-guarded pool of free lists for the device. AllocateCommand reserves a command and writes
 * its header with no replay routine. The caller then writes the arguments, and Complete stores the
 * routine. Execute walks the headers by size. Named objects are AddRef'd until Reset, embedded
 * objects are moved by their relocators when Grow reallocates, and map blocks live outside the
 * buffer. A list taken from the pool holds a device reference that its final release gives back.
 */
#include "Direct3D/D3D11/TvnD3D11CommandList.h"

#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D11/TvnD3D11DeviceContext.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint64_t kInitialCapacity = 4096;
// A command's size travels in 32 bits.
constexpr uint64_t kLargestCommand = 0xFFFFFFF0u;

// Unlocks on every exit path, including when push_back throws.
class PoolLock
{
  public:
    explicit PoolLock(NMutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
    ~PoolLock() { mMutex.Unlock(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

  private:
    NMutex& mMutex;
};
} // namespace

TvnD3D11CommandList::TvnD3D11CommandList(TvnD3D11Device& device, TvnD3D11CommandListPool& pool)
    : TvnD3D1xDeviceChild(device, true, false), mD3D11Device(device), mPool(&pool)
{
    // This uses the throwing form, so a failed first allocation throws; Grow and AllocateMapBlock
    // instead report failure with null.
    mBuffer = static_cast<uint8_t*>(::operator new[](kInitialCapacity, std::align_val_t(16)));
    mCapacity = kInitialCapacity;
}

TvnD3D11CommandList::~TvnD3D11CommandList()
{
    // Reset must run while the buffer still exists, because the relocators destroy the embedded
    // objects in place.
    Reset();
    ::operator delete[](mBuffer, std::align_val_t(16));
}

TvnD3D11CommandList* TvnD3D11CommandList::FromInterface(ID3D11CommandList* list)
{
    // An ID3D11CommandList of another type yields null.
    return list != nullptr ? dynamic_cast<TvnD3D11CommandList*>(list) : nullptr;
}

HRESULT TvnD3D11CommandList::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_ID3D11CommandList || riid == IID_IUnknown)
    {
        AddRef();
        *ppv = static_cast<ID3D11CommandList*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, ppv);
}

void TvnD3D11CommandList::GetDevice(ID3D11Device** ppDevice)
{
    if (ppDevice == nullptr)
        return;
    // The caller receives its own device reference.
    mD3D11Device.AddRef();
    *ppDevice = mD3D11Device.GetInterface();
}

HRESULT TvnD3D11CommandList::GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData)
{
    return TvnD3DObject::GetPrivateData(guid, pDataSize, pData);
}

HRESULT TvnD3D11CommandList::SetPrivateData(REFGUID guid, UINT DataSize, const void* pData)
{
    return TvnD3DObject::SetPrivateData(guid, DataSize, pData);
}

HRESULT TvnD3D11CommandList::SetPrivateDataInterface(REFGUID guid, const IUnknown* pData)
{
    return TvnD3DObject::SetPrivateDataInterface(guid, const_cast<IUnknown*>(pData));
}

void TvnD3D11CommandList::OnFinalRelease()
{
    Reset();
    // The device is saved before ListFreed, because afterwards the pool may hand this list out
    // again or delete it, and the device Release may destroy the pool.
    TvnD3D11Device& device = mD3D11Device;
    mPool->ListFreed(this);
    // The reference taken when the list left the pool; the device (and the pool) may go with it.
    device.Release();
}

bool TvnD3D11CommandList::Grow(uint64_t request)
{
    // With capacity 4096 and a request of 1000, max(5096, 6144) rounds up to 8192; a request of
    // 10000 gives 14096, which rounds up to 16384.
    const double grown = double(mCapacity) * 1.5;
    uint64_t capacity = std::max<uint64_t>(mCapacity + request, uint64_t(grown));
    capacity = (capacity + 4095) & ~uint64_t(4095);
    // On failure the old buffer and its contents stay intact.
    uint8_t* buffer = static_cast<uint8_t*>(::operator new[](capacity, std::align_val_t(16), std::nothrow));
    if (buffer == nullptr)
        return false;
    if (mUsed != 0 && mBuffer != nullptr)
        std::memcpy(buffer, mBuffer, mUsed);
    // Each relocator moves its object to the same offset in the new buffer before the old storage
    // is freed.
    for (ComplexElement& element : mComplexElements)
        element.relocator(mBuffer + element.offset, buffer + element.offset);
    ::operator delete[](mBuffer, std::align_val_t(16));
    mBuffer = buffer;
    mCapacity = capacity;
    return true;
}

TvnD3D11CommandList::CCommandProducer TvnD3D11CommandList::AllocateCommand(const CCommandAllocator& allocator)
{
    // Returns an empty producer, which only measures, so the command is dropped and Complete
    // ignores it.
    if (allocator.bytes > kLargestCommand)
        return {};
    const uint64_t request = (allocator.bytes + 15) & ~uint64_t(15);
    // Grow's new capacity is at least the old capacity plus the request, so the command always
    // fits afterwards.
    if (mBuffer == nullptr || request > mCapacity - mUsed)
        if (!Grow(request))
            return {};
    uint8_t* start = mBuffer + mUsed;
    // replay stays null until Complete, and Execute skips such commands, so a half-written command
    // never replays.
    CommandHeader header{uint32_t(request), 0, nullptr};
    std::memcpy(start, &header, sizeof(header));
    mUsed += request;
    return CCommandProducer(start, this);
}

void TvnD3D11CommandList::Complete(const CCommandProducer& producer, ReplayFunction replay)
{
    if (producer.IsMeasuring())
        return;
    std::memcpy(producer.GetStart() + offsetof(CommandHeader, replay), &replay, sizeof(replay));
}

void TvnD3D11CommandList::RetainReference(IUnknown* object)
{
    if (object == nullptr)
        return;
    object->AddRef();
    // Each retention is released once in Reset, so an object named twice is retained twice.
    mReferences.push_back(object);
}

void TvnD3D11CommandList::RegisterComplexElement(const uint8_t* element, uint64_t size, Relocator relocator)
{
    // The element is kept as an offset because Grow moves the buffer.
    mComplexElements.push_back({uint64_t(element - mBuffer), size, std::move(relocator)});
}

uint8_t* TvnD3D11CommandList::AllocateMapBlock(uint64_t size)
{
    // The block is at least 16 bytes, so a zero-size map still gets a non-null block; mMapBlocks
    // owns it until Reset.
    uint8_t* block = static_cast<uint8_t*>(
        ::operator new[](std::max<uint64_t>(size, 16), std::align_val_t(16), std::nothrow));
    if (block != nullptr)
        mMapBlocks.emplace_back(block);
    return block;
}

void TvnD3D11CommandList::RegisterMapCommand(const uint8_t* header, const uint8_t* block)
{
    mMapRecords.push_back({uint64_t(header - mBuffer), block});
}

const uint8_t* TvnD3D11CommandList::FindMapBlock(const std::function<bool(const uint8_t*)>& matches) const
{
    // The walk runs newest first, so the latest matching map wins.
    for (auto record = mMapRecords.rbegin(); record != mMapRecords.rend(); ++record)
        if (matches(mBuffer + record->headerOffset))
            return record->block;
    return nullptr;
}

void TvnD3D11CommandList::Execute(TvnD3D11DeviceContextBase& target) const
{
    // Sizes are multiples of 16, so each following header stays aligned.
    for (uint64_t offset = 0; offset < mUsed;)
    {
        const uint8_t* command = mBuffer + offset;
        CommandHeader header;
        std::memcpy(&header, command, sizeof(header));
        offset += header.size;
        if (header.replay == nullptr)
            continue;
        // The reader's cursor starts past the 16-byte header.
        CCommandConsumer consumer(command);
        header.replay(target, consumer);
    }
}

void TvnD3D11CommandList::Reset()
{
    // A null destination means destroy only.
    for (ComplexElement& element : mComplexElements)
        element.relocator(mBuffer + element.offset, nullptr);
    while (!mComplexElements.empty())
        mComplexElements.pop_back();
    // The releases run on a detached vector, which is then swapped back and cleared so mReferences
    // keeps its storage.
    std::vector<IUnknown*> references;
    references.swap(mReferences);
    for (IUnknown* object : references)
        object->Release();
    mReferences.swap(references);
    mReferences.clear();
    mMapRecords.clear();
    // Block pointers from FindMapBlock become dangling here.
    mMapBlocks.clear();
    // The buffer and its capacity are kept for reuse from the pool.
    mUsed = 0;
}

TvnD3D11CommandListPool::TvnD3D11CommandListPool(TvnD3D11Device& device) : mDevice(device), mMutex(3000) {}

TvnD3D11CommandListPool::~TvnD3D11CommandListPool()
{
    PoolLock lock(mMutex);
    // Only pooled lists are deleted; each list handed out holds the device reference taken in
    // Allocate.
    for (TvnD3D11CommandList* list : mFree)
        delete list;
    mFree.clear();
}

TvnD3D11CommandList* TvnD3D11CommandListPool::Allocate()
{
    TvnD3D11CommandList* list = nullptr;
    {
        PoolLock lock(mMutex);
        if (!mFree.empty())
        {
            list = mFree.back();
            mFree.pop_back();
        }
    }
    // A new list is created outside the lock when the pool is empty.
    if (list == nullptr)
        list = new TvnD3D11CommandList(mDevice, *this);
    // This device reference is returned in OnFinalRelease; the list AddRef is the caller's single
    // reference.
    mDevice.AddRef();
    list->AddRef();
    return list;
}

void TvnD3D11CommandListPool::ListFreed(TvnD3D11CommandList* list)
{
    PoolLock lock(mMutex);
    mFree.push_back(list);
}

size_t TvnD3D11CommandListPool::GetFreeCount()
{
    PoolLock lock(mMutex);
    return mFree.size();
}
