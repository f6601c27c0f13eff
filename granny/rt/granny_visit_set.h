// Remembers (record, definition) pairs a tree walk has reached, with one value per pair.
#pragma once

#include "granny_pointer_hash.h"
#include "granny_stack_allocator.h"

namespace granny
{

struct visit_set
{
    pointer_hash* Records;
    stack_allocator Entries;
};

bool InitializeVisitSet(visit_set& set);
void FreeVisitSet(visit_set& set);
// 1 when the pair is new (and now recorded with the value), 0 when it was there, -1 when out of memory.
int32 AddVisit(visit_set& set, const void* record, const void* type, void* value);
bool FindVisit(visit_set& set, const void* record, const void* type, void** value);

} // namespace granny
