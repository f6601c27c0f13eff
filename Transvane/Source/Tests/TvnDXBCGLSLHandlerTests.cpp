/*
 * Checks the GLSL translator by feeding it hand-assembled token programs through Translation. Each
 * test matches exact substrings of the text, the failure flag or reflection side tables, and,
 * where glslangValidator is installed, the validator's acceptance. The namespaces group
 * instruction handlers, textures, buffers and shared memory, tessellation, and NVN; each adds
 * small token helpers on top of the fixture's. Tests build a fresh Translation for each API,
 * version or case, so caps, driver bugs and config options set for one never reach another. The
 * process-wide buffer switches are set only inside a scoped SixteenByteLayout.
 */
#include "TvnDXBCGLSLFixture.h"

#include <gtest/gtest.h>

namespace TvnDXBCGLSLHandlerTests
{
using namespace TvnDXBCGLSLFixture;

constexpr uint32_t kGeometry = 2, kHull = 3, kDomain = 4, kCompute = 5;

// x<reg>[index] and x<reg>[r<index>.x].
B::Tokens XImm(uint32_t reg, uint32_t index, uint32_t mask = 0xF)
{
    // Operand type 3 with two immediate indices, so the register and the element follow the token;
    // mode 0 puts mask in as the write mask.
    return {B::OperandToken(2, 0, mask, 3, 2, {0, 0}), reg, index};
}
B::Tokens XRel(uint32_t reg, uint32_t indexRegister, bool destination)
{
    // The second index has representation 2: instead of a number it is followed by a nested
    // operand reading component 0 of r<indexRegister>, the same tokens as C(indexRegister, 0).
    // Destinations write all four components, and sources read xyzw.
    return {B::OperandToken(2, destination ? 0 : 1, destination ? 0xF : 0xE4, 3, 2, {0, 2}), reg,
            B::OperandToken(2, 2, 0, B::kTemp, 1, {0}), indexRegister};
}
B::Tokens IndexableTemp(uint32_t reg, uint32_t elements, uint32_t components)
{
    // Three raw tokens follow the opcode: register, element count and components per element.
    return Ins(105, {{reg}, {elements}, {components}});
}
B::Tokens ImmediateConstantBuffer(const std::vector<uint32_t>& words)
{
    // Opcode 53 with controls 3, then a token giving the length with both header tokens counted: 8
    // words give 10. The words are grouped by four, so 8 words become icb[2] in
    // ImmediateConstantBufferInlineOrAsABuffer.
    B::Tokens tokens = {53 | 3u << 11, uint32_t(words.size() + 2)};
    tokens.insert(tokens.end(), words.begin(), words.end());
    return tokens;
}
// True when the text contains the marker Untranslated.
bool Untranslated(const Translation& run) { return run.Has("Untranslated"); }

// ---- A program of every arithmetic form through the validator ----

TEST(GLSLHandlers, ArithmeticProgramTranslatesWholeAndValidatesInEveryFlavour)
{
    // Bit pattern of a float, as immediate tokens carry it.
    const auto f = [](float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    };
    // One list shared by every flavour below. It has declarations first, then instructions with
    // full, two-component (0x3) and one-component (0x1) masks, Null() destinations that drop one
    // result, and x0 accessed by immediate and by register index. It also reads operand type 9
    // indexed by r1.x, and ends with the discard and return forms of DeferredDiscardAndReturns
    // before Ret().
    const std::vector<B::Tokens> program = {
        ImmediateConstantBuffer({1, 2, 3, 4, 5, 6, 7, 8}),
        Temps(4),
        IndexableTemp(0, 4, 4),
        Ins(54, {R(0), B::Imm32({f(1), f(2), f(3), f(4)})}),
        Ins(0, {R(1), S(0), S(0)}),
        Ins(56, {R(1, 0x3), S(0), S(1)}, 1 << 2), // saturated
        Ins(50, {R(2), S(0), S(1), S(0)}),
        Ins(35, {R(2, 0x1), C(0, 0), C(1, 0), C(0, 1)}),
        Ins(14, {R(3), S(0), S(1)}),
        Ins(14, {R(3, 0x1), C(0, 0), C(1, 0)}),
        Ins(78, {R(1, 0x1), R(2, 0x1), C(0, 0), C(1, 0)}),
        Ins(78, {R(1, 0x3), Null(), S(0), S(1)}),
        Ins(38, {R(1), R(2), S(0), S(1)}),
        Ins(81, {Null(), R(2, 0x3), S(0), S(1)}),
        Ins(41, {R(1), S(0), S(1)}),
        Ins(85, {R(1, 0x3), S(0), S(1)}),
        Ins(42, {R(1, 0x1), C(0, 0), C(1, 2)}),
        Ins(57, {R(0, 0x1), C(1, 0), C(1, 0)}),
        Ins(24, {R(0, 0x3), S(1), S(1)}),
        Ins(49, {R(0, 0x1), C(1, 0), C(2, 0)}),
        Ins(80, {R(0), S(1), S(2)}),
        Ins(36, {R(1), S(0), S(2)}),
        Ins(52, {R(1, 0x3), S(0), S(2)}),
        Ins(26, {R(1), S(0)}),
        Ins(68, {R(1, 0x1), C(0, 0)}),
        Ins(129, {R(1), S(0)}),
        Ins(134, {R(1), S(0)}),
        Ins(141, {R(1, 0x1), C(0, 0)}),
        Ins(55, {R(2), S(0), S(1), S(3)}),
        Ins(55, {R(2, 0x1), C(0, 0), C(1, 0), C(3, 0)}),
        Ins(142, {R(1, 0x3), R(2, 0x3), S(0), S(1), S(3)}),
        Ins(135, {R(1, 0x1), C(0, 0)}),
        Ins(136, {R(1, 0x3), S(0)}),
        Ins(137, {R(1), S(0)}),
        Ins(130, {R(1, 0x3), S(0)}),
        Ins(131, {R(2), S(1)}),
        Ins(54, {XImm(0, 2), S(0)}),
        Ins(54, {XRel(0, 1, true), S(0)}),
        Ins(54, {R(3), XRel(0, 1, false)}),
        Ins(54, {R(3), {B::OperandToken(2, 1, 0xE4, 9, 2, {0, 2}), 0, B::OperandToken(2, 2, 0, B::kTemp, 1, {0}), 1}}),
        Ins(13, {C(0, 0)}, 1 << 7),
        Ins(63, {C(1, 0)}),
        Ret(),
    };
    // bug 0 means no driver bug is set.
    struct Flavour
    {
        uint32_t api, version, bug;
    };
    // The last flavour sets driver bug 94, which SplitIndexableTemporariesGoThroughASwitch shows
    // splits x0 into separate variables.
    for (const Flavour& flavour : {Flavour{kGL, 410, 0}, Flavour{kGL, 450, 0}, Flavour{kGLES, 310, 0},
                                   Flavour{kVulkan, 0, 0}, Flavour{kGL, 430, 94}})
    {
        SCOPED_TRACE(testing::Message() << "api " << flavour.api << " version " << flavour.version);
        Translation run(flavour.api, flavour.version);
        if (flavour.bug)
            run.device.SetDriverBug(flavour.bug);
        run.Translate(kPixel, program);
        EXPECT_FALSE(Untranslated(run)) << run.Text();
        // Failure is tolerated only below version 400, that is, for GLES 310 and for Vulkan, whose
        // version is 0; the GL flavours at 410, 450 and 430 must translate.
        EXPECT_FALSE(run.Failed() && flavour.version >= 400) << run.Text();
        // Validate also returns an empty string when no validator is installed, so the check then
        // passes.
        EXPECT_EQ(Validate(run.Text(), kPixel, flavour.api == kVulkan), "");
    }
    // NVN has no validator here: its text is whole, at version 450, with no translator uniforms.
    Translation nvn(16, 0);
    // API 16 makes the device create NVN reflection.
    nvn.Translate(kPixel, program);
    EXPECT_FALSE(Untranslated(nvn));
    EXPECT_FALSE(nvn.Failed()) << nvn.Text();
    // rfind from position 0 matches only at the very start of the text.
    EXPECT_EQ(nvn.Text().rfind("#version 450", 0), 0u);
    EXPECT_TRUE(nvn.Has("mix ( ivec2(0xffffffff),ivec2(0x00000000),isnan(intBitsToFloat(r1.xy)))"));
    EXPECT_FALSE(nvn.Has("tvn_push"));
}

// ---- Temporaries and the immediate constant buffer ----

TEST(GLSLHandlers, TemporariesArePreciseUnlessRefactoringIsAllowed)
{
    // cap says whether capability 34 is set, flags are the controls of instruction 106, and
    // precise says whether the temporaries should be declared precise.
    struct Case
    {
        bool cap;
        uint32_t flags;
        bool precise;
    };
    // Only the cap with zero controls gives precise temporaries; controls 1 drops precise even
    // with the cap, and without the cap it never appears.
    for (const Case& c : {Case{true, 0, true}, Case{true, 1, false}, Case{false, 0, false}})
    {
        Translation run(kGL, 450);
        if (c.cap)
            run.device.SetCap(34);
        run.Translate(kVertex, {Ins(106, {}, c.flags), Temps(3), Ret()});
        EXPECT_EQ(run.Has("precise ivec4 r0, r1, r2;\n"), c.precise) << run.Text();
        // Both outcomes contain this declaration, because the precise form ends with the same
        // text.
        EXPECT_TRUE(run.Has("ivec4 r0, r1, r2;\n"));
    }
}

TEST(GLSLHandlers, ImmediateConstantBufferInlineOrAsABuffer)
{
    // Eight words make two uvec4 rows; 0xdeadbeef is a marker word whose presence in the text
    // shows that the data was inlined.
    const std::vector<B::Tokens> program = {ImmediateConstantBuffer({1, 2, 3, 0xdeadbeef, 5, 6, 7, 8}), Temps(1),
                                            Ins(54, {R(0), {B::OperandToken(2, 1, 0xE4, 9, 1, {0}), 1}}), Ret()};
    Translation inline_(kGL, 410);
    inline_.Translate(kPixel, program);
    EXPECT_TRUE(inline_.Has("const uvec4 icb[2] = uvec4[2] ( uvec4( 0x00000001, 0x00000002, 0x00000003, 0xdeadbeef ),\n"
                            "                          uvec4( 0x00000005, 0x00000006, 0x00000007, 0x00000008 ) );"))
        << inline_.Text();
    EXPECT_EQ(Validate(inline_.Text(), kPixel, false), "");

    Vodir3DConfig config;
    // With this option on Vulkan the data moves into a uniform block, and the reflection holds all
    // 8 words instead.
    config.SetOption<K3DConfig::Core::UseBufferForICB>(2u);
    Translation buffer(kVulkan, 0, config);
    buffer.Translate(kPixel, program);
    EXPECT_TRUE(buffer.Has("layout (std140, set = 4, binding = 0) uniform icb_ps { uvec4 icb[2]; };")) << buffer.Text();
    EXPECT_FALSE(buffer.Has("0xdeadbeef"));
    EXPECT_EQ((**buffer.reflection).mImmediateConstantBuffer.size(), 8u);
    EXPECT_EQ(Validate(buffer.Text(), kPixel, true), "");
}

// ---- Stage declarations ----

TEST(GLSLHandlers, DomainWindingIsMirroredOnGLOnly)
{
    // The same program on GL and Vulkan at version 450: only the winding keyword differs, ccw on
    // GL and cw on Vulkan.
    for (const uint32_t api : {kGL, kVulkan})
    {
        Translation run(api, 450);
        run.device.SetCap(36);
        run.key.SetTessPartitioningPrimitive({3, 3});
        run.Translate(kDomain, {Ins(149, {}, 2), Ret()});
        EXPECT_TRUE(run.Has(api == kGL ? "layout(triangles, ccw, fractional_odd_spacing) in;"
                                       : "layout(triangles, cw, fractional_odd_spacing) in;"))
            << run.Text();
    }
}

TEST(GLSLHandlers, ComputeAndGeometryLayoutsAndStreams)
{
    Translation compute(kGL, 450);
    compute.device.SetCap(37);
    // Group size 8 × 4 × 1; g0 is declared with stride 16 and count 64, and g1 with 256 bytes.
    compute.Translate(kCompute, {Ins(155, {{8}, {4}, {1}}), Ins(160, {B::Reg(31, 0), {16}, {64}}),
                                 Ins(159, {B::Reg(31, 1), {256}}), Ret()});
    EXPECT_TRUE(compute.Has("layout(local_size_x = 8, local_size_y = 4, local_size_z = 1) in;")) << compute.Text();
    // A 16-byte stride makes 4 uints per element, hence g0[64][4]; g1 at 256 bytes is 64 uints.
    EXPECT_TRUE(compute.Has("shared uint g0[64][4];"));
    EXPECT_TRUE(compute.Has("shared uint g1[64];"));
    // The shared memory table keeps g0's byte stride.
    EXPECT_EQ(compute.Translator()->GetSharedMemoryTable().at(0).stride, 16u);
    EXPECT_FALSE(compute.Failed());
    EXPECT_EQ(Validate(compute.Text(), kCompute, false), "");

    // Only a stream past 0 makes the emits name their stream.
    for (const uint32_t stream : {0u, 1u, 2u})
    {
        // Streams 0 and 1 run on Vulkan, and stream 2 runs on GL 410.
        Translation gs(stream == 2 ? kGL : kVulkan, stream == 2 ? 410 : 0);
        gs.device.SetCap(35);
        gs.outputs = {Element("SV_Position", 0, 0xF, 3, 1)};
        // The stream register m<stream> is declared and then named by both of the last two
        // instructions before Ret().
        gs.Translate(kGeometry, {Ins(93, {}, 3), Ins(92, {}, 5), Ins(94, {{3}}), Ins(143, {B::Reg(16, stream)}),
                                 OutSiv(0, 1), Ins(117, {B::Reg(16, stream)}), Ins(118, {B::Reg(16, stream)}), Ret()});
        EXPECT_EQ(gs.Translator()->HasMultipleStreams(), stream != 0);
        EXPECT_TRUE(gs.Has("layout (triangles) in;")) << gs.Text();
        EXPECT_TRUE(gs.Has("layout(triangle_strip) out;"));
        // Every stream, 0 included, becomes a named int constant.
        EXPECT_TRUE(gs.Has("const int m" + std::to_string(stream) + " = " + std::to_string(stream) + ";"));
        EXPECT_TRUE(gs.Has(stream ? "EmitStreamVertex(m" : "\tEmitVertex();")) << gs.Text();
        EXPECT_TRUE(gs.Has(stream ? "EndStreamPrimitive(m" : "\tEndPrimitive();"));
        // Stream 1 on Vulkan is not validated; stream 0 is validated as Vulkan and stream 2 as GL.
        if (stream != 1)
        {
            EXPECT_EQ(Validate(gs.Text(), kGeometry, stream == 0), "");
        }
    }
}

// ---- Arithmetic ----

TEST(GLSLHandlers, ComparisonsOfARegisterWithItselfTestForNaN)
{
    Translation scalar(kGL, 410);
    // Both sources are r1.x, and the translation turns the comparison into a NaN test on r1.x.
    scalar.Translate(kPixel, {Temps(2), Ins(57, {R(0, 0x1), C(1, 0), C(1, 0)}), Ret()});
    EXPECT_TRUE(scalar.Has("r0.x = isnan(intBitsToFloat(r1.x)) ? int(0xffffffff) : int(0x00000000);")) << scalar.Text();

    // The same comparison over xy: GLES 310 uses a movc helper on uvec2, and Vulkan uses mix on
    // ivec2.
    const std::vector<B::Tokens> vector = {Temps(2), Ins(57, {R(0, 0x3), S(1), S(1)}), Ret()};
    Translation es(kGLES, 310);
    es.Translate(kPixel, vector);
    EXPECT_TRUE(es.Has("movc ( uvec2(isnan(intBitsToFloat(r1.xy))),uvec2(0xffffffff),uvec2(0x00000000))")) << es.Text();
    EXPECT_EQ(Validate(es.Text(), kPixel, false), "");
    Translation vulkan(kVulkan, 0);
    vulkan.Translate(kPixel, vector);
    EXPECT_TRUE(vulkan.Has("mix ( ivec2(0x00000000),ivec2(0xffffffff),isnan(intBitsToFloat(r1.xy)))")) << vulkan.Text();
}

TEST(GLSLHandlers, DivisionByZeroAndFusedMultiplyAdd)
{
    // Two divisions (scalar x, then y and z through mask 0x6) and two three-source instructions,
    // shared by the runs below.
    const std::vector<B::Tokens> program = {Temps(3), Ins(14, {R(0, 0x1), C(1, 0), C(2, 0)}),
                                            Ins(14, {R(0, 0x6), S(1), S(2)}), Ins(50, {R(0), S(0), S(1), S(2)}),
                                            Ins(35, {R(1), S(0), S(1), S(2)}), Ret()};
    Translation run(kGL, 410);
    run.Translate(kVertex, program);
    // The scalar form is a ternary on a non-zero divisor; 0x6 selects y and z, hence the .yz
    // vector form with mix and equal.
    EXPECT_TRUE(run.Has("(intBitsToFloat(r2.x) != 0.0) ? intBitsToFloat(r1.x)/intBitsToFloat(r2.x) : "
                        "uintBitsToFloat(uint(0x70000000)) * sign(intBitsToFloat(r1.x))"))
        << run.Text();
    EXPECT_TRUE(run.Has("mix(intBitsToFloat(r1.yz)/intBitsToFloat(r2.yz), vec2(uintBitsToFloat(uint(0x70000000))) * "
                        "sign(intBitsToFloat(r1.yz)), equal(intBitsToFloat(r2.yz), vec2(0.0)))"));
    // Instruction 50 becomes fma on GL 410 with no options set, while instruction 35 stays a plain
    // multiply-add.
    EXPECT_TRUE(run.Has("fma(intBitsToFloat(r0), intBitsToFloat(r1), intBitsToFloat(r2))"));
    EXPECT_TRUE(run.Has("r1 = r0 * r1 + r2;"));

    struct Case
    {
        uint32_t version;
        bool fast, fastFragment;
        uint32_t programType;
        bool fused;
    };
    // fma appears only for 400 with both options off and for a 410 vertex program with only the
    // fragment-and-compute option. Version 330 never fuses, UseFastFMA suppresses it at 410, and
    // the fragment-and-compute option suppresses it for a pixel program.
    for (const Case& c : {Case{330, false, false, kVertex, false}, Case{400, false, false, kVertex, true},
                          Case{410, true, false, kVertex, false}, Case{410, false, true, kPixel, false},
                          Case{410, false, true, kVertex, true}})
    {
        Vodir3DConfig config;
        config.SetOption<K3DConfig::Core::UseFastFMA>(c.fast);
        config.SetOption<K3DConfig::Core::UseFastFMAOnlyFragmentAndCompute>(c.fastFragment);
        Translation mad(kGL, c.version, config);
        mad.Translate(c.programType, {Temps(3), Ins(50, {R(0), S(0), S(1), S(2)}), Ret()});
        EXPECT_EQ(mad.Has("fma("), c.fused) << c.version << " " << c.fast << " " << c.fastFragment;
    }

    Vodir3DConfig fastDivision;
    fastDivision.SetOption<K3DConfig::Core::UseFastDivByZero>(true);
    Translation fast(kGL, 410, fastDivision);
    fast.Translate(kVertex, program);
    // With UseFastDivByZero the scalar division is a bare divide with no zero test.
    EXPECT_TRUE(fast.Has("r0.x = floatBitsToInt(intBitsToFloat(r1.x) / intBitsToFloat(r2.x));")) << fast.Text();
    // Validates the default run's text, not that of fast.
    EXPECT_EQ(Validate(run.Text(), kVertex, false), "");
}

TEST(GLSLHandlers, UnsignedDivisionByZeroGivesAllOnes)
{
    Translation both(kGL, 410);
    // Both destinations are written: r0.x gets the quotient and r1.x the remainder of r2.x by
    // r2.y.
    both.Translate(kPixel, {Temps(3), Ins(78, {R(0, 0x1), R(1, 0x1), C(2, 0), C(2, 1)}), Ret()});
    // The quotient is held in destQUOT until the remainder is stored, so r0.x is written last; the
    // helpers return all ones for a zero divisor.
    EXPECT_TRUE(both.Has("\t{ \n\t\tint destQUOT = int(udivQuotient(uint(r2.x), uint(r2.y)));\n"
                         "\t\tr1.x = int(udivRemainder(uint(r2.x), uint(r2.y)));\n\t\tr0.x = destQUOT;\n\t}"))
        << both.Text();
    EXPECT_TRUE(both.Has("return b == 0u ? 0xFFFFFFFFu : a / b;"));
    EXPECT_TRUE(both.Has("return b == 0u ? 0xFFFFFFFFu : a % b;"));
    EXPECT_EQ(Validate(both.Text(), kPixel, false), "");

    Translation one(kGL, 410);
    // A Null() first destination keeps only the remainder, with no block and no destQUOT.
    one.Translate(kPixel, {Temps(3), Ins(78, {Null(), R(1, 0x3), S(2), S(0)}), Ret()});
    EXPECT_TRUE(one.Has("r1.xy = ivec2(udivRemainder(uvec2(r2.xy), uvec2(r0.xy)));")) << one.Text();
    EXPECT_FALSE(one.Has("destQUOT"));
}

TEST(GLSLHandlers, IntegerMultiplyWritesBothHalves)
{
    // Both halves over xy: r0 gets the high half and r1 the low half.
    const std::vector<B::Tokens> program = {Temps(4), Ins(38, {R(0, 0x3), R(1, 0x3), S(2), S(3)}), Ret()};
    Translation run(kGL, 410);
    run.Translate(kPixel, program);
    EXPECT_FALSE(run.Failed()) << run.Text();
    EXPECT_TRUE(run.Has("\t\tivec2 tvn_high, tvn_low;\n\t\timulExtended(r2.xy, r3.xy, tvn_high, tvn_low);\n"
                        "\t\tr0.xy = tvn_high;\n"))
        << run.Text();
    EXPECT_TRUE(run.Has("r1.xy = r2.xy * r3.xy;"));
    EXPECT_EQ(Validate(run.Text(), kPixel, false), "");

    // Before GLSL 4.00 the high half cannot be had: the translation fails rather than drop it.
    Translation old(kGL, 330);
    old.Translate(kPixel, program);
    EXPECT_TRUE(old.Failed());
    Translation lowOnly(kGL, 330);
    // Instruction 81 with a Null() high destination needs only the low half, so it translates at
    // 330.
    lowOnly.Translate(kPixel, {Temps(4), Ins(81, {Null(), R(1), S(2), S(3)}), Ret()});
    EXPECT_FALSE(lowOnly.Failed());
    EXPECT_TRUE(lowOnly.Has("r1 = ivec4(uvec4(r2) * uvec4(r3));")) << lowOnly.Text();
}

TEST(GLSLHandlers, ShiftCountsAreMaskedAndTakeOneComponentBeforeModel5)
{
    // The shift count r2 is read through the full xyzw swizzle.
    const std::vector<B::Tokens> program = {Temps(3), Ins(41, {R(0, 0x3), S(1), S(2)}), Ret()};
    Translation model4(kGL, 410);
    // major 4 changes only the version token.
    model4.major = 4;
    model4.Translate(kPixel, program);
    // Model 4 uses r2.x for every component and model 5 shifts component by component; both mask
    // the count with 31.
    EXPECT_TRUE(model4.Has("r0.xy = r1.xy << (r2.x & int(31));")) << model4.Text();
    Translation model5(kGL, 410);
    model5.Translate(kPixel, program);
    EXPECT_TRUE(model5.Has("r0.xy = r1.xy << (r2.xy & int(31));")) << model5.Text();
    EXPECT_EQ(Validate(model5.Text(), kPixel, false), "");
}

TEST(GLSLHandlers, SplitIndexableTemporariesGoThroughASwitch)
{
    Translation run(kGL, 410);
    // Driver bug 94 splits x0 into one variable per element.
    run.device.SetDriverBug(94);
    run.Translate(kPixel, {Temps(2), IndexableTemp(0, 3, 4), Ins(54, {R(0), XRel(0, 1, false)}),
                           Ins(54, {XImm(0, 2), S(0)}), Ret()});
    EXPECT_TRUE(run.Has("ivec4 x0_0, x0_1, x0_2;")) << run.Text();
    // A register-indexed read becomes a switch over r1.x that yields zero for indices outside 0 to
    // 2; the write at immediate index 2 goes straight to x0_2.
    EXPECT_TRUE(run.Has("\tswitch (r1.x)\n\t{\n\t\tcase 0: r0 = x0_0; break;\n\t\tcase 1: r0 = x0_1; break;\n"
                        "\t\tcase 2: r0 = x0_2; break;\n\t\tdefault: r0 = ivec4(0);\n\t}\n"))
        << run.Text();
    EXPECT_TRUE(run.Has("x0_2 = r0;"));
    EXPECT_EQ(Validate(run.Text(), kPixel, false), "");
}

TEST(GLSLHandlers, HalfConversionsUseTheHelpersBefore420)
{
    // Instruction 131 reads r1.xy into r0.xy, and 130 reads r0.x into r1.x; the expectations show
    // 131 going through f16tof32 before 4.20 and through unpackHalf2x16 at 4.20.
    const std::vector<B::Tokens> program = {Temps(2), Ins(131, {R(0, 0x3), S(1)}), Ins(130, {R(1, 0x1), C(0, 0)}),
                                            Ret()};
    Translation old(kGL, 410);
    old.Translate(kPixel, program);
    EXPECT_TRUE(old.Has("r0.xy = floatBitsToInt(f16tof32(uvec2(r1.xy)));")) << old.Text();
    // Zero and denormals give signed zero; exponent 31 gives infinity and NaN.
    EXPECT_TRUE(old.Has("if (exponent == 0u)\n\t\treturn uintBitsToFloat(sign);"));
    EXPECT_TRUE(old.Has("return uintBitsToFloat(sign | 0x7F800000u | (mantissa << 13));"));
    EXPECT_TRUE(old.Has("uint rounded = mantissa + 0xFFFu + ((mantissa >> 13) & 1u);"));
    EXPECT_EQ(Validate(old.Text(), kPixel, false), "");

    Translation modern(kGL, 420);
    modern.Translate(kPixel, program);
    EXPECT_TRUE(modern.Has("unpackHalf2x16(uint(r1.x)).x, unpackHalf2x16(uint(r1.y)).x")) << modern.Text();
    // At 4.20 the fp16 helper functions are not emitted at all.
    EXPECT_FALSE(modern.Has("unpackfp16"));
    EXPECT_EQ(Validate(modern.Text(), kPixel, false), "");
}

TEST(GLSLHandlers, FirstBitFromTheTopFollowsTheSignForSignedValues)
{
    Translation run(kGL, 410);
    run.Translate(kPixel, {Temps(2), Ins(137, {R(0, 0x1), C(1, 0)}), Ret()});
    // A helper function handles signed values, with no inline test on the sign.
    EXPECT_TRUE(run.Has("r0.x = findMSB_rev(r1.x);")) << run.Text();
    EXPECT_FALSE(run.Has("< 0 ? -1"));
    EXPECT_EQ(Validate(run.Text(), kPixel, false), "");
}

TEST(GLSLHandlers, DeferredDiscardAndReturns)
{
    Translation run(kGL, 410);
    // Controls bit 7 on instruction 13 gives the deferred discard on r0.x, and instruction 63 on
    // r0.y gives the conditional return.
    run.Translate(kPixel, {Temps(1), Ins(13, {C(0, 0)}, 1 << 7), Ins(54, {R(0), S(0)}), Ins(63, {C(0, 1)}), Ret()});
    EXPECT_TRUE(run.Has("bool discarded = false;")) << run.Text();
    EXPECT_TRUE(run.Has("\tdiscarded = discarded || uint(r0.x) != uint(0);")) << run.Text();
    // The return, taken when r0.y is zero, calls PixelEpilog before returning.
    EXPECT_TRUE(run.Has("\tif (uint(r0.y) == uint(0))\n\t{\n\t\tPixelEpilog();\n\t\treturn;\n\t}\n"));
    // The discard waits until the flag is tested later in the text.
    EXPECT_TRUE(run.Has("if (discarded)\n\t\tdiscard;"));
    EXPECT_EQ(Validate(run.Text(), kPixel, false), "");
}
} // namespace TvnDXBCGLSLHandlerTests

