// Knot search, B-spline windows at the curve's ends, and the evaluators.
#include <math.h>

#include "GrannyTestSupport.h"
#include "granny_bspline.h"
#include "granny_bspline_buffers.h"
#include "granny_curve.h"
#include "granny_find_knot.h"

namespace bspline_tests
{
namespace
{

using granny::real32;
using BSplineTest = granny_test::RuntimeFixture;

TEST_F(BSplineTest, KnotSearchFindsTheFirstKnotAfterTheTime)
{
    const real32 knots[3] = {0.0f, 1.0f, 2.0f};
    struct
    {
        float t;
        int index;
    } cases[] = {{0.5f, 1}, {0.0f, 1}, {1.0f, 2}, {7.0f, 2}, {-0.5f, 1}, {1.5f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(granny::FindKnot(3, knots, c.t), c.index) << c.t;
    EXPECT_EQ(granny::FindKnot(0, knots, 0.5f), -1);
    EXPECT_EQ(granny::FindCloseKnot(3, knots, 0.5f, 2), 1);

    const granny::uint16 wide[4] = {0, 10, 10, 300};
    EXPECT_EQ(granny::FindKnotUint16(4, wide, 10), 3);
    EXPECT_EQ(granny::FindKnotUint16(4, wide, 9), 1);
    const granny::uint8 narrow[3] = {0, 128, 255};
    EXPECT_EQ(granny::FindKnotUint8(3, narrow, 200), 2);
    EXPECT_EQ(granny::FindKnotUint8(3, narrow, 0), 1);
}

TEST_F(BSplineTest, EvaluatorsWeighTheWindow)
{
    // Degree 1, dimension 2: knots (0, 2), controls (0, 0) and (2, 4).
    const real32 linearKnots[2] = {0.0f, 2.0f};
    const real32 linearControls[4] = {0, 0, 2, 4};
    real32 result[4] = {};
    granny::SampleBSpline(1, 2, false, linearKnots + 1, linearControls + 2, 0.5f, result);
    EXPECT_FLOAT_EQ(result[0], 0.5f);
    EXPECT_FLOAT_EQ(result[1], 1.0f);

    // A cubic on uniform knots at a knot: unit controls give the weights themselves.
    const real32 cubicKnots[6] = {-3, -2, -1, 0, 1, 2};
    const real32 unit[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    granny::SampleBSpline(3, 4, false, cubicKnots + 3, unit + 12, -1.0f, result);
    EXPECT_FLOAT_EQ(result[0], 1.0f / 6);
    EXPECT_FLOAT_EQ(result[1], 2.0f / 3);
    EXPECT_FLOAT_EQ(result[2], 1.0f / 6);
    EXPECT_FLOAT_EQ(result[3], 0.0f);

    // Degree 2 at a uniform knot splits between the first two controls; the general evaluator agrees.
    const real32 quadKnots[4] = {-1, 0, 1, 2};
    real32 general[5] = {};
    const real32 five[15] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0};
    granny::SampleBSpline(2, 5, false, quadKnots + 2, five + 10, 0.0f, general);
    EXPECT_FLOAT_EQ(general[0], 0.5f);
    EXPECT_FLOAT_EQ(general[1], 0.5f);
    EXPECT_FLOAT_EQ(general[2], 0.0f);

    // Normalising: exact for 4 components, one Newton step for 3.
    const real32 q[8] = {0, 0, 0, 2, 0, 0, 0, 2};
    granny::SampleBSpline(1, 4, true, linearKnots + 1, q + 4, 1.0f, result);
    EXPECT_FLOAT_EQ(result[3], 1.0f);
    const real32 v[6] = {0, 0, 1.1f, 0, 0, 1.1f};
    granny::SampleBSpline(1, 3, true, linearKnots + 1, v + 3, 1.0f, result);
    EXPECT_FLOAT_EQ(result[2], 1.1f * (3.0f - 1.21f) * 0.5f);

    // Degree 4 is refused and writes nothing.
    result[0] = -5;
    granny::SampleBSpline(4, 3, false, linearKnots + 1, linearControls + 2, 0.5f, result);
    EXPECT_EQ(result[0], -5);
    EXPECT_TRUE(Logged("Parameter check failed"));
}

TEST_F(BSplineTest, EqualWindowKnotsGiveNoNaN)
{
    const real32 knots[6] = {1, 1, 1, 1, 1, 1};
    const real32 controls[18] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    for (int degree = 1; degree <= 3; ++degree)
    {
        real32 result[3] = {};
        granny::SampleBSpline(degree, 3, false, knots + 3, controls + 9, 1.0f, result);
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(result[j], float(j + 1)) << degree;
    }
}

// A degree-2, dimension-1 curve with knots 0..4 and controls 10, 11, ... 14.
struct BsCurve
{
    real32 knots[5] = {0, 1, 2, 3, 4};
    real32 controls[5] = {10, 11, 12, 13, 14};
    granny::curve_data_da_k32f_c32f record = {};
    granny::curve2 curve = {};
    BsCurve() { granny::CurveMakeStaticDaK32fC32f(&curve, &record, 5, 2, 1, knots, controls); }
};

TEST_F(BSplineTest, WindowsClampAndWrapAtTheEnds)
{
    BsCurve c;
    real32 knotBuffer[6], controlBuffer[6];
    real32* P;
    real32* Q;
    // Inside: read in place.
    EXPECT_FALSE(granny::ConstructBSplineBuffers(1, nullptr, c.curve, nullptr, 4, 4, 4, 2, knotBuffer, controlBuffer,
                                                 P, Q, nullptr));
    EXPECT_EQ(P, c.knots + 2);
    EXPECT_EQ(Q, c.controls + 2);

    // At the start without a previous curve: the first knot repeats.
    EXPECT_TRUE(granny::ConstructBSplineBuffers(1, nullptr, c.curve, nullptr, 4, 4, 4, 0, knotBuffer, controlBuffer,
                                                P, Q, nullptr));
    const real32 clampedKnots[4] = {0, 0, 0, 1}, clampedControls[4] = {10, 10, 10, 11};
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(knotBuffer[s], clampedKnots[s]) << s;
        EXPECT_EQ(controlBuffer[s], clampedControls[s]) << s;
    }
    EXPECT_EQ(P, knotBuffer + 2);

    // At the end looping into itself: the last knot is not a window knot; the start follows, shifted by 4.
    EXPECT_TRUE(granny::ConstructBSplineBuffers(1, nullptr, c.curve, &c.curve, 4, 4, 4, 3, knotBuffer, controlBuffer,
                                                P, Q, nullptr));
    const real32 wrappedKnots[4] = {1, 2, 3, 4}, wrappedControls[4] = {11, 12, 13, 10};
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(knotBuffer[s], wrappedKnots[s]) << s;
        EXPECT_EQ(controlBuffer[s], wrappedControls[s]) << s;
    }

    // Before the start looping from itself: knots come backwards from the one before the last, shifted by -4.
    EXPECT_TRUE(granny::ConstructBSplineBuffers(1, &c.curve, c.curve, nullptr, 4, 4, 4, 0, knotBuffer, controlBuffer,
                                                P, Q, nullptr));
    const real32 backKnots[2] = {-2, -1}, backControls[2] = {12, 13};
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_EQ(knotBuffer[s], backKnots[s]) << s;
        EXPECT_EQ(controlBuffer[s], backControls[s]) << s;
    }

