// Curve writers: every format gives back what it was given within its quantisation, and the scale, offset and
// swizzle edit maps each decoded vector as asked.
#include <math.h>
#include <string.h>

#include <vector>

#include "GrannyTestSupport.h"
#include "granny_aggr_alloc.h"
#include "granny_curve.h"

namespace curve_encode_tests
{

using granny::real32;

// A curve of one format built through the table's own writers.
struct BuiltCurve
{
    // Curve.CurveData points into Block, so the curve can only be used while this object is alive.
    // The destructor frees the block.
    granny::curve2 Curve = {};
    void* Block = nullptr;
    ~BuiltCurve() { GrannyDeallocate(Block); }
};

// Fills one aggregate allocation with a curve record sized for dimension and knots. The record
// comes first in the aggregate, so the block itself is used as the curve's object. The format's
// own writer then quantises knotTimes and controls into it.
void Build(BuiltCurve& built, int format, int knots, int dimension, const real32* knotTimes,
           const real32* controls)
{
    const granny::curve_type_entry& entry = granny::CurveTypeTable[format];
    granny::aggr_allocator allocator;
    granny::InitializeAggregateAllocation_(allocator);
    granny::curve_builder builder = {dimension, knots};
    void* record = nullptr;
    entry.AggrCurveData(allocator, &builder, record);
    built.Block = granny::EndAggregateAllocation_(allocator, __FILE__, __LINE__, granny::AllocationGeneral);
    ASSERT_NE(built.Block, nullptr);
    built.Curve.CurveData = {entry.TypeDefinition, built.Block};
    entry.SetAllKnotValues(built.Curve, knots, dimension, knotTimes, controls);
}

// Dimension a format decodes to and the largest error its quantisation allows over a range of 1.
struct FormatCase
{
    // Format indexes CurveTypeTable. The tests allow four times Tolerance.
    int Format;
    int Dimension;
    int Knots;
    real32 Tolerance;
};

// The float formats 0 and 1 and the constant formats 3 to 5 must decode exactly. Formats 3 to 5
// hold a single knot. Format 2 has no controls and is tested separately.
const FormatCase kFormats[] = {
    {0, 3, 5, 0},      {1, 3, 5, 0},      {3, 3, 1, 0},      {4, 3, 1, 0},      {5, 4, 1, 0},
    {6, 3, 5, 2e-5f},  {7, 3, 5, 4e-3f},  {8, 4, 5, 1e-4f},  {9, 4, 5, 2e-2f},  {10, 3, 5, 2e-5f},
    {11, 3, 5, 4e-3f}, {12, 9, 5, 2e-5f}, {13, 9, 5, 2e-5f}, {14, 9, 5, 4e-3f}, {15, 9, 5, 4e-3f},
    {16, 3, 5, 1e-5f}, {17, 3, 5, 2e-5f}, {18, 3, 5, 4e-3f},
};

// Controls a format can hold exactly up to quantisation: unit quaternions, uniform or plain diagonals, points
// on one line.
std::vector<real32> ControlsFor(int format, int knots, int dimension)
{
    // t runs from 0 at the first knot to 1 at the last. With one knot the divisor becomes 1, so t
    // is 0.
    std::vector<real32> controls(size_t(knots * dimension), 0.0f);
    for (int i = 0; i < knots; ++i)
    {
        real32* c = &controls[size_t(i * dimension)];
        real32 t = real32(i) / real32(knots > 1 ? knots - 1 : 1);
        // Formats 8 and 9 store unit quaternions and rebuild one component from the others, so
        // each control is normalised to length 1.
        if (format == 8 || format == 9)
        {
            real32 angle = 0.3f + 1.1f * t;
            c[0] = 0.2f * sinf(angle);
            c[1] = -0.5f * sinf(angle);
            c[2] = 0.3f;
            c[3] = cosf(angle);
            real32 length = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
            for (int j = 0; j < 4; ++j)
                c[j] /= length;
        }
        else if (dimension == 9)
        {
            real32 base = 0.5f + t;
            c[0] = base;
            c[4] = format == 12 || format == 14 ? base : 1.0f - 0.5f * t;
            c[8] = format == 12 || format == 14 ? base : 2.0f * t - 1.0f;
        }
        else if (format >= 16)
        {
            // c[j] = (j+1)*0.25 + t*(1-j), giving (0.25+t, 0.5, 0.75-t). That is linear in t, so
            // every point lies on one line.
            for (int j = 0; j < 3; ++j)
                c[j] = real32(j + 1) * 0.25f + t * real32(1 - j);
        }
        else
            for (int j = 0; j < dimension; ++j)
                c[j] = sinf(real32(i * 3 + j)) * (j == 1 ? 2.0f : 1.0f);
    }
    return controls;
}

class CurveEncodeTest : public granny_test::RuntimeFixture
{
  public:
    const real32 knotTimes[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

    // Extracts one knot per call, writing its time into times and its controls into the result.
    // times is resized to the knot count first.
    std::vector<real32> Decode(const granny::curve2& curve, int knots, int dimension,
                               std::vector<real32>* times)
    {
        std::vector<real32> controls(size_t(knots * dimension));
        times->assign(size_t(knots), 0.0f);
        for (int i = 0; i < knots; ++i)
            granny::CurveExtractKnotValues(curve, i, 1, &(*times)[size_t(i)],
                                           &controls[size_t(i * dimension)], nullptr);
        return controls;
    }
};

TEST_F(CurveEncodeTest, EveryFormatDecodesWhatItWasGiven)
{
    for (const FormatCase& c : kFormats)
    {
        std::vector<real32> controls = ControlsFor(c.Format, c.Knots, c.Dimension);
        BuiltCurve built;
        Build(built, c.Format, c.Knots, c.Dimension, knotTimes, controls.data());
        EXPECT_EQ(granny::CurveGetFormat(built.Curve), c.Format);
        std::vector<real32> times;
        std::vector<real32> decoded = Decode(built.Curve, c.Knots, c.Dimension, &times);
        for (size_t i = 0; i < decoded.size(); ++i)
            EXPECT_NEAR(decoded[i], controls[i], c.Tolerance * 4.0f)
                << "format " << c.Format << " value " << i;
        // Keyframes have no knot times, and a single-knot curve has nothing to space out. The
        // 1/250 margin covers 8-bit knot keys over the 0..1 range.
        if (c.Format != 0 && c.Knots > 1)
        {
            for (int i = 0; i < c.Knots; ++i)
                EXPECT_NEAR(times[size_t(i)], knotTimes[i], 1.0f / 250.0f)
                    << "format " << c.Format << " knot " << i;
        }
        // A copy into a record of the same format decodes the same.
        BuiltCurve copy;
        // The copy is first built from zeros, so matching values can only come from CopyCurve.
        std::vector<real32> zeros(controls.size(), 0.0f);
        Build(copy, c.Format, c.Knots, c.Dimension, knotTimes, zeros.data());
        granny::CurveTypeTable[c.Format].CopyCurve(copy.Curve, built.Curve);
        std::vector<real32> copiedTimes;
        // Exact equality: copying into a record of the same format must not requantise anything.
        EXPECT_EQ(Decode(copy.Curve, c.Knots, c.Dimension, &copiedTimes), decoded) << "format " << c.Format;
    }
    {
        BuiltCurve identity;
        // Identity format 2 with no knots and no arrays still reports dimension 3.
        Build(identity, 2, 0, 3, nullptr, nullptr);
        EXPECT_EQ(granny::CurveGetDimension(identity.Curve), 3);
        EXPECT_TRUE(granny::CurveIsIdentity(identity.Curve));
    }
    EXPECT_EQ(s_Live, 0);
}

TEST_F(CurveEncodeTest, ScaleOffsetSwizzleMapsEveryDecodedVector)
{
    for (const FormatCase& c : kFormats)
    {
        std::vector<real32> controls = ControlsFor(c.Format, c.Knots, c.Dimension);
        BuiltCurve built;
        Build(built, c.Format, c.Knots, c.Dimension, knotTimes, controls.data());
        std::vector<real32> times;
        std::vector<real32> before = Decode(built.Curve, c.Knots, c.Dimension, &times);

        std::vector<real32> scales(size_t(c.Dimension)), offsets(size_t(c.Dimension), 0.0f);
        std::vector<int> swizzle(size_t(c.Dimension));
        for (int k = 0; k < c.Dimension; ++k)
        {
            swizzle[size_t(k)] = k;
            // By default the scales alternate 1.5, 0.5, 1.5 and so on.
            scales[size_t(k)] = 1.5f - real32(k % 2);
        }
        if (c.Dimension == 9)
        {
            // Diagonal to diagonal; one scale for the single-value formats.
            swizzle[0] = 8, swizzle[4] = 0, swizzle[8] = 4;
            bool single = c.Format == 12 || c.Format == 14;
            if (single)
                swizzle[0] = 0, swizzle[4] = 4, swizzle[8] = 8;
            for (int k : {0, 4, 8})
            {
                // For the three-value formats: k=0 gives scale -1 and offset 0, k=4 gives 0 and
                // 0.4, k=8 gives 1 and 0.8.
                scales[size_t(k)] = single ? -2.0f : real32(k) * 0.25f - 1.0f;
                offsets[size_t(k)] = single ? 0.5f : real32(k) * 0.1f;
            }
        }
        else if (c.Format == 8 || c.Format == 9)
        {
            // Permutes x, y and z while keeping w last, and negates two components, so each vector
            // keeps unit length.
            swizzle = {2, 0, 1, 3};
            scales = {1.0f, -1.0f, 1.0f, -1.0f};
        }
        else
        {
            for (int k = 0; k < c.Dimension; ++k)
            {
                // Each component k takes the next one over, wrapping around, and gets an offset of
                // 0.25*k.
                swizzle[size_t(k)] = (k + 1) % c.Dimension;
                offsets[size_t(k)] = 0.25f * real32(k);
            }
        }
        granny::CurveTypeTable[c.Format].ScaleOffsetSwizzle(built.Curve, c.Dimension, scales.data(),
                                                            offsets.data(), swizzle.data());
        std::vector<real32> after = Decode(built.Curve, c.Knots, c.Dimension, &times);
        for (int i = 0; i < c.Knots; ++i)
            for (int k = 0; k < c.Dimension; ++k)
            {
                // The rule being checked: component k afterwards equals scales[k] times component
                // swizzle[k] before, plus offsets[k].
                real32 expected = scales[size_t(k)] * before[size_t(i * c.Dimension + swizzle[size_t(k)])] +
                                  offsets[size_t(k)];
                EXPECT_NEAR(after[size_t(i * c.Dimension + k)], expected, 1e-4f + c.Tolerance * 4.0f)
                    << "format " << c.Format << " knot " << i << " component " << k;
            }
    }
}

TEST_F(CurveEncodeTest, ConstantComponentIdentityQuaternionsAndLineEnds)
{
    // Format 6 with a component that never changes: scale 1, stored values 0, decoded exactly.
    const real32 controls[] = {1, 7.25f, 3, 2, 7.25f, 1, 5, 7.25f, -4};
    BuiltCurve da;
    Build(da, 6, 3, 3, knotTimes, controls);
    const auto* record = static_cast<const granny::curve_data_da_k16u_c16u*>(da.Curve.CurveData.Object);
    // The record stores the three scales first and then the three offsets, so entry 1 is component
    // 1's scale and entry 4 is its offset.
    EXPECT_EQ(record->ControlScaleOffsets[1], 1.0f);
    EXPECT_EQ(record->ControlScaleOffsets[4], 7.25f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(record->KnotsControls[3 + i * 3 + 1], 0);
    std::vector<real32> times;
    std::vector<real32> decoded = Decode(da.Curve, 3, 3, &times);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decoded[size_t(i * 3 + 1)], 7.25f);
    // The last knot's key is the largest key less what the truncated knot scale loses.
    EXPECT_LE(record->KnotsControls[2], 65535);
    EXPECT_GE(record->KnotsControls[2], 65535 - 256);

    // Format 8 from identity quaternions: w left out, x, y and z on row 7, every stored value 0, no sign.
    const real32 identity[] = {0, 0, 0, 1, 0, 0, 0, 1};
    BuiltCurve quaternion;
    Build(quaternion, 8, 2, 4, knotTimes, identity);
    const auto* q = static_cast<const granny::curve_data_d4n_k16u_c15u*>(quaternion.Curve.CurveData.Object);
    // Taking nibble c as (0x0777 >> 4c) & 15 gives row 7 for components 0 to 2 and row 0 for
    // component 3.
    EXPECT_EQ(q->ScaleOffsetTableEntries, 0x0777);
    for (int i = 0; i < 2; ++i)
    {
        // Two knot keys come first, then three words per knot. In the decoding rule of CurveTests,
        // top bits set on words 1 and 2 select component 3 (w) as the one left out. Word 0's clear
        // top bit gives it a positive sign.
        EXPECT_EQ(q->KnotsControls[2 + i * 3], 0);
        EXPECT_EQ(q->KnotsControls[2 + i * 3 + 1], 0x8000);
        EXPECT_EQ(q->KnotsControls[2 + i * 3 + 2], 0x8000);
    }

    // The line through points of a segment runs from one end to the other.
    const real32 points[] = {1, 2, 3, 1.5f, 3, 3.25f, 2, 4, 3.5f, 3, 6, 4};
    real32 offset[3], scale[3];
    // The four points differ by multiples of (0.5, 1, 0.25), so they are collinear. The line is
    // expected to start at the first point and reach the last at offset plus scale.
    granny::ExtractPCALine3Dim(4, points, offset, scale);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_NEAR(offset[j], points[j], 1e-4f);
        EXPECT_NEAR(offset[j] + scale[j], points[9 + j], 1e-4f);
    }
    // All points equal: the first point and a unit scale.
    const real32 same[] = {4, 5, 6, 4, 5, 6};
    granny::ExtractPCALine3Dim(2, same, offset, scale);
    EXPECT_EQ(offset[2], 6.0f);
    EXPECT_EQ(scale[0], 1.0f);
}

} // namespace curve_encode_tests
