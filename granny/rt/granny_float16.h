// Conversion between IEEE single and half precision.
#pragma once

#include "granny_types.h"

namespace granny
{

typedef uint16 real16;

real16 Real32ToReal16(real32 value);
void Real16ToReal32(real16 value, real32* result);

} // namespace granny
