// The Metal backend of the Direct3D 10/11 translator: generated text and the binding indices recorded in the
// Metal reflection.
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnD3D1xSamplerStateMapping.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"
#include "Metal/CMetalReflection.h"
#include "TvnDXBCTranslatorFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TvnDXBCMetalTranslatorTests
{
namespace B = TvnDXBCBuilder;
using Metal = TvnDXBCShaderTranslatorMetal;

// Program-type values. Translate places them at bit 16 of the version token and also passes them
// to TvnDXBC::GetK3DShaderType to choose the stage.
constexpr uint32_t kPixel = 0, kVertex = 1, kGeometry = 2, kHull = 3, kCompute = 5;

// A fixture device whose reflections are CMetalReflection objects. Translation::Reflection depends
// on this, because it static_casts the job's reflection to that type.
class MetalDevice : public TvnDXBCTranslatorFixture::Device
{
  public:
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage) const override
    {
        return std::make_unique<CMetalReflection>(type);
    }
};

// Fills every field of a B::Element in order: the second field is 0, the component type defaults
// to 3, and both masks are 0xF.
B::Element Float(const std::string& name, uint32_t reg, uint32_t systemValue = 0, uint32_t type = 3)
{
    return {name, 0, systemValue, type, reg, 0xF, 0xF};
}

// Starts with a placeholder token, appends every operand's tokens, then rewrites the first token
// with the opcode in the low bits, controls from bit 11 and the total token count from bit 24. For
// example, two 2-token operands give a length of 1 + 2 + 2 = 5.
B::Tokens Ins(uint32_t opcode, std::vector<B::Tokens> operands, uint32_t controls = 0)
{
    B::Tokens tokens = {0};
    for (const B::Tokens& operand : operands)
        tokens.insert(tokens.end(), operand.begin(), operand.end());
    tokens[0] = opcode | controls << 11 | uint32_t(tokens.size()) << 24;
    return tokens;
}

// Registers typed as uint, as the registry value "UseCorrectRegisterType" makes them.
class UintRegisterTranslator : public Metal
{
  public:
    using Metal::Metal;
    // Always reports UINT32. The register test below shows the effect: temporaries and indexable
    // temporaries are then declared as uint, and uint reads drop their as_type cast.
    D3D_REGISTER_COMPONENT_TYPE GetTypelessRegisterComponentType() const override
    {
        return D3D_REGISTER_COMPONENT_UINT32;
    }
};
// Its CreateTranslator returns a UintRegisterTranslator regardless of the requested language.
// Translation builds this job only when uintRegisters is set.
class UintRegisterJob : public TvnD3D1xShaderTranslation
{
  public:
    using TvnD3D1xShaderTranslation::TvnD3D1xShaderTranslation;

  protected:
    std::unique_ptr<TvnDXBCShaderTranslator> CreateTranslator(Vodir3D::ShaderLanguage) override
    {
        return std::make_unique<UintRegisterTranslator>(*this);
    }
};

// One translation with its device, reflection, key and job.
struct Translation
{
    MetalDevice device;
    TvnD3D1xShaderVariantKey key;
    // Parsed from the container that Translate builds, and passed to the job as **reflection. It
    // is declared before job so that the job is destroyed first.
    std::unique_ptr<TvnDXBCTranslatorFixture::Reflection> reflection;
    std::unique_ptr<TvnD3D1xShaderTranslation> job;
    // Handed to the translator after Prepass and before Translate. Tests set bits in features to
    // turn on native paths.
    Metal::MetalDeviceFacts facts;
    std::vector<B::Element> inputs, outputs;
    // Holds one entry per instruction, in the order of the vector passed to Translate, and is
    // never cleared. Tests index it by instruction position to call BeginInstruction.
    std::vector<uint32_t> instructionOffsets;
    // Runs after Prepass and SetMetalFacts and just before Translate. Tests use it to claim
    // binding indices in advance or to render operands mid-way.
    std::function<void(CMetalReflection&)> beforeTranslate;
    // Selects UintRegisterJob instead of the plain job when set before Translate.
    bool uintRegisters = false;

    // Every stage runs on the device.
    Translation()
    {
        device.SetCap(35);
        device.SetCap(36);
        device.SetCap(37);
    }

    void Translate(uint32_t programType, const std::vector<B::Tokens>& instructions)
    {
        // A version token, with the program type at bit 16 and 5 at bit 4, followed by a length
        // token that is filled in after the loop.
        B::Tokens tokens = {programType << 16 | 5 << 4, 0};
        for (const B::Tokens& instruction : instructions)
        {
            // Subtracting the two header tokens puts the first instruction at offset 0. Temps(1)
            // is two tokens long, so an instruction after it starts at 2.
            instructionOffsets.push_back(uint32_t(tokens.size() - 2));
            tokens.insert(tokens.end(), instruction.begin(), instruction.end());
        }
        // The length counts every token, including both header tokens.
        tokens[1] = uint32_t(tokens.size());
        std::vector<uint8_t> shader(tokens.size() * 4);
        std::memcpy(shader.data(), tokens.data(), shader.size());
        // A fixed checksum for the container. Entry-point names append GetChecksum() from the
        // parsed reflection, so the tests read the checksum back instead of spelling it out.
        const uint32_t checksum[4] = {1, 0xab, 0, 0xffffffff};
        const auto bytes = B::Container({{B::FourCC("ISGN"), B::Signature(inputs)},
                                         {B::FourCC("OSGN"), B::Signature(outputs)},
                                         {B::FourCC("SHEX"), shader}},
                                        checksum);
        reflection = std::make_unique<TvnDXBCTranslatorFixture::Reflection>(bytes);
        const Vodir3D::ShaderType stage = TvnDXBC::GetK3DShaderType(programType);
        if (uintRegisters)
            job = std::make_unique<UintRegisterJob>(device, stage, "", **reflection, key);
        else
            job = std::make_unique<TvnD3D1xShaderTranslation>(device, stage, "", **reflection, key);
        // Prepass has to run before the translator is given its facts and before the hook can
        // query it.
        job->Prepass();
        // The translator may be absent after Prepass, so facts are passed only when there is one.
        if (Translator())
            Translator()->SetMetalFacts(facts);
        if (beforeTranslate)
            beforeTranslate(Reflection());
        job->Translate();
    }
    // The static_cast assumes the job created a Metal translator or a subclass of it. The cast is
    // not checked.
    Metal* Translator() const { return static_cast<Metal*>(job->GetTranslator()); }
    CMetalReflection& Reflection() const { return *static_cast<CMetalReflection*>(job->GetShaderReflection()); }
    const std::string& Text() const { return job->GetText(); }
    bool Failed() const { return job->IsFailed(); }
    // Only an exact, whole-string match against an entry-point argument counts.
    bool HasArgument(const std::string& argument) const
    {
        for (const std::string& a : Translator()->GetArguments())
            if (a == argument)
                return true;
        return false;
    }
    // Returns the binding index of resource view slot and discards the isBuffer result. View does
    // the same for unordered access views.
    unsigned Resource(unsigned slot) const
    {
        bool isBuffer = false;
        return Reflection().GetResourceViewLocation(slot, isBuffer);
    }
    unsigned View(unsigned slot) const
    {
        bool isBuffer = false;
        return Reflection().GetUnorderedAccessViewLocation(slot, isBuffer);
    }
};

