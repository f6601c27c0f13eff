// Gathering the knots and controls around a knot into a window, clamped or wrapped at the curve's ends.
#pragma once

#include "granny_curve.h"

namespace granny
{

// knotBuffer holds BSplineKnotBufferSize knots, controlBuffer that many control vectors. True when the window
// crossed an end of the curve.
bool ConstructBSplineBuffers(int32 dimension, const curve2* prevCurve, const curve2& curve, const curve2* nextCurve,
                             real32 prevCurveDuration, real32 curveDuration, real32 nextCurveDuration,
                             int32 knotIndex, real32* knotBuffer, real32* controlBuffer, real32*& P, real32*& Q,
                             const real32* identityVector);

} // namespace granny