namespace TvnDXBCGLSLTextureTests
{
using namespace TvnDXBCGLSLFixture;

B::Tokens Resource(uint32_t slot, uint32_t dimension, uint32_t returnType = 5)
{
    // The return type fills four 4-bit fields, so 5 gives 0x5555, the raw value that other
    // declarations in this file pass directly.
    const uint32_t types = returnType | returnType << 4 | returnType << 8 | returnType << 12;
    // The dimension goes into the controls.
    return Ins(88, {B::Reg(B::kResource, slot), {types}}, dimension);
}
// true becomes controls 1.
B::Tokens Sampler(uint32_t slot, bool comparison = false) { return Ins(90, {B::Reg(B::kSampler, slot)}, comparison); }
B::Tokens T(uint32_t slot) { return B::Src(B::kResource, slot); }
B::Tokens Sm(uint32_t slot) { return B::Reg(B::kSampler, slot); }

TEST(GLSLTextures, SamplingLoadsAndQueriesValidateOnGLAndVulkan)
{
    // Four resources with return types 5, 4, 5 and 3, a plain sampler and a comparison sampler,
    // then sample, load, gather and query forms.
    const std::vector<B::Tokens> program = {
        Resource(0, 3), Resource(1, 1, 4), Resource(2, 8), Resource(3, 3, 3), Sampler(0), Sampler(1, true), Temps(3),
        Ins(69, {R(0), S(1), T(0), Sm(0)}),
        Ins(69, {R(0, 0x3), S(1), T(0), Sm(0)}),
        Ins(74, {R(0), S(1), T(0), Sm(0), C(2, 0)}),
        Ins(72, {R(0), S(1), T(2), Sm(0), C(2, 0)}),
        Ins(73, {R(0), S(1), T(0), Sm(0), S(2), S(2)}),
        Ins(45, {R(1), S(2), T(1)}),
        Ins(45, {R(1), S(2), T(0)}),
        Ins(45, {R(1), S(2), T(3)}),
        Ins(109, {R(1), S(2), T(0), Sm(0)}),
        Ins(71, {R(2, 0x1), S(1), T(2), Sm(1), C(2, 0)}),
        Ins(70, {R(2, 0x1), S(1), T(0), Sm(1), C(2, 0)}),
        Ins(61, {R(2), C(1, 0), T(0)}),
        Ins(108, {R(2, 0x3), S(1), T(0), Sm(0)}),
        Ret(),
    };
    for (const uint32_t api : {kGL, kVulkan})
    {
        SCOPED_TRACE(api);
        Translation run(api, 450);
        // Caps 34 and 17 are both set; GatherChannelNeedsTheCapability shows that gather with a
        // channel fails without 34.
        run.device.SetCap(34);
        run.device.SetCap(17);
        run.Translate(kPixel, program);
        EXPECT_FALSE(run.Failed()) << run.Text();
        EXPECT_FALSE(run.Has("Untranslated"));
        EXPECT_EQ(Validate(run.Text(), kPixel, api == kVulkan), "");
    }
}

TEST(GLSLTextures, SwizzlesOffsetsAndReturnTypes)
{
    Translation run(kGL, 450);
    run.device.SetCap(17);
    run.Translate(kPixel, {Resource(0, 3), Resource(1, 1, 4), Resource(2, 8), Resource(3, 3, 3), Sampler(0),
                           Sampler(1, true), Temps(3), Ins(69, {R(0, 0x3), S(1), T(0), Sm(0)}),
                           Ins(69, {R(0), S(1), T(0), Sm(0)}), Ins(45, {R(1), S(2), T(1)}), Ins(45, {R(1), S(2), T(0)}),
                           Ins(45, {R(1), S(2), T(3)}), Ins(71, {R(2, 0x1), S(1), T(2), Sm(1), C(2, 0)}),
                           Ins(61, {R(2), C(1, 0), T(0)}), Ret()});
    // As the expectations below show, pairs are not numbered by slot: _1 is t1, _2 the load from
    // t3, and _3 the comparison sample of t2 with s1.
    const std::string pair0 = "resourceSamplerPair_0_ps";
    EXPECT_TRUE(run.Has("r0.xy = floatBitsToInt((texture(" + pair0 + ", intBitsToFloat(r1.xy))).xy);")) << run.Text();
    EXPECT_TRUE(run.Has("r0 = floatBitsToInt(texture(" + pair0 + ", intBitsToFloat(r1.xy)));"));
    // Return type 4 is read back through uintBitsToFloat and type 3 through intBitsToFloat, while
    // type 5 needs no conversion.
    EXPECT_TRUE(run.Has("r1 = floatBitsToInt(uintBitsToFloat(texelFetch(resourceSamplerPair_1_ps, r2.x)));"));
    EXPECT_TRUE(run.Has("r1 = floatBitsToInt(texelFetch(" + pair0 + ", r2.xy, int(r2.w)));"));
    EXPECT_TRUE(run.Has("r1 = floatBitsToInt(intBitsToFloat(texelFetch(resourceSamplerPair_2_ps, r2.xy, int(r2.w))));"));
    // A 2D array with a comparison sampler compares without a level argument.
    EXPECT_TRUE(run.Has("r2.x = floatBitsToInt(texture(resourceSamplerPair_3_ps, vec4(intBitsToFloat(r1.xyz), "
                        "intBitsToFloat(r2.x))));"))
        << run.Text();
    EXPECT_TRUE(run.Has("vec4(textureSize(" + pair0 + ", int(uint(r1.x))), 0, textureQueryLevels(" + pair0 +
                        "))"));
}

TEST(GLSLTextures, GatherChannelNeedsTheCapability)
{
    // The sampler operand uses mode 2 with selection 1, so it names channel 1, which appears as
    // the last argument of textureGather.
    const std::vector<B::Tokens> program = {
        Resource(0, 3), Sampler(0), Temps(2),
        Ins(109, {R(0), S(1), T(0), {B::OperandToken(2, 2, 1, B::kSampler, 1, {0}), 0}}), Ret()};
    Translation with(kVulkan, 0);
    with.device.SetCap(34);
    with.Translate(kPixel, program);
    EXPECT_TRUE(with.Has("textureGather(sampler2D(res0, s0), intBitsToFloat(r1.xy), 1)")) << with.Text();
    EXPECT_FALSE(with.Failed());
    Translation without(kVulkan, 0);
    without.Translate(kPixel, program);
    // Without cap 34 the same program fails on Vulkan.
    EXPECT_TRUE(without.Failed());
}

TEST(GLSLTextures, SampleCountsOnGLComeFromOneUniformPerTexture)
{
    Translation run(kGL, 410);
    // Declared with return types 0x5555 and dimension 4; both queries name t2.
    run.Translate(kPixel, {Ins(88, {B::Reg(B::kResource, 2), {0x5555}}, 4), Temps(2),
                           Ins(111, {R(0, 0x3), T(2)}), Ins(111, {R(1, 0x1), T(2)}), Ret()});
    EXPECT_TRUE(run.Has("r0.xy = floatBitsToInt(vec2(tvn_textureSamples2, 0));")) << run.Text();
    // The two queries of one texture share a single uniform, named after slot 2.
    EXPECT_EQ(static_cast<COpenGLReflection*>(run.job->GetShaderReflection())->textureUniforms.size(), 1u);
    EXPECT_TRUE(run.Has("uniform uint tvn_textureSamples2;"));
    EXPECT_EQ(Validate(run.Text(), kPixel, false), "");
}

TEST(GLSLTextures, EmulatedCubeArraysUseTheLookupHelpers)
{
    Translation run(kGL, 410);
    // On GL 410, dimension 10 is declared as a sampler2DArray and sampled through the lookup
    // helpers.
    run.Translate(kPixel, {Resource(0, 10), Sampler(0), Temps(2), Ins(69, {R(0), S(1), T(0), Sm(0)}), Ret()});
    EXPECT_TRUE(run.Has("textureCubemapLookup(resourceSamplerPair_0_ps, intBitsToFloat(r1))")) << run.Text();
    EXPECT_TRUE(run.Has("vec4 CubeCoordsTo2DArrayCoords(vec4 cubeCoord)"));
    EXPECT_TRUE(run.Has("uniform sampler2DArray resourceSamplerPair_0_ps;"));
    EXPECT_FALSE(run.Failed());
    EXPECT_EQ(Validate(run.Text(), kPixel, false), "");

    Translation load(kGL, 410);
    load.Translate(kPixel, {Resource(0, 10), Temps(2), Ins(45, {R(0), S(1), T(0)}), Ret()});
    // A load from the same emulated resource fails instead.
    EXPECT_TRUE(load.Failed());
}
} // namespace TvnDXBCGLSLTextureTests

