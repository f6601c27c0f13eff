#pragma once

// The engine's facade over the static class records: owns them by class name, answers lookups, and passes
// hierarchy questions to the class cache built from the scripts.

#include "crStrID.h"
#include "luaClassManager.h"
#include "zekStaticClass.h"

#include <string>
#include <vector>

namespace ZEK
{

class ClassManager
{
  public:
    // Builds the hierarchy cache on first use and re-reads every class's static fields.
    static void ReloadStaticClasses();
    static CStaticClass* GetStaticClass(const YOK::StrID& name);
    // The record in the map, or a new empty one carrying the name that the caller fills and inserts.
    static CStaticClass* CreateStaticClass(const YOK::StrID& name);

    // False for all of these before the first reload.
    static bool IsKindOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& list);
    static bool IsKindOf(const YOK::StrID& cls, const YOK::StrID& base);
    static bool IsHeirOf(const YOK::StrID& cls, const YOK::StrID& base);
    static bool IsValid(const YOK::StrID& cls);
    static void EnumAllClasses(IClassEnum* callback);

    // The ids of the valid class names in text (split at ", "); the others joined by ", " into invalid.
    static std::vector<YOK::StrID> CreateClassList(const char* text, std::string& invalid);

    // Frees every record and the cache.
    static void Done();
};

// Enum-flag bits every object of the classes carries (bit 0 set); 0 for an empty list.
unsigned GetClasslistAndEnumFlags(const std::vector<YOK::StrID>& classes);
// Enum-flag bits within mask an object of any of the classes can carry; 0 for an empty list.
unsigned GetClasslistOrEnumFlags(const std::vector<YOK::StrID>& classes, unsigned mask);

} // namespace ZEK
