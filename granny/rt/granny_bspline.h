// Evaluation of a B-spline window of degree 0 to 3, specialised by degree and dimension.
#pragma once

#include "granny_types.h"

namespace granny
{

// P points at knot t(i) of the window, Q at control c(i).
typedef void bspline_evaluator(const real32* P, const real32* Q, real32 t, real32* result);
typedef void bspline_general_evaluator(const real32* P, const real32* Q, int32 dimension, bool normalize, real32 t,
                                       real32* result);

const int32 MaximumBSplineDegree = 3;
const int32 MaximumBSplineDimension = 9;
const int32 BSplineKnotBufferSize = 2 * MaximumBSplineDegree;
const int32 BSplineControlBufferSize = 2 * MaximumBSplineDegree * MaximumBSplineDimension;

extern bspline_evaluator* const Evaluators[40];
extern bspline_evaluator* const NormalizedEvaluators[40];
extern bspline_general_evaluator* const GeneralEvaluators[4];

void SampleBSpline(int32 degree, int32 dimension, bool normalize, const real32* P, const real32* Q, real32 t,
                   real32* result);
void UncheckedSampleBSpline(int32 degree, int32 dimension, const real32* P, const real32* Q, real32 t,
                            real32* result);
void UncheckedSampleBSplineN(int32 degree, int32 dimension, const real32* P, const real32* Q, real32 t,
                             real32* result);

} // namespace granny
