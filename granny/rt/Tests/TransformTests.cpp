// Transform composition, inversion and blending, the quaternion and matrix helpers and the binary searcher.
#include <math.h>

#include "GrannyTestSupport.h"
#include "granny_binary_searcher.h"
#include "granny_math.h"
#include "granny_transform.h"

namespace transform_tests
{
namespace
{

using granny::real32;
using granny::transform;
using TransformTest = granny_test::RuntimeFixture;

transform TfTranslation(float x, float y, float z)
{
    // Starting from the identity keeps orientation and scale-shear at unit values, and only
    // HasPosition is set.
    transform t;
    granny::MakeIdentity(t);
    t.Position[0] = x, t.Position[1] = y, t.Position[2] = z;
    t.Flags = granny::HasPosition;
    return t;
}

TEST_F(TransformTest, MultiplyInverseAndFlags)
{
    transform sum;
    // Composing two translations adds them, 3 + 30 = 33; no other flag appears, and orientation
    // and scale-shear stay identity.
    granny::Multiply(sum, TfTranslation(1, 2, 3), TfTranslation(10, 20, 30));
    EXPECT_EQ(sum.Flags, granny::uint32(granny::HasPosition));
    EXPECT_EQ(sum.Position[2], 33.0f);
    EXPECT_EQ(sum.Orientation[3], 1.0f);
    EXPECT_EQ(sum.ScaleShear[1][1], 1.0f);

    transform inverse;
    granny::BuildInverse(inverse, TfTranslation(1, 2, 3));
    EXPECT_EQ(inverse.Flags, granny::uint32(granny::HasPosition));
    EXPECT_FLOAT_EQ(inverse.Position[0], -1.0f);
    EXPECT_FLOAT_EQ(inverse.Position[2], -3.0f);

    // A rotated, scaled, moved transform times its inverse is the identity.
    transform t = TfTranslation(1, -2, 0.5f);
    // (0, 0, s, s) with s = sqrt(0.5) is a unit quaternion for a quarter turn about z.
    const real32 s = sqrtf(0.5f);
    t.Orientation[2] = s, t.Orientation[3] = s;
    t.ScaleShear[0][0] = 2, t.ScaleShear[1][2] = 0.5f;
    t.Flags = 7;
    granny::BuildInverse(inverse, t);
    transform identity;
    granny::Multiply(identity, t, inverse);
    // Rounding leaves values close to identity; ResetTransformFlags drops the flag of each part
    // near enough to identity, so none remain.
    granny::ResetTransformFlags(identity);
    EXPECT_EQ(identity.Flags, 0u);

    // A singular scale-shear has no inverse: the identity is given.
    t.ScaleShear[0][0] = 0, t.ScaleShear[0][1] = 0, t.ScaleShear[0][2] = 0;
    granny::BuildInverse(inverse, t);
    EXPECT_EQ(inverse.Flags, 0u);
    EXPECT_EQ(inverse.Position[0], 0.0f);
    EXPECT_EQ(inverse.ScaleShear[0][0], 1.0f);

    transform small = TfTranslation(0.0004f, 0.0004f, 0.0001f);
    granny::ResetTransformFlags(small);
    EXPECT_EQ(small.Flags, 0u);
}

TEST_F(TransformTest, BlendTakesTheNearHemisphere)
{
    transform a, b, result;
    granny::MakeIdentity(a);
    const real32 q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i)
        a.Orientation[i] = q[i];
    a.Flags = granny::HasOrientation;
    // -q is the same rotation as q. A plain halfway blend would give the zero quaternion, so b is
    // taken on a's side and the result is q.
    b = a;
    for (int i = 0; i < 4; ++i)
        b.Orientation[i] = -q[i];
    granny::LinearBlendTransform(result, a, 0.5f, b);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(result.Orientation[i], q[i]);

