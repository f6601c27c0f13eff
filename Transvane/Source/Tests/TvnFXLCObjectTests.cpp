/*
 * Tests TvnFXLCObject, which parses expression token streams built with the Tokens helper and then
 * evaluates them with Calculate. Literals are file 1, outputs are file 4 and temporaries file 7,
 * read back through File and FileVector. The tests cover plain-copy detection, the bit-exact
 * results of one-input operations, NaN handling in comparisons, and non-fused dot products. They
 * also check that out-of-range or malformed operands drop their instruction, and that files grow
 * to fit the highest index written.
 */
#include "Direct3D/Legacy/D3DX/TvnFXLCObject.h"
#include "TvnFXTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace TvnFXTestSupport;

namespace TvnFXLCObjectTests
{

using I = Tokens::Instruction;

uint32_t Op(uint32_t code, uint32_t count)
{
    // The operation code goes in the high 16 bits and the component count in the low 16, so
    // Op(0x1000, 1) is 0x10000001.
    return code << 16 | count;
}

uint32_t BitsOf(float f)
{
    uint32_t u;
    // Compares raw bits so that -0.0 and 0.0, and FLT_MAX against infinity, are told apart.
    std::memcpy(&u, &f, 4);
    return u;
}

void Parse(TvnFXLCObject& fx, const Tokens& t)
{
    fx.ParseShaderExpression(t.Data(), t.Size(), nullptr);
}

} // namespace TvnFXLCObjectTests

using namespace TvnFXLCObjectTests;

TEST(TvnFXLCObject, LiteralsAndPlainCopy)
{
    TvnFXLCObject one;
    // Copies literal 1, which is 2.5, to output 0. The literal 0.1 is stored rounded to float, so
    // it matches 0.1f.
    Parse(one, Tokens().Literals({0.1, 2.5, -1.0}).Code({I{Op(0x1000, 1), {{1, 1}}, {4, 0}}}));
    ASSERT_EQ(one.FileVector(1).size(), 3u);
    EXPECT_EQ(one.FileVector(1)[0], 0.1f);
    EXPECT_EQ(one.FileVector(1)[2], -1.0f);
    EXPECT_TRUE(one.IsPlainCopy());
    EXPECT_TRUE(one.HasExpression());
    one.Calculate();
    EXPECT_EQ(one.File(4)[0], 2.5f);

    TvnFXLCObject two;
    // Two instructions make the expression not a plain copy, even though each one only copies.
    Parse(two, Tokens().Literals({1.0}).Code({I{Op(0x1000, 1), {{1, 0}}, {4, 0}}, I{Op(0x1000, 1), {{1, 0}}, {4, 1}}}));
    EXPECT_FALSE(two.IsPlainCopy());

    TvnFXLCObject none;
    // An object with nothing parsed counts as a plain copy, reports kind -1, and still has 16
    // output entries.
    EXPECT_TRUE(none.IsPlainCopy());
    EXPECT_EQ(none.GetValueKind(), -1);
    EXPECT_EQ(none.FileVector(4).size(), 16u);
}

TEST(TvnFXLCObject, OneInputOperationsGiveExactResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        uint32_t code;
        double a;
        float expected;
    } cases[] = {
        {0x1030, -0.0, FLT_MAX}, {0x1030, 1.0, 1.0f},   {0x1030, 4.0, 0.25f},  {0x1070, -4.0, 0.5f},
        {0x1070, -1.0, 1.0f},    {0x1070, 0.0, FLT_MAX}, {0x1060, 8.0, 3.0f},  {0x1060, -8.0, nan},
        {0x1060, 0.0, -FLT_MAX}, {0x1040, -1.25, 0.75f}, {0x1050, 3.0, 8.0f},  {0x1010, 0.0, -0.0f},
        {0x1080, 0.0, 0.0f},     {0x1090, 0.0, 1.0f},    {0x1000, -2.0, -2.0f},
    };
    for (const auto& c : cases)
    {
        TvnFXLCObject fx;
        Parse(fx, Tokens().Literals({c.a}).Code({I{Op(c.code, 1), {{1, 0}}, {4, 0}}}));
        fx.Calculate();
        const float got = fx.File(4)[0];
        // NaN never equals itself, so it is checked with isnan rather than by bits.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << std::hex << c.code;
        else
            EXPECT_EQ(BitsOf(got), BitsOf(c.expected)) << std::hex << c.code << " of " << c.a << " gave " << got;
    }
}

