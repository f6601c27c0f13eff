#pragma once

#include "Direct3D/D3D1x/TvnD3D1xDestructionLock.h"
#include "NDataDigest.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>

class TvnD3D1xDevice;

// One shared state object per distinct description and device. Keys are the raw bytes of the unified
// description, so descriptions are built in zero-filled storage.
template <typename Desc, typename Core> class TvnD3D1xStateCache
{
    static_assert(std::is_trivially_copyable_v<Desc>);

  public:
    TvnD3D1xStateCache(const TvnD3DDevice& device, NMutex& mutex) : mDevice(device), mMutex(&mutex)
    {
        mMap.max_load_factor(1.0f);
    }
    TvnD3D1xStateCache(const TvnD3D1xStateCache&) = delete;
    TvnD3D1xStateCache& operator=(const TvnD3D1xStateCache&) = delete;

    // A facade with one new reference, or null when the description is new and the cache already holds
    // maxEntries (0: no limit). `found` tells whether the object existed.
    template <typename Facade, typename Device>
    Facade* Get(Device& device, const Desc& desc, bool& found, unsigned maxEntries)
    {
        TvnD3D1xDestructionLock lock(mDevice, *mMutex);
        ++mLookups;
        const Key key = MakeKey(desc);
        const auto it = mMap.find(key);
        if (it != mMap.end())
        {
            if (it->second == nullptr)
            {
                ++mHits;
                found = true;
                return nullptr;
            }
            if (it->second->AcquireFromCache())
            {
                ++mHits;
                found = true;
                return static_cast<Facade*>(it->second);
            }
            // Its final release is under way on another thread: a new object takes the entry, and the
            // dying one's destructor leaves the entry alone.
        }
        found = false;
        if (it == mMap.end() && maxEntries != 0 && mMap.size() >= maxEntries)
            return nullptr;
        Facade* facade = new Facade(device, desc);
        if (it != mMap.end())
            it->second = static_cast<Core*>(facade);
        else
            mMap.emplace(key, static_cast<Core*>(facade));
        facade->AddRef();
        return facade;
    }

    void Remove(const Core* core)
    {
        TvnD3D1xDestructionLock lock(mDevice, *mMutex);
        Desc desc;
        std::memset(&desc, 0, sizeof(desc));
        core->GetDesc(&desc);
        const auto it = mMap.find(MakeKey(desc));
        if (it != mMap.end() && it->second == core)
            mMap.erase(it);
    }

    size_t GetSize() const { return mMap.size(); }
    uint32_t GetLookupCount() const { return mLookups; }
    uint32_t GetHitCount() const { return mHits; }

  private:
    struct Key
    {
        std::array<uint8_t, sizeof(Desc)> bytes;
        bool operator==(const Key& other) const { return bytes == other.bytes; }
    };
    struct KeyHash
    {
        size_t operator()(const Key& key) const { return size_t(NDataDigest::GetRuntime(key.bytes.data(), sizeof(Desc))); }
    };

    static Key MakeKey(const Desc& desc)
    {
        Key key;
        std::memcpy(key.bytes.data(), &desc, sizeof(Desc));
        return key;
    }

    const TvnD3DDevice& mDevice;
    NMutex* mMutex;
    std::unordered_map<Key, Core*, KeyHash> mMap;
    uint32_t mLookups = 0;
    uint32_t mHits = 0;
};