namespace TvnDXBCGLSLBufferTests
{
using namespace TvnDXBCGLSLFixture;

constexpr uint32_t kCompute = 5, kShared = 31;

// Both structured-buffer switches for one test.
struct SixteenByteLayout
{
    // The switches are process-wide statics: an instance sets both for its scope, and the
    // destructor sets them back to false rather than to their earlier values.
    SixteenByteLayout()
    {
        TvnD3D1xBufferSwitches::sAlignStructuredBuffers = true;
        TvnD3D1xBufferSwitches::sBatchStructuredUAVsAccess = true;
    }
    ~SixteenByteLayout()
    {
        TvnD3D1xBufferSwitches::sAlignStructuredBuffers = false;
        TvnD3D1xBufferSwitches::sBatchStructuredUAVsAccess = false;
    }
};

// Same return-type packing as Resource in the texture tests.
B::Tokens Typed(uint32_t slot, uint32_t dimension, uint32_t returnType)
{
    const uint32_t types = returnType | returnType << 4 | returnType << 8 | returnType << 12;
    return Ins(156, {B::Reg(B::kUAV, slot), {types}}, dimension);
}
B::Tokens Raw(uint32_t slot) { return Ins(157, {B::Reg(B::kUAV, slot)}); }
// stride is in bytes.
B::Tokens Structured(uint32_t slot, uint32_t stride) { return Ins(158, {B::Reg(B::kUAV, slot), {stride}}); }
B::Tokens U(uint32_t slot, uint32_t swizzle = 0xE4) { return B::Src(B::kUAV, slot, swizzle); }
B::Tokens UDest(uint32_t slot, uint32_t mask = 0xF) { return B::Dest(B::kUAV, slot, mask); }
B::Tokens G(uint32_t slot) { return B::Src(kShared, slot); }
B::Tokens GDest(uint32_t slot, uint32_t mask = 0xF) { return B::Dest(kShared, slot, mask); }
B::Tokens Group(uint32_t x) { return Ins(155, {{x}, {1}, {1}}); }
// Every compute run sets caps 37, 41, 42 and 44.
std::unique_ptr<Translation> Compute(uint32_t api, uint32_t version)
{
    auto run = std::make_unique<Translation>(api, version);
    for (unsigned cap : {37u, 41u, 42u, 44u})
        run->device.SetCap(cap);
    return run;
}

TEST(GLSLBuffers, ComputeProgramOfViewsSharedMemoryAndAtomicsValidates)
{
    // Typed, raw and structured UAVs, shared memory g0 (raw, 256 bytes) and g1 (16-byte stride, 8
    // elements), then loads and stores on both, instruction 190 with controls 0xF, and atomic
    // forms whose swizzle 0x44 reads r1.xyxy.
    const std::vector<B::Tokens> program = {
        Typed(2, 3, 4), Raw(1), Structured(0, 32), Typed(3, 1, 3), Group(64),
        Ins(159, {B::Reg(kShared, 0), {256}}), Ins(160, {B::Reg(kShared, 1), {16}, {8}}), Temps(3),
        Ins(163, {R(0), S(1), U(2)}),
        Ins(164, {UDest(2), S(1), S(0)}),
        Ins(164, {UDest(3), S(1), S(0)}),
        Ins(165, {R(0, 0x3), C(1, 0), U(1)}),
        Ins(166, {UDest(1, 0x3), C(1, 0), S(0)}),
        Ins(167, {R(0), C(1, 0), C(1, 1), U(0)}, 0),
        Ins(168, {UDest(0, 0x7), C(1, 0), B::Imm32({8}), S(0)}),
        Ins(165, {R(2, 0x1), C(1, 0), G(0)}),
        Ins(166, {GDest(0, 0x1), C(1, 0), C(0, 0)}),
        Ins(167, {R(2, 0x3), C(1, 0), C(1, 1), G(1)}),
        Ins(168, {GDest(1, 0x3), C(1, 0), C(1, 1), S(0)}),
        Ins(190, {}, 0xF),
        Ins(180, {R(2, 0x1), U(1), C(1, 0), C(0, 0)}),
        Ins(172, {UDest(0, 0x1), S(1, 0x44), C(0, 0), C(0, 1)}),
        Ins(184, {R(2, 0x1), UDest(2, 0x1), S(1, 0x44), C(0, 0)}),
        Ins(176, {GDest(1, 0x1), S(1, 0x44), C(0, 0)}),
        Ins(180, {R(2, 0x1), GDest(0, 0x1), C(1, 0), C(0, 0)}),
        Ins(178, {R(2, 0x1), UDest(0)}),
        Ins(121, {R(2, 0x1), U(0)}),
        Ret(),
    };
    for (const uint32_t api : {kGL, kGLES, kVulkan})
    {
        SCOPED_TRACE(api);
        // GLES runs at 320 and the others at 450.
        auto run = Compute(api, api == kGLES ? 320 : 450);
        run->Translate(kCompute, program);
        EXPECT_FALSE(run->Failed()) << run->Text();
        EXPECT_FALSE(run->Has("Untranslated"));
        EXPECT_EQ(Validate(run->Text(), kCompute, api == kVulkan), "");
    }
}

TEST(GLSLBuffers, RawLoadsReadOneDwordPerComponent)
{
    auto run = Compute(kGL, 450);
    run->Translate(kCompute, {Raw(1), Group(1), Temps(2), Ins(165, {R(0, 0x3), C(1, 0), U(1)}), Ret()});
    // r1.x is a byte address, and each component reads dword r1.x / 4 plus its position, so
    // address 8 reads dwords 2 and 3.
    EXPECT_TRUE(run->Has("r0.xy = ivec2(uvec2(u1[uint(r1.x) / 4u + 0u], u1[uint(r1.x) / 4u + 1u]));")) << run->Text();
}

TEST(GLSLBuffers, SixteenByteStructuredStoresSpillIntoTheNextElement)
{
    // Turns the 16-byte layout on until the end of this test.
    SixteenByteLayout layout;
    auto run = Compute(kGL, 450);
    run->Translate(kCompute, {Structured(2, 32), Group(1), Temps(2),
                              Ins(168, {UDest(2, 0x7), C(1, 0), B::Imm32({8}), S(0)}), Ret()});
    // With 16-byte rows, a 32-byte element is 2 rows, and offset 8 is dword 2, so the three
    // components go to .zw of the first row and .x of the next. For r1.x = 1 that is u2[2].zw and
    // u2[3].x.
    EXPECT_TRUE(run->Has("\t{\n\t\tu2[uint(r1.x) * 2u + uint(0x00000008) / 16u].zw\t= (uvec3(r0)).xy;\n"
                         "\t\tu2[uint(r1.x) * 2u + uint(0x00000008) / 16u + 1u].x\t= (uvec3(r0)).z;\n\t}"))
        << run->Text();
    EXPECT_EQ(Validate(run->Text(), kCompute, false), "");

    // A byte offset in a register is addressed dword by dword.
    auto registerOffset = Compute(kGL, 450);
    registerOffset->Translate(kCompute, {Structured(2, 32), Group(1), Temps(2),
                                         Ins(168, {UDest(2, 0x1), C(1, 0), C(1, 1), S(0)}), Ret()});
    // The dword index is r1.x * 8 + r1.y / 4, since 32 bytes are 8 dwords; / 4 then picks the row
    // and % 4 the component. Example: r1.x = 1 and r1.y = 4 give dword 9, which is u2[2][1].
    EXPECT_TRUE(registerOffset->Has("u2[(uint(r1.x) * 8u + uint(r1.y) / 4u + 0u) / 4u][(uint(r1.x) * 8u + uint(r1.y) / "
                                    "4u + 0u) % 4u] = "))
        << registerOffset->Text();
    EXPECT_FALSE(registerOffset->Failed());
    EXPECT_EQ(Validate(registerOffset->Text(), kCompute, false), "");
}

TEST(GLSLBuffers, CountersBarriersAndSizes)
{
    // Stride 20, instruction 179 on u2, instruction 190 with controls 0x3, then instruction 121 on
    // u2.
    const std::vector<B::Tokens> program = {Structured(2, 20), Group(1), Temps(1), Ins(179, {R(0, 0x1), UDest(2)}),
                                            Ins(190, {}, 0x3), Ins(121, {R(0, 0x1), U(2)}), Ret()};
    auto gl = Compute(kGL, 450);
    gl->Translate(kCompute, program);
    EXPECT_TRUE(gl->Has("r0.x = int(atomicCounterDecrement(atomic_counter_u2));")) << gl->Text();
    // With controls 0x3 the GL text has a barrier but no shared-memory barrier.
    EXPECT_TRUE(gl->Has("\tbarrier();\n"));
    EXPECT_FALSE(gl->Has("memoryBarrierShared"));
    // A 20-byte element is 5 dwords on GL.
    EXPECT_TRUE(gl->Has("r0.x = u2.length() / 5;"));

    // Vulkan is translated with the 16-byte layout, where 20 bytes take 2 rows of 16, hence / 2.
    SixteenByteLayout layout;
    auto vulkan = Compute(kVulkan, 0);
    vulkan->Translate(kCompute, program);
    // atomicAdd returns the value before the add, so 1 is subtracted to give the decremented
    // value.
    EXPECT_TRUE(vulkan->Has("r0.x = int((atomicAdd(atomic_counter_u2, -1) - 1u));")) << vulkan->Text();
    EXPECT_TRUE(vulkan->Has("r0.x = u2.length() / 2;"));
    EXPECT_EQ(Validate(vulkan->Text(), kCompute, true), "");
}
} // namespace TvnDXBCGLSLBufferTests

