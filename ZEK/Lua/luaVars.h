#pragma once

// Engine variables: named settings declared by engine code as global objects, read directly by the engine
// and by name from scripts (SetVar, GetVar, Touch, EnumVars). LuaEval evaluates a formatted script chunk.

#include <atomic>
#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// A variable's value: written by scripts, read by other threads; relaxed loads and stores keep it cheap.
template <class T> class RelaxedValue
{
  public:
    RelaxedValue(T value) : m_value(value) {}
    RelaxedValue(const RelaxedValue&) = delete;
    RelaxedValue& operator=(const RelaxedValue&) = delete;
    RelaxedValue& operator=(T value)
    {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return m_value.load(std::memory_order_relaxed); }
    T Load() const { return m_value.load(std::memory_order_relaxed); }

  private:
    std::atomic<T> m_value;
};

class LuaVar
{
  public:
    using Callback = void (*)(LuaVar*);

    // The name is not copied. A later variable of the same name replaces this one in the registry.
    LuaVar(const char* name, Callback callback);
    virtual ~LuaVar();
    LuaVar(const LuaVar&) = delete;
    LuaVar& operator=(const LuaVar&) = delete;

    // Takes the script value at index; false when the value is refused (the variable keeps its value).
    virtual bool Set(lua_State* L, int index) = 0;
    virtual int Push(lua_State* L) = 0;
    virtual const char* Type() const = 0;

    // Marks the variable modified and calls its callback without changing the value.
    void Touch();

    const char* GetName() const { return m_pName; }
    bool IsModified() const { return m_bModified; }

    static LuaVar* GetById(const char* name);

  protected:
    // Stores nothing itself: marks modified and calls the callback after a change.
    void Changed();

    const char* m_pName;
    Callback m_pCallback;
    bool m_bModified = false;
};

class LuaInt : public LuaVar
{
  public:
    LuaInt(const char* name, int value, Callback callback = nullptr) : LuaVar(name, callback), m_Value(value) {}
    bool Set(lua_State* L, int index) override;
    int Push(lua_State* L) override;
    const char* Type() const override { return "int"; }
    operator int() const { return m_Value; }

    RelaxedValue<int> m_Value;
};

class LuaBool : public LuaVar
{
  public:
    LuaBool(const char* name, bool value, Callback callback = nullptr) : LuaVar(name, callback), m_Value(value) {}
    bool Set(lua_State* L, int index) override;
    int Push(lua_State* L) override;
    const char* Type() const override { return "bool"; }
    operator bool() const { return m_Value; }

    RelaxedValue<bool> m_Value;
};

class LuaFloat : public LuaVar
{
  public:
    LuaFloat(const char* name, float value, Callback callback = nullptr) : LuaVar(name, callback), m_Value(value)
    {
    }
    bool Set(lua_State* L, int index) override;
    // A text with five decimals: script numbers are integers.
    int Push(lua_State* L) override;
    const char* Type() const override { return "float"; }
    operator float() const { return m_Value; }

    RelaxedValue<float> m_Value;
};

class LuaStr : public LuaVar
{
  public:
    LuaStr(const char* name, const std::string& value, Callback callback = nullptr)
        : LuaVar(name, callback), m_Value(value)
    {
    }
    bool Set(lua_State* L, int index) override;
    int Push(lua_State* L) override;
    const char* Type() const override { return "str"; }
    const std::string& Get() const { return m_Value; }
    // A copy taken under the variable registry's lock, for threads other than the script thread.
    std::string GetCopy() const;

    std::string m_Value;
};

extern LuaInt s_lvReceiveMouseMove;
// "config.XInput" and "config.Vibration": mirrored into YOK::g_bXInput and YOK::g_bXInputVibration.
extern LuaBool g_bXInputVar;
extern LuaBool g_bXInputVibrationVar;

// Frees the registry and its lock at shutdown.
void LuaVarsDone();
// Registers SetVar, GetVar, Touch and EnumVars as globals.
int LoadLuaVars(lua_State* L);

// Lenient readers: numbers, decimal or 0x-hexadecimal strings and booleans (int); numbers and "%f" strings
// (float).
bool LuaReadValue(int& out, lua_State* L, int index);
bool LuaReadValue(float& out, lua_State* L, int index);

// Evaluates the formatted chunk on the engine state ("return ..."); the default on any failure.
int LuaEval(int def, const char* format, ...);
float LuaEval(float def, const char* format, ...);
std::string LuaEval(const char* def, const char* format, ...);

} // namespace ZEK
