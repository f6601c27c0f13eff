/*
 * Exercises the DXBC-to-GLSL translator through the fixture's Translation helper. Each test builds
 * a token program from the builder helpers and sets device capabilities, driver bugs, key flags
 * and signature elements before calling Translate for a stage. It then checks the emitted text,
 * the failure flag and the shader reflection. Direct translator calls such as AddTvnUniform,
 * GetResourceOperandString or AddPosFixupMappings are made only after Translate has set up the
 * translator. Validate compiles the text for the stage, in Vulkan mode when asked, and returns an
 * empty string when it finds no errors.
 */
#include "Direct3D/Shared/ShaderOverrideUtilities.h"
#include "TvnDXBCGLSLFixture.h"

#include <gtest/gtest.h>

namespace TvnDXBCGLSLTranslatorTests
{
using namespace TvnDXBCGLSLFixture;

// ---- Programs through the validator ----

TEST(GLSLTranslator, DeclarationsMovesAndSharedHandlersValidateInEveryFlavour)
{
    // One program is shared by every flavour, so a failure points at the flavour rather than the
    // program. ConstantBuffer(1, 4) declares four vectors, so the read CB(1, 2) stays inside the
    // buffer.
    const std::vector<B::Tokens> program = {
        ConstantBuffer(1, 4),
        Temps(2),
        Ins(54, {R(0), B::Imm32({0x3F800000u, 0, 0, 0x3F800000u})}),
        Ins(54, {R(1), CB(1, 2)}),
        Ins(31, {X(0)}, 1 << 7),
        Ins(54, {R(1, 0x3), S(0, 0x44)}),
        Ins(21, {}),
        Ins(48, {}),
        Ins(3, {X(1)}, 1 << 7),
        Ins(40, {R(0), S(1)}),
        Ins(22, {}),
        Ins(16, {R(0, 0x1), S(0), S(1)}),
        Ret(),
    };
    // Vulkan entries pass 0 as the version; the prolog test below shows Vulkan text opening with
    // version 450 all the same.
    struct Flavour
    {
        uint32_t api, version, stage;
    };
    for (const Flavour& f : {Flavour{kGL, 410, kPixel}, Flavour{kGL, 450, kVertex}, Flavour{kGLES, 310, kPixel},
                             Flavour{kVulkan, 0, kPixel}, Flavour{kVulkan, 0, kVertex}})
    {
        // Tags any failure inside the loop with the flavour that produced it.
        SCOPED_TRACE(testing::Message() << "api " << f.api << " version " << f.version << " stage " << f.stage);
        Translation run(f.api, f.version);
        run.Translate(f.stage, program);
        // Streaming the text makes a failed run show what was emitted.
        EXPECT_FALSE(run.Failed()) << run.Text();
        // The Vulkan flag makes Validate apply Vulkan rules to Vulkan text; an empty result means
        // the text compiled.
        EXPECT_EQ(Validate(run.Text(), f.stage, f.api == kVulkan), "");
    }
}

// ---- Prolog ----

TEST(GLSLTranslator, VersionLinesAndExtensionsFollowTheFlavour)
{
    Translation es(kGLES, 300);
    es.Translate(kPixel, {Ret()});
    // rfind with start position 0 only matches at the beginning, so this is a starts-with test:
    // the version line, the stage comment and the checksum line come first, in that order.
    EXPECT_EQ(es.Text().rfind("#version 300 es\n// ps_5_0\n// Checksum: ", 0), 0u);
    EXPECT_FALSE(es.Has("// Name:"));
    // OpenGL ES text needs default precisions, and here it gets them without any extension lines.
    EXPECT_TRUE(es.Has("precision highp float;\nprecision highp int;\n"));
    EXPECT_FALSE(es.Has("#extension"));

    Translation desktop(kGL, 410);
    // Capability 44 is what adds the atomic-counter extension line; version 410 gets no
    // separate-shader-objects extension, while 400 does.
    desktop.device.SetCap(44);
    desktop.Translate(kPixel, {Ret()});
    EXPECT_EQ(desktop.Text().rfind("#version 410 core\n", 0), 0u);
    EXPECT_FALSE(desktop.Has("GL_ARB_separate_shader_objects"));
    EXPECT_TRUE(desktop.Has("#extension GL_ARB_shader_atomic_counters : enable\n"));
    EXPECT_FALSE(desktop.Has("precision"));

    Translation old(kGL, 400);
    old.Translate(kPixel, {Ret()});
    EXPECT_TRUE(old.Has("#extension GL_ARB_separate_shader_objects : enable\n"));
    EXPECT_FALSE(old.Has("GL_ARB_shader_atomic_counters"));

    // Vulkan opens with version 450 even though 0 is passed, and it adds the samplerless texture
    // functions extension.
    Translation vulkan(kVulkan, 0);
    vulkan.Translate(kPixel, {Ret()});
    EXPECT_EQ(vulkan.Text().rfind("#version 450 core\n", 0), 0u);
    EXPECT_TRUE(vulkan.Has("#extension GL_EXT_samplerless_texture_functions : enable\n"));
}

// ---- Walk, dispatch and phases ----

TEST(GLSLTranslator, UnknownAndUntranslatedOpcodesFailWithTheirLine)
{
    // Each of these opcodes makes the translation fail and leaves an "Untranslated:" line whose
    // assignment has nothing on either side.
    for (uint32_t opcode : {58u, 132u, 200u, 240u, 2047u})
    {
        SCOPED_TRACE(opcode);
        Translation run(kGL, 410);
        run.Translate(kPixel, {Temps(1), Ins(opcode, {}), Ret()});
        EXPECT_TRUE(run.Failed());
        EXPECT_TRUE(run.Has("Untranslated: ")) << run.Text();
        EXPECT_TRUE(run.Has(" = ;"));
    }
    // Without a Ret the opcode is still reported, and the report for 58 names it nop.
    Translation nop(kGL, 410);
    nop.Translate(kPixel, {Temps(1), Ins(58, {})});
    EXPECT_TRUE(nop.Has("Untranslated: nop = ;")) << nop.Text();
}

// main is opened by Ret, and Initialise is called as its first statement; with no declarations
// Initialise has an empty body.
TEST(GLSLTranslator, ProgramsOpenMainOnRetAndDeclareTemporariesByRegisterType)
{
    Translation run(kGL, 410);
    run.Translate(kPixel, {Ret()});
    EXPECT_FALSE(run.Failed());
    EXPECT_TRUE(run.Has("void main()\n{\n\tInitialise();\n")) << run.Text();
    EXPECT_TRUE(run.Has("void Initialise()\n{\n}\n"));

    // Without the "UseCorrectRegisterType" value temporaries are integer vectors.
    Translation temps(kGL, 410);
    temps.Translate(kPixel, {Temps(2), Ret()});
    // Both temporaries share one declaration line.
    EXPECT_TRUE(temps.Has("ivec4 r0, r1;\n")) << temps.Text();

    // An empty token list emits no main, yet Initialise is still defined.
    Translation empty(kGL, 410);
    empty.Translate(kPixel, {});
    EXPECT_FALSE(empty.Has("void main()"));
    EXPECT_TRUE(empty.Has("void Initialise()"));
}

TEST(GLSLTranslator, BitFieldHelpersMaskTheirCountsAndFollowTheCapability)
{
    // A single instruction with three sources is enough to pull in the bit-field helpers.
    const std::vector<B::Tokens> program = {Temps(1), Ins(138, {R(0), S(0), S(0), S(0)}), Ret()};
    Translation without(kGL, 410);
    without.Translate(kPixel, program);
    EXPECT_TRUE(without.Has("uint tvn_bitfieldExtract(uint value, int offset, int bits)"));
    // Without capability 34 the helper masks offset and bits to the range 0 to 31 and never calls
    // the built-in.
    EXPECT_TRUE(without.Has("offset &= 31;\n\tbits &= 31;"));
    EXPECT_FALSE(without.Has("return bitfieldExtract("));
    EXPECT_TRUE(without.Has("uvec4 bfe(uvec4 src0, ivec4 src1, ivec4 src2)"));

    Translation with(kGL, 410);
    // With capability 34 the built-in is called only when offset + bits < 32. For example, offset
    // 20 with 16 bits gives 36, so that field takes the helper's own path.
    with.device.SetCap(34);
    with.Translate(kPixel, program);
    // The built-in only for fields that fit: it leaves the others undefined.
    EXPECT_TRUE(with.Has("if (offset + bits < 32)\n\t\treturn bitfieldExtract(value, offset, bits);")) << with.Text();
    EXPECT_TRUE(with.Has("uvec4 bfe(uvec4 src0, ivec4 src1, ivec4 src2)"));
    EXPECT_EQ(Validate(with.Text(), kPixel, false), "");
}

// ---- Constant buffers ----

TEST(GLSLTranslator, ConstantBuffersComeOutInRegisterOrderAndDynamicOnesGetTheirLimit)
{
    Translation run(kVulkan, 0);
    // Register 3 is declared before register 1. The third argument of 1 gives buffer 1 a
    // 4096-vector array instead of its declared 12.
    run.Translate(kPixel, {ConstantBuffer(3, 2), ConstantBuffer(1, 12, 1), Ret()});
    const size_t one = run.Text().find("uniform cb_ps1");
    const size_t three = run.Text().find("uniform cb_ps3");
    ASSERT_NE(one, std::string::npos) << run.Text();
    ASSERT_NE(three, std::string::npos);
    // Text positions prove the blocks are sorted by register, not by declaration order.
    EXPECT_LT(one, three);
    EXPECT_TRUE(run.Has("layout (std140, set = 4, binding = 0) uniform cb_ps1 { vec4 cb1[4096]; } tvn_uniforms1_ps;"))
        << run.Text();
    // last is the highest valid index: 4095 for the 4096-vector array, and 1 for buffer 3 of two
    // vectors.
    EXPECT_EQ(run.Translator()->GetConstantBuffers().at(1).last, 4095u);
    EXPECT_EQ(run.Translator()->GetConstantBuffers().at(3).last, 1u);
}

TEST(GLSLTranslator, ConstantBufferOperandsByFlavourAndBlock)
{
    // Index 300 lies past the 256 vectors of buffer 0, which is why it comes out as 255.
    const std::vector<B::Tokens> program = {ConstantBuffer(2, 8), ConstantBuffer(0, 256), Temps(1),
                                            Ins(54, {R(0), CB(2, 7)}), Ins(54, {R(0), CB(0, 300)}), Ret()};
    // GL declares every constant buffer as a named uniform block; a constant index past its end reads the
    // last vector.
    Translation block(kGL, 410);
    block.Translate(kPixel, program);
    EXPECT_TRUE(block.Has("layout (std140) uniform cb_ps2 { vec4 cb2[8]; } tvn_uniforms2_ps;")) << block.Text();
    EXPECT_TRUE(block.Has("tvn_uniforms2_ps.cb2[7]"));
    EXPECT_TRUE(block.Has("tvn_uniforms0_ps.cb0[255]"));
    // The reflection is cast to the GL type to read the per-buffer block flag.
    const auto* gl = static_cast<COpenGLReflection*>(block.job->GetShaderReflection());
    EXPECT_TRUE(gl->IsConstantBufferUBO(2));
    EXPECT_EQ(Validate(block.Text(), kPixel, false), "");

    // A buffer the GL reflection does not take as a block is a plain uniform array named by stage.
    static_cast<COpenGLReflection*>(block.job->GetShaderReflection())->SetConstantBufferUBO(2, false);
    static_cast<COpenGLReflection*>(block.job->GetShaderReflection())->SetConstantBufferUBO(0, false);
    const B::Tokens seven = CB(2, 7), past = CB(0, 300);
    // Operands are built straight from token vectors, with their sizes passed as unsigned.
    const TvnDXBCShaderOperand a(seven.data(), unsigned(seven.size())), b(past.data(), unsigned(past.size()));
    EXPECT_EQ(block.Translator()->GetRegularOperandString(a, GLSL::kUsageNoSwizzle, GLSL::kModifiersInFloatNoCast,
                                                          GLSL::kOrdinaryOperand, 9, nullptr),
              "cb_ps2[7]");
    // The clamp to the last vector still applies in the plain-array form: 300 becomes 255.
    EXPECT_EQ(block.Translator()->GetRegularOperandString(b, GLSL::kUsageNoSwizzle, GLSL::kModifiersInFloatNoCast,
                                                          GLSL::kOrdinaryOperand, 9, nullptr),
              "cb_ps0[255]");

    Translation vulkan(kVulkan, 0);
    vulkan.Translate(kPixel, program);
    EXPECT_TRUE(vulkan.Has("tvn_uniforms2_ps.cb2[7]"));
    EXPECT_EQ(Validate(vulkan.Text(), kPixel, true), "");
}

// ---- Translator uniforms and the position fix-up ----

TEST(GLSLTranslator, VulkanTranslatorUniformsBecomePushConstantsUntilTheRangeIsFull)
{
    Translation run(kVulkan, 0);
    run.Translate(kPixel, {Ret()});
    GLSL& t = *run.Translator();
    // Each vec4 takes 16 bytes. The expected text puts a at offset 48 and b at 64.
    t.AddTvnUniform("vec4", 16, "a");
    t.AddTvnUniform("vec4", 16, "b");
    EXPECT_FALSE(run.Failed());
    // A third 16-byte member, which would start at 80, makes the translation fail.
    t.AddTvnUniform("vec4", 16, "c");
    EXPECT_TRUE(run.Failed());
    // Rebuilding after the additions regenerates the text. c is absent from the block, and each
    // member gets a define so code can use its bare name.
    t.BuildTranslation();
    EXPECT_TRUE(run.Has("layout(push_constant, std430) uniform tvn_push\n{\n\tlayout(offset = 48) vec4 a;\n"
                        "\t#define a tvn.a\n\tlayout(offset = 64) vec4 b;\n\t#define b tvn.b\n} tvn;\n"))
        << run.Text();
}

TEST(GLSLTranslator, SpecialisationConstantsAreDeclaredInFrontOfMain)
{
    // OpenGL takes a plain uint uniform; Vulkan a specialisation constant with its index and default.
    const struct
    {
        uint32_t api;
        const char* declaration;
    } cases[] = {{kGL, "uniform highp uint k;\n\nvoid main()"},
                 {kVulkan, "layout (constant_id = 3) const float k = 0.5;\n\nvoid main()"}};
    for (const auto& c : cases)
    {
        Translation run(c.api, 450);
        run.Translate(kPixel, {Ret()});
        // The index 3 and the default "0.5" appear only in the Vulkan form; OpenGL declares a uint
        // uniform even though the type is Float.
        ShaderOverrideUtilities::AddSpecConstant(*run.job, "k", Vodir3D::SpecConstantType::Float, 3, "0.5");
        EXPECT_TRUE(run.Has(c.declaration)) << run.Text();
        EXPECT_EQ(Validate(run.Text(), kPixel, c.api == kVulkan), "");
    }
}

TEST(GLSLTranslator, PositionFixupFollowsTheCoordinateConvention)
{
    Translation three(kGL, 410);
    // Convention 3 only offsets xy by the viewport scaled by w and -w, with no y flip and no z
    // remap.
    three.device.convention = 3;
    three.Translate(kVertex, {Ret()});
    // The fix-up functions are added after Translate and read back from the functions text.
    three.Translator()->AddPosFixupMappings();
    const std::string& a = three.Translator()->GetFunctionsText();
    EXPECT_NE(a.find("vec4 D3DtoGL(in vec4 pos)\n{\n\tpos.xy += tvn_Viewport_vs.xy * vec2(pos.w, -pos.w);\n\treturn pos;"),
              std::string::npos)
        << a;
    EXPECT_EQ(a.find("pos.y = -pos.y"), std::string::npos);
    EXPECT_EQ(a.find("pos.z"), std::string::npos);

    Translation zero(kGL, 410);
    // Convention 0 flips y, offsets xy and maps z to 2z - w; GLtoD3D undoes these steps in reverse
    // order. For z = 0.5 and w = 1, D3DtoGL gives 0.0, and GLtoD3D gives (0.0 + 1) / 2 = 0.5 back.
    zero.device.convention = 0;
    zero.Translate(kVertex, {Ret()});
    zero.Translator()->AddPosFixupMappings();
    const std::string& b = zero.Translator()->GetFunctionsText();
    EXPECT_NE(b.find("vec4 D3DtoGL(in vec4 pos)\n{\n\tpos.y = -pos.y;\n\tpos.xy += tvn_Viewport_vs.xy * pos.ww;\n"
                     "\tpos.z = pos.z * 2.0 - pos.w;\n\treturn pos;"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("vec4 GLtoD3D(in vec4 pos)\n{\n\tpos.z = (pos.z + pos.w) / 2.0f;\n"
                     "\tpos.xy -= tvn_Viewport_vs.xy * pos.ww;\n\tpos.y = -pos.y;\n\treturn pos;"),
              std::string::npos);

    Vodir3DConfig config;
    // With DisablePositionFixup both functions are still defined, but with no viewport term, and
    // no viewport uniform is declared.
    config.SetOption<K3DConfig::Core::DisablePositionFixup>(true);
    Translation off(kGL, 410, config);
    off.device.convention = 0;
    off.Translate(kVertex, {Ret()});
    off.Translator()->AddPosFixupMappings();
    const std::string& c = off.Translator()->GetFunctionsText();
    EXPECT_NE(c.find("vec4 D3DtoGL"), std::string::npos);
    EXPECT_NE(c.find("vec4 GLtoD3D"), std::string::npos);
    EXPECT_EQ(c.find("tvn_Viewport"), std::string::npos);
    EXPECT_EQ(off.Translator()->GetDeclarationsText().find("tvn_Viewport"), std::string::npos);
}
// ---- Input and output declarations ----

TEST(GLSLTranslator, VertexToPixelProgramsWithVaryingsValidate)
{
    struct Flavour
    {
        uint32_t api, version;
    };
    // Each flavour translates a vertex program and then a pixel program that reads two of its
    // outputs.
    for (const Flavour& f : {Flavour{kGL, 410}, Flavour{kGL, 430}, Flavour{kVulkan, 0}})
    {
        SCOPED_TRACE(testing::Message() << "api " << f.api << " version " << f.version);
        Translation vs(f.api, f.version);
        vs.inputs = {Element("POSITION", 0, 0xF), Element("COLOR", 1, 0xF)};
        vs.outputs = {Element("SV_Position", 0, 0xF, 3, 1), Element("COLOR", 1, 0xF), Element("BLENDINDICES", 2, 0xF, 1)};
        // Input 1 is read with swizzle 0x1B, and output 2 takes a constant source.
        vs.Translate(kVertex, {In(95, 0, 0xF), In(95, 1, 0xF), OutSiv(0, 1), Out(1), Out(2), Temps(1),
                               Ins(54, {B::Dest(B::kOutput, 0), B::Src(B::kInput, 0)}),
                               Ins(54, {B::Dest(B::kOutput, 1), B::Src(B::kInput, 1, 0x1B)}),
                               Ins(54, {B::Dest(B::kOutput, 2), S(0)}), Ret()});
        EXPECT_FALSE(vs.Failed()) << vs.Text();
        // The epilog passes gl_Position through D3DtoGL, and it is called right before the return.
        EXPECT_NE(vs.Text().find("void VertexEpilog()\n{\n\tgl_Position = D3DtoGL(gl_Position);\n}\n"), std::string::npos);
        EXPECT_NE(vs.Text().find("\tVertexEpilog();\n\treturn;"), std::string::npos);
        EXPECT_EQ(Validate(vs.Text(), kVertex, f.api == kVulkan), "");

        Translation ps(f.api, f.version);
        ps.inputs = {Element("COLOR", 1, 0xF), Element("BLENDINDICES", 2, 0xF, 1)};
        ps.outputs = {Element("SV_Target", 0, 0xF)};
        // The pixel inputs use registers 1 and 2, matching the vertex outputs COLOR and
        // BLENDINDICES.
        ps.Translate(kPixel, {In(98, 1, 0xF, 2), In(98, 2, 0xF, 1), Out(0), Temps(1),
                              Ins(54, {B::Dest(B::kOutput, 0), B::Src(B::kInput, 1)}),
                              Ins(54, {R(0), B::Src(B::kInput, 2)}), Ret()});
        EXPECT_FALSE(ps.Failed()) << ps.Text();
        EXPECT_EQ(Validate(ps.Text(), kPixel, f.api == kVulkan), "");
    }
}

TEST(GLSLTranslator, PixelEpilogEmulatesSRGBWithTheGammaUniforms)
{
    Translation run(kGL, 410);
    // Driver bug 6 is what adds the sRGB code to the pixel epilog.
    run.device.SetDriverBug(6);
    run.outputs = {Element("SV_Target", 0, 0xF), Element("SV_Target", 1, 0xF)};
    run.outputs[1].index = 1;
    run.outputs[1].readWriteMask = 0x8; // w never written
    run.Translate(kPixel, {Out(0), Out(1), Ret()});
    // Output 1 is checked against its own gamma uniform, and the sRGBToLinear branch only runs
    // when the uniform's y exceeds 2.1.
    EXPECT_TRUE(run.Has("\tif( tvn_AdjustGamma1.y != 0 )\n\t{\n\t\tif( tvn_AdjustGamma1.y > 2.1f )\n\t\t{\n"
                        "\t\t\to1.xyz = ( vec3(sRGBToLinear((o1.xyz))) );"))
        << run.Text();
    EXPECT_TRUE(run.Has("uniform vec4 tvn_AdjustGamma1;"));
    EXPECT_TRUE(run.Has("\tPixelEpilog();\n\treturn;"));
    // The reflection carries the gamma uniform name the device sets.
    EXPECT_EQ(static_cast<COpenGLReflection*>(run.job->GetShaderReflection())->gammaUniform2, "tvn_AdjustGamma2");
    EXPECT_EQ(Validate(run.Text(), kPixel, false), "");
}

TEST(GLSLTranslator, PackedPixelInputsTakeComponentLayoutsOnVulkan)
{
    Translation run(kVulkan, 0);
    // Both inputs share register 2, one in component x and one in component y.
    run.inputs = {Element("A", 2, 0x1, 3), Element("B", 2, 0x2, 1)};
    run.Translate(kPixel, {In(98, 2, 0x1, 2), In(98, 2, 0x2, 1), Temps(1),
                           Ins(54, {R(0, 0x3), B::Src(B::kInput, 2, 0x04)}), Ret()});
    // Each declared name carries the register, a type letter and the start component.
    EXPECT_TRUE(run.Has("layout(location = 2, component = 0) in float v2f0;")) << run.Text();
    EXPECT_TRUE(run.Has("layout(location = 2, component = 1) in flat uint v2u1;"));
    // Component starts are recorded per register in declaration order: {0, 1} for register 2.
    EXPECT_EQ(run.Translator()->GetInputComponentStarts().at(2), (std::vector<uint8_t>{0, 1}));
}

TEST(GLSLTranslator, FlatPixelInputsUseABlockBefore420AndAStructureFrom420)
{
    // The lambda gives the 410 and 420 runs the same input and program.
    const auto program = [](Translation& run)
    {
        run.inputs = {Element("INDEX", 1, 0xF, 1)};
        run.Translate(kPixel, {In(98, 1, 0xF, 1), Ret()});
    };
    Translation old(kGL, 410);
    program(old);
    EXPECT_TRUE(old.Has("in tvn_Varying1 { flat uvec4 v; } v1;")) << old.Text();
    Translation modern(kGL, 420);
    program(modern);
    // The layout comes first, as every version before 4.20 also requires.
    EXPECT_TRUE(modern.Has("layout(location = 1) flat in struct tvn_Varying1 { uvec4 v; } v1;")) << modern.Text();
    // A second declaration of the same register adds nothing.
    Translation twice(kGL, 420);
    twice.inputs = {Element("INDEX", 1, 0xF, 1)};
    // Two partial declarations of register 1 (masks 0x3 and 0xC) must produce one declaration;
    // find equal to rfind means the name occurs once.
    twice.Translate(kPixel, {In(98, 1, 0x3, 1), In(98, 1, 0xC, 1), Ret()});
    EXPECT_EQ(twice.Text().find("tvn_Varying1"), twice.Text().rfind("tvn_Varying1"));
}

TEST(GLSLTranslator, VertexIdSubtractsTheBaseOrTheOffsetUniform)
{
    // The vertex index is read through input register 0 after it is declared with the extra token
    // {6}.
    const std::vector<B::Tokens> program = {Ins(96, {B::Dest(B::kInput, 0, 0x1), {6}}), Temps(1),
                                            Ins(54, {R(0, 0x1), {B::OperandToken(2, 2, 0, B::kInput, 1, {0}), 0}}),
                                            Ret()};
    // Without capability 49, Vulkan subtracts a push-constant offset placed at offset 0.
    Translation offset(kVulkan, 0);
    offset.Translate(kVertex, program);
    EXPECT_TRUE(offset.Has("uint(gl_VertexIndex - int(tvn_VertexID_offset))")) << offset.Text();
    EXPECT_TRUE(offset.Has("layout(offset = 0) uint tvn_VertexID_offset;"));
    EXPECT_EQ(Validate(offset.Text(), kVertex, true), "");
    // The device learns which uniforms take the draw's offsets.
    const Vodir3DShaderReflection& reflection = *offset.job->GetShaderReflection();
    EXPECT_TRUE(reflection.takesBaseVertexAndInstance);
    EXPECT_EQ(reflection.baseVertexName, "tvn_VertexID_offset");
    EXPECT_EQ(reflection.baseInstanceName, "tvn_InstanceID_offset");

    Translation base(kVulkan, 0);
    // Capability 49 switches the subtraction to gl_BaseVertexARB, drops the offset uniform and
    // clears the reflection flag.
    base.device.SetCap(49);
    base.Translate(kVertex, program);
    EXPECT_TRUE(base.Has("uint(gl_VertexIndex - gl_BaseVertexARB)"));
    EXPECT_FALSE(base.Has("tvn_VertexID_offset"));
    EXPECT_FALSE(base.job->GetShaderReflection()->takesBaseVertexAndInstance);
}

TEST(GLSLTranslator, UnsupportedOutputSystemValuesFail)
{
    Translation run(kGL, 410);
    // The cull-distance output makes the translation fail, yet it is still declared as an ordinary
    // output.
    run.outputs = {Element("SV_CullDistance", 1, 0xF, 3, 3)};
    run.Translate(kVertex, {OutSiv(1, 3), Ret()});
    EXPECT_TRUE(run.Failed());
    EXPECT_TRUE(run.Has("out vec4 o1"));
}
// ---- Views, counters, samplers and resources ----

TEST(GLSLTranslator, TypedViewsGetFormatsOnlyWhenRead)
{
    const auto us = [](uint32_t reg) { return B::Src(B::kUAV, reg); };
    Translation run(kGL, 450);
    // Capabilities 42 and 41 are set so typed images and storage buffers can both be declared.
    run.device.SetCap(42);
    run.device.SetCap(41);
    // View 1 is read and written, view 2 is only declared, and view 3 is a raw view.
    run.Translate(kPixel, {Ins(156, {B::Reg(B::kUAV, 1), {0x4444}}, 3), Ins(156, {B::Reg(B::kUAV, 2), {0x4444}}, 3),
                           Ins(157, {B::Reg(B::kUAV, 3)}), Temps(1),
                           Ins(163, {R(0), S(0), us(1)}), Ins(164, {B::Dest(B::kUAV, 1), S(0), S(0)}), Ret()});
    // Only the view that is read gets a format layout; the never-read view 2 is writeonly with no
    // format.
    EXPECT_TRUE(run.Has("layout (r32ui) uniform restrict uimage2D u1;")) << run.Text();
    EXPECT_TRUE(run.Has("\nwriteonly uniform restrict uimage2D u2;")) << run.Text();
    EXPECT_TRUE(run.Has("layout (std430) restrict writeonly buffer u3_ps { uint u3[]; };"));
    const auto* gl = static_cast<COpenGLReflection*>(run.job->GetShaderReflection());
    // The reflection marks the raw view as a buffer and the typed image view as not one.
    EXPECT_TRUE(gl->uavInfos.at(3).isBuffer);
    EXPECT_FALSE(gl->uavInfos.at(1).isBuffer);

    Translation compute(kVulkan, 0);
    compute.device.SetCap(37);
    // On Vulkan with capability 37, stage 5 puts its typed buffer view in set 5 at binding 0, as a
    // read-only r32f image buffer.
    compute.Translate(5, {Ins(156, {B::Reg(B::kUAV, 0), {0x5555}}, 1), Ins(155, {{1}, {1}, {1}}), Temps(1),
                          Ins(163, {R(0), S(0), us(0)}), Ret()});
    EXPECT_TRUE(compute.Has("layout (r32f, set = 5, binding = 0) coherent readonly uniform restrict imageBuffer u0;"))
        << compute.Text();

    // Past the stage's storage-buffer limit the translation fails.
    Translation full(kGL, 450);
    full.device.SetCap(41);
    full.device.SetLimits(16, 0);
    full.Translate(kPixel, {Ins(157, {B::Reg(B::kUAV, 3)}), Ret()});
    EXPECT_TRUE(full.Failed());

    // Without storage buffers a raw view cannot be declared.
    Translation missing(kGL, 450);
    // Without capability 41, the declaration is kept inside an unavailable-feature comment and the
    // run fails.
    missing.Translate(kPixel, {Ins(157, {B::Reg(B::kUAV, 3)}), Ret()});
    EXPECT_TRUE(missing.Failed());
    EXPECT_TRUE(missing.Has("/* GL FEATURE UNAVAILABLE: layout (std430) restrict writeonly buffer u3_ps"));
}

TEST(GLSLTranslator, VulkanDeclaresSeparateSamplersAndTexturesThatValidate)
{
    Translation run(kVulkan, 0);
    // Bindings in set 4 go to samplers first, then resources: s0 is 0, s3 is 1, res1 is 2 and res2
    // is 3. The sampler declared with 1 becomes a shadow sampler.
    run.Translate(kPixel, {Ins(88, {B::Reg(B::kResource, 1), {0x5555}}, 3), Ins(88, {B::Reg(B::kResource, 2), {0x4444}}, 1),
                           Ins(90, {B::Reg(B::kSampler, 0)}), Ins(90, {B::Reg(B::kSampler, 3)}, 1), Ret()});
    EXPECT_TRUE(run.Has("layout (set = 4, binding = 0) uniform sampler s0;")) << run.Text();
    EXPECT_TRUE(run.Has("layout (set = 4, binding = 1) uniform samplerShadow s3;"));
    EXPECT_TRUE(run.Has("layout (set = 4, binding = 2) uniform texture2D res1;"));
    EXPECT_TRUE(run.Has("layout (set = 4, binding = 3) uniform usamplerBuffer res2;"));
    EXPECT_EQ(Validate(run.Text(), kPixel, true), "");
}
TEST(GLSLTranslator, CombinedSamplerNamesAreMadeOncePerPair)
{
    const std::vector<B::Tokens> program = {Ins(88, {B::Reg(B::kResource, 1), {0x5555}}, 10),
                                            Ins(90, {B::Reg(B::kSampler, 2)}), Ret()};
    Translation gl(kGL, 410);
    gl.Translate(kPixel, program);
    GLSL& t = *gl.Translator();
    // On OpenGL each resource-sampler pair gets a combined name. A request without a sampler (-1)
    // creates pair 0 with no sampler.
    EXPECT_EQ(t.GetResourceOperandString(1, -1), "resourceSamplerPair_0_ps");
    EXPECT_EQ(t.GetResourceOperandString(1, 2), "resourceSamplerPair_0_ps"); // claims the record without a sampler
    EXPECT_EQ(t.GetResourceOperandString(1, 2), "resourceSamplerPair_0_ps");
    // A different sampler on the same resource creates a second record, pair 1.
    EXPECT_EQ(t.GetResourceOperandString(1, 3), "resourceSamplerPair_1_ps");
    const auto& records = static_cast<COpenGLReflection*>(gl.job->GetShaderReflection())->samplers;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].samplerSlot, 2);
    // Dimension 10 in the declaration is recorded as a cube-map array, whose coordinates take 4
    // components; an undeclared resource such as 128 gives 0.
    EXPECT_EQ(records[0].resourceType, Vodir3D::ResourceType::TextureCubeArray);
    EXPECT_EQ(t.GetTexCoordSize(1), 4u);
    EXPECT_EQ(t.GetTexCoordSize(128), 0u);

