#pragma once

// Enumerators over script tables named by a dotted path from the global table ("FontStyles",
// "AnimMoments.<entity>", "a.2.b" where a numeric component is a number key). They work on the engine state
// and keep their table, key and value on its stack until destroyed, which puts the stack back; destroy them
// in the reverse order of creation.

#include "crRefCounted.h"

#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

extern const char* const ErrLuaTableReader; // "Lua Table Reader Error"

class CValueEnum;

class CBaseTableEnum : public YOK::CRefCounted, public virtual YOK::IRefCounted
{
  public:
    bool IsValid() const { return m_bValid; }
    // The current key as text (a number key is converted on a copy).
    std::string GetKey() const;

  protected:
    CBaseTableEnum() = default;
    ~CBaseTableEnum() override;
    // Finds the table (path, or the top of the stack without one) and stands on its first entry.
    void Start(const char* path, const char*& error);
    void Advance();
    virtual bool IsWanted() const = 0;

    int m_nSavedTop = -1;
    int m_nTable = 0;
    bool m_bValid = false;
};

// Stops on entries whose value is a number or a string.
class CValueEnum : public CBaseTableEnum
{
  public:
    CValueEnum(const char* path, const char*& error);
    void Next() { Advance(); }
    std::string GetStringValue() const;
    const char* GetIntegerValue(int& out) const;

  protected:
    bool IsWanted() const override;
};

// Stops on entries whose value is a table.
class CTableEnum : public CBaseTableEnum
{
  public:
    CTableEnum(const char* path, const char*& error);
    void Next() { Advance(); }
    // A value enumerator over the current sub-table; destroy it before advancing this one.
    const char* GetValueEnum(YOK::RCPtr<CValueEnum>& out);

  protected:
    bool IsWanted() const override;
};

const char* GetLuaTablesEnum(YOK::RCPtr<CTableEnum>& out, const char* format, ...);
const char* GetLuaValuesEnum(YOK::RCPtr<CValueEnum>& out, const char* format, ...);

// Pushes the value at the dotted path (with the tables on the way below it); on failure restores the stack,
// sets savedTop to -1 and returns the error text.
const char* FindPath(int& savedTop, const char* path, bool wantValue);

} // namespace ZEK
