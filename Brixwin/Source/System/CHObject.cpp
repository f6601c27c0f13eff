#include "System/CHObject.h"

#include <atomic>
#include <new>
#include <sched.h>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Reader-preferring spin reader/writer lock on one 32-bit word. A writer holds 0x80000001; readers add one
// each. The sections it guards are single hash-table operations, so it never sleeps.
class SpinRWWord
{
public:
    void LockWrite()
    {
        uint32_t expected = 0;
        while (!mWord.compare_exchange_weak(expected, 0x80000001u, std::memory_order_acquire))
        {
            expected = 0;
            sched_yield();
        }
    }

    // 0x80000001 + 0x7fffffff wraps to 0; readers that arrived meanwhile keep their counts.
    void UnlockWrite() { mWord.fetch_add(0x7fffffffu, std::memory_order_release); }

    void LockRead()
    {
        if (int32_t(mWord.fetch_add(1, std::memory_order_acquire)) >= 0)
            return;
        while (int32_t(mWord.load(std::memory_order_acquire)) < 1)
            sched_yield();
    }

    void UnlockRead() { mWord.fetch_sub(1, std::memory_order_release); }

private:
    std::atomic<uint32_t> mWord{0};
};

namespace
{
constexpr size_t kShardCount = 16;
constexpr size_t kCacheSlots = 509; // prime, so aligned addresses spread over all slots

uint64_t HashAddress(uint64_t v)
{
    constexpr uint64_t K = 0x9ddfea08eb382d69ull;
    const uint64_t lo = v & 0xffffffffu;
    const uint64_t hi = v >> 32;
    const uint64_t u = 8 + ((lo << 3) & 0xffffffffu);
    uint64_t x = (u ^ hi) * K;
    x ^= x >> 47;
    uint64_t y = (hi ^ x) * K;
    y ^= y >> 47;
    return y * K;
}

std::atomic<uintptr_t> gHandleCache[kCacheSlots];

struct NamedObjects
{
    SpinRWWord lock;
    std::unordered_map<uint64_t, CHObject*> map;
};

std::atomic<NamedObjects*> gNamedObjects{nullptr};

NamedObjects& GetNamedObjects()
{
    static NamedObjects* sNamed = [] {
        auto* named = new NamedObjects; // lives to process exit
        named->map.max_load_factor(1.0f);
        gNamedObjects.store(named, std::memory_order_release);
        return named;
    }();
    return *sNamed;
}

std::atomic<uintptr_t>& CacheSlot(uintptr_t value)
{
    return gHandleCache[uint64_t(value) % kCacheSlots];
}
} // namespace

struct alignas(64) CHObjectShard
{
    SpinRWWord lock;
    std::unordered_set<uintptr_t> objects;
};

namespace
{
CHObjectShard* GetShards()
{
    static CHObjectShard* sShards = [] {
        auto* shards = new CHObjectShard[kShardCount]; // lives to process exit
        for (size_t i = 0; i < kShardCount; ++i)
            shards[i].objects.max_load_factor(1.0f);
        return shards;
    }();
    return sShards;
}
} // namespace

CHObject::CHObject(HandleType type, const NString& name) : mType(type), mName(name)
{
    GetNamedObjects();
    AddObject(this);
}

CHObject::~CHObject()
{
    RemoveObject(this);
}

CHObjectShard& CHObject::GetMutexSetPairForObject(const void* object)
{
    const uint64_t h = HashAddress(uint64_t(reinterpret_cast<uintptr_t>(object)) + 1);
    return GetShards()[h & (kShardCount - 1)];
}

uint64_t CHObject::GetHash(HandleType type, const NString& name)
{
    std::string key = std::to_string(int32_t(type));
    key += '.';
    key += name.GetUTF8();
    return NString(key).GetHash();
}

void CHObject::AddObject(CHObject* object)
{
    CHObjectShard& shard = GetMutexSetPairForObject(object);
    shard.lock.LockWrite();
    shard.objects.insert(reinterpret_cast<uintptr_t>(object));
    shard.lock.UnlockWrite();

    if (!object->mName.IsEmpty())
    {
        const uint64_t key = GetHash(object->mType, object->mName);
        NamedObjects& named = GetNamedObjects();
        named.lock.LockWrite();
        named.map.emplace(key, object); // an existing entry stays
        named.lock.UnlockWrite();
    }
}

void CHObject::RemoveObject(CHObject* object)
{
    const auto value = reinterpret_cast<uintptr_t>(object);
    CHObjectShard& shard = GetMutexSetPairForObject(object);
    shard.lock.LockWrite();
    shard.objects.erase(value);
    // Cleared under the writer lock: a validation that fills the slot does so under the reader lock, so no
    // slot can be left holding this address once it is gone.
    uintptr_t expected = value;
    CacheSlot(value).compare_exchange_strong(expected, 0);
    shard.lock.UnlockWrite();

    if (!object->mName.IsEmpty())
    {
        const uint64_t key = GetHash(object->mType, object->mName);
        NamedObjects& named = GetNamedObjects();
        named.lock.LockWrite();
        auto it = named.map.find(key);
        if (it != named.map.end() && it->second == object)
            named.map.erase(it);
        named.lock.UnlockWrite();
    }
}

bool CHObject::IsObject(const void* value)
{
    const auto v = reinterpret_cast<uintptr_t>(value);
    if (v == 0 || v == ~uintptr_t(0))
        return false;
    if (gNamedObjects.load(std::memory_order_acquire) == nullptr)
        return false;
    std::atomic<uintptr_t>& slot = CacheSlot(v);
    if (slot.load(std::memory_order_acquire) == v)
        return true;

    CHObjectShard& shard = GetMutexSetPairForObject(value);
    shard.lock.LockRead();
    const bool found = shard.objects.count(v) != 0;
    if (found)
        slot.store(v, std::memory_order_release);
    shard.lock.UnlockRead();
    return found;
}

namespace
{
// Looks a name up under the table's reader lock; with retain, takes the reference before the lock is
// dropped. An object whose last Release has run leaves the table as it is destroyed: it is not found.
CHObject* LookUpName(HandleType type, const NString& name, bool retain)
{
    NamedObjects* named = gNamedObjects.load(std::memory_order_acquire);
    if (named == nullptr || name.IsEmpty())
        return nullptr;
    const uint64_t key = CHObject::GetHash(type, name);
    named->lock.LockRead();
    auto it = named->map.find(key);
    CHObject* object = it != named->map.end() ? it->second : nullptr;
    if (object != nullptr && retain && !object->TryRetain())
        object = nullptr;
    named->lock.UnlockRead();
    return object;
}
} // namespace

CHObject* CHObject::FindByName(HandleType type, const NString& name)
{
    return LookUpName(type, name, false);
}

CHObject* CHObject::FindAndRetainByName(HandleType type, const NString& name)
{
    return LookUpName(type, name, true);
}