    // A quarter of the way from (0,0,0) to (4,8,0) is (1,2,0).
    granny::LinearBlendTransform(result, TfTranslation(0, 0, 0), 0.25f, TfTranslation(4, 8, 0));
    EXPECT_FLOAT_EQ(result.Position[0], 1.0f);
    EXPECT_FLOAT_EQ(result.Position[1], 2.0f);
}

TEST_F(TransformTest, QuaternionsAndMatrices)
{
    // A half turn about x (trace -1) takes the i = 0 branch.
    const real32 halfTurnX[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    real32 q[4];
    granny::QuaternionEqualsMatrix3x3(q, halfTurnX);
    EXPECT_FLOAT_EQ(q[0], 1.0f);
    EXPECT_FLOAT_EQ(q[1], 0.0f);
    EXPECT_FLOAT_EQ(q[2], 0.0f);
    EXPECT_FLOAT_EQ(q[3], 0.0f);

    // Matrix and quaternion round trip, and the quaternion product against the matrix product.
    const real32 a[4] = {0.1f, 0.7f, -0.1f, 0.7f}, b[4] = {0.5f, -0.5f, 0.5f, 0.5f};
    real32 an[4];
    // a is normalized first, because the matrix conversion and the round trip are compared against
    // a unit quaternion.
    real32 length = sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
    for (int i = 0; i < 4; ++i)
        an[i] = a[i] / length;
    real32 ma[9], mb[9], mab[9], product[4], mq[9];
    granny::MatrixEqualsQuaternion3x3(ma, an);
    granny::MatrixEqualsQuaternion3x3(mb, b);
    granny::MatrixMultiply3x3(mab, ma, mb);
    // The product an*b must give the same rotation as the matrix product ma*mb, which fixes the
    // multiplication order.
    granny::QuaternionMultiply4(product, an, b);
    granny::MatrixEqualsQuaternion3x3(mq, product);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(mq[i], mab[i], 1e-5f) << i;
    real32 back[4];
    granny::QuaternionEqualsMatrix3x3(back, ma);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(back[i], an[i], 1e-5f) << i;

    // Polar decomposition of a mirror: the rotation part is the identity, the stretch keeps the sign.
    const real32 m[9] = {2, 0, 0, 0, 3, 0, 0, 0, -4};
    real32 rotation[9], stretch[9];
    EXPECT_TRUE(granny::PolarDecompose(m, 0.0001f, rotation, stretch));
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(rotation[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
        EXPECT_NEAR(stretch[i], m[i], 1e-4f) << i;
    }
    // The second row is twice the first, so the matrix is singular; decomposition fails and
    // rotation is set to the identity.
    const real32 singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    EXPECT_FALSE(granny::PolarDecompose(singular, 0.0001f, rotation, stretch));
    EXPECT_EQ(rotation[0], 1.0f);
    EXPECT_EQ(rotation[1], 0.0f);

    real32 quaternions[8] = {0, 0, 0, 1, 0, 0, 0, -1};
    // (0,0,0,-1) lies opposite (0,0,0,1), so it is negated to stay continuous with the quaternion
    // before it.
    granny::EnsureQuaternionContinuity(2, quaternions);
    EXPECT_EQ(quaternions[7], 1.0f);

    // The composite of a moved, rotated transform: rows are the images of the axes.
    transform t = TfTranslation(5, 6, 7);
    t.Orientation[2] = sqrtf(0.5f), t.Orientation[3] = sqrtf(0.5f);
    t.Flags = 3;
    real32 out[16];
    // The translation goes to out[12..14] and out[15] is 1.
    granny::BuildCompositeTransform4x4(t, out);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f); // x goes to y
    EXPECT_NEAR(out[4], -1.0f, 1e-6f);
    EXPECT_EQ(out[12], 5.0f);
    EXPECT_EQ(out[15], 1.0f);
}

TEST_F(TransformTest, BinarySearcherFindsTheInsertionPoint)
{
    granny::binary_searcher searcher;
    granny::InitializeSearch(searcher, -5);
    EXPECT_FALSE(granny::SearchRemaining(searcher));

    const int values[6] = {1, 3, 5, 7, 9, 11};
    for (int wanted : {0, 1, 6, 11, 12})
    {
        granny::InitializeSearch(searcher, 6);
        // Each probe narrows the range: UpdateLessThan keeps the part below the probe and
        // UpdateGreaterThan the part above, until nothing remains.
        while (granny::SearchRemaining(searcher))
        {
            int probe = granny::GetSearchProbe(searcher);
            if (wanted < values[probe])
                granny::UpdateLessThan(searcher, probe);
            else
                granny::UpdateGreaterThan(searcher, probe);
        }
        // Start must end on the first value greater than wanted: 6 gives 3 (after 1, 3 and 5), 0
        // gives 0 and 12 gives 6.
        int expected = 0;
        while (expected < 6 && values[expected] <= wanted)
            ++expected;
        EXPECT_EQ(searcher.Start, expected) << wanted;
    }
    // With tan(fovY/2) = 0.5, the view is 2 * 100 * 0.5 = 100 units tall at distance 100. Over
    // 1000 pixels that is 0.1 per pixel, so 2 pixels allow 0.2.
    EXPECT_NEAR(granny::FindAllowedLODError(2.0f, 1000, 2.0f * atanf(0.5f), 100.0f), 0.2f, 1e-6f);
}

} // namespace
} // namespace transform_tests
