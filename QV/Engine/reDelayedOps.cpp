/*
 * Queues render work requested by game code, namely precaching, recreation, material and flag
 * changes, transform updates and buffer uploads, into one of two buffers. That work is applied
 * later through a replaceable DelayedOpsTarget. ExecDelayedRenderOperations flips the current
 * index first, so requests made while it runs go to the other buffer. It then drains the old
 * buffer in a fixed order and runs that buffer's uploads last. Uploads are retried while their
 * buffer reports busy and forced after ten passes. A mutex guards the upload queues and a critical
 * section guards the keep list.
 */
#include "reDelayedOps.h"

#include "reIndexBuffer.h"
#include "reRenderObj.h"
#include "reVertexBuffer.h"
#include "World/zekGameObject.h"

#include "reLogCategories.h"
#include "crSync.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstring>
#include <utility>
#include <vector>

namespace QV
{

namespace
{

constexpr int kMaxPasses = 10;

struct Buffer
{
    std::vector<ZEK::GameObject*> precache;
    std::vector<ZEK::GameObject*> recreate;
    std::vector<std::pair<IRenderObj*, Material*>> materials;
    std::vector<std::pair<IRenderObj*, unsigned>> renderFlags;
    std::vector<IRenderObj*> transforms;
    std::vector<TLock> locks;
};

DelayedOpsTarget s_plainTarget;
// SetDelayedOpsTarget stores the plain target when given null, so this is never null.
std::atomic<DelayedOpsTarget*> s_pTarget{&s_plainTarget};
// When set, this probe decides whether a buffer is busy instead of the buffer's own IsBusy.
std::atomic<BufferBusyProbe> s_busyProbe{nullptr};

// s_currentOps selects the buffer that receives new requests; the other holds the batch being
// executed.
Buffer s_buffers[2];
std::atomic<int> s_currentOps{0};

// Guards the lock queues: loaders on several threads queue uploads, and a freed buffer forgets its own.
std::mutex& LocksMutex()
{
    static std::mutex mutex;
    return mutex;
}

YOK::CCriticalSection& KeepLock()
{
    static YOK::CCriticalSection lock("KeepRenderObj");
    return lock;
}
std::vector<ZEK::GameObject*> s_keep;

Buffer& Current()
{
    return s_buffers[s_currentOps.load(std::memory_order_acquire)];
}

// Tries every lock without force for up to ten passes, then forces what is left.
void RunLocks(std::vector<TLock>& locks)
{
    for (int pass = 0; pass < kMaxPasses && !locks.empty(); ++pass)
    {
        bool leftBusy = false;
        for (size_t i = 0; i < locks.size();)
        {
            if (locks[i].Exec(false))
            {
                // Swap-and-pop removes in constant time but changes the order; i is not advanced,
                // so the moved lock is tried next.
                locks[i] = locks.back();
                locks.pop_back();
            }
            else
            {
                leftBusy = true;
                ++i;
            }
        }
        // A pass in which nothing stayed busy has already emptied the list.
        if (!leftBusy)
            break;
    }
    // A forced Exec always returns true and drops the lock's data.
    for (TLock& lock : locks)
        lock.Exec(true);
    locks.clear();
}

template <class Buf> bool CheckRange(Buf* buffer, int first, int count)
{
    // The sum is taken in 64 bits so a large first plus count cannot wrap. For example, first 10
    // and count 5 on a 12-element buffer fail because 15 > 12.
    if (buffer == nullptr || first < 0 || count < 0 || uint64_t(first) + uint64_t(count) > buffer->GetCount())
    {
        DbgCat_QV.Error("DelayLock: range %d+%d outside the buffer", first, count);
        return false;
    }
    return true;
}

bool QueueLock(TLock lock, void* data, EDelayLockMem mem, bool immediate)
{
    const size_t bytes = size_t(lock.count) * lock.ElementSize();
    lock.pData = static_cast<uint8_t*>(data);
    // A deferred copy moves the caller's bytes into a new array, so the caller may reuse its
    // memory at once. The array is at least one byte long even for count 0.
    if (mem == DelayLockCopy && !immediate)
    {
        lock.pData = new uint8_t[bytes > 0 ? bytes : 1];
        if (bytes > 0)
            std::memcpy(lock.pData, data, bytes);
    }
    // An immediate copy runs before returning and uses the caller's memory directly, so it is not
    // owned. Other modes store the mode's value, and any nonzero value makes Drop delete pData.
    lock.ownsData = (immediate && mem == DelayLockCopy) ? 0 : int32_t(mem);
    if (immediate)
        return lock.Exec(true);
    std::lock_guard<std::mutex> guard(LocksMutex());
    Current().locks.push_back(lock);
    return true;
}

template <class Buf> bool DelayLockOf(TLock lock, Buf* buffer, int first, int count, void* data, EDelayLockMem mem,
                                      bool immediate)
{
    if (!CheckRange(buffer, first, count))
    {
        // Give hands over ownership of data, so the data is deleted here when the range is
        // refused.
        if (mem == DelayLockGive)
            delete[] static_cast<uint8_t*>(data);
        return false;
    }
    lock.first = first;
    lock.count = count;
    return QueueLock(lock, data, mem, immediate);
}

template <class T> void SortUnique(std::vector<T>& list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

size_t TLock::ElementSize() const
{
    if (pVertexBuffer != nullptr)
        return pVertexBuffer->GetStride();
    // Index elements are two bytes. With neither buffer set the size is 0, so no bytes are copied.
    return pIndexBuffer != nullptr ? 2 : 0;
}

void TLock::Drop()
{
    if (ownsData != 0)
        delete[] pData;
    pData = nullptr;
    pVertexBuffer = nullptr;
    pIndexBuffer = nullptr;
}

bool TLock::Exec(bool force)
{
    const void* target = pVertexBuffer != nullptr ? static_cast<const void*>(pVertexBuffer) : pIndexBuffer;
    // A lock whose buffers were cleared by Drop counts as done.
    if (target == nullptr)
        return true;
    if (!force)
    {
        const BufferBusyProbe probe = s_busyProbe.load();
        const bool busy = probe != nullptr ? probe(target)
                          : pVertexBuffer != nullptr ? pVertexBuffer->IsBusy()
                                                     : pIndexBuffer->IsBusy();
        if (busy)
            return false;
    }
    const size_t bytes = size_t(count) * ElementSize();
    void* dest = pVertexBuffer != nullptr ? pVertexBuffer->Lock(unsigned(first), unsigned(count), flags)
                                          : pIndexBuffer->Lock(unsigned(first), unsigned(count), flags);
    // If Lock fails, the data is still dropped and true is returned, so the upload is not retried.
    if (dest != nullptr)
    {
        if (bytes > 0 && pData != nullptr)
            std::memcpy(dest, pData, bytes);
        if (pVertexBuffer != nullptr)
            pVertexBuffer->Unlock();
        else
            pIndexBuffer->Unlock();
    }
    Drop();
    return true;
}

void DelayedOpsTarget::UpdateTransform(IRenderObj* object)
{
    if (object != nullptr)
        object->UpdateWorldMatrix();
}

void SetDelayedOpsTarget(DelayedOpsTarget* target)
{
    s_pTarget.store(target != nullptr ? target : &s_plainTarget);
}

void SetBufferBusyProbe(BufferBusyProbe probe)
{
    s_busyProbe.store(probe);
}

void DelayPrecacheRenderObject(ZEK::GameObject* object)
{
    // Installs the forget hook, so a destroyed game object is removed from these queues.
    ZEK::GetGameObjectLinks().forgetGameObject = &DelayForgetGameObject;
    Current().precache.push_back(object);
}

void DelayForgetGameObject(ZEK::GameObject* object)
{
    // Both buffers are searched because the object may sit in the pending batch or the one being
    // executed.
    for (Buffer& b : s_buffers)
    {
        std::erase(b.precache, object);
        std::erase(b.recreate, object);
    }
    // A kept render object whose game object goes first is deleted with its game render object.
    YOK::CCriticalSectionGuard guard(KeepLock());
    std::erase(s_keep, object);
}

bool IsRecreateRenderObjDelayed(ZEK::GameObject* object)
{
    const auto& list = Current().recreate;
    return std::find(list.begin(), list.end(), object) != list.end();
}

namespace
{
class Queue final : public IDelayedRenderOps
{
  public:
    void DelaySetMaterial(IRenderObj* object, Material* material) override
    {
        Current().materials.emplace_back(object, material);
    }
    void DelaySetRenderFlags(IRenderObj* object, unsigned flags) override
    {
        Current().renderFlags.emplace_back(object, flags);
    }
};
} // namespace

IDelayedRenderOps& GetDelayedRenderOpsQueue()
{
    static Queue queue;
    return queue;
}

void DelayUpdateTransform(IRenderObj* object)
{
    if (object == nullptr)
        return;
    // The counter tracks updates still queued for this object; execution decrements it and
    // DelayForgetTransforms zeroes it.
    ++object->QueuedTransforms();
    Current().transforms.push_back(object);
}

void DelayForgetTransforms(IRenderObj* object)
{
    for (Buffer& b : s_buffers)
        std::erase(b.transforms, object);
    // Unlike DelayUpdateTransform, this dereferences object without a null check.
    object->QueuedTransforms() = 0;
}

bool DelayLock(VertexBuffer* buffer, int first, int count, LockFlags flags, void* data, EDelayLockMem mem,
               bool immediate)
{
    TLock lock;
    lock.pVertexBuffer = buffer;
    lock.flags = flags;
    return DelayLockOf(lock, buffer, first, count, data, mem, immediate);
}

bool DelayLock(IndexBuffer* buffer, int first, int count, LockFlags flags, void* data, EDelayLockMem mem,
               bool immediate)
{
    TLock lock;
    lock.pIndexBuffer = buffer;
    lock.flags = flags;
    return DelayLockOf(lock, buffer, first, count, data, mem, immediate);
}

bool DelayLock(VertexBuffer* buffer, LockFlags flags, void* data, EDelayLockMem mem, bool immediate)
{
    // A null buffer gives count 0; the range check then rejects the call and deletes Give data.
    return DelayLock(buffer, 0, buffer != nullptr ? int(buffer->GetCount()) : 0, flags, data, mem, immediate);
}

bool DelayLock(IndexBuffer* buffer, LockFlags flags, void* data, EDelayLockMem mem, bool immediate)
{
    return DelayLock(buffer, 0, buffer != nullptr ? int(buffer->GetCount()) : 0, flags, data, mem, immediate);
}

size_t DelayGetNumLocks()
{
    std::lock_guard<std::mutex> guard(LocksMutex());
    return Current().locks.size();
}

void DelayForgetLocks(const void* buffer)
{
    if (buffer == nullptr)
        return;
    std::lock_guard<std::mutex> guard(LocksMutex());
    for (Buffer& b : s_buffers)
        for (size_t i = 0; i < b.locks.size();)
        {
            TLock& lock = b.locks[i];
            // A lock matches through either buffer pointer. Erase keeps the remaining locks in
            // order.
            if (static_cast<const void*>(lock.pVertexBuffer) != buffer &&
                static_cast<const void*>(lock.pIndexBuffer) != buffer)
            {
                ++i;
                continue;
            }
            lock.Drop();
            b.locks.erase(b.locks.begin() + std::ptrdiff_t(i));
        }
}

void DelayRevertLocks(size_t n)
{
    std::lock_guard<std::mutex> guard(LocksMutex());
    auto& locks = Current().locks;
    // n usually comes from DelayGetNumLocks. For example, with 3 recorded and two more queued, n =
    // 3 drops those two and frees their data. Only the current buffer is affected.
    if (locks.size() <= n)
        return;
    for (size_t i = n; i < locks.size(); ++i)
        locks[i].Drop();
    locks.resize(n);
}

void DelayKeepRenderObj(ZEK::GameObject* object)
{
    YOK::CCriticalSectionGuard guard(KeepLock());
    s_keep.push_back(object);
}

bool IsThereDelayedRenderOperations()
{
    {
        YOK::CCriticalSectionGuard guard(KeepLock());
        // Kept objects count as pending work even when the current buffer is empty.
        if (!s_keep.empty())
            return true;
    }
    const Buffer& b = Current();
    return !b.precache.empty() || !b.recreate.empty() || !b.materials.empty() || !b.renderFlags.empty() ||
           !b.transforms.empty() || !b.locks.empty();
}

void ExecLocksAndDeletes(bool all)
{
    std::lock_guard<std::mutex> guard(LocksMutex());
    if (all)
    {
        RunLocks(s_buffers[0].locks);
        RunLocks(s_buffers[1].locks);
    }
    else
        RunLocks(s_buffers[1 - s_currentOps.load(std::memory_order_acquire)].locks);
}

void ExecDelayedRenderOperations()
{
    const int previous = s_currentOps.load(std::memory_order_acquire);
    // The flip happens before draining, so operations queued by target callbacks land in the new
    // buffer and wait for the next call.
    s_currentOps.store(1 - previous, std::memory_order_release);
    Buffer& b = s_buffers[previous];
    DelayedOpsTarget& target = *s_pTarget.load();

    std::vector<ZEK::GameObject*> keep;
    {
        YOK::CCriticalSectionGuard guard(KeepLock());
        keep.swap(s_keep);
    }
    for (ZEK::GameObject* object : keep)
        target.KeepRenderObject(object);

    // Sorting by pointer and removing duplicates means each object is precached once per batch, in
    // address order rather than request order.
    SortUnique(b.precache);
    for (ZEK::GameObject* object : b.precache)
        target.PrecacheRenderObj(object);
    b.precache.clear();
    SortUnique(b.recreate);
    for (ZEK::GameObject* object : b.recreate)
        target.RecreateRenderObj(object);
    b.recreate.clear();
    // Materials and flags are applied in request order, duplicates included.
    for (const auto& [object, material] : b.materials)
        target.SetMaterial(object, material);
    b.materials.clear();
    for (const auto& [object, flags] : b.renderFlags)
        target.SetRenderFlags(object, flags);
    b.renderFlags.clear();
    for (IRenderObj* object : b.transforms)
    {
        // The decrement comes before the call, so during UpdateTransform the counter shows only
        // the updates still queued.
        --object->QueuedTransforms();
        target.UpdateTransform(object);
    }
    b.transforms.clear();

    ExecLocksAndDeletes(false);
}

void ReleaseDelayedRenderOperations()
{
    for (Buffer& b : s_buffers)
    {
        b.precache.clear();
        b.recreate.clear();
        b.materials.clear();
        b.renderFlags.clear();
        // Discarded transform updates still decrement their counters so the counters return to
        // zero.
        for (IRenderObj* object : b.transforms)
            --object->QueuedTransforms();
        b.transforms.clear();
    }
    {
        YOK::CCriticalSectionGuard guard(KeepLock());
        s_keep.clear();
    }
    // Uploads are not discarded: both buffers run, and those still busy after ten passes are
    // forced.
    ExecLocksAndDeletes(true);
}

} // namespace QV
