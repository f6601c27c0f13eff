// Interpreter speed beside the same algorithms in plain C++, so the ratio is visible per pair.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lauxlib.h"
#include "lua.h"

namespace
{

// luaL_newstate opens no libraries, so scripts get this minimal setmetatable instead.
// lua_settop(L, 2) makes a missing second argument nil, which clears the metatable. The function
// returns the table at index 1.
int SetMetatable(lua_State* L)
{
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// A state holding the function returned by the script, ready to call with one number.
class Script
{
  public:
    // The source must evaluate to a function. Any load or run error aborts, and the returned value
    // is stored as the global bench.
    explicit Script(const char* source)
    {
        L = luaL_newstate();
        lua_register(L, "setmetatable", SetMetatable);
        if (luaL_loadstring(L, source) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            abort();
        lua_setglobal(L, "bench");
    }
    ~Script() { lua_close(L); }

    // Looks bench up on every call and returns its first result as a number, which is 0 when the
    // result is not a number. The pop keeps the stack at the same height across millions of calls.
    lua_Number Call(lua_Number arg)
    {
        lua_getglobal(L, "bench");
        lua_pushnumber(L, arg);
        if (lua_pcall(L, 1, 1, 0) != 0)
            abort();
        lua_Number r = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return r;
    }

  private:
    lua_State* L;
};

void Script_Fib(benchmark::State& state)
{
    // fib returns n below 2; fib(27) makes several hundred thousand recursive calls, each an
    // interpreted call.
    Script s(
        "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call(27));
}
BENCHMARK(Script_Fib)->Unit(benchmark::kMillisecond);

// noinline makes every recursive step a real call, matching the script's call count.
int __attribute__((noinline)) Fib(int n)
{
    return n < 2 ? n : Fib(n - 1) + Fib(n - 2);
}

void Native_Fib(benchmark::State& state)
{
    int n = 27;
    for (auto _ : state)
    {
        // Hiding n's value keeps the compiler from evaluating Fib(27) ahead of time.
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(Fib(n));
    }
}
BENCHMARK(Native_Fib)->Unit(benchmark::kMillisecond);

constexpr int kLoop = 1000000;

void Script_Arithmetic(benchmark::State& state)
{
    // Lua numbers are doubles, so i / 5 is a fractional division here while the native loop
    // truncates; the two sums differ, and only the timings are compared.
    Script s("return function(n) local s = 0 for i = 1, n do s = s + i * 3 % 7 - i / 5 end return s end");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call(kLoop));
}
BENCHMARK(Script_Arithmetic)->Unit(benchmark::kMillisecond);

void Native_Arithmetic(benchmark::State& state)
{
    for (auto _ : state)
    {
        int n = kLoop;
        benchmark::DoNotOptimize(n);
        // An unsigned sum wraps on overflow, so negative steps and large totals stay defined.
        uint32_t s = 0;
        for (int i = 1; i <= n; i++)
        {
            int step = i * 3 % 7 - i / 5;
            benchmark::DoNotOptimize(step); // keeps the loop from being vectorised away
            s += static_cast<uint32_t>(step);
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Native_Arithmetic)->Unit(benchmark::kMillisecond);

constexpr int kTable = 100000;

void Script_TableIntKeys(benchmark::State& state)
{
    // The first loop fills t[1..n] as an array; the second loop reads every element back.
    Script s("return function(n) local t = {} for i = 1, n do t[i] = i end "
             "local s = 0 for i = 1, n do s = s + t[i] end return s end");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call(kTable));
}
BENCHMARK(Script_TableIntKeys)->Unit(benchmark::kMillisecond);

void Native_TableIntKeys(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The vector is rebuilt each iteration, so allocation and growth are timed as for the
        // script's fresh table.
        std::vector<int> t;
        for (int i = 1; i <= kTable; i++)
            t.push_back(i);
        benchmark::DoNotOptimize(t.data());
        int s = 0;
        for (int v : t)
            s += v;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Native_TableIntKeys)->Unit(benchmark::kMillisecond);

void Script_TableStringKeys(benchmark::State& state)
{
    // The same three string-keyed fields of one table are written and read on every pass.
    Script s(
        "return function(n) local t = {} local s = 0 "
        "for i = 1, n do t.alpha = i t.beta = t.alpha + 1 t.gamma = t.beta s = s + t.gamma end return s end");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call(kLoop));
}
BENCHMARK(Script_TableStringKeys)->Unit(benchmark::kMillisecond);

struct Fields
{
    int alpha, beta, gamma;
};

void Native_TableStringKeys(benchmark::State& state)
{
    for (auto _ : state)
    {
        Fields f{};
        int s = 0;
        for (int i = 1; i <= kLoop; i++)
        {
            f.alpha = i;
            f.beta = f.alpha + 1;
            f.gamma = f.beta;
            // Makes the struct's stores observable, so each pass really writes and reads the
            // fields.
            benchmark::DoNotOptimize(f);
            s += f.gamma;
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Native_TableStringKeys)->Unit(benchmark::kMillisecond);

constexpr int kConcat = 100000;

void Script_Concat(benchmark::State& state)
{
    // Each pass builds a new string, converting both numbers to text. For i = 3 the string is
    // "item3:6", which adds 7 to len.
    Script s("return function(n) local len = 0 for i = 1, n do local s = 'item' .. i .. ':' .. (i * 2) "
             "len = len + #s end return len end");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call(kConcat));
}
BENCHMARK(Script_Concat)->Unit(benchmark::kMillisecond);

void Native_Concat(benchmark::State& state)
{
    for (auto _ : state)
    {
        size_t len = 0;
        for (int i = 1; i <= kConcat; i++)
        {
            std::string s = "item" + std::to_string(i) + ":" + std::to_string(i * 2);
            benchmark::DoNotOptimize(s.data());
            len += s.size();
        }
        benchmark::DoNotOptimize(len);
    }
}
BENCHMARK(Native_Concat)->Unit(benchmark::kMillisecond);

void Script_MethodCalls(benchmark::State& state)
{
    // Counter is its own __index, so each c:add(1) finds add through the metatable before calling
    // it. This relies on the setmetatable registered by Script.
    Script s(R"(
        local Counter = {}
        Counter.__index = Counter
        function Counter:add(n) self.value = self.value + n return self.value end
        return function(n)
            local c = setmetatable({value = 0}, Counter)
            for i = 1, n do c:add(1) end
            return c.value
        end)");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Call(kLoop));
}
BENCHMARK(Script_MethodCalls)->Unit(benchmark::kMillisecond);

class CounterBase
{
  public:
    virtual ~CounterBase() = default;
    virtual int Add(int n) = 0;
};

class Counter : public CounterBase
{
  public:
    int Add(int n) override { return value += n; }
    int value = 0;
};

void Native_MethodCalls(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A fresh counter each iteration restarts at 0, so kLoop additions stay far inside int
        // range.
        Counter concrete;
        CounterBase* c = &concrete;
        // Passing the pointer through DoNotOptimize hides which object it points at from the
        // optimiser.
        benchmark::DoNotOptimize(c);
        for (int i = 1; i <= kLoop; i++)
            benchmark::DoNotOptimize(c->Add(1));
    }
}
BENCHMARK(Native_MethodCalls)->Unit(benchmark::kMillisecond);

// The same method kept out of line: every call is a real call through the vtable, as a script's is. A
// hierarchy of its own, so that the inlined case above keeps its single implementation.
class OutOfLineCounterBase
{
  public:
    virtual ~OutOfLineCounterBase() = default;
    virtual int Add(int n) = 0;
};

class OutOfLineCounter : public OutOfLineCounterBase
{
  public:
    // noinline keeps Add out of line even when the call target can be resolved.
    __attribute__((noinline)) int Add(int n) override { return value += n; }
    int value = 0;
};

void Native_MethodCallsVirtual(benchmark::State& state)
{
    for (auto _ : state)
    {
        OutOfLineCounter concrete;
        OutOfLineCounterBase* c = &concrete;
        // As in the inlined case, the loop calls through the base pointer, so only the noinline
        // attribute differs between the two rows.
        benchmark::DoNotOptimize(c);
        for (int i = 1; i <= kLoop; i++)
            benchmark::DoNotOptimize(c->Add(1));
    }
}
BENCHMARK(Native_MethodCallsVirtual)->Unit(benchmark::kMillisecond);

} // namespace
