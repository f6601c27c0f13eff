/*
 * Forwards each lending call to the hook the pool installed; when that hook is null, the call
 * answers null or false. DtmFree answers false for a null pointer without calling its hook.
 */
#include "crDtmMemory.h"

namespace YOK
{

namespace
{
DtmHooks s_hooks;
} // namespace

void SetDtmHooks(const DtmHooks& hooks)
{
    s_hooks = hooks;
}

void* DtmAlloc(size_t size)
{
    return s_hooks.alloc != nullptr ? s_hooks.alloc(size) : nullptr;
}

bool DtmFree(void* memory)
{
    return memory != nullptr && s_hooks.free != nullptr && s_hooks.free(memory);
}

bool DtmMemoryYielded()
{
    return s_hooks.yielded != nullptr && s_hooks.yielded();
}

} // namespace YOK