namespace TvnDXBCGLSLTessellationTests
{
using namespace TvnDXBCGLSLFixture;

constexpr uint32_t kHull = 3, kDomain = 4;

// Fields in aggregate order: output control point count, fork instance count, and whether an
// explicit control-point phase and a join phase are added.
struct HullProgram
{
    uint32_t outputControlPoints = 3;
    uint32_t forkInstances = 4;
    bool controlPointPhase = false;
    bool join = false;

    std::vector<B::Tokens> Tokens() const
    {
        // Declarations come first; the output control point count is passed as the controls of
        // instruction 148.
        std::vector<B::Tokens> program = {Ins(113, {}), Ins(147, {}, 3), Ins(148, {}, outputControlPoints),
                                          Ins(149, {}, 2), Ins(150, {}, 3), Ins(151, {}, 4)};
        // The control-point phase only writes zero to o1.
        if (controlPointPhase)
        {
            program.push_back(Ins(114, {}));
            program.push_back(Ins(54, {B::Dest(B::kOutput, 1), B::Imm32({0, 0, 0, 0})}));
            program.push_back(Ret());
        }
        // The fork phase declares its instance count, declares o3.x with system value 13, and
        // writes o3.x, then o0 and o2 from r0.
        program.push_back(Ins(115, {}));
        program.push_back(Ins(153, {{forkInstances}}));
        program.push_back(Ins(103, {B::Dest(B::kOutput, 3, 0x1), {13}}));
        program.push_back(Temps(1));
        program.push_back(Ins(54, {B::Dest(B::kOutput, 3, 0x1), B::Imm32({0x3F800000u})}));
        program.push_back(Ins(54, {R(0), B::Imm32({0x3F800000u, 0, 0, 0x3F800000u})}));
        program.push_back(Ins(54, {B::Dest(B::kOutput, 0), S(0)}));
        program.push_back(Ins(54, {B::Dest(B::kOutput, 2), S(0)}));
        program.push_back(Ret());
        // An empty join phase, used by the barrier test.
        if (join)
        {
            program.push_back(Ins(116, {}));
            program.push_back(Ret());
        }
        return program;
    }
};

// Every hull run is at version 450 with cap 36 and two control point elements on each side; the
// patch constants are in registers 0, 2 and 3, the last with system value 13.
std::unique_ptr<Translation> Hull(uint32_t api, const HullProgram& program, unsigned driverBug = 0)
{
    auto run = std::make_unique<Translation>(api, 450);
    run->device.SetCap(36);
    if (driverBug)
        run->device.SetDriverBug(driverBug);
    run->inputs = {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF)};
    run->outputs = {Element("SV_Position", 0, 0xF), Element("TEXCOORD", 1, 0xF)};
    run->patch = {Element("A", 0, 0xF), Element("B", 2, 0xF), Element("SV_TessFactor", 3, 0x1, 3, 13)};
    run->Translate(kHull, program.Tokens());
    return run;
}

