#pragma once

#include "NDataDigest.h"

#include <cstring>
#include <memory>
#include <unordered_map>

// A cache of the 3D device's immutable state objects keyed by their description record. Keys hash and
// compare as raw bytes (XXH64, seed 0), so descriptions are fully initialised, padding included.
template <typename Desc, typename State> class TvnStateObjectCache
{
  public:
    TvnStateObjectCache() { mMap.max_load_factor(1.0f); }

    // The cached object of `desc`, made with `create` (returning std::unique_ptr<State>) when missing;
    // null when the device cannot make it (nothing is cached then).
    template <typename Create> State* FindOrCreate(const Desc& desc, Create&& create)
    {
        auto found = mMap.find(desc);
        if (found != mMap.end())
            return found->second.get();
        std::unique_ptr<State> state = create(desc);
        if (!state)
            return nullptr;
        State* raw = state.get();
        mMap.emplace(desc, std::move(state));
        return raw;
    }

    size_t GetSize() const { return mMap.size(); }
    void Clear() { mMap.clear(); }

  private:
    struct Hash
    {
        size_t operator()(const Desc& desc) const { return size_t(NDataDigest::GetRuntime64(&desc, sizeof(Desc), 0)); }
    };
    struct Equal
    {
        bool operator()(const Desc& a, const Desc& b) const { return std::memcmp(&a, &b, sizeof(Desc)) == 0; }
    };

    std::unordered_map<Desc, std::unique_ptr<State>, Hash, Equal> mMap;
};
