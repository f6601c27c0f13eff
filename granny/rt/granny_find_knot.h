// The index of the first knot strictly after a time (the last knot when none is), -1 for no knots.
#pragma once

#include "granny_types.h"

namespace granny
{

// Knots must be non-negative; a negative t is searched as its absolute value.
int32 FindKnot(int32 knotCount, const real32* knots, real32 t);
int32 FindKnotUint16(int32 knotCount, const uint16* knots, uint16 t);
int32 FindKnotUint8(int32 knotCount, const uint8* knots, uint8 t);
int32 FindCloseKnot(int32 knotCount, const real32* knots, real32 t, int32 hint);
int32 FindCloseKnotUint16(int32 knotCount, const uint16* knots, uint16 t, int32 hint);
int32 FindCloseKnotUint8(int32 knotCount, const uint8* knots, uint8 t, int32 hint);

} // namespace granny
