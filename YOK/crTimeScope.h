#pragma once

// Scope timers whose results are logged to the "Debug" category. A recursive site counts only its outermost
// call.

#include <cstdint>

namespace YOK
{

// A named accumulator of timed calls, one static object per measured site.
struct time_scope_hook_t
{
    explicit time_scope_hook_t(const char* name);
    // Logs "<name>: <total> ms in <calls> calls, <per call> per call" of the first hook of that name.
    static void print(const char* name);

    uint32_t total = 0; // in units of 1/100,000 second
    uint32_t calls = 0;
    const char* name;
    time_scope_hook_t* next;
    int depth = 0;

    static time_scope_hook_t* head;
};

class time_scope_t
{
  public:
    // Logs "<name>: <elapsed> ms" when the outermost call of the site (its nesting counter) ends.
    time_scope_t(const char* name, int& depth);
    // Adds the outermost call's time to the hook instead.
    explicit time_scope_t(time_scope_hook_t& hook);
    ~time_scope_t();
    time_scope_t(const time_scope_t&) = delete;
    time_scope_t& operator=(const time_scope_t&) = delete;

  private:
    uint32_t m_start = 0;
    const char* m_name;
    int& m_depth;
    time_scope_hook_t* m_hook = nullptr;
};

} // namespace YOK