// Declares constant buffer slot with `vectors` float4 entries. The two tokens after the operand
// are its indices, and the pixel test shows ConstantBuffer(0, 4) producing cb0_t with buffer[4].
B::Tokens ConstantBuffer(uint32_t slot, uint32_t vectors)
{
    return Ins(89, {{B::OperandToken(2, 1, 0xE4, B::kConstantBuffer, 2, {0, 0}), slot, vectors}});
}
B::Tokens Texture(uint32_t reg, uint32_t dimension, uint32_t returnTypes = 0x5555)
{
    return Ins(88, {B::Reg(B::kResource, reg), {returnTypes}}, dimension);
}
// A hand-built two-token instruction with length 2 at bit 24. It declares r0 through r(count - 1);
// Temps(3) yields r0, r1 and r2.
B::Tokens Temps(uint32_t count)
{
    return {104 | 2u << 24, count};
}

// ---- The pass and the whole program ----

TEST(MetalTranslator, VertexAndPixelProgramsLinkThroughUserVaryingsAndBindings)
{
    Translation vertex;
    vertex.inputs = {Float("POSITION", 0)};
    vertex.outputs = {Float("SV_Position", 0, 1), Float("TEXCOORD", 3)};
    // Ins(103) gives o0 a system-value token, so o0 becomes [[ position ]]. o3 has none, so it
    // becomes the user varying tvnVarying3_f, which the pixel program's v3 must match.
    vertex.Translate(kVertex, {Ins(95, {B::Dest(B::kInput, 0)}), Ins(103, {B::Dest(B::kOutput, 0), {1}}),
                               Ins(101, {B::Dest(B::kOutput, 3)})});
    const std::string& vs = vertex.Text();
    EXPECT_NE(vs.find("\nstruct VInput\n{\n\tfloat4 v0 [[ attribute(0) ]];\n};\n"), std::string::npos) << vs;
    EXPECT_NE(vs.find("\tfloat4 o3 [[ user(tvnVarying3_f) ]];\n"), std::string::npos) << vs;
    EXPECT_NE(vs.find("\tfloat4 o0 [[ position ]];\n"), std::string::npos) << vs;
    EXPECT_EQ(vertex.Reflection().attribSlots[0], 0);
    // Entry points are named from the stage prefix plus the parsed checksum.
    const std::string vertexEntry = "vertex_main_" + (*vertex.reflection)->GetChecksum();
    EXPECT_EQ(vertex.Reflection().GetEntryPoint(), vertexEntry);
    EXPECT_NE(vs.find("vertex VOutput " + vertexEntry + "\n(\n\tVInput input [[ stage_in ]]\n)\n{\n"),
              std::string::npos)
        << vs;
    EXPECT_FALSE(vertex.Failed());

    Translation pixel;
    pixel.inputs = {Float("TEXCOORD", 3)};
    pixel.outputs = {Float("SV_Target", 0, 64)};
    // In this pixel program, texture registers 0 and 3 land at Metal indices 8 and 11 (each
    // register plus 8), while constant buffers 0 and 1 keep indices 0 and 1.
    pixel.Translate(kPixel, {ConstantBuffer(0, 4), ConstantBuffer(1, 2), Texture(0, 3), Texture(3, 3),
                             Ins(98, {B::Dest(B::kInput, 3)}, 3), Ins(101, {B::Dest(B::kOutput, 0)})});
    const std::string& ps = pixel.Text();
    EXPECT_NE(ps.find("\tfloat4 v3 [[ centroid_perspective ]][[ user(tvnVarying3_f) ]];\n"), std::string::npos) << ps;
    EXPECT_NE(ps.find("struct cb0_t\n{\n\tfloat4 buffer[4];\n"), std::string::npos) << ps;
    EXPECT_EQ(pixel.Reflection().GetConstantBufferLocation(0), 0u);
    EXPECT_EQ(pixel.Reflection().GetConstantBufferLocation(1), 1u);
    EXPECT_EQ(pixel.Resource(0), 8u);
    EXPECT_EQ(pixel.Resource(3), 11u);
    EXPECT_TRUE(pixel.HasArgument("constant cb1_t & cb1 [[ buffer(1) ]]"));
    // The argument may be named either t3 or res3; both are accepted.
    EXPECT_TRUE(pixel.HasArgument("texture2d<float, access::read> t3 [[ texture(11) ]]") ||
                pixel.HasArgument("texture2d<float, access::read> res3 [[ texture(11) ]]"))
        << ps;
    EXPECT_TRUE(pixel.Reflection().writesColorOutput);
    EXPECT_NE(ps.find("fragment POutput fragment_main_" + (*pixel.reflection)->GetChecksum() + "\n"),
              std::string::npos)
        << ps;
    // Nothing in this program needs the uniforms block, so it must not be emitted.
    EXPECT_EQ(ps.find("TvnUniforms"), std::string::npos);
    EXPECT_FALSE(pixel.Failed());
}

TEST(MetalTranslator, UniformBlockTakesFifteenThenSixteenUpThenFromZero)
{
    struct Case
    {
        unsigned firstTaken, lastTaken;
        unsigned expected;
    } cases[] = {{0, 0, 15}, {15, 15, 16}, {15, 30, 0}, {15, 30 + 15, 255}};
    for (const Case& c : cases)
    {
        // A layered pixel program reads its viewport from the uniforms.
        Translation run;
        run.inputs = {Float("SV_RenderTargetArrayIndex", 0, 4, 1)};
        run.beforeTranslate = [&c](CMetalReflection& reflection)
        {
            // A firstTaken of 0 skips the loop, so the first case claims nothing and gets 15.
            for (unsigned i = c.firstTaken; c.firstTaken && i <= c.lastTaken; ++i)
                reflection.TryAssignAtomicCounterLocation(i, i % 31);
        };
        // Ins(100) with controls 1 declares v0 with the system-value token 4. The layerOffset line
        // checked below reads it.
        run.Translate(kPixel, {Ins(100, {B::Dest(B::kInput, 0, 1), {4}}, 1)});
        EXPECT_EQ(run.Reflection().tvnUniformsLocation, c.expected);
        EXPECT_TRUE(run.HasArgument("constant TvnUniforms & tvnUniforms [[ buffer(" + std::to_string(c.expected) +
                                    ") ]]"));
        EXPECT_NE(run.Text().find("struct TvnUniforms\n{\n\tuint textureDepth;\n"), std::string::npos) << run.Text();
        EXPECT_NE(run.Text().find("\tfloat layerOffset = layerHeight * input.v0;\n"), std::string::npos) << run.Text();
        // Only the case where no location is left, 255, is expected to fail.
        EXPECT_EQ(run.Failed(), c.expected == 255);
    }
}

