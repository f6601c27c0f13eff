// Turning a tree stored with offsets in place of pointers into a usable one.
#pragma once

#include "granny_data_type_definition.h"

namespace granny
{

// Adds `offset` to every pointer of the tree at `data` (strings too when asked). Every pointer must land inside
// the body [data, data + bodySize) with what it leads to; otherwise the call stops and returns false.
bool RebasePointers(const data_type_definition* definition, void* data, int64 offset, bool rebaseStrings,
                    uint64 bodySize);

} // namespace granny
