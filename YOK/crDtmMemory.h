#pragma once

// Memory that the texture streaming pool lends out while textures are not streaming. The pool installs its
// functions here; until it does, nothing is lent: DtmAlloc gives null, DtmFree refuses every pointer and the
// memory is not yielded.

#include <cstddef>

namespace YOK
{

struct DtmHooks
{
    void* (*alloc)(size_t size) = nullptr;
    // False, and nothing happens, for a pointer outside the lent memory.
    bool (*free)(void* memory) = nullptr;
    // True while the pool has handed its memory back and may lend it.
    bool (*yielded)() = nullptr;
};

// Replaces the hooks; a null member keeps the plain default for that call.
void SetDtmHooks(const DtmHooks& hooks);

void* DtmAlloc(size_t size);
bool DtmFree(void* memory);
bool DtmMemoryYielded();

} // namespace YOK
