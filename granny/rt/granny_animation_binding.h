// The animation-binding side of track sampling and of memory release.
#pragma once

#include "granny_types.h"

namespace granny
{

struct bound_transform_track;

// Drops every cached binding that points into [start, start + size).
void FlushBindingsInMemoryRange(const void* start, uint64 size);

// Channel codes of the bound track's source curves and its value at time 0.
void ComputeTrackFlags(bound_transform_track& track);

} // namespace granny