TEST(MetalTranslator, PixelProgramWithoutOutputsWritesColourZeroUnlessTheDeviceAllowsNone)
{
    Translation plain;
    // A program with no declared outputs still gets a POutput holding a float4 color(0) on the
    // default device.
    plain.Translate(kPixel, {Temps(1)});
    EXPECT_NE(plain.Text().find("\nstruct POutput\n{\n\tfloat4 o0 [[ color(0) ]];\n};\n"), std::string::npos)
        << plain.Text();
    EXPECT_NE(plain.Text().find("fragment POutput "), std::string::npos);
    EXPECT_NE(plain.Text().find("\tPOutput output;\n"), std::string::npos);

    Translation none;
    // Cap 19 lets the fragment function return void, with no POutput at all. The body still
    // declares r0.
    none.device.SetCap(19);
    none.Translate(kPixel, {Temps(1)});
    EXPECT_EQ(none.Text().find("POutput"), std::string::npos) << none.Text();
    EXPECT_NE(none.Text().find("fragment void "), std::string::npos);
    EXPECT_NE(none.Text().find("(\n\tvoid\n)\n{\n\tfloat4 r0 = 0;\n}\n"), std::string::npos) << none.Text();
}

TEST(MetalTranslator, UntranslatedOpcodesFailButTheProgramIsAssembled)
{
    struct Case
    {
        uint32_t opcode;
        const char* name;
    } cases[] = {{4, "call"}, {44, "label"}, {58, "nop"}, {132, "uaddc"}, {133, "usubb"}, {128, "gather4_po_c"},
                 {120, "interface_call"}, {146, "dcl_interface"}, {191, nullptr}, {218, nullptr}};
    for (const Case& c : cases)
    {
        Translation run;
        // Each opcode is a bare one-token instruction (length 1 at bit 24). The translator writes
        // an Untranslated line for it and marks the job failed, but still emits the entry point.
        run.Translate(kPixel, {Temps(1), {c.opcode | 1u << 24}});
        // Cases without a name take the opcode's name from TvnD3DShaderReflection.
        const std::string name = c.name ? c.name : TvnD3DShaderReflection::GetOpcodeName(c.opcode);
        EXPECT_NE(run.Text().find("Untranslated: " + name + " = ;\n"), std::string::npos) << run.Text();
        EXPECT_TRUE(run.Failed()) << name;
        EXPECT_NE(run.Text().find("fragment POutput"), std::string::npos) << name;
    }

    // The override callback is static and returns true, which keeps the untranslated nop from
    // failing the job. It is cleared right after the one translation so it cannot reach later
    // runs.
    TvnD3DShaderTranslation::SetOverrideCallback([](TvnD3DShaderTranslation&) { return true; });
    Translation overridden;
    overridden.Translate(kPixel, {Temps(1), {58 | 1u << 24}});
    TvnD3DShaderTranslation::SetOverrideCallback(nullptr);
    EXPECT_FALSE(overridden.Failed());
}

