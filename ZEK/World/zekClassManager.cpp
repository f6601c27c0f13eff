/*
 * Keeps every static class record in a file-local map keyed by class name, and holds the script
 * class cache that answers hierarchy questions. ReloadStaticClasses creates the cache on its first
 * call and then refills the map from the scripts. Until then every hierarchy query returns false
 * and EnumAllClasses visits nothing. Done deletes each mapped record and the cache, so a later
 * reload starts from scratch.
 */
#include "zekClassManager.h"

#include "crDebug.h"

YOK::Debug::Category DbgCat_Classes("Classes", 1);

namespace ZEK
{

namespace
{

StaticClassMap s_classes;
CLuaStaticClassManager* s_pCache = nullptr;

} // namespace

void ClassManager::ReloadStaticClasses()
{
    if (!s_pCache)
        s_pCache = CreateLuaStaticClassManager();
    ReloadStaticClassesFromLua(s_classes);
}

CStaticClass* ClassManager::GetStaticClass(const YOK::StrID& name)
{
    auto it = s_classes.find(name);
    return it == s_classes.end() ? nullptr : it->second;
}

CStaticClass* ClassManager::CreateStaticClass(const YOK::StrID& name)
{
    if (CStaticClass* existing = GetStaticClass(name))
        return existing;
    // The new record is not put into s_classes, so Done frees it only once the caller has added it
    // there.
    auto* record = new CStaticClass();
    record->m_ClassName = name;
    return record;
}

bool ClassManager::IsKindOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& list)
{
    return s_pCache && s_pCache->IsKindOf(cls, list);
}

bool ClassManager::IsKindOf(const YOK::StrID& cls, const YOK::StrID& base)
{
    return s_pCache && s_pCache->IsKindOf(cls, base);
}

bool ClassManager::IsHeirOf(const YOK::StrID& cls, const YOK::StrID& base)
{
    return s_pCache && s_pCache->IsHeirOf(cls, base);
}

bool ClassManager::IsValid(const YOK::StrID& cls)
{
    return s_pCache && s_pCache->IsValid(cls);
}

void ClassManager::EnumAllClasses(IClassEnum* callback)
{
    if (s_pCache)
        s_pCache->EnumAllClasses(callback);
}

std::vector<YOK::StrID> ClassManager::CreateClassList(const char* text, std::string& invalid)
{
    invalid.clear();
    std::vector<YOK::StrID> result;
    result.reserve(16);
    // A null text is read as empty and yields one empty piece, which IsValid checks like any other
    // piece.
    const std::string all = text ? text : "";
    size_t start = 0;
    while (true)
    {
        // Only the two-character separator splits: "A, B" gives "A" and "B", while "A,B" stays one
        // piece and a trailing ", " adds an empty last piece.
        const size_t end = all.find(", ", start);
        const std::string piece = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const YOK::StrID id(piece.c_str());
        if (IsValid(id))
            result.push_back(id);
        else
        {
            if (!invalid.empty())
                invalid += ", ";
            invalid += piece;
        }
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return result;
}

void ClassManager::Done()
{
    for (auto& entry : s_classes)
        delete entry.second;
    s_classes.clear();
    delete s_pCache;
    s_pCache = nullptr;
}

unsigned GetClasslistAndEnumFlags(const std::vector<YOK::StrID>& classes)
{
    if (classes.empty())
        return 0;
    // Starting with all bits set means a class without a record leaves the result unchanged
    // instead of clearing it.
    unsigned flags = ~0u;
    for (const YOK::StrID& cls : classes)
        if (const CStaticClass* record = ClassManager::GetStaticClass(cls))
            flags &= unsigned(record->m_nDefaultEnumFlags);
    return flags | 1u;
}

unsigned GetClasslistOrEnumFlags(const std::vector<YOK::StrID>& classes, unsigned mask)
{
    unsigned flags = 0;
    for (const YOK::StrID& cls : classes)
    {
        const CStaticClass* record = ClassManager::GetStaticClass(cls);
        // Bit 0 is removed from the mask, and a class with no record or no shared bits contributes
        // bit 0 alone; for example mask 0x6 and record flags 0x3 give 0x2.
        const unsigned bits = record ? mask & ~1u & unsigned(record->m_nDefaultEnumFlags) : 0u;
        flags |= bits ? bits : 1u;
    }
    return flags;
}

} // namespace ZEK