    // Past the end into an identity curve: times step by its duration, controls are the identity.
    granny::curve_data_da_identity identityRecord = {{2, 0}, 1};
    granny::curve2 identity = {{granny::CurveDataDaIdentityType, &identityRecord}};
    const real32 one[1] = {100};
    EXPECT_TRUE(granny::ConstructBSplineBuffers(1, nullptr, c.curve, &identity, 4, 4, 0.5f, 4, knotBuffer,
                                                controlBuffer, P, Q, one));
    EXPECT_EQ(knotBuffer[2], 3.5f);
    EXPECT_EQ(knotBuffer[3], 4.0f);
    EXPECT_EQ(controlBuffer[3], 100.0f);

    // A knot index from outside is clamped to the curve; a curve without knots gives the identity window.
    EXPECT_TRUE(granny::ConstructBSplineBuffers(1, nullptr, c.curve, nullptr, 4, 4, 4, 99, knotBuffer, controlBuffer,
                                                P, Q, nullptr));
    EXPECT_EQ(Q[0], 14.0f);
    granny::curve_data_da_k32f_c32f emptyRecord = {};
    granny::curve2 empty;
    granny::CurveMakeStaticDaK32fC32f(&empty, &emptyRecord, 0, 3, 1, nullptr, nullptr);
    EXPECT_TRUE(granny::ConstructBSplineBuffers(1, nullptr, empty, nullptr, 1, 1, 1, -1, knotBuffer, controlBuffer, P,
                                                Q, one));
    EXPECT_EQ(Q[0], 100.0f);
}

} // namespace
} // namespace bspline_tests
