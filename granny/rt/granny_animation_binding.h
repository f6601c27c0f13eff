// The animation-binding cache's side of memory release.
#pragma once

#include "granny_types.h"

namespace granny
{

// Drops every cached binding that points into [start, start + size).
void FlushBindingsInMemoryRange(const void* start, uint64 size);

} // namespace granny
