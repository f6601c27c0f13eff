// Curves of every storage format written to a file, read back and decoded; the queries and half floats.
#include <math.h>
#include <string.h>

#include <functional>

#include "GrannyTestSupport.h"
#include "GrannyTestWriter.h"
#include "granny.h"
#include "granny_curve.h"
#include "granny_float16.h"
#include "granny_track_sampler.h"

namespace curve_tests
{
namespace
{

using granny::curve2;
using granny::real32;
using granny::uint16;
using granny::uint8;
using CurveTest = granny_test::RuntimeFixture;

// One curve record and what its knots and controls decode to.
struct CurveCase
{
    // Format indexes CurveTypeTable. Record points at one of the fixture's curve records, and Type
    // is its definition.
    int Format;
    granny::data_type_definition* Type;
    void* Record;
    int Dimension;
    int KnotCount;
    std::vector<float> Knots;    // expected, KnotCount of them (none for keyframes)
    std::vector<float> Controls; // expected, KnotCount x Dimension
};

// Rebuilds a float from its top 16 bits. For example, 0x4000 becomes bits 0x40000000, which is
// 2.0f.
float CtScaleFromTrunc(uint16 trunc)
{
    granny::uint32 bits = granny::uint32(trunc) << 16;
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Quaternion decoding of formats 8 and 9, written from the storage rules.
std::vector<float> CtDecodeQuaternion(uint16 entries, granny::uint32 w0, granny::uint32 w1, granny::uint32 w2,
                                      bool fifteenBit)
{
    const double r = sqrt(2.0);
    // Each row is a scale and offset. Row 7 gives scale r/8 (about 0.1768) and row 2 gives offset
    // -3r/8 (about -0.5303), the values the table test expects.
    const double rows[8][2] = {{r, -r / 2}, {r / 2, -r / 4}, {r / 4, -3 * r / 8}, {r / 4, -r / 8},
                               {r / 4, r / 8}, {r / 8, -r / 8}, {r / 8, -r / 16}, {r / 8, 0}};
    granny::uint32 top = fifteenBit ? 0x8000 : 0x80;
    float unit = fifteenBit ? 32767.0f : 127.0f;
    // The top bits of words 1 and 2 select m, the component left out. For example, w1=0x81 and
    // w2=0x05 in 8-bit mode give m=2.
    int m = ((w1 & top) ? 2 : 0) + ((w2 & top) ? 1 : 0);
    granny::uint32 words[3] = {w0, w1, w2};
    std::vector<float> q(4, 0.0f);
    float squares = 0;
    for (int n = 0; n < 3; ++n)
    {
        // The three stored components follow m in cyclic order, each from its own word. Nibble c
        // of entries picks the row, and a nibble of 8 or more negates that row.
        int c = (m + 1 + n) & 3;
        int nibble = (entries >> (4 * c)) & 15;
        double scale = rows[nibble & 7][0], offset = rows[nibble & 7][1];
        if (nibble >= 8)
            scale = -scale, offset = -offset;
        q[c] = float(offset) + float(scale) / unit * float(words[n] & (top - 1));
        squares += q[c] * q[c];
    }
    // The left-out component is sqrt(1 - sum of squares), clamped at 0. Word 0's top bit gives its
    // sign.
    float rest = sqrtf(std::max(0.0f, 1.0f - squares));
    q[m] = (w0 & top) ? -rest : rest;
    return q;
}

// All nineteen formats with their storage and the values their rules give.
struct CurveFixture
{
    std::vector<CurveCase> cases;

    real32 keyframes[6] = {1, 2, 3, 4, 5, 6};
    // Three-wide frames over six values make two frames.
    granny::curve_data_da_keyframes32f f0 = {{0, 0}, 3, 6, keyframes};
    real32 knots1[3] = {0.0f, 0.5f, 1.0f};
    real32 controls1[6] = {1, 2, 3, 4, 5, 6};
    granny::curve_data_da_k32f_c32f f1 = {{1, 1}, 0, 3, knots1, 6, controls1};
    granny::curve_data_da_identity f2 = {{2, 0}, 3};
    real32 constant3[3] = {7, 8, 9};
    granny::curve_data_da_constant32f f3 = {{3, 0}, 0, 3, constant3};
    granny::curve_data_d3_constant32f f4 = {{4, 0}, 0, {-1, -2, -3}};
    granny::curve_data_d4_constant32f f5 = {{5, 0}, 0, {0.5f, 0.5f, 0.5f, 0.5f}};
    // S = 2: stored knots are twice the times.
    real32 scaleOffsets[4] = {0.5f, 2.0f, 1.0f, -1.0f};
    // Three knot keys, then two controls for each knot.
    uint16 kc6[9] = {0, 1, 2, 10, 20, 30, 40, 50, 60};
    granny::curve_data_da_k16u_c16u f6 = {{6, 1}, 0x4000, 4, scaleOffsets, 9, kc6};
    uint8 kc7[9] = {0, 1, 2, 10, 20, 30, 40, 50, 60};
    granny::curve_data_da_k8u_c8u f7 = {{7, 1}, 0x4000, 4, scaleOffsets, 9, kc7};
    uint16 kc8[8] = {0, 2, 0x1234, 0x8000 | 0x0100, 0x7FFF, 0x8000 | 0x4000, 0x0055, 0x8000 | 0x2000};
    // Knot keys are divided by the stored scale of 4, so keys 0 and 2 become times 0 and 0.5.
    granny::curve_data_d4n_k16u_c15u f8 = {{8, 1}, 0x7A52, 4.0f, 8, kc8};
    // Knot 1 has w0 = 0x80: value 0 with the sign flag.
    uint8 kc9[8] = {0, 2, 0x12, 0x80 | 0x40, 0x7F, 0x80, 0x80 | 0x01, 0x05};
    granny::curve_data_d4n_k8u_c7u f9 = {{9, 1}, 0x3810, 4.0f, 8, kc9};
    uint16 kc10[8] = {0, 2, 1, 2, 3, 4, 5, 6};
    // Two knot keys, then three controls per knot (8 entries). Knot 1 is at time 2/2 = 1, and its
    // first control is 0.5 + 1*4 = 4.5.
    granny::curve_data_d3_k16u_c16u f10 = {{10, 1}, 0x4000, {1, 2, 3}, {0.5f, 0, -1}, 8, kc10};
    uint8 kc11[8] = {0, 2, 1, 2, 3, 4, 5, 6};
    granny::curve_data_d3_k8u_c8u f11 = {{11, 1}, 0x4000, {1, 2, 3}, {0.5f, 0, -1}, 8, kc11};
    uint16 kc12[4] = {0, 2, 3, 5};
    // One value per knot, decoded as 1 + 0.5*value. Knot 0 gives 2.5 on each diagonal entry.
    granny::curve_data_d9i1_k16u_c16u f12 = {{12, 1}, 0x4000, 0.5f, 1.0f, 4, kc12};
    uint16 kc13[8] = {0, 2, 1, 2, 3, 4, 5, 6};
    granny::curve_data_d3_k16u_c16u f13 = {{13, 1}, 0x4000, {1, 2, 3}, {0.5f, 0, -1}, 8, kc13};
    uint8 kc14[4] = {0, 2, 3, 5};
    granny::curve_data_d9i1_k8u_c8u f14 = {{14, 1}, 0x4000, 0.5f, 1.0f, 4, kc14};
    uint8 kc15[8] = {0, 2, 1, 2, 3, 4, 5, 6};
    granny::curve_data_d3_k8u_c8u f15 = {{15, 1}, 0x4000, {1, 2, 3}, {0.5f, 0, -1}, 8, kc15};
    real32 kc16[4] = {0.0f, 0.75f, 0.25f, 2.0f};
    // Knot times are stored directly as floats. Each knot then has one value t placed on the line
    // offset + scale*t; knot 0's 0.25 gives (0.25, 1.5, 2.75).
    granny::curve_data_d3i1_k32f_c32f f16 = {{16, 1}, 0, {1, 2, 3}, {0, 1, 2}, 4, kc16};
    uint16 kc17[4] = {0, 2, 4, 8};
    granny::curve_data_d3_k16u_c16u f17 = {{17, 1}, 0x4000, {1, 2, 3}, {0, 1, 2}, 4, kc17};
    uint8 kc18[4] = {0, 2, 4, 8};
    granny::curve_data_d3_k8u_c8u f18 = {{18, 1}, 0x4000, {1, 2, 3}, {0, 1, 2}, 4, kc18};

    CurveFixture()
    {
        using namespace granny;
        // The knot scale for the truncated value 0x4000 is 2, so stored keys are twice the knot
        // times.
        float s = CtScaleFromTrunc(0x4000);
        cases.push_back({0, CurveDataDaKeyframes32fType, &f0, 3, 2, {}, {1, 2, 3, 4, 5, 6}});
        cases.push_back({1, CurveDataDaK32fC32fType, &f1, 2, 3, {0, 0.5f, 1}, {1, 2, 3, 4, 5, 6}});
        cases.push_back({2, CurveDataDaIdentityType, &f2, 3, 0, {}, {}});
        cases.push_back({3, CurveDataDaConstant32fType, &f3, 3, 1, {0}, {7, 8, 9}});
        cases.push_back({4, CurveDataD3Constant32fType, &f4, 3, 1, {0}, {-1, -2, -3}});
        cases.push_back({5, CurveDataD4Constant32fType, &f5, 4, 1, {0}, {0.5f, 0.5f, 0.5f, 0.5f}});
        // Expected values for formats 6 and 7: dimension 2, three knots, each control being offset
        // plus scale times the stored value.
        auto da = [&](int format, data_type_definition* type, void* record, auto* kc) {
            CurveCase c{format, type, record, 2, 3, {}, {}};
            for (int i = 0; i < 3; ++i)
            {
                c.Knots.push_back(float(kc[i]) * (1.0f / s));
                for (int j = 0; j < 2; ++j)
                    c.Controls.push_back(scaleOffsets[2 + j] + scaleOffsets[j] * float(kc[3 + i * 2 + j]));
            }
            cases.push_back(c);
        };
        da(6, CurveDataDaK16uC16uType, &f6, kc6);
        da(7, CurveDataDaK8uC8uType, &f7, kc7);
        // Expected values for formats 8 and 9: two knots with keys scaled by 1/4. Each control is
        // decoded by CtDecodeQuaternion from the knot's three words.
        auto d4n = [&](int format, data_type_definition* type, void* record, auto* kc, uint16 entries, bool wide) {
            CurveCase c{format, type, record, 4, 2, {}, {}};
            for (int i = 0; i < 2; ++i)
            {
                c.Knots.push_back(float(kc[i]) * (1.0f / 4.0f));
                std::vector<float> q = CtDecodeQuaternion(entries, kc[2 + 3 * i], kc[3 + 3 * i], kc[4 + 3 * i], wide);
                c.Controls.insert(c.Controls.end(), q.begin(), q.end());
            }
            cases.push_back(c);
        };
        d4n(8, CurveDataD4nK16uC15uType, &f8, kc8, 0x7A52, true);
        d4n(9, CurveDataD4nK8uC7uType, &f9, kc9, 0x3810, false);
        auto d3 = [&](int format, data_type_definition* type, void* record, auto* kc, const float* scales,
                      const float* offsets, int shape /* 0 vector, 1 diagonal, 2 line */) {
            const int k = 2;
            CurveCase c{format, type, record, shape == 1 ? 9 : 3, k, {}, {}};
            for (int i = 0; i < k; ++i)
            {
                // Format 16 stores its knots as floats. The other formats divide their integer
                // keys by s.
                c.Knots.push_back(format == 16 ? float(kc[i]) : float(kc[i]) * (1.0f / s));
                float v[3];
                for (int j = 0; j < 3; ++j)
                    v[j] = offsets[j] + scales[j] * float(shape == 2 ? kc[k + i] : kc[k + 3 * i + j]);
                if (shape == 1)
                    c.Controls.insert(c.Controls.end(), {v[0], 0, 0, 0, v[1], 0, 0, 0, v[2]});
                else
                    c.Controls.insert(c.Controls.end(), v, v + 3);
            }
            cases.push_back(c);
        };
        d3(10, CurveDataD3K16uC16uType, &f10, kc10, f10.ControlScales, f10.ControlOffsets, 0);
        d3(11, CurveDataD3K8uC8uType, &f11, kc11, f11.ControlScales, f11.ControlOffsets, 0);
        auto d9i1 = [&](int format, data_type_definition* type, void* record, auto* kc) {
            CurveCase c{format, type, record, 9, 2, {}, {}};
            for (int i = 0; i < 2; ++i)
            {
                c.Knots.push_back(float(kc[i]) * (1.0f / s));
                float v = 1.0f + 0.5f * float(kc[2 + i]);
                c.Controls.insert(c.Controls.end(), {v, 0, 0, 0, v, 0, 0, 0, v});
            }
            cases.push_back(c);
        };
        d9i1(12, CurveDataD9I1K16uC16uType, &f12, kc12);
        d3(13, CurveDataD9I3K16uC16uType, &f13, kc13, f13.ControlScales, f13.ControlOffsets, 1);
        d9i1(14, CurveDataD9I1K8uC8uType, &f14, kc14);
        d3(15, CurveDataD9I3K8uC8uType, &f15, kc15, f15.ControlScales, f15.ControlOffsets, 1);
        d3(16, CurveDataD3I1K32fC32fType, &f16, kc16, f16.ControlScales, f16.ControlOffsets, 2);
        d3(17, CurveDataD3I1K16uC16uType, &f17, kc17, f17.ControlScales, f17.ControlOffsets, 2);
        d3(18, CurveDataD3I1K8uC8uType, &f18, kc18, f18.ControlScales, f18.ControlOffsets, 2);
        // The stored format bytes are wrong on purpose: loading sets them from the definitions.
        for (CurveCase& c : cases)
            static_cast<uint8*>(c.Record)[0] = 0;
    }
};

// A file whose one track group holds a track per curve, the curve as its position.
struct CurveFile
{
    // The track group points into tracks, so tracks must not grow after the constructor sets that
    // pointer.
    std::vector<granny::transform_track> tracks;
    granny::track_group group = {};
    granny::track_group* groups[1] = {&group};
    granny::file_info info = {};
    granny::file* file = nullptr;
    granny::file_info* loaded = nullptr;
    std::vector<unsigned char> bytes;

    explicit CurveFile(const std::vector<CurveCase>& cases)
    {
        for (const CurveCase& c : cases)
        {
            granny::transform_track track = {};
            track.Name = const_cast<char*>("Track");
            track.PositionCurve.CurveData = {c.Type, c.Record};
            tracks.push_back(track);
        }
        group.Name = const_cast<char*>("Group");
        group.TransformTracksCount = int(tracks.size());
        group.TransformTracks = tracks.data();
        granny::MakeIdentity(group.InitialPlacement);
        info.TrackGroupsCount = 1;
        info.TrackGroups = groups;
        // Writes the file to bytes and reads it back from memory. loaded stays null if the read
        // fails, and Curve() reads only the loaded copy.
        bytes = granny_test::WriteTestFile(granny::FileInfoType, &info, {}).Bytes;
        granny_test::MemoryReader reader(bytes);
        file = GrannyReadEntireFileFromReader(&reader.Base);
        loaded = file ? GrannyGetFileInfo(file) : nullptr;
    }
    ~CurveFile() { GrannyFreeFile(file); }
    const curve2& Curve(size_t i) const { return loaded->TrackGroups[0]->TransformTracks[i].PositionCurve; }
};

TEST_F(CurveTest, EveryFormatDecodesByItsRule)
{
    CurveFixture fixture;
    CurveFile file(fixture.cases);
    ASSERT_NE(file.loaded, nullptr);
    ASSERT_EQ(fixture.cases.size(), 19u);
    for (size_t n = 0; n < fixture.cases.size(); ++n)
    {
        const CurveCase& c = fixture.cases[n];
        const curve2& curve = file.Curve(n);
        SCOPED_TRACE(granny::CurveTypeTable[c.Format].Name);
        EXPECT_EQ(granny::CurveGetFormat(curve), c.Format);
        EXPECT_EQ(granny::CurveGetDimension(curve), c.Dimension);
        EXPECT_EQ(granny::CurveGetKnotCount(curve), c.KnotCount);
        // An identity curve has no knots. Extracting it copies the identity vector that the caller
        // passes in.
        if (c.Format == 2)
        {
            real32 out[3] = {};
            const real32 identity[3] = {4, 5, 6};
            granny::CurveExtractKnotValues(curve, 0, 1, nullptr, out, identity);
            EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(identity, identity + 3));
            continue;
        }
        int count = c.KnotCount;
        // The -99 fill exposes any slot the extraction left unwritten.
        std::vector<float> knots(size_t(count), -99.0f), controls(size_t(count * c.Dimension), -99.0f);
        granny::CurveExtractKnotValues(curve, 0, count, knots.data(), controls.data(), nullptr);
        for (int i = 0; c.Format != 0 && i < count; ++i)
            EXPECT_FLOAT_EQ(knots[size_t(i)], c.Knots[size_t(i)]) << "knot " << i;
        for (size_t i = 0; i < controls.size(); ++i)
            EXPECT_NEAR(controls[i], c.Controls[i], 1e-6f) << "control " << i;

        // The value at each knot time is its control vector (keyframed: the frame's vector).
        granny::sample_context context = {0, 1.0f, 0, 0, 0};
        for (int i = 0; i < count; ++i)
        {
            // Keyframed curves are sampled by FrameIndex with the clock held at 0. The others are
            // sampled at each knot's time.
            context.LocalClock = c.Format == 0 ? 0.0f : c.Knots[size_t(i)];
            context.FrameIndex = i;
            std::vector<float> sample(size_t(c.Dimension), -99.0f);
            granny::EvaluateCurve(context, c.Dimension, curve, sample.data(), granny::CurveIdentityScaleShear,
                                  false);
            for (int j = 0; j < c.Dimension; ++j)
                EXPECT_NEAR(sample[size_t(j)], c.Controls[size_t(i * c.Dimension + j)], 1e-5f)
                    << "sample " << i << "," << j;
        }
    }
}

TEST_F(CurveTest, QueriesRecogniseIdentityConstantAndKeyframedCurves)
{
    real32 controls[3] = {1, 2, 3};
    // Three DaK32fC32f records: no knots and no controls, three controls with no knots, and one
    // knot with its controls.
    granny::curve_data_da_k32f_c32f records[3] = {{{1, 0}, 0, 0, nullptr, 0, nullptr},
                                                  {{1, 0}, 0, 0, nullptr, 3, controls},
                                                  {{1, 0}, 0, 1, controls, 3, controls}};
    granny::curve_data_da_identity identity = {{2, 0}, 3};
    granny::curve_data_d3_constant32f constant = {{4, 0}, 0, {1, 2, 3}};
    granny::curve_data_da_keyframes32f keyframes = {{0, 0}, 0, 3, controls};
    granny::curve_data_da_identity unknown = {{255, 0}, 3};
    struct
    {
        void* record;
        bool identity, keyframed, constantOrIdentity, constantNotIdentity;
    } cases[] = {
        {&records[0], true, false, true, false},   {&records[1], false, true, false, false},
        {&records[2], false, false, true, true},   {&identity, true, false, true, false},
        {&constant, false, false, true, true},     {&keyframes, false, true, false, false},
        {&unknown, true, false, true, false},      {nullptr, true, false, true, false},
    };
    for (const auto& c : cases)
    {
        // Every case is given the DaK32fC32f definition, so the answers come from each record's
        // format byte. An unknown format (255) or a null record counts as identity.
        curve2 curve = {{granny::CurveDataDaK32fC32fType, c.record}};
        EXPECT_EQ(granny::CurveIsIdentity(curve), c.identity) << &c - cases;
        EXPECT_EQ(granny::CurveIsKeyframed(curve), c.keyframed) << &c - cases;
        EXPECT_EQ(granny::CurveIsConstantOrIdentity(curve), c.constantOrIdentity) << &c - cases;
        EXPECT_EQ(granny::CurveIsConstantNotIdentity(curve), c.constantNotIdentity) << &c - cases;
    }
    // A record without a definition is never read.
    granny::curve2 untyped = {{nullptr, &constant}};
    // With no definition, the record is never read, so the curve counts as identity with degree 0
    // even though it points at a constant record.
    EXPECT_TRUE(granny::CurveIsIdentity(untyped));
    EXPECT_EQ(granny::CurveGetDegree(untyped), 0);

    // Keyframes of dimension 0 have no knots; an unknown format has none either and decodes nothing.
    curve2 empty = {{granny::CurveDataDaKeyframes32fType, &keyframes}};
    EXPECT_EQ(granny::CurveGetKnotCount(empty), 0);
    curve2 bad = {{granny::CurveDataDaIdentityType, &unknown}};
    EXPECT_EQ(granny::CurveGetKnotCount(bad), 0);
    EXPECT_EQ(granny::CurveFindKnot(bad, 1.0f), 0);
    EXPECT_EQ(granny::CurveGetContentsOfDaK32fC32f(bad), nullptr);
    real32 value[3] = {-1, -1, -1};
    granny::sample_context context = {0.5f, 1.0f, 0, 0, 0};
    // An unknown format writes zeros, so the three values sum to 0.
    granny::EvaluateCurve(context, 3, bad, value, granny::CurveIdentityPosition, false);
    EXPECT_EQ(value[0] + value[1] + value[2], 0.0f);
}

TEST_F(CurveTest, IndicesFromOutsideAreClampedToTheCurve)
{
    CurveFixture fixture;
    granny::curve_data_d3_k16u_c16u& record = fixture.f10;
    // The fixture zeroes every format byte, so the test sets it back to 10 before reading.
    record.CurveDataHeader.Format = 10;
    curve2 curve = {{granny::CurveDataD3K16uC16uType, &record}};
    real32 knots[4], controls[12];
    // Knot indices -3 to 0 all clamp to knot 0. Index 1000 clamps to the last knot, which is at
    // time 1 with first control 0.5 + 1*4.
    granny::CurveExtractKnotValues(curve, -3, 4, knots, controls, nullptr);
    // Knots -3..0 all read knot 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(knots[i], 0.0f);
    granny::CurveExtractKnotValues(curve, 1000, 1, knots, controls, nullptr);
    EXPECT_EQ(knots[0], 1.0f);
    EXPECT_EQ(controls[0], 0.5f + 1 * 4);

    fixture.f0.CurveDataHeader.Format = 0;
    curve2 frames = {{granny::CurveDataDaKeyframes32fType, &fixture.f0}};
    // FrameIndex 7000 clamps to the last frame, whose third value is 6. Setting it to -5 clamps to
    // frame 0.
    granny::sample_context context = {0, 1, 0, 0, 7000};
    real32 value[3];
    granny::EvaluateCurve(context, 3, frames, value, granny::CurveIdentityPosition, false);
    EXPECT_EQ(value[2], 6.0f);
    context.FrameIndex = -5;
    granny::EvaluateCurve(context, 3, frames, value, granny::CurveIdentityPosition, false);
    EXPECT_EQ(value[0], 1.0f);

    // A curve of another dimension than the channel's gives the identity, never more values than asked for.
    real32 wide[4] = {-1, -1, -1, -7};
    granny::EvaluateCurve(context, 3, frames, wide, granny::CurveIdentityPosition, false);
    granny::curve_data_da_keyframes32f fourWide = {{0, 0}, 4, 4, fixture.keyframes};
    curve2 other = {{granny::CurveDataDaKeyframes32fType, &fourWide}};
    // A four-wide curve sampled into a three-wide channel writes only three values, all at
    // identity. wide[3] keeps its -7.
    granny::EvaluateCurve(context, 3, other, wide, granny::CurveIdentityPosition, false);
    EXPECT_EQ(wide[0], 0.0f);
    EXPECT_EQ(wide[3], -7.0f);
}

TEST_F(CurveTest, QuantisedSearchWrapsAndQuaternionRootNeverGoesNegative)
{
    // Knot keys reduce to their low 8 or 16 bits; negative times step down first.
    struct
    {
        float t, scale;
        int bits, key;
    } keys[] = {{1.0f, 256.0f, 8, 0},    {1.0f, 65536.0f, 16, 0}, {0.5f, 4.0f, 8, 2},
                {-0.25f, 4.0f, 8, 254},  {-1.0f, 1.0f, 16, 65534}, {1e30f, 1e30f, 16, 65535},
                {NAN, 4.0f, 8, 0}};
    // The key is t*scale reduced to its low bits. For example, 1*256 wraps to 0 in 8 bits and
    // 0.5*4 gives 2. -0.25*4 = -1 steps down to -2 first, giving 254. An infinite product
    // saturates at 65535, and NaN gives 0.
    for (const auto& k : keys)
        EXPECT_EQ(granny::QuantizedKnotKey(k.t, k.scale, k.bits), k.key) << k.t;

    // Three components at their largest push the sum of squares past 1: the fourth is 0, not NaN.
    uint8 words[3] = {0x7F, 0x7F, 0x7F};
    real32 q[4];
    // With entries 0, each word decodes through row 0 as -r/2 + r*127/127 = r/2, about 0.707.
    // Three squares sum to 1.5, so the clamp sets the left-out component 0 to 0.
    granny::DecodeQuaternion7(0x0000, words, q);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_FALSE(std::isnan(q[1]));

    // Row 15 of the table is row 7 negated, offset -0.0.
    EXPECT_EQ(granny::QuaternionCurveScaleOffsetTable[15].Scale, -0.176776692f);
    EXPECT_TRUE(std::signbit(granny::QuaternionCurveScaleOffsetTable[15].Offset));
    EXPECT_FLOAT_EQ(granny::QuaternionCurveScaleOffsetTable[2].Offset, -0.530330062f);
}

TEST_F(CurveTest, HalfFloatConversion)
{
    struct
    {
        float value;
        uint16 half;
    } cases[] = {{65520.0f, 0x7C00}, {65504.0f, 0x7BFF}, {ldexpf(1.0f, -24), 0x0001}, {1e-9f, 0x0000},
                 {-0.0f, 0x8000},    {1.0f, 0x3C00},     {-2.5f, 0xC100}};
    // 65520 rounds up to infinity while 65504 is the largest finite half. 2^-24 is the smallest
    // subnormal, while 1e-9 underflows to 0. -0 keeps its sign bit.
    for (const auto& c : cases)
        EXPECT_EQ(granny::Real32ToReal16(c.value), c.half) << c.value;
    real32 back = 0;
    granny::Real16ToReal32(0x0001, &back);
    EXPECT_EQ(back, ldexpf(1.0f, -24));
    // 0xFC00 is negative infinity.
    granny::Real16ToReal32(0xFC00, &back);
    EXPECT_TRUE(std::isinf(back) && back < 0);
}

} // namespace
} // namespace curve_tests
