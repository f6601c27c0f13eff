/*
 * Interns texts for StrID in one hash map whose key and value are the same malloc'd copy of each
 * distinct text. Every StrID built from equal texts therefore holds that one pointer. The map and
 * its lock are created on first use because the predefined ids intern during static
 * initialisation. StrID::Done frees every copy, the map and the lock.
 */
#include "crStrID.h"

#include "crDebug.h"
#include "crSync.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace YOK
{

namespace
{

struct StaticHashMap
{
    // Hashing and comparing by content rather than by address lets a lookup with the caller's own
    // text find the stored copy.
    struct hashstr
    {
        size_t operator()(const char* text) const { return std::hash<std::string_view>()(text); }
    };
    struct eqstr
    {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
    };
    using Map = std::unordered_map<const char*, const char*, hashstr, eqstr>;

    // Created on first use (the predefined ids make them during static initialisation).
    static inline Map* s_pMap = nullptr;
    static inline CCriticalSection* s_StrIDCreate = nullptr;

    static void CreateMap()
    {
        if (s_pMap != nullptr)
            return;
        s_pMap = new Map;
        // Rehashes once entries outnumber buckets.
        s_pMap->max_load_factor(1.0f);
    }
};

// The lock exists before any thread but the first makes an id: static initialisation makes it.
CCriticalSection& CreateLock()
{
    if (StaticHashMap::s_StrIDCreate == nullptr)
        StaticHashMap::s_StrIDCreate = new CCriticalSection("StrID Create");
    return *StaticHashMap::s_StrIDCreate;
}

const char* Intern(const char* text)
{
    CCriticalSection& lock = CreateLock();
    CCriticalSectionGuard guard(lock);
    StaticHashMap::CreateMap();
    // On a hit the stored copy is returned, so equal texts share one pointer.
    auto found = StaticHashMap::s_pMap->find(text);
    if (found != StaticHashMap::s_pMap->end())
        return found->second;
    // The copy includes the terminator and lives until Done.
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    std::memcpy(copy, text, size);
    StaticHashMap::s_pMap->emplace(copy, copy);
    return copy;
}

} // namespace

const StrID StrID::null("___null_string___");
const StrID StrID::empty("");

StrID::StrID() : m_text(Intern(""))
{
}

StrID::StrID(const char* text) : m_text(Intern(text))
{
}

void StrID::GetStatistics(size_t& count, size_t& bytes)
{
    CCriticalSectionGuard guard(CreateLock());
    // bytes sums lengths without terminators. Both stay 0 before the first intern and after Done.
    count = bytes = 0;
    if (StaticHashMap::s_pMap == nullptr)
        return;
    count = StaticHashMap::s_pMap->size();
    for (const auto& entry : *StaticHashMap::s_pMap)
        bytes += std::strlen(entry.first);
}

void StrID::Done()
{
    size_t count = 0;
    size_t bytes = 0;
    GetStatistics(count, bytes);
    // The size is reported in whole kilobytes, rounded down.
    if (DbgCat_Debug.IsEnabled() && !Debug::SetFileLine(__FILE__, __LINE__))
        DbgCat_Debug.Print("StrID statistics:\n\tnumber of strings: %d\n\ttotal memory: %d Kb\n", int(count),
                           int(bytes / 1024));
    if (StaticHashMap::s_pMap != nullptr)
    {
        for (const auto& entry : *StaticHashMap::s_pMap)
            std::free(const_cast<char*>(entry.first));
        delete StaticHashMap::s_pMap;
        StaticHashMap::s_pMap = nullptr;
    }
    // Both pointers are nulled, so a StrID made after Done recreates the lock and the map through
    // CreateLock and CreateMap.
    delete StaticHashMap::s_StrIDCreate;
    StaticHashMap::s_StrIDCreate = nullptr;
}

} // namespace YOK