TEST(GLSLTessellation, HullMainRunsThePhasesInOrder)
{
    auto gl = Hull(kGL, HullProgram{});
    EXPECT_FALSE(gl->Failed()) << gl->Text();
    // Only patch registers 0 and 2 are copied out; register 3 carries system value 13 and gets no
    // vPatchConstant.
    EXPECT_TRUE(gl->Has("void main()\n{\n\tInitialise();\n\tHSControlPointPhase();\n"
                        "\tfor (uint i = 0u; i < 4u; i ++)\n\t\tHSForkPhase_0(i);\n"
                        "\tvPatchConstant0 = intBitsToFloat(patchConstantTemp[0]);\n"
                        "\tvPatchConstant2 = intBitsToFloat(patchConstantTemp[2]);\n\tVertexEpilog();\n"))
        << gl->Text();
    // The pass-through phase pairs the signatures by position.
    EXPECT_TRUE(gl->Has("void HSControlPointPhase()\n{\n"
                        "\tvControlPoint0[gl_InvocationID] = GLtoD3D(gl_in[gl_InvocationID].gl_Position);\n"
                        "\tvControlPoint1[gl_InvocationID] = v1[gl_InvocationID].v;\n}"));
    EXPECT_TRUE(gl->Has("ivec4 patchConstantTemp[3];"));
    EXPECT_TRUE(gl->Has("patch out vec4 vPatchConstant0;"));
    EXPECT_FALSE(gl->Has("vPatchConstant1"));
    EXPECT_FALSE(gl->Has("vPatchConstant3"));
    EXPECT_TRUE(gl->Has("layout(vertices = 3) out;"));
    EXPECT_EQ(Validate(gl->Text(), kHull, false), "");

    // Built by hand the same way as Hull, but for GLES 320, and only validated.
    auto es = std::make_unique<Translation>(kGLES, 320);
    es->device.SetCap(36);
    es->inputs = {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF)};
    es->outputs = {Element("SV_Position", 0, 0xF), Element("TEXCOORD", 1, 0xF)};
    es->patch = {Element("A", 0, 0xF), Element("B", 2, 0xF), Element("SV_TessFactor", 3, 0x1, 3, 13)};
    es->Translate(kHull, HullProgram{}.Tokens());
    EXPECT_EQ(Validate(es->Text(), kHull, false), "");

    auto vulkan = Hull(kVulkan, HullProgram{});
    // On Vulkan the control points take locations 0 and 1, and the patch constants follow at 2 +
    // register: 2 for register 0 and 4 for register 2.
    EXPECT_TRUE(vulkan->Has("layout(location = 2) patch out vec4 vPatchConstant0;")) << vulkan->Text();
    EXPECT_TRUE(vulkan->Has("layout(location = 4) patch out vec4 vPatchConstant2;"));
    EXPECT_TRUE(vulkan->Has("layout(location = 1) out vec4 vControlPoint1[];"));
    EXPECT_EQ(Validate(vulkan->Text(), kHull, true), "");
}

