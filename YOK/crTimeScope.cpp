/*
 * Times scopes with the performance counter in units of 1/100,000 second. Each time_scope_hook_t
 * puts itself at the head of a global list when constructed, so the list holds every hook built so
 * far, newest first, and print finds one by name. A time_scope_t starts its clock only when the
 * shared depth counter goes from 0 to 1, and stops it when the counter returns to 0. It then adds
 * the time to its hook or logs the elapsed milliseconds.
 */
#include "crTimeScope.h"

#include "crDebug.h"
#include "crTime.h"

#include <brixwin_stdio.h>

#include <cstring>

namespace YOK
{

time_scope_hook_t* time_scope_hook_t::head = nullptr;

time_scope_hook_t::time_scope_hook_t(const char* hookName) : name(hookName), next(head)
{
    head = this;
}

void time_scope_hook_t::print(const char* name)
{
    char text[200];
    const time_scope_hook_t* hook = head;
    while (hook != nullptr && std::strcmp(hook->name, name) != 0)
        hook = hook->next;
    if (hook == nullptr)
        brixwin_snprintf(text, sizeof(text), "Hook '%s' not found!\n", name);
    else
        brixwin_snprintf(text, sizeof(text), "%s: %0.5f ms in %d calls, %0.5f per call\n", hook->name,
                         hook->total / 100.0, int(hook->calls),
                         hook->calls != 0 ? double(hook->total / hook->calls) / 100 : 0.0);
    text[sizeof(text) - 1] = 0;
    DbgCat_Debug.Print("%s", text);
}

time_scope_t::time_scope_t(const char* name, int& depth) : m_name(name), m_depth(depth)
{
    // Only the outermost scope of a site reads the clock; nested scopes just raise the counter.
    if (m_depth++ == 0)
        m_start = uint32_t(QueryPerformanceCounterPrecise(100000));
}

time_scope_t::time_scope_t(time_scope_hook_t& hook) : m_name(hook.name), m_depth(hook.depth), m_hook(&hook)
{
    if (m_depth++ == 0)
        m_start = uint32_t(QueryPerformanceCounterPrecise(100000));
}

time_scope_t::~time_scope_t()
{
    if (--m_depth > 0)
        return;
    // Unsigned subtraction still gives the right interval after the 32-bit truncation wraps, as
    // long as the scope lasts less than 2^32 units, about 42,949 seconds.
    const uint32_t elapsed = uint32_t(QueryPerformanceCounterPrecise(100000)) - m_start;
    if (m_hook != nullptr)
    {
        m_hook->total += elapsed;
        ++m_hook->calls;
        return;
    }
    char text[200];
    brixwin_snprintf(text, sizeof(text), "%s: %0.5f ms\n", m_name, double(float(elapsed / 100.0)));
    text[sizeof(text) - 1] = 0;
    DbgCat_Debug.Print("%s", text);
}

} // namespace YOK