    // Cube arrays need the device's capability; without it they are 2D arrays.
    Translation vulkan(kVulkan, 0);
    // Capability 12 lets Vulkan build the cube-array sampler inline; without a sampler the bare
    // texture name is used.
    vulkan.device.SetCap(12);
    vulkan.Translate(kPixel, program);
    EXPECT_EQ(vulkan.Translator()->GetResourceOperandString(1, 2), "samplerCubeArray(res1, s2)");
    EXPECT_EQ(vulkan.Translator()->GetResourceOperandString(1, -1), "res1");
}

TEST(GLSLTranslator, OperandCastsAndModifiers)
{
    // A negated float register read as int: the minus goes in front of the cast; with the modifier applied in
    // float the value stays float while negated.
    Translation run(kGL, 410);
    run.Translate(kPixel, {Temps(1), Ret()});
    GLSL& t = *run.Translator();
    // The final true sets the negate flag on the operand token; the extended token follows it.
    B::Tokens negated = {B::OperandToken(2, 1, 0xE4, B::kTemp, 1, {0}, true), 1u | 1u << 6, 0};
    const TvnDXBCShaderOperand operand(negated.data(), unsigned(negated.size()));
    ASSERT_TRUE(operand.IsValid());
    std::string text = "r0";
    // With the modifier applied after the cast, the minus is written in front of the uint cast.
    EXPECT_EQ(t.ResolveNegationAndBitCasting(operand, GLSL::kModifiersAfterCast, text, GLSL::kUsageSource,
                                             kTvnOperandUint, 4),
              "-uvec4(r0)");
    text = "r0";
    // In-float-before-cast reinterprets r0 as float, negates it and converts back to int bits.
    EXPECT_EQ(t.ResolveNegationAndBitCasting(operand, GLSL::kModifiersInFloatBeforeCast, text, GLSL::kUsageSource,
                                             kTvnOperandFloat, 4),
              "intBitsToFloat(floatBitsToInt(-intBitsToFloat(r0)))");
}