TEST(GLSLTessellation, ControlPointPhaseCallsAndBarriers)
{
    struct Case
    {
        HullProgram program;
        unsigned bug;
        bool call, generated;
        int barriers;
    };
    // An explicit phase is called and nothing is generated, and zero output control points need no
    // call. Driver bug 9 without a phase generates the pass-through phase with one barrier after
    // it, and adding a join phase gives a second barrier.
    const Case cases[] = {
        {HullProgram{3, 1, true, false}, 0, true, false, 0},
        {HullProgram{0, 1, false, false}, 0, false, false, 0},
        {HullProgram{3, 1, false, false}, 9, true, true, 1},
        {HullProgram{3, 1, false, true}, 9, true, true, 2},
    };
    for (const Case& c : cases)
    {
        auto run = Hull(kGL, c.program, c.bug);
        const std::string& text = run->Text();
        // Calls and barriers are looked for only from main onwards.
        const std::string main = text.substr(text.find("void main()"));
        EXPECT_EQ(main.find("HSControlPointPhase();") != std::string::npos, c.call) << text;
        EXPECT_EQ(text.find("vControlPoint1[gl_InvocationID] = v1[gl_InvocationID].v;") != std::string::npos,
                  c.generated);
        // With one fork instance the phase is called once with 0u, not in a loop.
        EXPECT_TRUE(run->Has("\tHSForkPhase_0(0u);\n"));
        int barriers = 0;
        for (size_t at = main.find("barrier();"); at != std::string::npos; at = main.find("barrier();", at + 1))
            ++barriers;
        EXPECT_EQ(barriers, c.barriers) << main;
        if (c.bug && !c.program.join)
        {
            EXPECT_TRUE(run->Has("\tHSControlPointPhase();\n\tbarrier();\n"));
        }
    }
}

