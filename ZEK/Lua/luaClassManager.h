#pragma once

// The script class system as the engine reads it: class tables in the global "g_Classes" with "__parents",
// "__ancestors" and static fields, and "ClassDescendants" listing every class. CLuaClassManager asks the
// scripts on every call; CLuaStaticClassManager is a hierarchy cache built once that never touches the script
// state.

#include "crStrID.h"
#include "zekStaticClass.h"

#include <map>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class IClassEnum
{
  public:
    virtual ~IClassEnum() = default;
    virtual void Enum(const YOK::StrID& cls) = 0;
};

class IClassManager
{
  public:
    virtual ~IClassManager() = default;
    // Kind-of includes the class itself; heir-of does not.
    virtual bool IsKindOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& names);
    virtual bool IsKindOf(const YOK::StrID& cls, const YOK::StrID& other);
    virtual bool IsHeirOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& names) = 0;
    virtual bool IsHeirOf(const YOK::StrID& cls, const YOK::StrID& other) = 0;
    virtual void GetParents(const YOK::StrID& cls, std::vector<YOK::StrID>& out) = 0;
    virtual void GetAncestors(const YOK::StrID& cls, std::vector<YOK::StrID>& out) = 0;
    virtual bool IsValid(const YOK::StrID& cls) = 0;
    // "CObject" first, then every class derived from it.
    virtual void EnumAllClasses(IClassEnum* callback) = 0;
};

class CLuaClassManager : public IClassManager
{
  public:
    bool IsHeirOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& names) override;
    bool IsHeirOf(const YOK::StrID& cls, const YOK::StrID& other) override;
    void GetParents(const YOK::StrID& cls, std::vector<YOK::StrID>& out) override;
    void GetAncestors(const YOK::StrID& cls, std::vector<YOK::StrID>& out) override;
    bool IsValid(const YOK::StrID& cls) override;
    void EnumAllClasses(IClassEnum* callback) override;

    virtual bool HasStaticInt(const YOK::StrID& cls, const YOK::StrID& key);
    virtual bool HasStaticStr(const YOK::StrID& cls, const YOK::StrID& key);
    virtual bool HasFunction(const YOK::StrID& cls, const YOK::StrID& key);
    // A number as itself, a boolean 0 or 1, anything else -1.
    virtual int GetStaticInt(const YOK::StrID& cls, const YOK::StrID& key);
    // The VM's string (valid while the class table holds it), or "".
    virtual const char* GetStaticStr(const YOK::StrID& cls, const YOK::StrID& key);
};

class CLuaStaticClassManager : public IClassManager, public IClassEnum
{
  public:
    bool IsHeirOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& names) override;
    bool IsHeirOf(const YOK::StrID& cls, const YOK::StrID& other) override;
    void GetParents(const YOK::StrID& cls, std::vector<YOK::StrID>& out) override;
    void GetAncestors(const YOK::StrID& cls, std::vector<YOK::StrID>& out) override;
    bool IsValid(const YOK::StrID& cls) override;
    void EnumAllClasses(IClassEnum* callback) override;

    // Stores the class's parents and ancestors from the source manager while the cache is built.
    void Enum(const YOK::StrID& cls) override;

  private:
    friend CLuaStaticClassManager* CreateLuaStaticClassManager();

    struct TClass
    {
        std::vector<YOK::StrID> parents;
        std::vector<YOK::StrID> ancestors;
    };

    std::map<const YOK::StrID, TClass> m_classes;
    CLuaClassManager* m_pSource = nullptr;
};

using StaticClassMap = std::map<const YOK::StrID, CStaticClass*>;

class TReloadStaticClassesEnum : public IClassEnum
{
  public:
    explicit TReloadStaticClassesEnum(StaticClassMap& records) : m_records(records) {}
    void Enum(const YOK::StrID& cls) override;

  private:
    StaticClassMap& m_records;
};

// Pushes g_Classes[cls][key] (nil when either is missing) on g_pLua; returns the top from before, which the
// caller restores.
int LoadClassTableKey(lua_State* L, const char* cls, const YOK::StrID& key);
int LoadClassTableKey(lua_State* L, const YOK::StrID& cls, const YOK::StrID& key);

CLuaStaticClassManager* CreateLuaStaticClassManager();
// Creates or refills the record of every class the scripts define.
void ReloadStaticClassesFromLua(StaticClassMap& records);

// Finds a class's entity by name; the entity store registers it at start-up (null until then).
using EntityLookup = Entity* (*)(const char* name);
void SetStaticClassEntityLookup(EntityLookup lookup);

} // namespace ZEK