TEST(MetalTranslator, BitFieldHelpersMaskOffsetAndWidth)
{
    // Ins(138) with four temp operands. Without the native feature, the compute program gets an
    // emulated extract_bits that masks offset and width to 0 to 31 and returns 0 for a width of 0,
    // together with a uint4 bfe.
    const B::Tokens ubfe =
        Ins(138, {B::Dest(B::kTemp, 0), B::Src(B::kTemp, 1), B::Src(B::kTemp, 2), B::Src(B::kTemp, 3)});
    Translation emulated;
    emulated.Translate(kCompute, {Temps(4), ubfe});
    const std::string& text = emulated.Text();
    EXPECT_NE(text.find("VODIR_FUNC uint extract_bits(uint src, uint offset, uint width)\n{\n\toffset &= 31u;\n"
                        "\twidth &= 31u;\n\tif (width == 0u)\n\t\treturn 0u;\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("VODIR_FUNC uint4 bfe(uint4 src, uint4 offset, uint4 width)"), std::string::npos);

    Translation native;
    // With feature bit 28 in facts, the generic insert_bits template is absent, but a scalar bfi
    // is still emitted for the five-operand Ins(140).
    native.facts.features = uint64_t(1) << 28;
    native.Translate(kCompute,
                     {Temps(4), Ins(140, {B::Dest(B::kTemp, 0), B::Src(B::kTemp, 1), B::Src(B::kTemp, 2),
                                          B::Src(B::kTemp, 3), B::Src(B::kTemp, 0)})});
    EXPECT_EQ(native.Text().find("insert_bits(T base"), std::string::npos);
    EXPECT_NE(native.Text().find("VODIR_FUNC uint bfi(uint base, uint insert, uint offset, uint width)"),
              std::string::npos);
}

TEST(MetalTranslator, MemberKeysSortByRegisterNumberThenLetters)
{
    // Keys compare first by the number after the letters, so o2 < o10. Among equal numbers, o01
    // comes before o1. Names without digits order by letters against numbered ones, as in
    // clipDistance < o0 and o9 < pointSize. The 20-digit keys exceed the uint64_t range and must
    // still order correctly, and no key is less than itself.
    const Metal::registerStringCompare less;
    const std::pair<const char*, const char*> ordered[] = {
        {"o2", "o10"}, {"o01", "o1"}, {"clipDistance", "o0"}, {"o9", "pointSize"}, {"v3", "v12"},
        {"o99999999999999999998", "o99999999999999999999"}};
    for (const auto& [a, b] : ordered)
    {
        EXPECT_TRUE(less(a, b)) << a << " < " << b;
        EXPECT_FALSE(less(b, a)) << b << " < " << a;
    }
    EXPECT_FALSE(less("o1", "o1"));
}

// ---- Binding indices ----

TEST(MetalTranslator, BindingIndicesFollowTheRegistersAndTheFreeIndices)
{
    // A dimension-1 texture at t20 and a buffer UAV at u7, using controls 1.
    const B::Tokens typedBuffer20 = Texture(20, 1);
    const B::Tokens bufferView7 = Ins(156, {B::Reg(B::kUAV, 7), {0x5555}}, 1);
    {
        Translation run;
        run.inputs = {Float("A", 0), Float("B", 1), Float("C", 2), Float("D", 3)};
        run.Translate(kVertex, {typedBuffer20, bufferView7});
        // With four vertex inputs, 31 - 4 = 27 buffer indices remain. The UAV takes buffer 0, and
        // t20 becomes a device pointer at buffer 1.
        EXPECT_EQ(run.Translator()->GetBufferIndexCount(), 27);
        EXPECT_EQ(run.Resource(20), 1u);
        EXPECT_EQ(run.View(7), 0u);
        EXPECT_TRUE(run.HasArgument("const device float4 * const t20 [[ buffer(1) ]]") ||
                    run.HasArgument("const device float4 * const res20 [[ buffer(1) ]]"));
        EXPECT_FALSE(run.Failed());
    }
    {
        // 31 input elements leave no buffer index for registers.
        Translation run;
        // All 31 inputs take every buffer index, so declaring cb0 cannot be bound and the job
        // fails.
        for (uint32_t i = 0; i < 31; ++i)
            run.inputs.push_back(Float("A", i));
        run.Translate(kVertex, {ConstantBuffer(0, 1)});
        EXPECT_EQ(run.Translator()->GetBufferIndexCount(), 0);
        EXPECT_TRUE(run.Failed());
    }
    {
        // 16 inputs leave n = 15: cb15 prefers 0 like cb0, then wraps past cb1 to 2.
        Translation run;
        for (uint32_t i = 0; i < 16; ++i)
            run.inputs.push_back(Float("A", i));
        run.Translate(kVertex, {ConstantBuffer(0, 1), ConstantBuffer(1, 1), ConstantBuffer(15, 1)});
        EXPECT_EQ(run.Reflection().GetConstantBufferLocation(0), 0u);
        EXPECT_EQ(run.Reflection().GetConstantBufferLocation(1), 1u);
        EXPECT_EQ(run.Reflection().GetConstantBufferLocation(15), 2u);
        EXPECT_FALSE(run.Failed());
    }
    {
        // A structured view read, then written, with a hidden counter.
        const B::Tokens structured = Ins(158, {B::Reg(B::kUAV, 2), {4}});
        const B::Tokens load = Ins(167, {B::Dest(B::kTemp, 0), B::Src(B::kTemp, 0), B::Src(B::kTemp, 0),
                                         B::Src(B::kUAV, 2)});
        Translation read;
        read.Translate(kCompute, {structured, Temps(1), load});
        // A view that is only read becomes a const device pointer at buffer 22.
        EXPECT_TRUE(read.HasArgument("const device uint * const u2 [[ buffer(22) ]]")) << read.Text();

        const B::Tokens store = Ins(168, {B::Dest(B::kUAV, 2), B::Src(B::kTemp, 0), B::Src(B::kTemp, 0),
                                          B::Src(B::kTemp, 0)});
        // Ins(178) uses u2's counter. Together with the store, this makes u2 a writable pointer
        // and adds its counter at buffer 28, which is also the location recorded in the
        // reflection.
        const B::Tokens alloc = Ins(178, {B::Dest(B::kTemp, 0, 1), B::Reg(B::kUAV, 2)});
        Translation written;
        written.Translate(kCompute, {structured, Temps(1), store, alloc});
        EXPECT_TRUE(written.HasArgument("device uint * const u2 [[ buffer(22) ]]")) << written.Text();
        EXPECT_TRUE(written.HasArgument("device atomic_uint * const atomic_counter_u2 [[ buffer(28) ]]"))
            << written.Text();
        EXPECT_EQ(written.Reflection().GetAtomicCounterLocation(2), 28u);
    }
    {
        // Driver bug 30: compute textures from 0, then 2.
        Translation run;
        run.device.SetDriverBug(30);
        run.Translate(kCompute, {Texture(0, 3), Texture(1, 3)});
        EXPECT_EQ(run.Resource(0), 0u);
        EXPECT_EQ(run.Resource(1), 2u);
    }
    {
        // A cube array without cap 12 is declared as a 2D array; a texture at t120 wraps below 128.
        Translation run;
        run.Translate(kPixel, {Texture(0, 10), Texture(120, 3)});
        EXPECT_TRUE(run.HasArgument("texture2d_array<float, access::read> t0 [[ texture(8) ]]") ||
                    run.HasArgument("texture2d_array<float, access::read> res0 [[ texture(8) ]]"))
            << run.Text();
        // Textures in a pixel program start at 8 here, and 120 + 8 = 128 is out of range. The
        // expected index of 0 shows where it wraps.
        EXPECT_EQ(run.Resource(120), 0u);
        EXPECT_FALSE(run.Failed());
    }
}

// ---- Operand texts ----

TEST(MetalTranslator, OperandTextsNameCastAndIndexRegisters)
{
    struct Case
    {
        uint32_t programType;
        uint32_t opcode;
        B::Tokens source;
        TvnDXBCShaderTranslator::TvnOperandUsage usage;
        TvnDXBCShaderTranslator::TvnShaderPhase phase;
        const char* expected;
    };
    // Both constants hold the same token. The register number comes from the token that follows it
    // in each case, 1 or 0.
    const uint32_t relativeR1X = B::OperandToken(2, 2, 0, B::kTemp, 1, {0});
    const uint32_t relativeR0X = B::OperandToken(2, 2, 0, B::kTemp, 1, {0});
    // Each case renders c.source as the first source of a three-operand instruction. With opcode
    // 30 a temp reads as_type<int>, and with opcode 0 it stays float. The hull case switches to
    // the control-point phase, which adds groupInputControlPointOffset, and the geometry case's
    // two-index input becomes input[2].v5.
    const Case cases[] = {
        {kPixel, 30, B::Src(B::kTemp, 1), TvnDXBCShaderTranslator::kUsageFirst1,
         TvnDXBCShaderTranslator::kPhaseMain, "as_type<int>(r1.x)"},
        {kPixel, 0, B::Src(B::kTemp, 1), TvnDXBCShaderTranslator::kUsageFirst1, TvnDXBCShaderTranslator::kPhaseMain,
         "r1.x"},
        {kPixel, 0, {B::OperandToken(2, 1, 0xE4, B::kConstantBuffer, 2, {0, 3}), 0, 2, relativeR1X, 1},
         TvnDXBCShaderTranslator::kUsageFirst1, TvnDXBCShaderTranslator::kPhaseMain, "cb0[2 + as_type<int>(r1.x)].x"},
        {kGeometry, 0, {B::OperandToken(2, 1, 0xE4, B::kInput, 2, {0, 0}), 2, 5}, TvnDXBCShaderTranslator::kUsageFirst4,
         TvnDXBCShaderTranslator::kPhaseMain, "input[2].v5"},
        {kHull, 0, {B::OperandToken(2, 1, 0xE4, 25, 2, {0, 0}), 1, 3}, TvnDXBCShaderTranslator::kUsageFirst1,
         TvnDXBCShaderTranslator::kPhaseControlPoint, "vicp[groupInputControlPointOffset + 1].v3.x"},
        {kPixel, 0, {B::OperandToken(2, 1, 0xE4, 9, 1, {3}), 1, relativeR0X, 0}, TvnDXBCShaderTranslator::kUsageFirst2,
         TvnDXBCShaderTranslator::kPhaseMain, "as_type<float2>(TvnWidenSample(icb[1 + as_type<int>(r0.x)]).xy)"},
    };
    for (const Case& c : cases)
    {
        Translation run;
        run.device.SetCap(35);
        run.device.SetCap(36);
        const B::Tokens instruction = Ins(c.opcode, {B::Dest(B::kTemp, 0, 1), c.source, B::Src(B::kTemp, 2)});
        run.Translate(c.programType, {Temps(3), instruction});
        Metal& translator = *run.Translator();
        // Positions the finished translator back on the second instruction, so the operand can be
        // rendered outside the pass.
        ASSERT_TRUE(translator.BeginInstruction(run.instructionOffsets[1]));
        translator.ParseExtendedOpcode();
        if (c.phase != TvnDXBCShaderTranslator::kPhaseMain)
            translator.SetCurrentPhase(c.phase);
        // Adding 3 skips the opcode token and the two-token destination B::Dest(B::kTemp, 0, 1).
        const unsigned int* at = translator.GetCurrentOpcodePtr() + 3;
        const TvnDXBCShaderOperand operand(at, unsigned(c.source.size()));
        ASSERT_TRUE(operand.IsValid());
        unsigned char count = 0;
        const std::string text = translator.GetRegularOperandString(
            1, operand, c.usage, TvnDXBCShaderTranslator::kModifiersAfterCast, TvnDXBCShaderTranslator::kOrdinaryOperand,
            9, &count);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(MetalTranslator, ImmediateConstantBufferIsAsWideAsItsWidestRead)
{
    // icb of three vectors, read as icb[r0.x + 1].xy before the pass.
    B::Tokens data = {53 | 3u << 11, 2 + 12};
    // The hand-built data instruction above uses opcode 53, controls 3 and a length of 2 + 12,
    // followed here by the values 1 to 12 as three four-wide vectors.
    for (uint32_t i = 1; i <= 12; ++i)
        data.push_back(i);
    const B::Tokens read = Ins(0, {B::Dest(B::kTemp, 0, 3),
                                   {B::OperandToken(2, 1, 0xE4, 9, 1, {3}), 1, B::OperandToken(2, 2, 0, B::kTemp, 1, {0}), 0},
                                   B::Src(B::kTemp, 2)});
    Translation run;
    std::string text;
    // The operand is rendered inside the hook, before Translate. The declaration checked below
    // still comes out as uint2, matching the .xy read, and keeps components 1,2, 5,6 and 9,10 of
    // the three vectors.
    run.beforeTranslate = [&run, &text](CMetalReflection&)
    {
        Metal& translator = *run.Translator();
        // The read is instruction 2, because Temps is 0 and the data block is 1.
        ASSERT_TRUE(translator.BeginInstruction(run.instructionOffsets[2]));
        const TvnDXBCShaderOperand operand(translator.GetCurrentOpcodePtr() + 3, 5);
        text = translator.GetRegularOperandString(1, operand, TvnDXBCShaderTranslator::kUsageFirst2,
                                                  TvnDXBCShaderTranslator::kModifiersAfterCast,
                                                  TvnDXBCShaderTranslator::kOrdinaryOperand, 9, nullptr);
    };
    run.Translate(kPixel, {Temps(3), data, read});
    EXPECT_EQ(text, "as_type<float2>(TvnWidenSample(icb[1 + as_type<int>(r0.x)]).xy)");
    EXPECT_NE(run.Text().find("constant uint2 icb[3] =\n{\n\tuint2(0x00000001, 0x00000002),\n"
                              "\tuint2(0x00000005, 0x00000006),\n\tuint2(0x00000009, 0x0000000a),\n};\n"),
              std::string::npos)
        << run.Text();
    EXPECT_NE(run.Text().find("template <typename T, uint L> struct TvnWidenHelper;"), std::string::npos);
}

TEST(MetalTranslator, ModifiersApplyInTheExpectedTypeOrInFloat)
{
    Translation run;
    // The last argument marks the operand token as followed by a second token. That second token,
    // 1 << 6 | 1, carries the modifier that GetModifier reports as 1.
    const uint32_t negated = B::OperandToken(2, 1, 0xE4, B::kTemp, 1, {0}, true);
    run.Translate(kPixel, {Temps(3), Ins(30, {B::Dest(B::kTemp, 0, 1), {negated, 1 << 6 | 1, 1}, B::Src(B::kTemp, 2)})});
    Metal& translator = *run.Translator();
    ASSERT_TRUE(translator.BeginInstruction(run.instructionOffsets[1]));
    const TvnDXBCShaderOperand operand(translator.GetCurrentOpcodePtr() + 3, 3);
    ASSERT_TRUE(operand.IsValid());
    EXPECT_EQ(operand.GetModifier(), 1u);
    // kModifiersAfterCast negates the cast int value, while kModifiersInFloatBeforeCast negates
    // the float register and then casts it.
    EXPECT_EQ(translator.GetRegularOperandString(1, operand, TvnDXBCShaderTranslator::kUsageFirst1,
                                                 TvnDXBCShaderTranslator::kModifiersAfterCast,
                                                 TvnDXBCShaderTranslator::kOrdinaryOperand, 9, nullptr),
              "-as_type<int>(r1.x)");
    EXPECT_EQ(translator.GetRegularOperandString(1, operand, TvnDXBCShaderTranslator::kUsageFirst1,
                                                 TvnDXBCShaderTranslator::kModifiersInFloatBeforeCast,
                                                 TvnDXBCShaderTranslator::kOrdinaryOperand, 9, nullptr),
              "as_type<int>(-r1.x)");
    // A float with size 0 has no cast and yields the placeholder text, whereas a uint with size 0
    // maps to uint.
    EXPECT_EQ(translator.GetCastForSize(kTvnOperandFloat, 0, kTvnMinPrecisionDefault), "<< UNKNOWN >>");
    EXPECT_EQ(translator.GetCastForSize(kTvnOperandUint, 0, kTvnMinPrecisionDefault), "uint");
}

// The text of the first source of instruction `index`, whose destination takes `destinationTokens` tokens.
std::string FirstSource(Translation& run, unsigned index, TvnDXBCShaderTranslator::TvnOperandUsage usage,
                        unsigned destinationTokens = 2)
{
    Metal& translator = *run.Translator();
    // Returns marker text instead of asserting, so the caller's EXPECT_EQ fails and shows the
    // marker.
    if (!translator.BeginInstruction(run.instructionOffsets[index]))
        return "<<no instruction>>";
    translator.ParseExtendedOpcode();
    // The operand runs from after the destination to the end of the instruction, so its length
    // bound comes from GetCurrentInstructionLength.
    const unsigned int* at = translator.GetCurrentOpcodePtr() + 1 + destinationTokens;
    const unsigned int* end = translator.GetCurrentOpcodePtr() + translator.GetCurrentInstructionLength();
    const TvnDXBCShaderOperand operand(at, unsigned(end - at));
    return translator.GetRegularOperandString(1, operand, usage, TvnDXBCShaderTranslator::kModifiersAfterCast,
                                              TvnDXBCShaderTranslator::kOrdinaryOperand, 9, nullptr);
}

TEST(MetalTranslator, RegistersTypedAsUintAreDeclaredAndReadAsUint)
{
    // A hand-built declaration of x0 with 8 entries. The prolog shows it with two components.
    const B::Tokens indexable = {105 | 4u << 24, 0, 8, 4};
    const B::Tokens iadd = Ins(30, {B::Dest(B::kTemp, 0, 1), B::Src(B::kTemp, 1), B::Src(B::kTemp, 1)});
    const B::Tokens bitAnd = Ins(1, {B::Dest(B::kTemp, 0, 1), B::Src(B::kTemp, 1), B::Src(B::kTemp, 1)});
    for (bool typed : {false, true})
    {
        Translation run;
        run.uintRegisters = typed;
        run.Translate(kPixel, {Temps(2), indexable, iadd, bitAnd});
        const std::string& prolog = run.Translator()->GetPrologText();
        EXPECT_NE(prolog.find(typed ? "\tuint4 r0 = 0, r1 = 0;\n" : "\tfloat4 r0 = 0, r1 = 0;\n"), std::string::npos)
            << prolog;
        EXPECT_NE(prolog.find(typed ? "\tuint2 x0[8];\n" : "\tfloat2 x0[8];\n"), std::string::npos) << prolog;
        // An iadd source always reads through an int cast. The bitwise-and source needs a uint
        // cast only when registers are float.
        EXPECT_EQ(FirstSource(run, 2, TvnDXBCShaderTranslator::kUsageFirst1), "as_type<int>(r1.x)");
        EXPECT_EQ(FirstSource(run, 3, TvnDXBCShaderTranslator::kUsageFirst1), typed ? "r1.x" : "as_type<uint>(r1.x)");
    }
}

TEST(MetalTranslator, IndexRangeOfInputsIsALocalArray)
{
    Translation run;
    run.inputs = {Float("A", 4), Float("B", 5), Float("C", 6)};
    // Ins(91) marks v4 through v6 as an index range of 3, so the prolog copies them into a local
    // v[3]. A constant read of v6 becomes v[6 - 4] = v[2]. A relative read with base 4 becomes v[0
    // + r0.x], because the base is subtracted from the immediate part.
    run.Translate(kVertex, {Ins(95, {B::Dest(B::kInput, 4)}), Ins(95, {B::Dest(B::kInput, 5)}),
                            Ins(95, {B::Dest(B::kInput, 6)}), Ins(91, {B::Dest(B::kInput, 4), {3}}), Temps(1),
                            Ins(0, {B::Dest(B::kTemp, 0), B::Src(B::kInput, 6), B::Src(B::kTemp, 0)}),
                            Ins(0, {B::Dest(B::kTemp, 0),
                                    {B::OperandToken(2, 1, 0xE4, B::kInput, 1, {3}), 4,
                                     B::OperandToken(2, 2, 0, B::kTemp, 1, {0}), 0},
                                    B::Src(B::kTemp, 0)})});
    EXPECT_NE(run.Translator()->GetPrologText().find("\tfloat4 v[3] = {input.v4, input.v5, input.v6};\n"),
              std::string::npos)
        << run.Translator()->GetPrologText();
    EXPECT_EQ(FirstSource(run, 5, TvnDXBCShaderTranslator::kUsageFirst4), "v[2]");
    EXPECT_EQ(FirstSource(run, 6, TvnDXBCShaderTranslator::kUsageFirst4), "v[0 + as_type<int>(r0.x)]");

    Translation outputs;
    // An index range on outputs is left as a comment, and the job fails.
    outputs.Translate(kVertex, {Ins(91, {B::Dest(B::kOutput, 1), {2}})});
    EXPECT_NE(outputs.Text().find("/* dcl_index_range has not been translated (unimplemented). */"),
              std::string::npos);
    EXPECT_TRUE(outputs.Failed());
}

TEST(MetalTranslator, EntryPointsCarryTheStageAndTheChecksum)
{
    const struct
    {
        uint32_t programType;
        bool geometryCompute;
        const char* entry;
        const char* keyword;
    } cases[] = {{kVertex, false, "vertex_main_", "vertex "},
                 {kPixel, false, "fragment_main_", "fragment "},
                 {kCompute, false, "kernel_main_", "kernel void kernel_main_"},
                 {kGeometry, false, "postgs_geometry_main_", "kernel void geometry_main_"},
                 {kGeometry, true, "geometry_main_", "kernel void geometry_main_"}};
    // Geometry without the compute key records postgs_geometry_main_ as its entry point, while the
    // text still holds a geometry_main_ kernel. runsAsComputeKernel is set only for compute
    // programs and compute-geometry.
    for (const auto& c : cases)
    {
        Translation run;
        run.key.SetGeometryIsCompute(c.geometryCompute);
        run.Translate(c.programType, {Temps(1)});
        const std::string checksum = (*run.reflection)->GetChecksum();
        EXPECT_EQ(run.Reflection().GetEntryPoint(), c.entry + checksum);
        EXPECT_NE(run.Text().find(c.keyword), std::string::npos) << run.Text();
        EXPECT_EQ(run.Reflection().runsAsComputeKernel, c.programType == kCompute || c.geometryCompute);
    }
}

TEST(MetalTranslator, BoundsCheckedConstantBufferReadsItsSizeFromTheUniforms)
{
    // The hint hook is static. Bit 6 makes constant buffers bounds-checked, so it is cleared as
    // soon as the one translation finishes.
    TvnD3DShaderTranslation::SetHintHook([](const std::string&, const TvnD3DShaderReflection&, unsigned int& hints)
                                         { hints |= 1u << 6; });
    Translation run;
    run.Translate(kPixel, {Ins(89, {{B::OperandToken(2, 1, 0xE4, B::kConstantBuffer, 2, {0, 0}), 2, 8}}, 1)});
    TvnD3DShaderTranslation::SetHintHook(nullptr);
    const std::string& text = run.Text();
    EXPECT_NE(text.find("struct BoundsCheckedConstantBuffer\n"), std::string::npos) << text;
    // cb2's size lives in TvnUniforms, so the block becomes required and binds at 15, as in the
    // first uniform-block case. The buffer itself is passed as a pointer at buffer 2 rather than
    // as a cb2_t struct.
    EXPECT_NE(text.find("struct TvnUniforms\n{\n\tuint cb2_size;\n};\n\n#define cb2_size tvnUniforms.cb2_size\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(run.HasArgument("constant float4 const * cb2_buffer [[ buffer(2) ]]"));
    EXPECT_TRUE(run.HasArgument("constant TvnUniforms & tvnUniforms [[ buffer(15) ]]"));
    EXPECT_NE(text.find("\tBoundsCheckedConstantBuffer cb2(cb2_buffer, cb2_size);\n"), std::string::npos);
    EXPECT_EQ(text.find("struct cb2_t"), std::string::npos);
    ASSERT_EQ(run.Reflection().constantBuffersRequiringBounds.size(), 1u);
    EXPECT_TRUE(run.Reflection().requiresTvnUniforms);
}

TEST(MetalTranslator, HintBit20IsTheDeviceReflectionsSecondCompileFlag)
{
    for (const bool hinted : {false, true})
    {
        // Hint bit 20 appears in the reflection as secondCompileFlag. The hook is cleared after
        // each run so the unhinted pass starts clean.
        if (hinted)
            TvnD3DShaderTranslation::SetHintHook([](const std::string&, const TvnD3DShaderReflection&,
                                                    unsigned int& hints) { hints |= 1u << 20; });
        Translation run;
        run.Translate(kPixel, {Temps(1)});
        TvnD3DShaderTranslation::SetHintHook(nullptr);
        EXPECT_EQ(run.Reflection().secondCompileFlag, hinted);
    }
}

// ---- Declarations ----

TEST(MetalTranslator, VertexInputDeclarations)
{
    Translation run;
    run.inputs = {{"BLENDINDICES", 0, 0, 2, 0, 0xF, 0xF}, {"TEXCOORD", 0, 0, 2, 1, 0xF, 0xF}, Float("COLOR", 2)};
    // The BGRA key for input 2 adds the swizzled copy v2_bgra to the prolog, unless cap 21 is set,
    // as the second half of this test checks.
    run.key.SetVertexBGRAInput(2, true);
    // Ins(96) on v3 with token 6 declares a vertex ID. It is computed as mtlVertexId -
    // baseVertexId, which needs both entry-point arguments and sets takesBaseVertexAndInstance.
    run.Translate(kVertex, {Ins(95, {B::Dest(B::kInput, 0)}), Ins(95, {B::Dest(B::kInput, 1, 3)}),
                            Ins(95, {B::Dest(B::kInput, 2)}), Ins(96, {B::Dest(B::kInput, 3, 1), {6}})});
    const Metal& translator = *run.Translator();
    EXPECT_EQ(translator.GetStageInputs().at("v0"), "uint4 v0 [[ attribute(0) ]]");
    EXPECT_EQ(translator.GetStageInputs().at("v1"), "int4 v1 [[ attribute(1) ]]");
    EXPECT_EQ(translator.GetStageInputs().at("v2"), "float4 v2 [[ attribute(2) ]]");
    const std::string& prolog = translator.GetPrologText();
    EXPECT_NE(prolog.find("\tconst float4 v2_bgra = input.v2.zyxw;\n"), std::string::npos) << prolog;
    EXPECT_NE(prolog.find("\tconst uint v3_vertexID = mtlVertexId - baseVertexId;\n"), std::string::npos) << prolog;
    EXPECT_TRUE(run.HasArgument("uint mtlVertexId [[ vertex_id ]]"));
    EXPECT_TRUE(run.HasArgument("const uint baseVertexId [[ base_vertex ]]"));
    EXPECT_TRUE(translator.UsesBaseVertex());
    EXPECT_TRUE(run.Reflection().takesBaseVertexAndInstance);
    EXPECT_TRUE(run.Reflection().baseVertexName.empty());
    EXPECT_FALSE(run.Failed());

    // With the device fetching BGRA data itself the input is read as it is.
    Translation fetched;
    fetched.inputs = run.inputs;
    fetched.key.SetVertexBGRAInput(2, true);
    fetched.device.SetCap(21);
    fetched.Translate(kVertex, {Ins(95, {B::Dest(B::kInput, 2)})});
    EXPECT_EQ(fetched.Translator()->GetPrologText().find("v2_bgra"), std::string::npos);
}

TEST(MetalTranslator, PixelInputDeclarations)
{
    Translation run;
    run.inputs = {Float("SV_Position", 0, 1), Float("TEXCOORD", 1), {"SV_IsFrontFace", 0, 9, 1, 2, 1, 1}};
    // SV_Position with controls 4 gets center_no_perspective, and the prolog inverts its w. v1 is
    // declared twice, with masks 3 and 12, but yields one stage input. SV_IsFrontFace becomes the
    // front_facing argument, not a stage input, so there are 2 stage inputs.
    run.Translate(kPixel, {Ins(100, {B::Dest(B::kInput, 0), {1}}, 4), Ins(98, {B::Dest(B::kInput, 1, 3)}, 2),
                           Ins(98, {B::Dest(B::kInput, 1, 12)}, 2), Ins(99, {B::Dest(B::kInput, 2, 1), {9}}, 1)});
    const Metal& translator = *run.Translator();
    EXPECT_EQ(translator.GetStageInputs().size(), 2u);
    EXPECT_EQ(translator.GetStageInputs().at("v0"), "float4 v0 [[ position ]][[ center_no_perspective ]]");
    EXPECT_EQ(translator.GetStageInputs().at("v1"), "float4 v1 [[ user(tvnVarying1_f) ]]");
    EXPECT_NE(translator.GetPrologText().find("\tinput.v0.w = 1.0f / input.v0.w;\n"), std::string::npos);
    EXPECT_TRUE(run.HasArgument("bool front_facing [[ front_facing ]]"));
    EXPECT_FALSE(run.Failed());
}

TEST(MetalTranslator, GeometryOutputsAreReadBackAsAttributes)
{
    Translation run;
    run.outputs = {Float("TEXCOORD", 1)};
    run.Translate(kGeometry, {Ins(101, {B::Dest(B::kOutput, 1)})});
    // o1 is a 16-byte-aligned member of GOutput written through outputVertices at buffer 14, and
    // is read back as attribute(1).
    EXPECT_EQ(run.Translator()->GetGeometryVertexInputs().at("o1"), "alignas(16) float4 o1 [[ attribute(1) ]]");
    EXPECT_NE(run.Text().find("\nstruct alignas(16) GOutput\n{\n\talignas(16) float4 o1 [[ user(tvnVarying1_f) ]];\n"),
              std::string::npos)
        << run.Text();
    EXPECT_TRUE(run.HasArgument("device GOutput * outputVertices [[ buffer(14) ]]"));
}

TEST(MetalTranslator, HullTessellationFactorPrintsItsEdgeNumber)
{
    // Triangle edge factor 1 in o5, declared in a fork phase, then read there.
    Translation run;
    const B::Tokens factor = Ins(103, {B::Dest(B::kOutput, 5, 1), {18}});
    const B::Tokens read = Ins(0, {B::Dest(B::kTemp, 0, 1), B::Src(B::kOutput, 5), B::Src(B::kTemp, 0)});
    run.Translate(kHull, {Temps(1), factor, read});
    Metal& translator = *run.Translator();
    // The declaration handler is re-run by hand in the fork-declarations phase. The read that
    // follows, in the fork phase, then maps o5 to edge factor 1 of the current patch.
    translator.SetCurrentPhase(TvnDXBCShaderTranslator::kPhaseForkDeclarations);
    ASSERT_TRUE(translator.BeginInstruction(run.instructionOffsets[1]));
    translator.ParseExtendedOpcode();
    translator.Opcode_DCL_OUTPUT_SIV_MTL();
    translator.SetCurrentPhase(TvnDXBCShaderTranslator::kPhaseFork);
    EXPECT_EQ(FirstSource(run, 2, TvnDXBCShaderTranslator::kUsageFirst1),
              "patchFactor[globalPatchID].edgeTessellationFactor[1].x");
}

TEST(MetalTranslator, SharedMemoryAndTemporaryDeclarations)
{
    // A structured entry of 16 bytes over 64 entries becomes uint g0[64][4], since 16 / 4 = 4
    // uints. A 4-byte entry becomes the flat g1[64].
    const B::Tokens structured64x16 = Ins(160, {B::Reg(31, 0), {16}, {64}});
    const B::Tokens structured64x4 = Ins(160, {B::Reg(31, 1), {4}, {64}});
    Translation run;
    run.Translate(kCompute, {Temps(3), structured64x16, structured64x4});
    const std::string& prolog = run.Translator()->GetPrologText();
    EXPECT_NE(prolog.find("\tfloat4 r0 = 0, r1 = 0, r2 = 0;\n"), std::string::npos) << prolog;
    EXPECT_NE(prolog.find("\tthreadgroup uint g0[64][4];\n"), std::string::npos) << prolog;
    EXPECT_NE(prolog.find("\tthreadgroup uint g1[64];\n"), std::string::npos) << prolog;

    // Minimum precision enabled by the global flags, on a device with half floats.
    Translation half;
    half.device.SetCap(63);
    // A hand-built global-flags instruction with bit 16 set. Together with cap 63, the prolog adds
    // the half4 registers h0 to h2 alongside the float temps.
    half.Translate(kCompute, {{106 | 1u << 24 | 1u << 16}, Temps(3)});
    EXPECT_NE(half.Translator()->GetPrologText().find(
                  "\t[[maybe_unused]] half4 h0, h1, h2;\n\t[[maybe_unused]] float4 r0 = 0, r1 = 0, r2 = 0;\n"),
              std::string::npos)
        << half.Translator()->GetPrologText();

    Translation flat;
    // Driver bug 42 flattens the 64 by 4 array into 64 * 4 = 256 uints.
    flat.device.SetDriverBug(42);
    flat.Translate(kCompute, {structured64x16});
    EXPECT_NE(flat.Translator()->GetPrologText().find("\tthreadgroup uint g0[256];\n"), std::string::npos);
}

TEST(MetalTranslator, ComparisonSamplerIsAConstantWithoutFeature44)
{
    D3D1x_SAMPLER_DESC desc = kDefaultD3D1xSamplerDesc;
    desc.AddressU = 1; // wrap
    desc.AddressV = 3; // clamp
    desc.AddressW = 4; // border
    desc.ComparisonFunc = 4;
    desc.Filter = 0x91;
    desc.MinLOD = 0;
    desc.MaxLOD = 1000;
    desc.MaxAnisotropy = 1;
    const B::Tokens sampler = Ins(90, {B::Reg(B::kSampler, 2)}, 1);
    const std::string head =
        "\tconstexpr sampler s2(coord::normalized, s_address::repeat, t_address::clamp_to_edge, "
        "r_address::clamp_to_zero, filter::linear, compare_func::less_equal";
    // Without feature 44, s2 is emitted as a constexpr sampler built from the key's state and
    // never appears as an argument. Driver bug 33 drops lod_clamp and max_anisotropy from it.
    for (bool bug33 : {false, true})
    {
        Translation run;
        run.key.SetSamplerState(2, desc);
        if (bug33)
            run.device.SetDriverBug(33);
        run.Translate(kPixel, {sampler});
        const std::string tail = bug33 ? ");\n\n" : ", lod_clamp(0.000000, 1000.000000), max_anisotropy(1));\n\n";
        EXPECT_NE(run.Text().find(head + tail), std::string::npos) << run.Text();
        EXPECT_FALSE(run.HasArgument("sampler s2 [[ sampler(2) ]]"));
    }
    Translation argument;
    // Feature bit 44 turns s2 into a real sampler argument, and no constexpr sampler is written.
    argument.facts.features = uint64_t(1) << 44;
    argument.Translate(kPixel, {sampler});
    EXPECT_TRUE(argument.HasArgument("sampler s2 [[ sampler(2) ]]"));
    EXPECT_EQ(argument.Text().find("constexpr sampler"), std::string::npos);

    // The compare values here map to one less (8 to 7, 1 to 0), while address mode 5 maps to 3 and
    // address mode 1 maps to 0.
    EXPECT_EQ(TvnD3D1xSamplerStateMapping::GetAddressMode(5), 3u);
    EXPECT_EQ(TvnD3D1xSamplerStateMapping::GetAddressMode(1), 0u);
    EXPECT_EQ(TvnD3D1xSamplerStateMapping::GetCompareFunc(8), 7u);
    EXPECT_EQ(TvnD3D1xSamplerStateMapping::GetCompareFunc(1), 0u);
}

TEST(MetalTranslator, RegistersPastTheFixedTablesFailCleanly)
{
    Translation pixelInput;
    // Input register 40, with and without the BGRA key, and resource register 200 are each
    // expected to mark the job failed.
    pixelInput.Translate(kPixel, {Ins(98, {B::Dest(B::kInput, 40)}, 2)});
    EXPECT_TRUE(pixelInput.Failed());

    Translation vertexInput;
    vertexInput.key.SetVertexBGRAInput(2, true);
    vertexInput.Translate(kVertex, {Ins(95, {B::Dest(B::kInput, 40)})});
    EXPECT_TRUE(vertexInput.Failed());

    Translation sample;
    sample.Translate(kPixel, {Temps(1), Ins(70, {B::Dest(B::kTemp, 0, 1), B::Src(B::kTemp, 0), B::Src(B::kResource, 200),
                                                 B::Reg(B::kSampler, 0), B::Src(B::kTemp, 0)})});
    EXPECT_TRUE(sample.Failed());
    // The sampling flags for slot 200 read back as 0.
    EXPECT_EQ(sample.Translator()->GetSamplingFlags(200), 0);
}
} // namespace TvnDXBCMetalTranslatorTests