TEST(GLSLTranslator, AnUndeclaredViewFailsTheTranslationInsteadOfThrowing)
{
    Translation run(kGL, 450);
    run.device.SetCap(42);
    run.Translate(kPixel, {Temps(1), Ret()});
    // UAV 9 was never declared, so resolving it must fail the translation.
    B::Tokens view = B::Src(B::kUAV, 9);
    const TvnDXBCShaderOperand operand(view.data(), unsigned(view.size()));
    std::string text = "u9";
    EXPECT_NO_THROW(run.Translator()->ResolveNegationAndBitCasting(operand, GLSL::kModifiersAfterCast, text,
                                                                   GLSL::kUsageSource, kTvnOperandInt, 4));
    EXPECT_TRUE(run.Failed());
}
} // namespace TvnDXBCGLSLTranslatorTests

namespace TvnDXBCGLSLTranslatorTests
{
TEST(GLSLTranslator, DriverWorkaroundTextsFollowTheirBugs)
{
    struct Case
    {
        unsigned bug;
        const char* text;
    };
    // Each driver bug adds its own define in front of the bit-cast built-in.
    for (const Case& c : {Case{110, "#define floatBitsToInt(f) fbtoi(f)"}, Case{13, "#define floatBitsToUint(f) fbtoui(f)"},
                          Case{115, "#define floatBitsToInt(f) floatBitsToIntWorkaround(f)"}})
    {
        Translation run(kGLES, 310);
        run.device.SetDriverBug(c.bug);
        // An immediate move gives the text some float code, so the precision statements are
        // present to compare positions against.
        run.Translate(kPixel, {Temps(1), Ins(54, {R(0), B::Imm32({1, 2, 3, 4})}), Ret()});
        EXPECT_TRUE(run.Has(c.text)) << c.bug;
        // After the precision statements, which OpenGL ES needs before any float.
        EXPECT_GT(run.Text().find(c.text), run.Text().find("precision highp float;"));
        EXPECT_EQ(Validate(run.Text(), kPixel, false), "");
    }
    Translation plain(kGL, 410);
    plain.Translate(kPixel, {Ret()});
    // Plain OpenGL without those bugs gets no workaround text at all.
    EXPECT_FALSE(plain.Has("Work around"));
}

TEST(GLSLTranslator, BGRAVertexInputsAreSwizzledOnce)
{
    Translation run(kGL, 410);
    // Feature bit 7 together with the key's BGRA flag on input 1 turns on the swizzle.
    run.device.SetFeatures(1u << 7);
    run.key.SetVertexBGRAInput(1, true);
    run.inputs = {Element("POSITION", 0, 0xF), Element("COLOR", 1, 0xF)};
    run.Translate(kVertex, {In(95, 0, 0xF), In(95, 1, 0xF), Temps(1), Ins(54, {R(0), B::Src(B::kInput, 1)}), Ret()});
    EXPECT_TRUE(run.Has("in vec4 v1_unswizzled;")) << run.Text();
    // The swizzled attribute is read into a differently named input and copied into v1 once; v0 is
    // left as it is.
    EXPECT_TRUE(run.Has("\tv1 = v1_unswizzled.zyxw;"));
    EXPECT_TRUE(run.Has("in vec4 v0;"));
    // The reflection binds attribute 1 by the renamed input.
    EXPECT_EQ(static_cast<COpenGLReflection*>(run.job->GetShaderReflection())->vertexAttributeNames.at(1),
              "v1_unswizzled");
    EXPECT_EQ(Validate(run.Text(), kVertex, false), "");
}

TEST(GLSLTranslator, ForcedNonArrayTexturesAreDeclaredInTheirNonArrayForm)
{
    const std::vector<B::Tokens> program = {Ins(88, {B::Reg(B::kResource, 1), {0x5555}}, 8),
                                            Ins(90, {B::Reg(B::kSampler, 0)}), Temps(1),
                                            Ins(69, {R(0), S(0), B::Src(B::kResource, 1), B::Reg(B::kSampler, 0)}),
                                            Ret()};
    for (const uint32_t api : {kGL, kVulkan})
    {
        Translation run(api, 450);
        // Feature bit 2 and the key's flag on resource 1 make the array-dimension declaration come
        // out as 2D.
        run.device.SetFeatures(1u << 2);
        run.key.SetPixelForcingNonArrayTexture(1, true);
        run.Translate(kPixel, program);
        EXPECT_TRUE(run.Has(api == kGL ? "uniform sampler2D resourceSamplerPair_0_ps;" : "uniform texture2D res1;"))
            << run.Text();
        EXPECT_FALSE(run.Has("2DArray"));
        EXPECT_EQ(Validate(run.Text(), kPixel, api == kVulkan), "");
    }
}
} // namespace TvnDXBCGLSLTranslatorTests

