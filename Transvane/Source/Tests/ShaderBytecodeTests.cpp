/*
 * Tests shader helpers: merging dirty constant ranges, per-register usage tables, 3-bit sampler
 * texture-type fields, first-token classification, bounded measurement of bytecode and ARB text,
 * per-thread name hints, and the disassembler with its field decoders. The table-driven tests
 * build a fresh list or parser for each case, so no state carries over between cases. The
 * name-hint test sets both hints back to null at the end because they persist on the thread.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderParser.h"
#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"
#include "Direct3D/Legacy/Shared/TvnShaderConstantDirtyRangeList.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "Direct3D/Legacy/Shared/TvnShaderUsage.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace shader_bytecode_tests
{
using Ranges = std::vector<std::pair<unsigned, unsigned>>;

// Flattens the list in iteration order, which the expectations treat as newest first.
Ranges Contents(const TvnShaderConstantDirtyRangeList& list)
{
    Ranges ranges;
    for (const auto& range : list)
        ranges.emplace_back(range.first, range.last);
    return ranges;
}

} // namespace shader_bytecode_tests

using namespace shader_bytecode_tests;

TEST(ShaderConstantDirtyRanges, MergeOverlappingAndAdjacentRanges)
{
    struct Case
    {
        Ranges adds;
        Ranges expected; // newest first
    };
    // Adjacent ranges merge ({5,9} + {10,12} gives {5,12}), and a one-value gap keeps them apart
    // until {10,10} fills it. Reversed bounds are swapped. A range inside an existing one leaves a
    // single range, moved to the front. {0,0} does not join a range ending at 0xFFFFFFFF.
    const Case cases[] = {
        {{{5, 9}, {10, 12}}, {{5, 12}}},
        {{{5, 9}, {11, 12}}, {{11, 12}, {5, 9}}},
        {{{5, 9}, {11, 12}, {10, 10}}, {{5, 12}}},
        {{{9, 5}}, {{5, 9}}},
        {{{1, 2}, {5, 9}, {6, 7}}, {{5, 9}, {1, 2}}}, // inside: one range, moved to the front
        {{{20, 30}, {0, 3}, {10, 12}, {4, 19}}, {{0, 30}}},
        {{{0xFFFFFFF0u, 0xFFFFFFFFu}, {0, 0}}, {{0, 0}, {0xFFFFFFF0u, 0xFFFFFFFFu}}}, // no wrap at the top
    };
    for (const Case& c : cases)
    {
        TvnShaderConstantDirtyRangeList list;
        for (auto [a, b] : c.adds)
            list.AddRange(a, b);
        EXPECT_EQ(Contents(list), c.expected);
    }
}

TEST(ShaderUsage, FreshTableGrowsAndIgnoresUnknownTypes)
{
    TvnShaderUsage usage;
    // Sixteen samplers at 3 bits each fill the low 48 bits, so a fresh mask is all ones there.
    EXPECT_EQ(usage.mSamplerMask, 0x0000FFFFFFFFFFFFull);
    // first starts above last (256 > -1), an inverted range that covers no register.
    EXPECT_EQ(usage.mFloatRange.first, 256);
    EXPECT_EQ(usage.mFloatRange.last, -1);
    EXPECT_EQ(usage.mBooleanRange.first, 256);
    // Type 2 starts with 256 entries, and setting register 300 grows it to 301. Reads past the end
    // give 0, and the unknown type 20 is ignored on both set and get.
    EXPECT_EQ(usage.GetRegisterUsageCount(2), 256u);

    usage.SetRegisterUsage(2, 300, 0x1F);
    EXPECT_EQ(usage.GetRegisterUsageCount(2), 301u);
    EXPECT_EQ(usage.GetRegisterUsage(2, 300), 0x1F);
    EXPECT_EQ(usage.GetRegisterUsage(2, 299), 0);
    EXPECT_EQ(usage.GetRegisterUsage(2, 400), 0);
    usage.SetRegisterUsage(20, 0, 1);
    EXPECT_EQ(usage.GetRegisterUsage(20, 0), 0);
    usage.SetRegisterReference(3, 2, 16);
    EXPECT_EQ(usage.GetRegisterReference(3, 2), 16);
    EXPECT_EQ(usage.GetRegisterReference(3, 9), 0);
}

TEST(ShaderUsage, TextureTypeFieldsAreThreeBitsPerSampler)
{
    const unsigned long long word = TvnShader_SetTT(15, kShaderTextureCube, 0);
    // Sampler 15's field starts at bit 15*3 = 45. The cube type is field value 3, which sets bits
    // 45 and 46.
    EXPECT_EQ(word, (1ull << 45) | (1ull << 46));
    EXPECT_EQ(TvnShader_GetTT(15, word), kShaderTextureCube);
    EXPECT_EQ(TvnShader_GetTT(14, word), kShaderTextureUnused);
    // Setting 2D (value 1) over the cube clears bit 46, so the call replaces the field rather than
    // OR-ing into it.
    EXPECT_EQ(TvnShader_SetTT(15, kShaderTexture2D, word), 1ull << 45);
}

TEST(ShaderBytecode, ClassifiesFirstTokens)
{
    // Tokens that differ only in their top half (0xFFFE.... vs 0xFFFF....) both count as shaders,
    // but only the 0xFFFF form is a pixel shader. The effect token falls in a separate category.
    EXPECT_TRUE(TvnShaderIsBinaryShader(0xFFFE0300));
    EXPECT_FALSE(TvnShaderIsBinaryPixelShader(0xFFFE0300));
    EXPECT_TRUE(TvnShaderIsBinaryShader(0xFFFF0200));
    EXPECT_TRUE(TvnShaderIsBinaryPixelShader(0xFFFF0200));
    EXPECT_TRUE(TvnShaderIsBinaryShader(0x43425844));
    EXPECT_FALSE(TvnShaderIsBinaryShader(0x46580001));
    EXPECT_TRUE(TvnShaderIsBinaryEffect(0x46580001));
}

TEST(ShaderBytecode, MeasuresStreamsWithinTheGivenSize)
{
    // vs_1_1: mov r0, v0 (no length field, operand tokens carry the top bit).
    const unsigned vs11[] = {0xFFFE0101, 0x00000001, 0x800F0000, 0x90E40000, kTvnOpEnd};
    // Five tokens give 20 bytes, end token included. The unbounded call and a bound of exactly 20
    // agree.
    EXPECT_EQ(TvnGetShaderSize(vs11), 20u);
    EXPECT_EQ(TvnGetShaderSize(vs11, sizeof(vs11)), 20u);
    // A bound of 16 bytes cuts off the end token, and any stream whose end lies outside the bound
    // measures 0.
    EXPECT_EQ(TvnGetShaderSize(vs11, sizeof(vs11) - 4), 0u); // end token outside
    EXPECT_EQ(TvnGetShaderSize(nullptr), 0u);

    // A comment, a dcl, a def and a length-field instruction.
    const unsigned vs30[] = {0xFFFE0300, 0x0002FFFE, 0x41414141, 0x42424242, 0x0200001F, 0x80000000, 0x900F0000,
                             0x05000051, 0xA00F0000, 0,          0,          0,          0,          0x02000001,
                             0xC00F0000, 0x90E40000, kTvnOpEnd};
    // The comment's length field skips its two payload tokens, so the whole 17-token, 68-byte
    // array is measured.
    EXPECT_EQ(TvnGetShaderSize(vs30, sizeof(vs30)), sizeof(vs30));

    // Lengths that point past the buffer, and no end token at all.
    const unsigned longComment[] = {0xFFFE0300, 0x7FFFFFFE, kTvnOpEnd};
    // The comment's length points far past the three-token buffer, so the result is 0.
    EXPECT_EQ(TvnGetShaderSize(longComment, sizeof(longComment)), 0u);
    const unsigned noEnd[] = {0xFFFF0200, 0x03000002, 0x800F0000, 0x80E40001};
    EXPECT_EQ(TvnGetShaderSize(noEnd, sizeof(noEnd)), 0u);
    const unsigned notShader[] = {0x12345678, kTvnOpEnd};
    EXPECT_EQ(TvnGetShaderSize(notShader, sizeof(notShader)), 0u);

    const char arb[] = "!!ARBvp1.0\nEND\n";
    // ARB text is measured in bytes including the terminating NUL, and a bound one byte short
    // gives 0.
    EXPECT_EQ(TvnGetShaderSize(reinterpret_cast<const unsigned*>(arb), sizeof(arb)), sizeof(arb));
    EXPECT_EQ(TvnGetShaderSize(reinterpret_cast<const unsigned*>(arb), sizeof(arb) - 1), 0u);
}

TEST(ShaderNameHints, CombineShaderAndEffectPerThread)
{
    TvnSetShaderNameHint("water");
    TvnSetShaderEffectNameHint("terrain");
    EXPECT_EQ(TvnGetCombinedShaderNameHint(), "water_terrain");
    // Hints are per thread: a new thread sees no shader hint.
    std::thread([] { EXPECT_EQ(TvnGetShaderNameHint(), nullptr); }).join();
    TvnSetShaderEffectNameHint(nullptr);
    EXPECT_EQ(TvnGetShaderEffectNameHint(), nullptr);
    EXPECT_EQ(TvnGetCombinedShaderNameHint(), "water");
    TvnSetShaderNameHint(nullptr);
    TvnSetShaderEffectNameHint("terrain");
    // The underscore joins the two hints whenever an effect hint exists, so a missing shader hint
    // leaves just the leading underscore.
    EXPECT_EQ(TvnGetCombinedShaderNameHint(), "_terrain");
    TvnSetShaderEffectNameHint(nullptr);
}

TEST(ShaderParser, DisassemblesInstructions)
{
    struct Case
    {
        std::vector<unsigned> tokens;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // Destination modifiers follow the name; sign-and-negate prints "-" and "_bx2".
        {{0xFFFF0200, 0x03000002, 0x80130000, 0x80E40001, 0x85E40002, kTvnOpEnd},
         {"ps_2_0", "add_sat r0.xy, r1, -r2_bx2", "<end>"}},
        // Input declarations: usage suffix in vertex shaders and ps_3_0, none in ps_2_0.
        {{0xFFFE0300, 0x0200001F, 0x80000005, 0x900F0001, kTvnOpEnd}, {"vs_3_0", "dcl_texcoord0 v1", "<end>"}},
        {{0xFFFF0200, 0x0200001F, 0x80000000, 0x900F0000, kTvnOpEnd}, {"ps_2_0", "dcl v0", "<end>"}},
        {{0xFFFF0300, 0x0200001F, 0x8001000A, 0x900F0000, kTvnOpEnd}, {"ps_3_0", "dcl_color1 v0", "<end>"}},
        {{0xFFFF0200, 0x0200001F, 0x98000000, 0xA00F0803, kTvnOpEnd}, {"ps_2_0", "dcl_cube s3", "<end>"}},
        // Opcode 66 by version: tex, texld with two operands, texldb with three.
        {{0xFFFF0101, 0x00000042, 0xB00F0000, kTvnOpEnd}, {"ps_1_1", "tex t0", "<end>"}},
        {{0xFFFF0104, 0x00000042, 0x800F0000, 0xB0E40000, kTvnOpEnd}, {"ps_1_4", "texld r0, t0", "<end>"}},
        {{0xFFFF0200, 0x03020042, 0x800F0000, 0xB0E40000, 0xA0E40800, kTvnOpEnd}, {"ps_2_0", "texldb r0, t0, s0", "<end>"}},
        // Replicated swizzle, write mask, co-issue, relative addressing and definitions.
        {{0xFFFE0101, 0x00000001, 0x80010000, 0xA0E42000 | 12, kTvnOpEnd}, {"vs_1_1", "mov r0.x, c12[a0.x]", "<end>"}},
        {{0xFFFE0300, 0x03000001, 0x800F0000, 0xA0E42000 | 5, 0xB0000000, kTvnOpEnd},
         {"vs_3_0", "mov r0, c5[a0.x]", "<end>"}},
        {{0xFFFF0104, 0x40000001, 0x80080000, 0x80000001, kTvnOpEnd}, {"ps_1_4", "+mov r0.w, r1.x", "<end>"}},
        {{0xFFFF0200, 0x05000051, 0xA00F0002, 0x3F800000, 0, 0xBF000000, 0x40000000, kTvnOpEnd},
         {"ps_2_0", "def c2, 1, 0, -0.5, 2", "<end>"}},
        {{0xFFFE0300, 0x0203002D, 0xA0E40000, 0x80E40001, kTvnOpEnd}, {"vs_3_0", "break_ge c0, r1", "<end>"}},
        // A comment is skipped; an unknown opcode prints its operands without a name.
        {{0xFFFE0200, 0x0001FFFE, 0x12345678, 0x01000077, 0x800F0000, kTvnOpEnd}, {"vs_2_0", " r0", "<end>"}},
    };
    for (const Case& c : cases)
    {
        TvnDirect3DShaderParser parser;
        // The size is in bytes, four per token. Each case includes its end token, so GetTokens
        // keeps every token.
        parser.SetBinary(c.tokens.data(), c.tokens.size() * 4);
        EXPECT_EQ(parser.GetTokens().size(), c.tokens.size());
        // Output is one string per line: the version, each instruction, then <end>. On failure the
        // first line is streamed to identify the case.
        EXPECT_EQ(parser.Disassemble(), c.lines) << c.lines[0];
    }
}

TEST(ShaderParser, DecodesFieldsAndRows)
{
    // Register type is bits 28-30 plus bits 11-12 shifted up by three. So 0xA0000800 gives 2 + 8 =
    // 10, and 0x90001000 gives 1 + 16 = 17.
    EXPECT_EQ(TvnDirect3DShaderParser::GetRegType(0xA0000800), 10u); // bits 11-12 are the high bits
    EXPECT_EQ(TvnDirect3DShaderParser::GetRegType(0x90001000), 17u);
    // Type 10 is 8 + 2, so the built operand sets bit 11 and decodes back to 10.
    EXPECT_EQ(TvnDirect3DShaderParser::MakeSourceOperand(TVNXSPR_SAMPLER, 3), 0xA0E40003u | 0x800u);
    EXPECT_EQ(TvnDirect3DShaderParser::GetRegType(TvnDirect3DShaderParser::MakeSourceOperand(TVNXSPR_SAMPLER, 3)), 10u);
    EXPECT_EQ(TvnDirect3DShaderParser::GetSwizzleString(0x80000000, false), ".x");
    // Swizzle bits 16-23 hold two bits per component, so 0x1B selects w, z, y, x in order. The
    // replicate flag keeps only the first component, and an all-x swizzle prints as .x.
    EXPECT_EQ(TvnDirect3DShaderParser::GetSwizzleString(0x801B0000, false), ".wzyx");
    EXPECT_EQ(TvnDirect3DShaderParser::GetSwizzleString(0x801B0000, true), ".w");
    EXPECT_EQ(TvnDirect3DShaderParser::GetWritemaskString(0x80000000), ".");
    EXPECT_STREQ(TvnDirect3DShaderParser::GetConditionalNameGLSL(TVNXSPC_NE), "!=");
    EXPECT_EQ(TvnDirect3DShaderParser::GetConditionalNameGLSL(_TVNXSHADER_COMPARISON(7)), nullptr);

    TvnDirect3DShaderParser parser;
    const unsigned ps14[] = {0xFFFF0104, kTvnOpEnd};
    parser.SetBinary(ps14);
    shaderOpcode_t row{};
    // Lookups depend on the version passed to SetBinary: under ps_1_4, opcode 66 is texld with two
    // operands.
    ASSERT_TRUE(parser.FindOpcodeDesc(66, &row));
    EXPECT_STREQ(row.name, "texld");
    EXPECT_EQ(row.operandCount, 2u);
    ASSERT_TRUE(parser.FindOpcodeDesc(64, &row));
    EXPECT_STREQ(row.name, "texcrd");
    // A miss returns false and also clears row.name to null.
    EXPECT_FALSE(parser.FindOpcodeDesc(200, &row));
    EXPECT_EQ(row.name, nullptr);

    // Not a version token, or an end token outside the given size: nothing is copied.
    const unsigned bad[] = {0x0000FFFF};
    parser.SetBinary(bad);
    EXPECT_TRUE(parser.GetTokens().empty());
    const unsigned truncated[] = {0xFFFE0300, 0x02000001, 0x800F0000};
    // A failed SetBinary also drops the tokens from the previous call, so the earlier ps_1_4
    // stream is gone.
    parser.SetBinary(truncated, sizeof(truncated));
    EXPECT_TRUE(parser.GetTokens().empty());
}
