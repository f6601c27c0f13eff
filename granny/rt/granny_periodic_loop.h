// Motion along a helix: the translation and rotation a periodic loop makes over a span of seconds.
#pragma once

#include "granny_file_info.h"

namespace granny
{

void ComputePeriodicLoopVector(const periodic_loop& loop, real32 seconds, real32* result);
// The rotation as axis times angle.
void ComputePeriodicLoopLog(const periodic_loop& loop, real32 seconds, real32* result);

} // namespace granny