TEST(GLSLTessellation, JoinPhaseReadsTheFactorsItsForkPhaseWrote)
{
    // The fork phase writes the quad factor of o3 (system value 13); the join phase reads it back as vpc3.
    std::vector<B::Tokens> program = HullProgram{}.Tokens();
    program.push_back(Ins(116, {}));
    program.push_back(Temps(1));
    // Operand type 27 reads register 3 with swizzle 0x00, that is, x in every component.
    program.push_back(Ins(54, {B::Dest(B::kTemp, 0, 0x1), B::Src(27, 3, 0x00)}));
    program.push_back(Ret());
    for (const uint32_t api : {kGL, kVulkan})
    {
        Translation run(api, 450);
        run.device.SetCap(36);
        run.inputs = {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF)};
        run.outputs = {Element("SV_Position", 0, 0xF), Element("TEXCOORD", 1, 0xF)};
        run.patch = {Element("A", 0, 0xF), Element("B", 2, 0xF), Element("SV_TessFactor", 3, 0x1, 3, 13)};
        run.Translate(kHull, program);
        const std::string& text = run.Text();
        const size_t join = text.find("void HSJoinPhase_0");
        ASSERT_NE(join, std::string::npos) << text;
        // Searched only from the start of the join function onwards.
        EXPECT_NE(text.find("r0.x = int(floatBitsToUint(gl_TessLevelOuter[2]));", join), std::string::npos) << text;
        EXPECT_EQ(Validate(text, kHull, api == kVulkan), "");
    }
}

