#pragma once

// Name-keyed cache of reference-counted resources. A name is loaded the first time it is asked for and kept
// until it is uncached or the cache is cleared. Names compare exactly (case-sensitive). The cache has no lock:
// callers serialise requests per cache.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "crDebug.h"
#include "crRefCounted.h"

namespace QV
{

template <class T> class ResCache
{
  public:
    using Ptr = YOK::RCPtr<T>;

    ResCache() : m_Map(193) { m_Map.max_load_factor(1.0f); }
    ResCache(const ResCache&) = delete;
    ResCache& operator=(const ResCache&) = delete;

    virtual bool LoadObject(const char*& name, Ptr& out, bool force, void* context) = 0;
    virtual void UnloadObject(Ptr& value) { value.Reset(); }
    // Loads the name and caches it; a failed load caches nothing, so the name is tried again next time.
    virtual bool ReallyLoad(const char*& name, bool force, void* context)
    {
        Ptr value;
        if (!LoadObject(name, value, force, context))
            return false;
        Insert(name, value);
        return true;
    }
    virtual uint32_t GetRefCount(const Ptr& value) const { return value ? value->GetRC() : 0; }
    // Runs with the base's own unload: derived overrides are gone by now.
    virtual ~ResCache() { Free(); }

    // The cached object with a new reference, or null.
    Ptr Find(const char* name) const
    {
        if (name == nullptr)
            return Ptr();
        auto it = m_Map.find(name);
        return it != m_Map.end() ? it->second : Ptr();
    }

    // False when the name is already cached; the cached object stays.
    bool Insert(const char* name, const Ptr& value)
    {
        if (name == nullptr || !m_Map.emplace(name, value).second)
            return false;
        ++m_InsertCount;
        return true;
    }

    // Releases the caller's reference; the entry goes only when the cache holds the last reference.
    void Uncache(Ptr& reference)
    {
        if (!reference)
            return;
        for (auto it = m_Map.begin(); it != m_Map.end(); ++it)
        {
            if (it->second.Get() != reference.Get())
                continue;
            UnloadObject(reference);
            if (GetRefCount(it->second) != 1)
                return;
            m_Map.erase(it);
            return;
        }
    }

    void Free()
    {
        for (auto& [name, value] : m_Map)
        {
            if (GetRefCount(value) > 1 && DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("ResCache: object with ref count > 1\n");
            UnloadObject(value);
        }
        m_Map.clear();
    }

    size_t GetCount() const { return m_Map.size(); }
    uint32_t GetInsertCount() const { return m_InsertCount; }

  private:
    std::unordered_map<std::string, Ptr> m_Map;
    uint32_t m_InsertCount = 0;
};

} // namespace QV