TEST(TvnFXLCObject, TwoAndThreeInputOperations)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Literals: 0 a=(2,9,9,9), 4 b=(1,2,3,4), 8 -0, 9 NaN, 10 b', 11 c', 12 1+2^-12, 13 1+2^-11, 14 -1.
    TvnFXLCObject fx;
    Parse(fx, Tokens()
                  .Literals({2, 9, 9, 9, 1, 2, 3, 4, -0.0, nan, 10, 20, 1 + std::ldexp(1.0, -12),
                             1 + std::ldexp(1.0, -11), -1})
                  .Code({
                      I{Op(0xA040, 4), {{1, 0}, {1, 4}}, {4, 0}},          // scalar add
                      I{Op(0x3000, 1), {{1, 8}, {1, 10}, {1, 11}}, {4, 4}}, // cmp -0: b
                      I{Op(0x3000, 1), {{1, 9}, {1, 10}, {1, 11}}, {4, 5}}, // cmp NaN: c
                      I{Op(0x2000, 1), {{1, 9}, {1, 4}}, {4, 6}},          // min NaN: b
                      I{Op(0x2010, 1), {{1, 9}, {1, 5}}, {4, 7}},          // max NaN: b
                      I{Op(0x2020, 1), {{1, 9}, {1, 5}}, {4, 8}},          // lt NaN: 0
                      I{Op(0x2030, 1), {{1, 9}, {1, 5}}, {4, 9}},          // ge NaN: 0
                      I{Op(0x1000, 1), {{1, 10}}, {4, 11}},                // sentinel at 11
                      I{Op(0x5000, 3), {{1, 0}, {1, 4}}, {4, 10}},         // dot of 3: component 10 only
                      I{Op(0x2050, 1), {{1, 4}, {1, 5}}, {4, 12}},         // mul
                      I{Op(0x2030, 1), {{1, 5}, {1, 4}}, {4, 13}},         // ge: 1
                      I{Op(0x70E0, 1), {{1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 4}, {1, 5}, {1, 6}, {1, 7}}, {4, 14}},
                  }));
    fx.Calculate();
    const float* out = fx.File(4);
    // The scalar add broadcasts a[0] = 2 over b: output 0 is 2+1 = 3 and output 3 is 2+4 = 6.
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[3], 6.0f);
    EXPECT_EQ(out[4], 10.0f);
    EXPECT_EQ(out[5], 20.0f);
    EXPECT_EQ(out[6], 1.0f);
    EXPECT_EQ(out[7], 2.0f);
    EXPECT_EQ(out[8], 0.0f);
    EXPECT_EQ(out[9], 0.0f);
    // Output 10 gets 2·1 + 9·2 + 9·3 = 47. Output 11 keeps the sentinel 10, showing the dot
    // product writes one component.
    EXPECT_EQ(out[10], 2.0f * 1 + 9.0f * 2 + 9.0f * 3);
    EXPECT_EQ(out[11], 10.0f);
    EXPECT_EQ(out[12], 2.0f);
    EXPECT_EQ(out[13], 1.0f);
    EXPECT_EQ(out[14], 30.0f);

    // Each product is rounded before it is added: a fused multiply-add would leave 2^-24 here.
    TvnFXLCObject exact;
    Parse(exact, Tokens()
                     .Literals({-1, 1 + std::ldexp(1.0, -12), 1 + std::ldexp(1.0, -11), 1 + std::ldexp(1.0, -12)})
                     .Code({I{Op(0x5000, 2), {{1, 0}, {1, 2}}, {4, 0}}}));
    // (-1, x) . (1 + 2^-11, x) with x = 1 + 2^-12
    exact.Calculate();
    // The dot of (-1, x) and (1 + 2^-11, x) multiplies x·x exactly to 1 + 2^-11 + 2^-24. That
    // rounds to 1 + 2^-11 as a float and cancels the first product, giving 0.
    EXPECT_EQ(exact.File(4)[0], 0.0f);
}

