/*
 * Exercises the DXBC shader translator through the fixture's Device, Reflection, Job and Backend.
 * Each test builds a token stream with the builder helpers and wraps it with Program or Container.
 * It then either runs Job::Translate end to end and inspects what the job and reflection recorded,
 * or builds a Backend over the job and calls its helpers directly. Translation ties a device to
 * one reflection and one job, so each case starts from fresh state. The override callback is
 * process-wide: the test that sets it clears it before it ends.
 */
#include "TvnDXBCTranslatorFixture.h"

#include <gtest/gtest.h>

namespace TvnDXBCTranslatorCoreTests
{
using namespace TvnDXBCBuilder;
using TvnDXBCBuilder::Tokens; // TvnFXTestSupport has a Tokens of its own in the same unity batch
using TvnDXBCTranslatorFixture::Backend;
using TvnDXBCTranslatorFixture::Device;
using TvnDXBCTranslatorFixture::Job;
using TvnDXBCTranslatorFixture::Program;
using TvnDXBCTranslatorFixture::Reflection;
using Phase = TvnDXBCShaderTranslator::TvnShaderPhase;

// Passed as the token that follows a resource or typed UAV register in a declaration; its value is
// used as it stands.
constexpr uint32_t kFloat4 = 0x5555;

Tokens ConstantBuffer(uint32_t slot, uint32_t size, bool dynamic = false)
{
    // Emits one opcode 89 instruction: an operand with two immediate indices holding slot and
    // size, and an instruction flag of 1 when dynamic. The first test shows a dynamic buffer
    // reported with unsized set to 1.
    return Instruction(89, {{OperandToken(2, 1, 0xE4, kConstantBuffer, 2, {0, 0}), slot, size}}, dynamic ? 1 : 0);
}

// Runs a job over a program on the device; the job stays for inspection.
struct Translation
{
    Device& device;
    // Built from the raw bytes and used through operator-> and operator*; the job receives the
    // dereferenced reflection.
    Reflection reflection;
    TvnD3D1xShaderVariantKey key;
    // Declared after reflection and key because its initializer reads both, and members are
    // constructed in declaration order; moving it up would hand the job unconstructed objects.
    Job job;
    Translation(Device& device, const std::vector<uint8_t>& bytes, Vodir3D::ShaderType stage = Vodir3D::ShaderType::Pixel)
        : device(device), reflection(bytes), job(device, stage, "test", *reflection, key)
    {
    }
};

TEST(TvnDXBCShaderTranslator, PrepassRecordsDeclarationsAndReportsInSlotOrder)
{
    Device device;
    // The declarations arrive out of slot order (cbuffer 3 before 1, u5 before u2) so the reports
    // below can show they are sorted by slot.
    Translation run(device, Program(Shader(5, 5, 0,
                                   {Instruction(88, {Reg(kResource, 127), {kFloat4}}, 3),
                                    ConstantBuffer(3, 4, true), ConstantBuffer(1, 2),
                                    Instruction(157, {Reg(kUAV, 5)}), Instruction(157, {Reg(kUAV, 2)}),
                                    Instruction(180, {Dest(kTemp, 0, 1), Dest(kUAV, 2, 1), Src(kTemp, 1), Src(kTemp, 2)}),
                                    Instruction(178, {Dest(kTemp, 0, 1), Reg(kUAV, 5)}),
                                    Instruction(165, {Dest(kTemp, 0, 1), Src(kTemp, 1), Src(kUAV, 5)}),
                                    Instruction(90, {Reg(kSampler, 20)}), Instruction(62, {})})),
            Vodir3D::ShaderType::Compute);
    // The cap is set before Translate because the job reads the device while translating.
    device.SetCap(37);
    run.job.Translate();
    ASSERT_FALSE(run.job.IsFailed());
    Backend& core = *run.job.GetBackend();
    EXPECT_EQ(core.prepasses, 1);
    EXPECT_EQ(core.translations, 1);

    // Only one resource is declared, at slot 127, the highest slot the next test shows being
    // accepted.
    ASSERT_EQ(run.job.resources.size(), 1u);
    EXPECT_EQ(run.job.resources[0].first, 127u);
    EXPECT_EQ(run.job.resources[0].second, Vodir3D::ResourceType::Texture2D);
    // Slot 127 lands in mask word 127 / 64 = 1 at bit 127 % 64 = 63.
    EXPECT_TRUE(run.reflection->mDeclaredResources[1] >> 63 & 1);
    // The dimension 3 comes from the flag argument of the opcode 88 declaration.
    EXPECT_EQ(run.reflection->mResourceRegisters[127].dimension, 3);

    EXPECT_EQ(run.job.constantBuffers, (std::vector<unsigned>{1, 3}));
    const auto& ranges = run.job.GetShaderReflection()->constantBufferRanges;
    ASSERT_EQ(ranges.count(3), 1u);
    // The dynamic buffer at slot 3 with size 4 yields last 3, count 4 and unsized 1.
    EXPECT_EQ(ranges.at(3).last, 3u);
    EXPECT_EQ(ranges.at(3).count, 4u);
    EXPECT_EQ(ranges.at(3).unsized, 1);

    ASSERT_EQ(run.job.views.size(), 2u);
    EXPECT_EQ(run.job.views[0].first, 2u);
    // u2 is the destination of the opcode 180 instruction that prints as imm_atomic_iadd, which is
    // why it is marked as used by atomics.
    EXPECT_EQ(run.job.views[0].second.access, 3u);
    EXPECT_TRUE(run.job.views[0].second.usedByAtomics);
    EXPECT_FALSE(run.job.views[0].second.hasCounter);
    EXPECT_EQ(run.job.views[1].first, 5u);
    EXPECT_EQ(run.job.views[1].second.access, 1u);
    // u5 is used only by the opcode 178 and 165 instructions, giving access 1 and a counter, with
    // no atomic use.
    EXPECT_TRUE(run.job.views[1].second.hasCounter);
    EXPECT_FALSE(run.job.views[1].second.usedByAtomics);

    // A sampler above the mask slots is still reported.
    EXPECT_EQ(run.job.samplers, (std::vector<unsigned>{20}));
    EXPECT_EQ(run.reflection->mDeclaredSamplers, 0u);
    // The translation pass reached every instruction.
    EXPECT_NE(run.job.GetText().find("imm_atomic_iadd r0.x, u2.x, r1.xyzw, r2.xyzw\n"), std::string::npos)
        << run.job.GetText();
}

TEST(TvnDXBCShaderTranslator, ResourceSlotLimitsAndViewsOfEveryKind)
{
    Device device;
    // Slot 128 is one past the 127 accepted above, so the job is refused.
    Translation refused(device, Program(Shader(0, 5, 0, {Instruction(88, {Reg(kResource, 128), {kFloat4}}, 3)})));
    refused.job.Translate();
    EXPECT_TRUE(refused.job.IsFailed());
    EXPECT_TRUE(refused.reflection->IsTranslationFailed());
    // The refusal happens before the translation pass, so the backend counts zero translations.
    EXPECT_EQ(refused.job.GetBackend()->translations, 0);

    struct Case
    {
        const char* name;
        Tokens declaration;
        Vodir3D::ResourceType type;
    };
    // Raw, typed and structured UAV declarations at the same slot each report as TextureBuffer.
    const Case views[] = {
        {"raw", Instruction(157, {Reg(kUAV, 8)}), Vodir3D::ResourceType::TextureBuffer},
        {"typed", Instruction(156, {Reg(kUAV, 8), {kFloat4}}, 1), Vodir3D::ResourceType::TextureBuffer},
        {"structured", Instruction(158, {Reg(kUAV, 8), {16}}), Vodir3D::ResourceType::TextureBuffer},
    };
    for (const Case& c : views)
    {
        // Each case gets its own Translation on the shared device. The opcode 164 instruction
        // writing u8 gives access 2 in every case.
        Translation run(device, Program(Shader(0, 5, 0, {c.declaration, Instruction(164, {Dest(kUAV, 8), Src(kTemp, 0), Src(kTemp, 1)})})));
        run.job.Translate();
        EXPECT_FALSE(run.job.IsFailed()) << c.name;
        ASSERT_EQ(run.job.views.size(), 1u) << c.name;
        EXPECT_EQ(run.job.views[0].first, 8u) << c.name;
        EXPECT_EQ(run.job.views[0].second.type, c.type) << c.name;
        EXPECT_EQ(run.job.views[0].second.access, 2u) << c.name;
    }
    EXPECT_EQ(TvnDXBC::GetK3DShaderType(7), Vodir3D::ShaderType::Pixel);
    EXPECT_EQ(TvnDXBC::GetK3DShaderType(3), Vodir3D::ShaderType::Hull);
    // Value 10 maps to Texture2DArray until caps 12 and 41 are both set; after that it maps to
    // TextureCubeArray.
    EXPECT_EQ(TvnDXBC::GetK3DResourceType(device, 10), Vodir3D::ResourceType::Texture2DArray);
    device.SetCap(12);
    device.SetCap(41);
    EXPECT_EQ(TvnDXBC::GetK3DResourceType(device, 10), Vodir3D::ResourceType::TextureCubeArray);
    EXPECT_EQ(TvnDXBC::GetK3DResourceType(device, 12), Vodir3D::ResourceType::Buffer);
}

TEST(TvnDXBCShaderTranslator, DamagedStreamsFailAndStopTheWalk)
{
    const Tokens cb = ConstantBuffer(0, 1);
    struct Case
    {
        const char* name;
        Tokens tokens;
    };
    // Each case is one broken instruction after a valid constant buffer declaration. The
    // instruction length sits in bits 24 and up: a length of 20 where only 2 tokens exist, or a
    // length of 2 where the operand and its indices need 4. Bit 31 announces an extended token
    // that a length of 1 cannot hold, and a custom data block claims 40 tokens.
    const Case cases[] = {
        {"zero length", {0u}},
        {"length past the stream", {0u | 20u << 24, 0}},
        {"operand past its instruction", {89u | 2u << 24, OperandToken(2, 1, 0xE4, kConstantBuffer, 2, {0, 0}), 0, 4}},
        {"extended tokens past the instruction", {69u | 0x80000000u | 1u << 24}},
        {"custom data past the stream", {53u | 3u << 11, 40}},
        {"missing token after the operand", Instruction(158, {Reg(kUAV, 1)})},
    };
    for (const Case& c : cases)
    {
        // The header's second token is the total token count. It is patched after the appends, so
        // only the case's own tokens are damaged.
        Tokens stream = {0u << 16 | 0x50, 0};
        stream.insert(stream.end(), cb.begin(), cb.end());
        stream.insert(stream.end(), c.tokens.begin(), c.tokens.end());
        stream[1] = uint32_t(stream.size());
        // Four bytes per token, copied in host byte order.
        std::vector<uint8_t> chunk(stream.size() * 4);
        std::memcpy(chunk.data(), stream.data(), chunk.size());
        Device device;
        Translation run(device, Program(chunk));
        run.job.Translate();
        EXPECT_TRUE(run.job.IsFailed()) << c.name;
        // Even the valid buffer declared before the damage is not reported once the walk fails.
        EXPECT_TRUE(run.job.constantBuffers.empty()) << c.name;
        EXPECT_TRUE(run.reflection->IsTranslationFailed()) << c.name;
    }

    // A token count beyond the chunk fails at construction.
    Tokens stream = {0x50, 100};
    // The header claims 100 tokens while the chunk holds 2.
    std::vector<uint8_t> chunk(stream.size() * 4);
    std::memcpy(chunk.data(), stream.data(), chunk.size());
    Device device;
    Translation run(device, Program(chunk));
    run.job.Translate();
    EXPECT_TRUE(run.job.IsFailed());
    // The failure comes before any prepass runs.
    EXPECT_EQ(run.job.GetBackend()->prepasses, 0);
}

TEST(TvnDXBCShaderTranslator, JobRefusalsOverrideAndBookkeeping)
{
    int overrides = 0;
    bool overrideAnswer = false;
    // The callback counts its calls and returns overrideAnswer. Both are captured by reference, so
    // later assignments change its answer. It stays installed until it is reset to nullptr at the
    // end of this test.
    TvnD3DShaderTranslation::SetOverrideCallback(
        [&](TvnD3DShaderTranslation&)
        {
            ++overrides;
            return overrideAnswer;
        });
    const auto program = Program(Shader(3, 5, 0, {Instruction(62, {})}));
    {
        Device device;
        // This hull program is refused before any translator is made, without a cap set, and the
        // override is never consulted.
        Translation hull(device, program, Vodir3D::ShaderType::Hull);
        hull.job.Translate();
        EXPECT_TRUE(hull.job.IsFailed());
        EXPECT_EQ(hull.job.translatorsMade, 0);
        EXPECT_TRUE(hull.job.GetText().empty());
        EXPECT_TRUE(hull.reflection->IsTranslationFailed());
        EXPECT_EQ(overrides, 0);

        // Shader language 2 on the device makes a vertex job refuse in the same way.
        device.language = Vodir3D::ShaderLanguage(2);
        Translation language(device, program, Vodir3D::ShaderType::Vertex);
        language.job.Translate();
        EXPECT_TRUE(language.job.IsFailed());
        EXPECT_EQ(language.job.translatorsMade, 0);
        EXPECT_EQ(overrides, 0);
    }
    {
        // A failed backend run turned good by the override; the reflection hears the outcome.
        Device device;
        // Slot 200 is beyond the slot limit, so the prepass fails.
        Translation run(device, Program(Shader(0, 5, 0, {Instruction(88, {Reg(kResource, 200), {kFloat4}}, 3)})));
        overrideAnswer = true;
        run.job.Translate();
        EXPECT_EQ(overrides, 0); // the prepass failure skips translation and override
        EXPECT_TRUE(run.reflection->IsTranslationFailed());
    }
    {
        Device device;
        // With cap 36 the hull program translates. The reflection is pre-marked as failed and
        // given an RDEF constant buffer so the effects of a successful run can be seen.
        device.SetCap(36);
        ResourceDefinitions rdef;
        // One 16-byte buffer holding a single 16-byte variable at offset 0.
        rdef.buffers.push_back({"Globals", 16, {{"value", 0, 16, 2, MakeType(1, 3, 1, 4), {}}}});
        Translation run(device,
                Container({{FourCC("RDEF"), RDEF(rdef)}, {FourCC("SHEX"), Shader(3, 5, 0, {Instruction(62, {})})}}),
                Vodir3D::ShaderType::Hull);
        run.reflection->SetTranslationFailed(true);
        ASSERT_NE(run.reflection->GetConstantBufferByIndex(0), nullptr);
        overrideAnswer = false;
        run.job.Translate();
        EXPECT_FALSE(run.job.IsFailed());
        // The override is consulted exactly once after a successful run, and its false answer does
        // not fail the job.
        EXPECT_EQ(overrides, 1);
        EXPECT_FALSE(run.reflection->IsTranslationFailed());
        EXPECT_EQ(run.reflection->GetConstantBufferByIndex(0), nullptr); // TranslationFinished ran
        EXPECT_EQ(run.job.GetText(), "ret\n");
        EXPECT_EQ(run.job.GetChecksumString(), run.reflection->GetChecksum());
    }
    TvnD3DShaderTranslation::SetOverrideCallback(nullptr);

    // Without a chunk of shader code the translator is built but runs nothing.
    Device device;
    // The container has only a STAT chunk of 8 zero bytes and no shader code chunk.
    Translation empty(device, Container({{FourCC("STAT"), std::vector<uint8_t>(8, 0)}}));
    empty.job.Translate();
    EXPECT_TRUE(empty.job.IsFailed());
    EXPECT_EQ(empty.job.translatorsMade, 1);
    EXPECT_EQ(empty.job.GetBackend()->prepasses, 0);

    // Recording into the device reflection.
    Translation record(device, Program(Shader(0, 5, 0, {})));
    Vodir3D::ConstantBufferDesc first;
    first.count = 4;
    Vodir3D::ConstantBufferDesc second;
    second.count = 9;
    // The base-class method is called explicitly. Both calls use the same key and the second one
    // wins, so count becomes 9 rather than 4.
    record.job.TvnD3D1xShaderTranslation::AddConstantBuffer({2, 2, 0, 1}, first);
    record.job.TvnD3D1xShaderTranslation::AddConstantBuffer({2, 2, 0, 1}, second);
    EXPECT_EQ(record.job.GetShaderReflection()->constantBufferRanges.at(2).count, 9u);
    record.job.SetPerSampleExecution();
    EXPECT_TRUE(record.job.GetShaderReflection()->perSampleExecution);
    // Input 5 has no signature here and gets linear interpolation.
    EXPECT_EQ(record.job.GetPixelInputInterpolation(5), D3D_INTERPOLATION_LINEAR);
    EXPECT_EQ(record.job.GetTessPartitioningPrimitive(), (TvnD3DTessPartitioningPrimitive{4, 2}));
    // Ownership of the reflection moves to the caller, and the job's pointer reads back as null
    // afterwards.
    std::unique_ptr<Vodir3DShaderReflection> taken = record.job.TakeShaderReflection();
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(record.job.GetShaderReflection(), nullptr);
}

TEST(TvnDXBCShaderTranslator, LinesPhasesHelpersAndFormatting)
{
    Device device;
    Translation run(device, Program(Shader(3, 5, 0, {})), Vodir3D::ShaderType::Hull);
    // The Backend is built directly over the job, without Translate, so its line and phase helpers
    // can be driven one by one.
    Backend core(run.job);

    core.SetCurrentPhase(Phase::kPhaseMain);
    core.IncreaseIndent();
    core.SetDeferredDiscard(true);
    core.AddLine("a = b;", TvnDXBCShaderTranslator::kSkipWhileDiscarded);
    core.AddLine("c = d;", TvnDXBCShaderTranslator::kSkipNever);
    // With deferred discard on, a kSkipWhileDiscarded line is wrapped in an "if (!discarded)"
    // guard at the current indent and itself indented one level deeper. A kSkipNever line keeps
    // the plain indent of one tab.
    EXPECT_EQ(core.GetMainText(), "if (!discarded)\n\t\ta = b;\n\tc = d;\n");
    core.DecreaseIndent();
    // The second decrement is one more than the single increase, and the level still reads 0
    // rather than wrapping.
    core.DecreaseIndent();
    EXPECT_EQ(core.GetIndentLevel(), 0u);

    // Lines for the unused phase or the out-of-range Phase(12) are dropped without error.
    core.AddLineToPhase("dropped", Phase::kPhaseUnused, false);
    core.AddLineToPhase("dropped", Phase(12), false);
    core.AddLineToPhase("dropped", Phase::kPhaseFork, false); // no fork phase opened yet
    core.AddLineToPhase("point", Phase::kPhaseControlPoint, false);
    // Entering the fork declaration phase opens a new fork text. AddLine with no phase argument
    // then writes into it, and InDCLPhase reports true.
    core.SetCurrentPhase(Phase::kPhaseForkDeclarations);
    core.AddLine("fork");
    EXPECT_EQ(core.GetControlPointText(), "point\n");
    ASSERT_EQ(core.GetForkTexts().size(), 1u);
    EXPECT_EQ(core.GetForkTexts().back(), "fork\n");
    EXPECT_TRUE(core.InDCLPhase());

    core.AddResourceSamplerPair(3, 1);
    core.AddResourceSamplerPair(0, 2);
    core.AddResourceSamplerPair(3, 1);
    // Each pair is packed as sampler << 32 | resource; (3, 1) becomes 1 << 32 | 3. The repeated
    // (3, 1) adds nothing, and first-insertion order is kept.
    EXPECT_EQ(run.reflection->mResourceSamplerPairs, (std::vector<uint64_t>{uint64_t(1) << 32 | 3, uint64_t(2) << 32}));

    // With no helpers the text is a single newline. Each distinct helper then follows on its own
    // line, and the repeated f is ignored.
    EXPECT_EQ(core.GetHelperFunctions(), "\n");
    core.InsertHelperFunction("int f();");
    core.InsertHelperFunction("int g();");
    core.InsertHelperFunction("int f();");
    EXPECT_EQ(core.GetHelperFunctions(), "\n\nint f();\nint g();");

    // A string exactly the initial buffer size, and one that goes past it, check that stringf
    // returns the whole result when the output outgrows its starting buffer.
    const std::string exact(TvnDXBCShaderTranslator::kInitialFormatBuffer, 'x');
    EXPECT_EQ(core.stringf("%s", exact.c_str()), exact);
    EXPECT_EQ(core.stringf("%s%d", exact.c_str(), 42), exact + "42");
    EXPECT_EQ(core.stringf("%u-%s", 7u, "z"), "7-z");

    EXPECT_EQ(core.GetK3DPrimitive(4), 0u);
    EXPECT_EQ(TvnDXBCShaderTranslator::ResourceReturnTypeToOperandType(9), kTvnOperandNone);
    EXPECT_EQ(core.GetRegisterTypeSuffixString(D3D_REGISTER_COMPONENT_TYPE(0)), "<< UNKNOWN RRT >>");
    // Worked classes: .zw gives 6, .yyyy gives 4, .yxzw gives 8, .y gives 5 and .xyz gives 2.
    EXPECT_EQ(core.GetOperandSwizzleType(".zw", 4), 6u);
    EXPECT_EQ(core.GetOperandSwizzleType(".yyyy", 4), 4u);
    EXPECT_EQ(core.GetOperandSwizzleType(".yxzw", 4), 8u);
    EXPECT_EQ(core.GetOperandSwizzleType(".y", 4), 5u);
    EXPECT_EQ(core.GetOperandSwizzleType(".xyz", 4), 2u);
}

TEST(TvnDXBCShaderTranslator, HintsFromTheDeviceConfiguration)
{
    struct Case
    {
        bool immediate, quad, quadCaps;
        // Hint 16 is expected only in the case where quad discard is on, immediate discard is off
        // and caps 51 to 53 are set.
        bool bit16;
    };
    const Case cases[] = {
        {false, true, true, true},
        {true, true, true, false},
        {false, true, false, false},
    };
    for (const Case& c : cases)
    {
        Vodir3DConfig config;
        config.SetOption<K3DConfig::Core::UseImmediateDiscard>(c.immediate);
        config.SetOption<K3DConfig::Core::UseQuadDiscard>(c.quad);
        // Both options are on in every case, and hints 23 and 3 are expected in every case; hint 5
        // is expected in none.
        config.SetOption<K3DConfig::Core::EnableLoopTransformations>(true);
        config.SetOption<K3DConfig::Mtl::DisableBufferReadBoundsCheck>(true);
        Device device(config);
        if (c.quadCaps)
            for (unsigned cap : {51u, 52u, 53u})
                device.SetCap(cap);
        Translation run(device, Program(Shader(0, 5, 0, {})));
        Backend core(run.job);
        EXPECT_EQ(core.HasHint(16), c.bit16);
        EXPECT_EQ(core.HasHint(0), c.immediate);
        EXPECT_TRUE(core.HasHint(23));
        EXPECT_TRUE(core.HasHint(3));
        EXPECT_FALSE(core.HasHint(5));
    }
}

TEST(TvnDXBCShaderTranslator, SignatureCommentOnlyWhenVerbose)
{
    // Only an input signature chunk is given, so the comment has no output section.
    const auto bytes = Container({{FourCC("ISGN"), Signature({{"TEXCOORD", 0, 0, 3, 1, 0x3, 0x3}})},
                                  {FourCC("SHEX"), Shader(0, 5, 0, {})}});
    for (bool verbose : {false, true})
    {
        Vodir3DConfig config;
        config.SetOption<K3DConfig::Core::EnableVerboseTranslation>(verbose);
        Device device(config);
        Translation run(device, bytes);
        Backend core(run.job);
        core.GenerateSignatureComment();
        if (!verbose)
        {
            EXPECT_EQ(core.GetDeclarationsText(), "");
            continue;
        }
        const std::string text = core.GetDeclarationsText();
        // The text must start with two newlines and the input header, followed by the TEXCOORD row
        // built from the signature entry.
        EXPECT_EQ(text.rfind("\n\n//\n// Input Signatures:\n//\tfloat32  v1.xy   (used: .xy  ) :  TEXCOORD[0]", 0), 0u)
            << text;
        EXPECT_EQ(text.find("Output Signatures"), std::string::npos);
        // The comment block ends with three newlines.
        EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
    }
}

TvnDXBCShaderOperand Decode(const Tokens& tokens)
{
    // The operand is bounded by the vector's size, so a reference past the given tokens cannot be
    // read.
    return TvnDXBCShaderOperand(tokens.data(), uint32_t(tokens.size()));
}

TEST(TvnDXBCShaderTranslator, RegisterNumbersRangesAndVaryings)
{
    Device device;
    Translation run(device, Program(Shader(2, 5, 0, {})), Vodir3D::ShaderType::Geometry);
    Backend core(run.job);
    core.SetCurrentPhase(Phase::kPhaseMain);

    // An input with two immediate indices, 2 and 5: the register number is the second index, and
    // the operand counts as per-vertex and indexed.
    const Tokens v25 = {OperandToken(2, 1, 0xE4, kInput, 2, {0, 0}), 2, 5};
    EXPECT_EQ(core.GetRegisterNumber(Decode(v25)), 5u);
    EXPECT_TRUE(core.IsPerVertexInput(Decode(v25)));
    EXPECT_TRUE(core.IsOperandIndexed(Decode(v25)));
    // A relatively addressed input without a declared range is register 0.
    const Tokens relative = {OperandToken(2, 1, 0xE4, kInput, 2, {0, 2}), 1, OperandToken(1, 2, 0, kTemp, 1, {0}), 0};
    EXPECT_EQ(core.GetRegisterNumber(Decode(relative)), 0u);

    core.SetProgramType(0);
    const Tokens v4 = {OperandToken(2, 0, 0xF, kInput, 1, {0}), 4};
    TvnDXBCShaderTranslator::IndexRange range;
    EXPECT_FALSE(core.GetOperandIndexRange(Decode(v4), range));
    // After both ranges are added, v4 resolves to first 4 and count 2, matching the second entry.
    core.AddIndexRange({1, 2, 3});
    core.AddIndexRange({1, 4, 2});
    ASSERT_TRUE(core.GetOperandIndexRange(Decode(v4), range));
    EXPECT_EQ(range.first, 4u);
    EXPECT_EQ(range.count, 2u);
    // Starting a new phase clears the ranges, so the same lookup fails again.
    core.PrepareForNewPhase();
    EXPECT_FALSE(core.GetOperandIndexRange(Decode(v4), range));

    // Registering: the first name stays; another mask is a second entry.
    const Tokens o1 = {OperandToken(2, 0, 0x3, kOutput, 1, {0}), 1};
    bool category = false;
    EXPECT_TRUE(core.AddVarying(Decode(o1), "first", D3D_REGISTER_COMPONENT_FLOAT32, 0, false, 0x3, false, category));
    EXPECT_TRUE(category);
    // The same register and mask again returns false, leaves the first name in place and clears
    // category.
    EXPECT_FALSE(core.AddVarying(Decode(o1), "second", D3D_REGISTER_COMPONENT_FLOAT32, 0, false, 0x3, false, category));
    EXPECT_FALSE(category);
    // Mask 0x4 on the same register is new, so a second entry is added and the outputs grow to 2.
    EXPECT_TRUE(core.AddVarying(Decode(o1), "z", D3D_REGISTER_COMPONENT_FLOAT32, 0, false, 0x4, false, category));
    EXPECT_EQ(core.GetOutputs().size(), 2u);
    TvnDXBCShaderTranslator::iterator found;
    const Tokens o1z = {OperandToken(2, 0, 0x4, kOutput, 1, {0}), 1};
    ASSERT_TRUE(core.SearchForVarying(Decode(o1z), found));
    EXPECT_EQ(found->name, "z");
    const Tokens o1y = {OperandToken(2, 0, 0x2, kOutput, 1, {0}), 1};
    // Mask 0x2 lies inside the first entry's 0x3, so the search finds "first"; mask 0x4 finds "z".
    ASSERT_TRUE(core.SearchForVarying(Decode(o1y), found));
    EXPECT_EQ(found->name, "first");

    // A pixel output belongs to the outputs in every phase; a hull fork output to the patch constants.
    core.SetCurrentPhase(Phase::kPhaseNone);
    const Tokens o2 = {OperandToken(2, 0, 0xF, kOutput, 1, {0}), 2};
    EXPECT_TRUE(core.AddVarying(Decode(o2), "o2", D3D_REGISTER_COMPONENT_FLOAT32, 0, false, 0xF, false, category));
    EXPECT_TRUE(category);
    EXPECT_EQ(core.GetOutputs().size(), 3u);
    core.SetProgramType(3);
    // The fork declaration phase is entered first because a fork phase with none opened drops its
    // lines, as shown in the previous test.
    core.SetCurrentPhase(Phase::kPhaseForkDeclarations);
    core.SetCurrentPhase(Phase::kPhaseFork);
    const Tokens o3 = {OperandToken(2, 0, 0x1, kOutput, 1, {0}), 3};
    EXPECT_TRUE(core.AddVarying(Decode(o3), "o3", D3D_REGISTER_COMPONENT_FLOAT32, 0, false, 0x1, false, category));
    EXPECT_TRUE(category);
    EXPECT_EQ(core.GetPatchConstants().size(), 1u);
    EXPECT_TRUE(core.IsPatchVarying(Decode(o3)));

    // Scalars without a signature: output depth yes, a temporary no.
    EXPECT_TRUE(core.IsOperandScalar(Decode({OperandToken(1, 0, 0, 12, 0)})));
    EXPECT_FALSE(core.IsOperandScalar(Decode({OperandToken(2, 0, 0xF, kTemp, 1, {0}), 0})));
}

TEST(TvnDXBCShaderTranslator, VertexInputIsScalarThroughItsBuiltInVarying)
{
    Device device;
    Translation run(device,
                    Container({{FourCC("ISGN"), Signature({{"SV_VertexID", 0, 6, 1, 0, 0x1, 0x1}})},
                               {FourCC("SHEX"), Shader(1, 5, 0, {})}}),
                    Vodir3D::ShaderType::Vertex);
    Backend core(run.job);
    core.SetCurrentPhase(Phase::kPhaseMain);
    // A vertex input with a one-component mask, checked before and after the built-in
    // registration.
    const Tokens v0 = {OperandToken(2, 0, 0x1, kInput, 1, {0}), 0};
    EXPECT_FALSE(core.IsInputVarying(Decode(v0))); // a vertex attribute
    EXPECT_FALSE(core.IsOperandScalar(Decode(v0)));
    core.AddBuiltInVarying(Decode(v0), "vertexID", D3D_REGISTER_COMPONENT_UINT32, 0, false);
    EXPECT_EQ(core.GetInputs().size(), 1u);
    EXPECT_TRUE(core.IsBuiltInVarying(Decode(v0)));
    // Registering it as a built-in varying adds one input and makes the same operand count as
    // scalar.
    EXPECT_TRUE(core.IsOperandScalar(Decode(v0)));
}

TEST(TvnDXBCShaderTranslator, LiteralsSwizzlesAndOffsets)
{
    Device device;
    Translation run(device, Program(Shader(0, 5, 0,
                                   {Instruction(54, {Dest(kTemp, 0, 0xA), Imm32({1, 2, 3, 4})}),
                                    Instruction(54, {Dest(kTemp, 0, 0xF), Imm32({4, 3, 16, 8})})})));
    Backend core(run.job);
    // The Backend is positioned on instruction 0 so that its operands can be parsed one at a time.
    ASSERT_TRUE(core.BeginInstruction(0));
    core.ParseDestinationOperand(core.GetCurrentOperandPtr(), TvnDXBCShaderTranslator::kUsageDestination);
    // Destination mask 0xA selects y and w, two components.
    EXPECT_EQ(core.GetDestOperandSwizzleCount(), 2u);
    EXPECT_EQ(core.GetDestinationSwizzleClass(), 6u);
    TvnDXBCShaderOperand literal = core.ParseNextOperand();
    ASSERT_TRUE(literal.IsValid());
    unsigned char count = 0;
    // With the destination mask as usage, components y and w of {1, 2, 3, 4} are taken, giving
    // int2(2, 4) and a count of 2.
    EXPECT_EQ(core.ParseAsLiteral(literal, count, literal.GetTokens()[0], literal.GetTokens(),
                                  TvnDXBCShaderTranslator::kUsageDestinationMask, kTvnOperandInt),
              "int2(2, 4)");
    EXPECT_EQ(count, 2);
    // Moving on returns 5, the literal's operand token plus its four values.
    EXPECT_EQ(core.MoveToNextOperand(), 5u);
    EXPECT_FALSE(core.IsWalkFailed());
    // With no operand left in the instruction the move returns 0 and marks the walk as failed.
    EXPECT_EQ(core.MoveToNextOperand(), 0u); // nothing follows inside the instruction
    EXPECT_TRUE(core.IsWalkFailed());

    Device bugged;
    // With driver bug 81 set, only the first literal component is wrapped in the float and int
    // bit-cast pair. kUsageFirst3 keeps three of the four values.
    bugged.SetDriverBug(81);
    Translation second(bugged, Program(Shader(0, 5, 0, {Instruction(54, {Dest(kTemp, 0, 0xF), Imm32({4, 3, 16, 8})})})));
    Backend wrapped(second.job);
    ASSERT_TRUE(wrapped.BeginInstruction(0));
    const TvnDXBCShaderOperand values = wrapped.ParseNextOperand();
    EXPECT_EQ(wrapped.ParseAsLiteral(values, count, values.GetTokens()[0], values.GetTokens(),
                                     TvnDXBCShaderTranslator::kUsageFirst3, kTvnOperandInt),
              "int3(floatBitsToInt(intBitsToFloat(4)), 3, 16)");

    // The swizzle byte 0x39 holds two-bit selectors from low to high: 1, 2, 3, 0.
    const Tokens source = Src(kTemp, 1, 0x39); // .yzwx
    unsigned char width = 0;
    // kUsageComponent2 picks the third selector, w, with width 1. kUsageFirst2 keeps the first
    // two, .yz.
    EXPECT_EQ(core.GetSwizzleStringForNonLiteralNonScalar(Decode(source), TvnDXBCShaderTranslator::kUsageComponent2,
                                                          width, 0),
              ".w");
    EXPECT_EQ(width, 1);
    EXPECT_EQ(core.GetSwizzleStringForNonLiteralNonScalar(Decode(source), TvnDXBCShaderTranslator::kUsageFirst2,
                                                          width, 0),
              ".yz");
    EXPECT_EQ(TvnDXBCShaderTranslator::ComponentTypeToTvnOperandType(D3D_REGISTER_COMPONENT_SINT32), kTvnOperandInt);
}
} // namespace TvnDXBCTranslatorCoreTests
