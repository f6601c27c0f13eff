// The Metal backend's opcode handlers: shared control flow and expressions, arithmetic, flow and barriers.
#include "TvnDXBCMetalFixture.h"

#include "Core/K3DConfig.h"

#include <gtest/gtest.h>

namespace TvnDXBCMetalHandlerTests
{
namespace B = TvnDXBCBuilder;
using TvnDXBCMetalFixture::Ins;
using TvnDXBCMetalFixture::kCompute;
using TvnDXBCMetalFixture::kDomain;
using TvnDXBCMetalFixture::kHull;
using TvnDXBCMetalFixture::kPixel;
using TvnDXBCMetalFixture::kVertex;
using TvnDXBCMetalFixture::Null;
using TvnDXBCMetalFixture::R;
using TvnDXBCMetalFixture::S;
using TvnDXBCMetalFixture::Temps;
using TvnDXBCMetalFixture::Translation;
using TvnDXBCMetalFixture::X;

constexpr uint32_t kNonZero = 1u << 7; // bit 18 of the opcode token, counted from bit 11

// Turns on loop transformations; the loop tests below expect a lifted while condition only under
// this config.
Vodir3DConfig LoopHints()
{
    Vodir3DConfig config;
    config.SetOption<K3DConfig::Core::EnableLoopTransformations>(true);
    return config;
}

// ---- Shared handlers ----

TEST(MetalHandlers, ConditionsTestNonZeroOrZeroAndConditionalBreakHasNoBraces)
{
    Translation run;
    run.Translate(kPixel, {Temps(2), Ins(31, {X(0)}, kNonZero), Ins(18, {}), Ins(31, {X(1)}), Ins(21, {}),
                           Ins(21, {}), Ins(3, {X(1)}, kNonZero), Ins(7, {}), Ins(62, {})});
    // The non-zero control bit makes a condition test != 0, and without it the test is == 0; the
    // nested conditional sits one tab deeper, and the conditional break is a one-line if with no
    // braces.
    EXPECT_TRUE(run.Has("\tif (as_type<uint>(r0.x) != uint(0))\n\t{\n\t}\n\telse\n\t{\n"
                        "\t\tif (as_type<uint>(r1.x) == uint(0))\n\t\t{\n\t\t}\n\t}\n"
                        "\tif (as_type<uint>(r1.x) != uint(0))\n\t\tbreak;\n\tcontinue;\n\treturn output;\n"))
        << run.Text();
    EXPECT_FALSE(run.Failed());
}

TEST(MetalHandlers, SwitchLabelsSitInsideTheBracesAndBodiesOneLevelDeeper)
{
    Translation run;
    run.Translate(kPixel, {Temps(2), Ins(76, {X(0)}), Ins(6, {TvnDXBCMetalFixture::Imm(1)}), Ins(2, {}),
                           Ins(6, {TvnDXBCMetalFixture::Imm(2)}), Ins(10, {}), Ins(2, {}), Ins(23, {}), Ins(62, {})});
    EXPECT_TRUE(run.Has("\tswitch (as_type<int>(r0.x))\n\t{\n\t\tcase int(1):\n\t\t\tbreak;\n\t\tcase int(2):\n"
                        "\t\tdefault:\n\t\t\tbreak;\n\t}\n\treturn output;\n"))
        << run.Text();
}

TEST(MetalHandlers, LoopConditionIsLiftedFromAComparisonAndItsBreak)
{
    // The comparison writes only r0.x from two different sources; most cases keep this shape or
    // break it in one way at a time.
    const B::Tokens less = Ins(34, {R(0, 1), X(1), X(2)});
    struct Case
    {
        const char* name;
        std::vector<B::Tokens> body;
        bool hint;
        const char* whileLine;
        bool breakKept;
    } cases[] = {
        {"breakc_nz negates", {less, Ins(3, {X(0)}, kNonZero)}, true,
         "while (!(as_type<int>(r1.x) < as_type<int>(r2.x)))", false},
        {"breakc_z keeps", {less, Ins(3, {X(0)})}, true, "while (as_type<int>(r1.x) < as_type<int>(r2.x))",
         false},
        {"no hint", {less, Ins(3, {X(0)}, kNonZero)}, false, "while (true)", true},
        {"two components", {Ins(49, {R(0, 3), S(1), S(2)}), Ins(3, {X(0)}, kNonZero)}, true, "while (true)", true},
        {"other register", {less, Ins(3, {X(1)}, kNonZero)}, true, "while (true)", true},
        {"not a comparison", {Ins(54, {R(0, 1), X(1)}), Ins(3, {X(0)}, kNonZero)}, true, "while (true)", true},
        {"same sources", {Ins(29, {R(0, 1), X(1), X(1)}), Ins(3, {X(0)}, kNonZero)}, true, "while (true)", true},
    };
    // Lifting happens only when the hint is on, a one-component comparison of two distinct sources
    // writes r0.x, and the break tests that same r0.x. A non-zero break negates the comparison and
    // a zero break keeps it as is. Every other case keeps while (true) and leaves the break in the
    // body.
    for (const Case& c : cases)
    {
        Translation run(c.hint ? LoopHints() : Vodir3DConfig());
        std::vector<B::Tokens> program = {Temps(3), Ins(48, {})};
        program.insert(program.end(), c.body.begin(), c.body.end());
        program.push_back(Ins(22, {}));
        program.push_back(Ins(62, {}));
        run.Translate(kPixel, program);
        EXPECT_TRUE(run.Has(std::string("\t") + c.whileLine + "\n\t{\n")) << c.name << "\n" << run.Text();
        // A break at three tabs is the one inside the loop body, one level under the while at one
        // tab; it must disappear exactly when the condition was lifted.
        EXPECT_EQ(run.Has("\t\t\tbreak;\n"), c.breakKept) << c.name << "\n" << run.Text();
        EXPECT_FALSE(run.Failed()) << c.name;
    }
}

TEST(MetalHandlers, ComparisonAtTheEndOfTheProgramStillGivesTheCondition)
{
    Translation run(LoopHints());
    // No break follows the comparison because the program ends right after it, yet the condition
    // is still lifted.
    run.Translate(kPixel, {Temps(3), Ins(48, {}), Ins(34, {R(0, 1), X(1), X(2)})});
    EXPECT_TRUE(run.Has("\twhile (as_type<int>(r1.x) < as_type<int>(r2.x))\n")) << run.Text();
}

TEST(MetalHandlers, ExpressionsOfTheSharedHandlers)
{
    struct Case
    {
        B::Tokens instruction;
        // A fragment that must appear in the output. In the two-destination cases, a null first
        // destination means only the second result is written; with both present, the source is
        // copied into a local inside its own block and both results read that local.
        const char* line;
    } cases[] = {
        {Ins(16, {R(0), S(1), S(2)}), "r0 = float4(dot(r1.xyz, r2.xyz));"},
        {Ins(15, {R(0, 1), S(1), S(2)}), "r0.x = dot(r1.xy, r2.xy);"},
        {Ins(54, {R(0, 3), S(1)}), "r0.xy = r1.xy;"},
        {Ins(40, {R(0, 1), X(1)}), "r0.x = as_type<float>(-as_type<int>(r1.x));"},
        {Ins(59, {R(0, 1), X(1)}), "r0.x = as_type<float>(~as_type<uint>(r1.x));"},
        {Ins(27, {R(0, 3), S(1)}), "r0.xy = as_type<float2>(int2(r1.xy));"},
        {Ins(28, {R(0, 1), X(1)}), "r0.x = as_type<float>(uint(r1.x));"},
        {Ins(86, {R(0, 1), X(1)}), "r0.x = float(as_type<uint>(r1.x));"},
        {Ins(77, {Null(), R(1, 1), X(2)}), "\tr1.x = cos(r2.x);\n"},
        {Ins(77, {R(0, 1), R(1, 1), X(2)}), "\t{\n\t\tfloat src = r2.x; \n\t\tr0.x = sin(src);\n\t\tr1.x = cos(src);\n\t}\n"},
    };
    for (const Case& c : cases)
    {
        Translation run;
        run.Translate(kPixel, {Temps(3), c.instruction});
        EXPECT_TRUE(run.Has(c.line)) << c.line << "\n" << run.Main();
        EXPECT_FALSE(run.Failed()) << c.line;
    }
}

TEST(MetalHandlers, InputControlPointCountSetsThePatchPrimitiveOrTheDomainsCount)
{
    // One token holding the count 3 in the control bits and a length of 1. The hull job reports it
    // as its input primitive and control point count; the domain job reports it as its control
    // point count. desc is reused, and the domain's GetDesc overwrites it.
    const B::Tokens count3 = {147 | 3u << 11 | 1u << 24};
    Translation hull;
    hull.Translate(kHull, {Ins(113, {}), count3});
    D3D11_SHADER_DESC desc = {};
    (*hull.reflection)->GetDesc(&desc);
    EXPECT_EQ(desc.InputPrimitive, 10u);
    EXPECT_EQ(hull.Translator()->GetInputControlPointCount(), 3u);

    Translation domain;
    domain.Translate(kDomain, {count3});
    (*domain.reflection)->GetDesc(&desc);
    EXPECT_EQ(desc.cControlPoints, 3u);
}

// ---- Arithmetic ----

TEST(MetalHandlers, ArithmeticExpressions)
{
    struct Case
    {
        uint32_t major;
        B::Tokens instruction;
        // The first two cases differ only in the major version: under 4 the shift amount stays the
        // scalar r2.x, while under 5 it is widened to r2.xx to match the destination. Swizzle
        // 0x04, read two bits per component from the low end, is x, y, x, x, so a two-component
        // destination takes r1.xy.
        const char* line;
    } cases[] = {
        {4, Ins(41, {R(0, 3), S(1, 0x04), S(2, 0)}),
         "r0.xy = as_type<float2>(as_type<int2>(r1.xy) << (as_type<int>(r2.x) & 31u));"},
        {5, Ins(41, {R(0, 3), S(1, 0x04), S(2, 0)}),
         "r0.xy = as_type<float2>(as_type<int2>(r1.xy) << (as_type<int2>(r2.xx) & 31u));"},
        {5, Ins(0, {R(0, 1), X(1), X(2)}), "r0.x = r1.x + r2.x;"},
        {5, Ins(57, {R(0, 1), X(1), X(1)}),
         "r0.x = as_type<float>(select(uint(0), uint(0xffffffffu), isnan(r1.x)));"},
        {5, Ins(24, {R(0, 1), X(1), X(1)}),
         "r0.x = as_type<float>(select(uint(0xffffffffu), uint(0), isnan(r1.x)));"},
        {5, Ins(78, {R(0, 1), R(1, 1), X(2), X(3)}),
         "\t{\n\t\tuint dest1 = select(as_type<uint>(r2.x) / as_type<uint>(r3.x), uint(0xffffffff), "
         "as_type<uint>(r3.x) == 0);\n"
         "\t\tr1.x = as_type<float>(select(as_type<uint>(r2.x) % as_type<uint>(r3.x), uint(0xffffffff), "
         "as_type<uint>(r3.x) == 0));\n\t\tr0.x = as_type<float>(dest1);\n\t}\n"},
        {5, Ins(38, {Null(), R(0, 3), S(1), S(2)}),
         "\tr0.xy = as_type<float2>(as_type<int2>(r1.xy) * as_type<int2>(r2.xy));\n\treturn"},
        {5, Ins(137, {R(0, 1), X(1)}),
         "r0.x = as_type<float>((as_type<int>(r1.x) == 0 || as_type<int>(r1.x) == -1) ? uint(0xFFFFFFFFu) : "
         "clz(as_type<int>(r1.x) < 0 ? ~as_type<int>(r1.x) : as_type<int>(r1.x)));"},
        {5, Ins(55, {R(0, 3), S(1), S(2), S(3)}), "r0.xy = as_type<float2>(select(as_type<uint2>(r3.xy), as_type<uint2>(r2.xy), as_type<uint2>(r1.xy) != 0u));"},
        {5, Ins(130, {R(0, 1), X(1)}),
         "r0.x = as_type<float>(static_cast<uint>(as_type<ushort>(static_cast<half>(r1.x))));"},
        {5, Ins(129, {R(0, 1), X(1)}), "r0.x = rcp(r1.x);"},
        {5, Ins(51, {R(0, 1), X(1), X(2)}), "r0.x = fmin(r1.x, r2.x);"},
        {5, Ins(190, {}, 0x3), "threadgroup_barrier(mem_flags::mem_threadgroup);"},
        {5, Ins(190, {}, 0x1), "threadgroup_barrier(mem_flags::mem_none);"},
        {5, Ins(63, {X(1)}, kNonZero), "\tif (r1.x != uint(0))\n\t{\n\t\treturn;\n\t}\n"},
        {5, Ins(190, {}, 0xC), "threadgroup_barrier(mem_flags::mem_device | mem_flags::mem_device);"},
    };
    // Each case runs as a compute program with four temporaries and a trailing return. The
    // two-destination division keeps the quotient in a local until the remainder is written, so
    // r0.x is written last. The case with a null first destination checks that the return directly
    // follows the single product written.
    for (const Case& c : cases)
    {
        Translation run;
        run.major = c.major;
        run.Translate(kCompute, {Temps(4), c.instruction, Ins(62, {})});
        EXPECT_TRUE(run.Has(c.line)) << c.line << "\n" << run.Main();
        EXPECT_FALSE(run.Failed()) << c.line;
    }
}

TEST(MetalHandlers, BitReversalNeedsTheBitFunctions)
{
    for (bool feature : {false, true})
    {
        Translation run;
        // The emitted call is the same either way; only the failed flag follows the feature bit.
        run.facts.features = feature ? uint64_t(1) << 28 : 0;
        run.Translate(kCompute, {Temps(2), Ins(141, {R(0, 1), X(1)})});
        EXPECT_TRUE(run.Has("r0.x = as_type<float>(reverse_bits(as_type<uint>(r1.x)));")) << run.Main();
        EXPECT_EQ(run.Failed(), !feature);
    }
}

TEST(MetalHandlers, FusedMultiplyAddFollowsTheFeatureAndHints)
{
    struct Case
    {
        uint32_t program;
        bool feature, fastFMA, fastOnlyFragment;
        bool fused;
    } cases[] = {
        {kVertex, true, false, false, true},   {kVertex, false, false, false, false},
        {kVertex, true, true, false, false},   {kVertex, true, false, true, true},
        {kPixel, true, false, true, false},    {kCompute, true, false, true, false},
        {kPixel, true, false, false, true},
    };
    // From the table: the fused form appears only when the feature bit is set, fast FMA is off,
    // and the fragment-and-compute-only option is not set for a pixel or compute program. Every
    // other case writes a multiply and an add instead.
    for (const Case& c : cases)
    {
        Vodir3DConfig config;
        config.SetOption<K3DConfig::Core::UseFastFMA>(c.fastFMA);
        config.SetOption<K3DConfig::Core::UseFastFMAOnlyFragmentAndCompute>(c.fastOnlyFragment);
        Translation run(config);
        run.facts.features = c.feature ? uint64_t(1) << 28 : 0;
        run.Translate(c.program, {Temps(4), Ins(50, {R(0), S(1), S(2), S(3)})});
        EXPECT_EQ(run.Has("r0 = precise::fma(r1, r2, r3);"), c.fused) << run.Main();
        EXPECT_EQ(run.Has("r0 = r1 * r2 + r3;"), !c.fused) << run.Main();
    }
}

TEST(MetalHandlers, DivisionByHintsAndItsHelperOnce)
{
    Translation plain;
    // Two divisions share one helper definition, so a fragment of its body is counted exactly
    // once.
    plain.Translate(kCompute, {Temps(3), Ins(14, {R(0, 1), X(1), X(2)}), Ins(14, {R(0, 1), X(2), X(1)})});
    EXPECT_TRUE(plain.Has("r0.x = div(r1.x, r2.x);"));
    EXPECT_EQ(plain.Count("(as_type<float>(uint(0x70000000)) * sign(a))"), 1u) << plain.Text();

    Vodir3DConfig config;
    // With fast division by zero the quotient is a plain / and the helper is not emitted at all.
    config.SetOption<K3DConfig::Core::UseFastDivByZero>(true);
    Translation fast(config);
    fast.Translate(kCompute, {Temps(3), Ins(14, {R(0, 1), X(1), X(2)})});
    EXPECT_TRUE(fast.Has("r0.x = r1.x / r2.x;"));
    EXPECT_FALSE(fast.Has("VODIR_FUNC float div("));
}

TEST(MetalHandlers, SwapcCastsEachDestinationWithItsOwnCount)
{
    Translation run;
    // Destination masks 3 and 7 give two and three components, so each copy out of the result
    // structure gets its own float2 or float3 cast.
    run.Translate(kCompute, {Temps(5), Ins(142, {R(0, 3), R(1, 7), S(2), S(3), S(4)})});
    EXPECT_TRUE(run.Has("\t\tr0.xy = as_type<float2>(result.dest0.xy);\n\t\tr1.xyz = as_type<float3>(result.dest1.xyz);\n"))
        << run.Main();
    EXPECT_TRUE(run.Has("struct swapc_result"));
}

TEST(MetalHandlers, DeferredDiscardWithQuadTest)
{
    Vodir3DConfig config;
    config.SetOption<K3DConfig::Core::UseQuadDiscard>(true);
    Translation run(config);
    // The quad test needs these caps together with the feature bit; the second run sets only the
    // feature bit and gets no quad_ballot.
    for (unsigned cap : {51u, 52u, 53u})
        run.device.SetCap(cap);
    run.facts.features = uint64_t(1) << 45;
    run.Translate(kPixel, {Temps(1), Ins(13, {X(0)}, kNonZero), Ins(62, {})});
    // The discard is deferred: the condition is or-ed into discarded, and the fragment is dropped
    // only when every lane of the quad is discarded or a helper thread. PixelEpilog then runs
    // before the return.
    EXPECT_TRUE(run.Has("\tdiscarded = discarded || as_type<uint>(r0.x) != uint(0);\n"
                        "\tif (quad_ballot(discarded || simd_is_helper_thread()).all())\n\t\tdiscard_fragment();\n"
                        "\tPixelEpilog(discarded, 1);\n\treturn output;\n"))
        << run.Text();

    // Without the caps the quad test is not written.
    Translation noCaps(config);
    noCaps.facts.features = uint64_t(1) << 45;
    noCaps.Translate(kPixel, {Temps(1), Ins(13, {X(0)}, kNonZero)});
    EXPECT_FALSE(noCaps.Has("quad_ballot")) << noCaps.Text();
}

TEST(MetalHandlers, VertexReturnWritesPointSizeWhenDrawingPoints)
{
    Translation run;
    run.outputs = {TvnDXBCMetalFixture::Float("SV_Position", 0, 1)};
    // The key marks the vertex shader as drawing points, which adds a point size write just before
    // the return.
    run.key.SetVertexUsingPoint(true);
    run.Translate(kVertex, {Ins(103, {B::Dest(B::kOutput, 0), {1}}), Ins(62, {})});
    EXPECT_TRUE(run.Has("\toutput.pointSize = 1.f;\n\treturn output;\n")) << run.Text();
}
} // namespace TvnDXBCMetalHandlerTests

