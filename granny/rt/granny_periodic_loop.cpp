// Motion along a helix: the translation and rotation a periodic loop makes over a span of seconds.
#include "granny_periodic_loop.h"

#include <math.h>

namespace granny
{

void ComputePeriodicLoopVector(const periodic_loop& loop, real32 seconds, real32* result)
{
    real32 z = loop.dZ * seconds;
    real64 angle = real64(loop.dAngle) * real64(seconds);
    real32 across = loop.Radius * (real32(cos(angle)) - 1.0f);
    real32 along = loop.Radius * real32(sin(angle));
    for (int32 j = 0; j < 3; ++j)
        result[j] = loop.Axis[j] * z + loop.BasisX[j] * across + loop.BasisY[j] * along;
}

void ComputePeriodicLoopLog(const periodic_loop& loop, real32 seconds, real32* result)
{
    for (int32 j = 0; j < 3; ++j)
        result[j] = loop.Axis[j] * (loop.dAngle * seconds);
}

} // namespace granny