TEST(TvnFXLCObject, OperandsOutsideTheFilesAreDropped)
{
    TvnFXLCObject fx;
    Parse(fx, Tokens()
                  .Literals({5})
                  .Ranges(2, 0, 0, 3, 0, 0)
                  .Code({
                      I{Op(0x1000, 1), {{1, 1}}, {4, 0}},      // literal 1 does not exist
                      I{Op(0x1000, 4), {{0, 1022}}, {4, 0}},   // past the zero file
                      I{Op(0x1000, 1), {{3, 0}}, {4, 0}},      // table 3
                      I{Op(0x1000, 1), {{9, 0}}, {4, 0}},      // no table 9
                      I{Op(0x1000, 1), {{1, 0}}, {1, 0}},      // literals are not written
                      I{Op(0x4000, 1), {{1, 0}}, {4, 0}},      // unknown operation
                      I{Op(0x9000, 1), {{1, 0}}, {4, 0}},      // scalar form of a one-input operation
                      I{Op(0x1000, 1), {{1, 0}}, {7, 40}},     // temporaries grow
                      I{Op(0x1000, 1), {{7, 40}}, {4, 19}},
                  }));
    // Every instruction except the last two is dropped. Those two put literal 0 into temporary 40
    // and copy it to output 19.
    EXPECT_EQ(fx.GetInstructionCount(), 2u);
    EXPECT_TRUE(fx.HasOutputRanges());
    EXPECT_EQ(fx.FileVector(4).size(), 21u);
    fx.Calculate();
    EXPECT_EQ(fx.File(4)[19], 5.0f);
    // Every write aimed at output 0 was dropped, so it stays 0.
    EXPECT_EQ(fx.File(4)[0], 0.0f);

    // More than eight inputs stop the list; comments whose length runs past the stream are not read.
    TvnFXLCObject wide;
    Tokens many;
    many.Literals({1}).Code({I{Op(0x70E0, 1), std::vector<std::pair<uint32_t, uint32_t>>(9, {1, 0}), {4, 0}}});
    Parse(wide, many);
    // Nine inputs exceed the limit, so parsing stops before that instruction is kept.
    EXPECT_EQ(wide.GetInstructionCount(), 0u);
    // The second word declares a comment length of 100 in its high 16 bits, though the whole
    // stream is four words.
    std::vector<uint32_t> broken = {0x46580200, 0xFFFE | (100u << 16), 0x434C5846, 1};
    TvnFXLCObject cut;
    cut.ParseShaderExpression(reinterpret_cast<const DWORD*>(broken.data()), UINT(broken.size() * 4), nullptr);
    EXPECT_FALSE(cut.HasExpression());
}

TEST(TvnFXLCObject, ADotProductOfNoComponentsStillHasRoomForItsResult)
{
    TvnFXLCObject fx;
    Parse(fx, Tokens().Literals({1}).Code({I{Op(0x5000, 0), {{1, 0}, {1, 0}}, {4, 60}}}));
    // Writing to index 60 grows the output file to 61 even with zero components, and Calculate
    // then stores 0 over the preset 9.
    EXPECT_EQ(fx.FileVector(4).size(), 61u);
    fx.File(4)[60] = 9.0f;
    fx.Calculate();
    EXPECT_EQ(fx.File(4)[60], 0.0f);
}

TEST(TvnFXLCObject, TemporariesKeepTheirValuesBetweenEvaluations)
{
    TvnFXLCObject fx;
    Parse(fx, Tokens().Literals({1}).Code({I{Op(0x2040, 1), {{7, 0}, {1, 0}}, {7, 0}},
                                           I{Op(0x1000, 1), {{7, 0}}, {4, 0}}}));
    fx.Calculate();
    // Temporary 0 starts at zero and gains the literal 1 on each Calculate. The output reads 1 and
    // then 2, so temporaries are not reset between evaluations.
    EXPECT_EQ(fx.File(4)[0], 1.0f);
    fx.Calculate();
    EXPECT_EQ(fx.File(4)[0], 2.0f);
}