TEST(GLSLTessellation, DomainInputsAndPatchConstants)
{
    Translation run(kVulkan, 0);
    run.device.SetCap(36);
    run.inputs = {Element("SV_Position", 0, 0xF), Element("TEXCOORD", 2, 0xF)};
    // B's component type 1 makes its patch input a uvec4.
    run.patch = {Element("A", 0, 0xF), Element("B", 2, 0xF, 1)};
    run.Translate(kDomain, {Ins(149, {}, 2), Ret()});
    // Control point register 1 has no input element; the text for its type is matched exactly as
    // the translation writes it.
    EXPECT_TRUE(run.Has("layout(location = 1) in << UNKNOWN RRT >> vControlPoint1[];")) << run.Text();
    EXPECT_TRUE(run.Has("layout(location = 2) in vec4 vControlPoint2[];"));
    // Three control point registers (0 to 2) come first, so the patch constants sit at 3 +
    // register: 3 and 5.
    EXPECT_TRUE(run.Has("layout(location = 3) patch in vec4 vPatchConstant0;"));
    EXPECT_TRUE(run.Has("layout(location = 5) patch in uvec4 vPatchConstant2;"));
}
} // namespace TvnDXBCGLSLTessellationTests

namespace TvnDXBCGLSLNVNTests
{
using namespace TvnDXBCGLSLFixture;

constexpr uint32_t kNVN = 16;

TEST(GLSLNVN, TexturesAndStorageBuffersAreNumberedByTheDeviceLists)
{
    Translation run(kNVN, 0);
    run.device.SetCap(41);
    // t1 is sampled with s0, and t4, declared by instruction 162 with stride 16, is read by
    // instruction 167 at element r1.x and byte offset r1.y.
    run.Translate(kPixel, {Ins(88, {B::Reg(B::kResource, 1), {0x5555}}, 3), Ins(162, {B::Reg(B::kResource, 4), {16}}),
                           Ins(90, {B::Reg(B::kSampler, 0)}), Temps(2),
                           Ins(69, {R(0), S(1), B::Src(B::kResource, 1), B::Reg(B::kSampler, 0)}),
                           Ins(167, {R(1), C(1, 0), C(1, 1), B::Src(B::kResource, 4)}), Ret()});
    auto* nvn = dynamic_cast<TvnNVNReflection*>(run.job->GetShaderReflection());
    ASSERT_NE(nvn, nullptr);
    EXPECT_FALSE(run.Failed()) << run.Text();
    // Each gets binding 0 as the first entry of its own device list.
    EXPECT_TRUE(run.Has("layout (binding = 0) uniform sampler2D resourceSamplerPair_0_ps; // res1, s0")) << run.Text();
    EXPECT_TRUE(run.Has("texture(resourceSamplerPair_0_ps, intBitsToFloat(r1.xy))"));
    EXPECT_TRUE(run.Has("layout (binding = 0, std430) readonly buffer res4_block { float res4[]; };"));
    // 16 bytes are 4 dwords per element, hence r1.x * 4.
    EXPECT_TRUE(run.Has("res4[uint(r1.x) * 4u + uint(r1.y) / 4u + 0u]"));
    ASSERT_EQ(nvn->texturePairs.size(), 1u);
    // The pair records resource slot 1 and sampler slot 0.
    EXPECT_EQ(nvn->texturePairs[0], std::make_pair(uint8_t(1), uint8_t(0)));
    EXPECT_EQ(Validate(run.Text(), kPixel, false), "");
}
} // namespace TvnDXBCGLSLNVNTests

namespace TvnDXBCGLSLTessellationTests
{
TEST(GLSLTessellation, DomainProgramsReadControlPointsByRegister)
{
    // Operand type 25 with indices 1 and 0: control point 1, register 0.
    const B::Tokens controlPoint = {B::OperandToken(2, 1, 0xE4, 25, 2, {0, 0}), 1, 0};
    for (const uint32_t api : {kGL, kVulkan})
    {
        SCOPED_TRACE(api);
        Translation run(api, 450);
        run.device.SetCap(36);
        run.inputs = {Element("POSITION", 0, 0xF)};
        run.outputs = {Element("SV_Position", 0, 0xF, 3, 1)};
        run.patch = {Element("SV_TessFactor", 0, 0x1, 3, 13), Element("A", 1, 0xF)};
        // The type 28 operand is declared with mask 0x7, and the instruction's write mask 0x7
        // keeps its read to .xyz.
        run.Translate(kDomain, {Ins(149, {}, 2), Ins(147, {}, 3), Ins(95, {{B::OperandToken(2, 0, 0x7, 28, 0)}}),
                                Ins(95, {{B::OperandToken(2, 0, 0xF, 25, 2, {0, 0}), 3, 0}}), OutSiv(0, 1), Temps(1),
                                Ins(56, {R(0, 0x7), controlPoint, {B::OperandToken(2, 1, 0xE4, 28, 0)}}),
                                Ins(54, {B::Dest(B::kOutput, 0), S(0)}), Ret()});
        EXPECT_FALSE(run.Failed()) << run.Text();
        // The control point's register names the array; the control point indexes it.
        EXPECT_TRUE(run.Has("vControlPoint0[1].xyz * vDomain.xyz")) << run.Text();
        EXPECT_EQ(Validate(run.Text(), kDomain, api == kVulkan), "");
    }
}
} // namespace TvnDXBCGLSLTessellationTests
