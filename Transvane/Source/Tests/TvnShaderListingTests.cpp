/*
 * Tests the text the shader reflection produces when listing DXBC programs: single instructions
 * through GetOpcodeString, version strings, opcode names, and the resource-binding and signature
 * tables. Each test builds a small container with the TvnDXBCBuilder helpers and wraps it in the
 * fixture's Reflection. The returned strings are then compared whole, by prefix and suffix, or by
 * substring. One test gives token runs whose lengths claim more tokens than exist, and checks that
 * the listing prints only what is present.
 */
#include "TvnDXBCTranslatorFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TvnShaderListingTests
{
using namespace TvnDXBCBuilder;
using TvnDXBCTranslatorFixture::Reflection;

// Gives the raw IEEE bits of a float for the immediate-constant-buffer tokens; memcpy copies the
// bytes without reinterpreting pointers. Float(1) equals the 0x3F800000 that the add_sat case
// lists as l(1.f).
uint32_t Float(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A pixel shader with a PerFrame cbuffer at b0 holding a float4 colour.
std::vector<uint8_t> ProgramWithBindings()
{
    ResourceDefinitions rdef;
    rdef.programType = 0xFFFF;
    // A 32-byte buffer whose one variable, colour, sits at offset 16 with size 16; the
    // binding-table test reads these back as "Offset: 16 Size: 16 [unused]".
    rdef.buffers.push_back({"PerFrame", 32, {{"colour", 16, 16, 0, MakeType(1, 3, 1, 4), {}}}});
    rdef.bindings.push_back({"PerFrame", 0, 0, 0, 0, 0, 1, 0});
    // The SHEX chunk holds a single instruction with no operands, so these tests depend on the
    // RDEF chunk rather than the code.
    return Container({{FourCC("RDEF"), RDEF(rdef)}, {FourCC("SHEX"), Shader(0, 5, 0, {Instruction(62, {})})}});
}

TEST(TvnD3DShaderListing, InstructionLines)
{
    const Reflection reflection(ProgramWithBindings());
    // Bit 0 marks the sample-controls token, and the 4-bit fields at bits 9, 13 and 17 hold 1, 0xF
    // and 0, which list as the offsets (1, -1, 0). Bit 31 chains on to the next extended token.
    const uint32_t sampleControls = 1u | 1u << 9 | 0xFu << 13 | 0u << 17 | 0x80000000u;
    // Dimension field 3 at bit 6 lists as (texture2d); bit 31 chains to the return-type token,
    // which is the last one because its bit 31 is clear.
    const uint32_t dimension = 2u | 3u << 6 | 0x80000000u;
    const uint32_t returns = 3u | 5u << 6 | 5u << 10 | 5u << 14 | 5u << 18;
    Tokens sample = {69u | 0x80000000u, sampleControls, dimension, returns};
    for (const Tokens& operand : {Dest(kTemp, 0), Src(kTemp, 1), Src(kResource, 0), Src(kSampler, 0)})
        sample.insert(sample.end(), operand.begin(), operand.end());
    // The length goes in only after the four operands are appended, because only then is the
    // instruction's token count known.
    sample[0] |= uint32_t(sample.size()) << 24;
    // Class 3 at bit 11 makes this the immediate constant buffer, and the length 10 counts these
    // two header tokens. That leaves 8 floats, which are listed as two rows of four, the second
    // row indented by 30 spaces.
    const Tokens icb = {53u | 3u << 11, 10, Float(1), Float(2), Float(3), Float(4),
                        Float(5), Float(6), Float(7), Float(8.5f)};
    // The index tokens 0 and 4 list as cb0[4], and the line ends with the reflection's name for
    // slot 0, PerFrame.
    const Tokens cbuffer = Instruction(89, {{OperandToken(2, 1, 0xE4, kConstantBuffer, 2, {0, 0}), 0, 4}});

    struct Case
    {
        Tokens tokens;
        std::string text;
    };
    // The third argument of Instruction carries controls: with bit 7 set, discard and if list with
    // the non-zero test, while without it discard lists as discard_z; bit 2 adds _sat.
    const Case cases[] = {
        {Instruction(190, {}, 1u | 4u), "sync_t_ugroup"},
        {Instruction(13, {Src(kTemp, 0, 0)}, 1u << 7), "discard r0.xxxx"},
        {Instruction(13, {Src(kTemp, 0, 0)}), "discard_z r0.xxxx"},
        {Instruction(31, {Src(kTemp, 2, 0x55)}, 1u << 7), "if_nz r2.yyyy"},
        {Instruction(0, {Dest(kTemp, 0, 0x3), Src(kTemp, 1), Imm32({0x3F800000})}, 1u << 2),
         "add_sat r0.xy, r1.xyzw, l(1.f)"},
        {sample, "sample_aoffimmi_indexable(1, -1, 0)(texture2d)(float, float, float, float)  r0.xyzw, r1.xyzw, "
                 "res0.xyzw, s0.xyzw"},
        {icb, "dcl_immediateConstantBuffer { { 1, 2, 3, 4 },\n" + std::string(30, ' ') + "{ 5, 6, 7, 8.5 } }"},
        {Instruction(149, {}, 0), "dcl_tess_domain undefined"},
        {Instruction(104, {{12}}), "dcl_temps 12"},
        {Instruction(155, {{8, 4, 1}}), "dcl_thread_group 8, 4, 1"},
        {Tokens{53u | 7u << 11, 2}, "custom op class : 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reflection->GetOpcodeString(c.tokens.data(), uint32_t(c.tokens.size())), c.text);

    const std::string declaration = reflection->GetOpcodeString(cbuffer.data(), uint32_t(cbuffer.size()));
    // rfind at position 0 tests for a prefix, and the next check tests the suffix, so the text
    // between them is left free.
    EXPECT_EQ(declaration.rfind("dcl_constant_buffer cb0[4]", 0), 0u) << declaration;
    const std::string note = ", immediateIndexed ; PerFrame";
    EXPECT_EQ(declaration.substr(declaration.size() - note.size()), note) << declaration;

    // Here the high half of the token selects the prefix and the low byte holds major and minor:
    // 0x10050 gives vs_5_0, and type 7 in 0x70041 has no letter, so it is listed as ?s_4_1.
    EXPECT_EQ(TvnD3DShaderReflection::GetVersionString(0x10050), "vs_5_0\n");
    EXPECT_EQ(TvnD3DShaderReflection::GetVersionString(0x70041), "?s_4_1\n");
    // 219 is past the name table, while 218 is the table's own count entry and still has a name.
    EXPECT_STREQ(TvnD3DShaderReflection::GetOpcodeName(219), "<<UNKNOWN>>");
    EXPECT_STREQ(TvnD3DShaderReflection::GetOpcodeName(20), "emithencut");
    EXPECT_STREQ(TvnD3DShaderReflection::GetOpcodeName(218), "d3d11_1_count");
}

TEST(TvnD3DShaderListing, InstructionsCutShortStayInsideTheirTokens)
{
    const Reflection reflection(ProgramWithBindings());
    // The length claims more tokens than are given, and an operand claims a relative index past the end.
    const Tokens claimed = {0u | 9u << 24, OperandToken(2, 0, 0xF, kTemp, 1, {0}), 0};
    // The opcode token claims 9 tokens but 3 are given, so only the one operand that fits is
    // listed.
    EXPECT_EQ(reflection->GetOpcodeString(claimed.data(), uint32_t(claimed.size())), "add r0.xyzw");
    const Tokens relative = {54u | 3u << 24, OperandToken(2, 0, 0xF, kTemp, 1, {2}), OperandToken(2, 0, 0xF, kTemp, 1, {2})};
    // The operands ask for a relative index whose tokens are not there, so neither operand is
    // printed and only the name remains.
    EXPECT_EQ(reflection->GetOpcodeString(relative.data(), uint32_t(relative.size())), "mov");
    const Tokens icb = {53u | 3u << 11, 10, 0, 0};
    // The buffer claims 10 tokens but only 4 exist, so nothing at all is listed.
    EXPECT_EQ(reflection->GetOpcodeString(icb.data(), uint32_t(icb.size())), "");
}

TEST(TvnD3DShaderListing, BindingAndSignatureTables)
{
    const Reflection reflection(ProgramWithBindings());
    const std::string tables = reflection->GetResourceBindingsAsString("//");
    // The member declaration is padded to 48 columns before its offset comment.
    const std::string row = "//   " + std::string("float4 colour;") + std::string(48 - 14, ' ') +
                            " // Offset:   16 Size:  16 [unused]\n";
    EXPECT_NE(tables.find("// cbuffer PerFrame\n// {\n//\n" + row), std::string::npos) << tables;
    const std::string binding = "//\tPerFrame" + std::string(24, ' ') + "  cbuffer   " + "  0 : 1 " + "  0          " +
                                "  NA       " + "  0x00000000\n";
    EXPECT_NE(tables.find(binding), std::string::npos) << tables;
    // The container has no input-signature chunk, so the table prints (none) between the prefixed
    // lines.
    EXPECT_EQ(reflection->GetInputSignaturesAsString("#"), "#\n# Input Signatures:\n#\t(none)\n#\n");

    // Without resource definitions the bindings come from declarations and have no name.
    const Reflection unnamed(TvnDXBCTranslatorFixture::Program(
        Shader(0, 5, 0, {Instruction(88, {Reg(kResource, 3), {0x5555}}, 3)})));
    const std::string bindings = unnamed->GetResourceBindingsAsString("");
    // The name column is 32 blanks, and the slot 3 comes from the declared register.
    EXPECT_NE(bindings.find("\t" + std::string(32, ' ') + "  texture     3 : 1 "), std::string::npos) << bindings;
}

TEST(TvnD3DShaderListing, PatchConstantWordFollowsTheStage)
{
    const std::vector<Element> patch = {{"SV_TessFactor", 0, 11, 3, 0, 0x1, 0x1}};
    // With the same tessellation-factor element, program type 3 lists the mask as ignored and type
    // 4 lists it as used.
    for (const auto& [programType, word] : {std::pair{3u, "ignored"}, std::pair{4u, "used"}})
    {
        const Reflection reflection(Container({{FourCC("PCSG"), Signature(patch)},
                                               {FourCC("SHEX"), Shader(programType, 5, 0, {Instruction(62, {})})}}));
        const std::string text = reflection->GetPatchConstantSignaturesAsString("");
        EXPECT_NE(text.find(std::string("vpc0.x    (") + word + ": .x   ) :  SV_TessFactor[0]"), std::string::npos)
            << text;
    }
}
} // namespace TvnShaderListingTests
