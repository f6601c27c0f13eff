/*
 * Evaluates one B-spline segment of degree 0 to 3 at t. Weights are computed from the knots around
 * P and applied to Degree + 1 control values, the last of which Q points to, spaced dimension
 * floats apart. Tables indexed by degree * 10 + dimension pick versions specialised for dimensions
 * 1 to 4 and 9. The normalizing table also picks versions for dimensions 3 and 4, an approximate
 * one for 3 and an exact one for 4. Null slots and other dimensions go to a general evaluator,
 * which can normalize exactly for any dimension.
 */
#include "granny_bspline.h"

#include <math.h>

#include "granny_log.h"

namespace granny
{

namespace
{
// Equal window knots give no interval to divide by: the ratio is then 0.
real32 Ratio(real32 numerator, real32 denominator)
{
    return denominator != 0.0f ? numerator / denominator : 0.0f;
}

template <int Degree>
void Weights(const real32* P, real32 t, real32* w)
{
    // Reads knots P[-Degree] through P[Degree - 1], with t expected between P[-1] and P[0]. The
    // weights always sum to 1. For degree 1 with P[-1] = 0, P[0] = 2 and t = 0.5: u = 0.25, giving
    // (0.75, 0.25).
    if constexpr (Degree == 0)
        w[0] = 1.0f;
    else if constexpr (Degree == 1)
    {
        real32 u = Ratio(t - P[-1], P[0] - P[-1]);
        w[0] = 1.0f - u;
        w[1] = u;
    }
    else if constexpr (Degree == 2)
    {
        // With uniform knots 0, 1, 2, 3 for P[-2] to P[1] and t = 1.5: a = 0.5, b = 0.75, A =
        // 0.875, B = 0.125, giving weights (0.125, 0.75, 0.125).
        real32 a = Ratio(t - P[-1], P[0] - P[-1]);
        real32 b = Ratio(t - P[-2], P[0] - P[-2]);
        real32 A = a + b - a * b;
        real32 B = a * Ratio(t - P[-1], P[1] - P[-1]);
        w[0] = 1.0f - A;
        w[1] = A - B;
        w[2] = B;
    }
    else
    {
        real32 f = Ratio(t - P[-1], P[0] - P[-1]);
        real32 g = Ratio(t - P[-1], P[1] - P[-1]);
        real32 h = Ratio(t - P[-1], P[2] - P[-1]);
        real32 l = Ratio(t - P[-2], P[0] - P[-2]);
        real32 m = Ratio(t - P[-2], P[1] - P[-2]);
        real32 x = Ratio(t - P[-3], P[0] - P[-3]);
        real32 p = (1.0f - f) * (1.0f - l);
        real32 o = f * (1.0f - g);
        real32 n = (1.0f - f) * l;
        w[0] = p * (1.0f - x);
        w[1] = o * (1.0f - m) + p * x + n * (1.0f - m);
        w[2] = n * m + o * m + f * g * (1.0f - h);
        w[3] = f * g * h;
    }
}

template <int Degree>
void Blend(const real32* P, const real32* Q, int32 dimension, real32 t, real32* result)
{
    real32 w[Degree + 1];
    Weights<Degree>(P, t, w);
    // Q is the last control value, so the first one lies Degree values back: for degree 2 in 3D it
    // starts at Q - 6.
    const real32* first = Q - Degree * dimension;
    for (int32 j = 0; j < dimension; ++j)
    {
        real32 sum = 0.0f;
        for (int k = 0; k <= Degree; ++k)
            sum += w[k] * first[k * dimension + j];
        result[j] = sum;
    }
}

void NormalizeExactly(int32 dimension, real32* result)
{
    real32 squares = 0.0f;
    for (int32 j = 0; j < dimension; ++j)
        squares += result[j] * result[j];
    // Divides by the exact Euclidean length.
    real32 scale = 1.0f / sqrtf(squares);
    for (int32 j = 0; j < dimension; ++j)
        result[j] *= scale;
}

template <int Degree, int Dimension>
void Plain(const real32* P, const real32* Q, real32 t, real32* result)
{
    Blend<Degree>(P, Q, Dimension, t, result);
}

template <int Degree>
void Normalized3(const real32* P, const real32* Q, real32 t, real32* result)
{
    Blend<Degree>(P, Q, 3, t, result);
    // One Newton step towards unit length.
    real32 scale = (3.0f - (result[0] * result[0] + result[1] * result[1] + result[2] * result[2])) * 0.5f;
    for (int j = 0; j < 3; ++j)
        result[j] *= scale;
}

template <int Degree>
void Normalized4(const real32* P, const real32* Q, real32 t, real32* result)
{
    Blend<Degree>(P, Q, 4, t, result);
    NormalizeExactly(4, result);
}

template <int Degree>
void General(const real32* P, const real32* Q, int32 dimension, bool normalize, real32 t, real32* result)
{
    // A dimension below 1 writes nothing to result.
    if (dimension < 1)
        return;
    Blend<Degree>(P, Q, dimension, t, result);
    if (normalize)
        NormalizeExactly(dimension, result);
}
} // namespace

// Each expansion defines one named function for a fixed degree and dimension, so the tables below
// can hold plain function pointers.
#define GRANNY_BSPLINE_PLAIN(d, D)                                                                               \
    void SampleBSpline##d##x##D(const real32* P, const real32* Q, real32 t, real32* result)                     \
    {                                                                                                            \
        Plain<d, D>(P, Q, t, result);                                                                            \
    }
#define GRANNY_BSPLINE_DEGREE(d)                                                                                 \
    GRANNY_BSPLINE_PLAIN(d, 1)                                                                                   \
    GRANNY_BSPLINE_PLAIN(d, 2)                                                                                   \
    GRANNY_BSPLINE_PLAIN(d, 3)                                                                                   \
    GRANNY_BSPLINE_PLAIN(d, 4)                                                                                   \
    GRANNY_BSPLINE_PLAIN(d, 9)                                                                                   \
    void SampleBSpline##d##xN(const real32* P, const real32* Q, int32 dimension, bool normalize, real32 t,      \
                              real32* result)                                                                    \
    {                                                                                                            \
        General<d>(P, Q, dimension, normalize, t, result);                                                       \
    }