namespace TvnDXBCMetalHandlerTests
{
TEST(MetalHandlers, OneSelectedComponentIsRepeatedAtTheDestinationsWidth)
{
    Translation run;
    // X(1) picks r1.x for a four-wide destination, and X(0, 2) picks r0.z for mask 0x6, which is y
    // and z. The expected text repeats each picked component to the destination's width, giving
    // r1.xxxx and r0.zz. The final single token is a return of length 1.
    run.Translate(kPixel, {Temps(2),
                           Ins(55, {R(0), X(1), B::Imm32({0x3F800000, 0, 0, 0x3F800000}), B::Imm32({0, 0, 0, 0})}),
                           Ins(0, {R(1, 0x6), X(0, 2), S(1)}), {62 | 1u << 24}});
    EXPECT_FALSE(run.Failed()) << run.Text();
    // No ? appears, so the selection is not written as a ternary.
    EXPECT_FALSE(run.Has("?")) << run.Text();
    EXPECT_TRUE(run.Has("r1.xxxx")) << run.Main();
    EXPECT_TRUE(run.Has("r0.zz + r1.yz")) << run.Main();
}

TEST(MetalHandlers, OutOfRangeDeclarationsAreRefused)
{
    struct Case
    {
        uint32_t type;
        std::vector<B::Tokens> program;
        const char* line;
    };
    // Each declaration is past a limit: a constant buffer of 0xFFFFFFFF vectors, a 0 by 0 by 0
    // thread group, 4096 structures of 16 bytes (65536 bytes of group memory), and index 900 into
    // a six-token block carrying four data words, which the message counts as one vector.
    const Case cases[] = {
        {kPixel,
         {Ins(89, {{B::OperandToken(2, 1, 0xE4, B::kConstantBuffer, 2, {0, 0}), 3, 0xFFFFFFFF}})},
         "/* Untranslated: dcl_constant_buffer: cb3 of 4294967295 vectors */"},
        {kCompute, {Ins(155, {{0}, {0}, {0}})}, "/* Untranslated: dcl_thread_group: thread group 0, 0, 0 */"},
        {kCompute,
         {Ins(160, {B::Reg(TvnDXBCMetalFixture::kThreadGroupMemory, 0), {16}, {4096}})},
         "/* Untranslated: dcl_thread_group_shared_memory_structured: 4096 structures of 16 bytes */"},
        {kPixel,
         {{53 | 3u << 11, 6, 1, 2, 3, 4}, Temps(1),
          Ins(54, {R(0), {B::OperandToken(2, 1, 0xE4, 9, 1, {0}), 900}})},
         "/* Untranslated: mov: icb[900] outside the 1 vectors of the immediate constant buffer */"},
    };
    for (const Case& c : cases)
    {
        Translation run;
        std::vector<B::Tokens> program = c.program;
        // A single-token return closes every program; the job must fail and still leave the
        // refusal as a comment in the text.
        program.push_back({62 | 1u << 24});
        run.Translate(c.type, program);
        EXPECT_TRUE(run.Failed()) << c.line;
        EXPECT_TRUE(run.Has(c.line)) << c.line << "\n" << run.Text();
    }
}
} // namespace TvnDXBCMetalHandlerTests