namespace TvnDXBCGLSLTranslatorTests
{
TEST(GLSLTranslator, NoperspectiveIsEmulatedThroughPositionW)
{
    Translation ps(kGL, 410);
    // Driver bug 14 turns on noperspective emulation in both stages.
    ps.device.SetDriverBug(14);
    ps.inputs = {Element("TEXCOORD", 1, 0xF), Element("TEXCOORD", 2, 0xF)};
    ps.inputs[1].index = 1;
    ps.outputs = {Element("SV_Target", 0, 0xF)};
    ps.Translate(kPixel, {In(98, 1, 0xF, 4), In(98, 2, 0xF, 4), Out(0),
                          Ins(54, {B::Dest(B::kOutput, 0), B::Src(B::kInput, 1)}), Ret()});
    // The input is renamed real_v1, and a local struct v1 is filled by dividing it by the
    // interpolated w.
    EXPECT_TRUE(ps.Has("layout(location = 1) in struct tvn_Varying1 { vec4 v; } real_v1;")) << ps.Text();
    EXPECT_TRUE(ps.Has("struct { vec4 v; } v1;"));
    EXPECT_TRUE(ps.Has("\tv1.v = real_v1.v / tvn_PositionW;"));
    // tvn_PositionW is declared once even though two inputs use it.
    EXPECT_EQ(ps.Text().find("in float tvn_PositionW;"), ps.Text().rfind("in float tvn_PositionW;"));
    EXPECT_FALSE(ps.Has("noperspective"));
    EXPECT_EQ(Validate(ps.Text(), kPixel, false), "");

    Translation vs(kGL, 410);
    vs.device.SetDriverBug(14);
    // The key marks pixel input 1 as noperspective, so the vertex stage must write w and
    // pre-multiply o1.
    vs.key.SetPixelInputInterpolation(1, D3D_INTERPOLATION_LINEAR_NOPERSPECTIVE);
    vs.outputs = {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF)};
    vs.Translate(kVertex, {OutSiv(0, 1), Out(1), Ins(54, {B::Dest(B::kOutput, 1), B::Imm32({0, 0, 0, 0})}), Ret()});
    EXPECT_TRUE(vs.Has("out float tvn_PositionW;")) << vs.Text();
    // Multiplying by w here and dividing by the interpolated w in the pixel stage undoes the
    // perspective correction. For example, with w = 2 a value of 0.5 is written as 1.0 and read
    // back as 0.5.
    EXPECT_TRUE(vs.Has("\ttvn_PositionW = gl_Position.w;\n\to1.v *= tvn_PositionW;\n"));
    EXPECT_EQ(Validate(vs.Text(), kVertex, false), "");
}
} // namespace TvnDXBCGLSLTranslatorTests