#define GRANNY_BSPLINE_NORMALIZED(d)                                                                             \
    void SampleBSpline##d##x3n(const real32* P, const real32* Q, real32 t, real32* result)                      \
    {                                                                                                            \
        Normalized3<d>(P, Q, t, result);                                                                         \
    }                                                                                                            \
    void SampleBSpline##d##x4n(const real32* P, const real32* Q, real32 t, real32* result)                      \
    {                                                                                                            \
        Normalized4<d>(P, Q, t, result);                                                                         \
    }

GRANNY_BSPLINE_DEGREE(0)
GRANNY_BSPLINE_DEGREE(1)
GRANNY_BSPLINE_DEGREE(2)
GRANNY_BSPLINE_DEGREE(3)
GRANNY_BSPLINE_NORMALIZED(1)
GRANNY_BSPLINE_NORMALIZED(2)
GRANNY_BSPLINE_NORMALIZED(3)
#undef GRANNY_BSPLINE_PLAIN
#undef GRANNY_BSPLINE_DEGREE
#undef GRANNY_BSPLINE_NORMALIZED

#define GRANNY_BSPLINE_ROW(d)                                                                                    \
    nullptr, &SampleBSpline##d##x1, &SampleBSpline##d##x2, &SampleBSpline##d##x3, &SampleBSpline##d##x4, nullptr, \
        nullptr, nullptr, nullptr, &SampleBSpline##d##x9
#define GRANNY_BSPLINE_NORMALIZED_ROW(d)                                                                         \
    nullptr, nullptr, nullptr, &SampleBSpline##d##x3n, &SampleBSpline##d##x4n, nullptr, nullptr, nullptr, nullptr, \
        nullptr

bspline_evaluator* const Evaluators[40] = {GRANNY_BSPLINE_ROW(0), GRANNY_BSPLINE_ROW(1), GRANNY_BSPLINE_ROW(2),
                                           GRANNY_BSPLINE_ROW(3)};
// Each degree has a row of ten slots, indexed by dimension. Null slots make SampleBSpline use the
// general evaluator.
bspline_evaluator* const NormalizedEvaluators[40] = {GRANNY_BSPLINE_ROW(0), GRANNY_BSPLINE_NORMALIZED_ROW(1),
                                                     GRANNY_BSPLINE_NORMALIZED_ROW(2),
                                                     GRANNY_BSPLINE_NORMALIZED_ROW(3)};
bspline_general_evaluator* const GeneralEvaluators[4] = {&SampleBSpline0xN, &SampleBSpline1xN, &SampleBSpline2xN,
                                                         &SampleBSpline3xN};
#undef GRANNY_BSPLINE_ROW
#undef GRANNY_BSPLINE_NORMALIZED_ROW

void SampleBSpline(int32 degree, int32 dimension, bool normalize, const real32* P, const real32* Q, real32 t,
                   real32* result)
{
    // The unsigned cast catches negative degrees in the same comparison, since -1 becomes very
    // large.
    GrannyCheck(uint32(degree) <= uint32(MaximumBSplineDegree), BSplineLogMessage);
    // Dimensions outside 0 to 9, and table slots that are null, go to the general evaluator for
    // the same degree.
    if (dimension >= 0 && dimension < 10)
    {
        bspline_evaluator* evaluator = (normalize ? NormalizedEvaluators : Evaluators)[degree * 10 + dimension];
        if (evaluator)
        {
            evaluator(P, Q, t, result);
            return;
        }
    }
    GeneralEvaluators[degree](P, Q, dimension, normalize, t, result);
}

void UncheckedSampleBSpline(int32 degree, int32 dimension, const real32* P, const real32* Q, real32 t,
                            real32* result)
{
    // There is no check or fallback: the degree and dimension must select a non-null slot.
    Evaluators[degree * 10 + dimension](P, Q, t, result);
}

void UncheckedSampleBSplineN(int32 degree, int32 dimension, const real32* P, const real32* Q, real32 t,
                             real32* result)
{
    // Only dimensions 3 and 4 of degrees 1 to 3, and the plain dimensions of degree 0, have slots
    // here.
    NormalizedEvaluators[degree * 10 + dimension](P, Q, t, result);
}

} // namespace granny
