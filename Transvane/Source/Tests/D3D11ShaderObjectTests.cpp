// Shader objects: binding tables and render targets from the program, variants translated once per key hash and
// compiled on first need, creation-time compiles, poisoning by a failed compile, and the stream-out layout.
#include "Device/Vodir3DShader.h"
#include "Direct3D/D3D11/TvnD3D11Shader.h"
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "Metal/CMetalShader.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"

namespace D3D11ShaderObjectTests
{
namespace B = TvnDXBCBuilder;

// Program-type values handed to B::Shader. They select the stage the container declares.
constexpr uint32_t kPixel = 0, kVertex = 1, kDomain = 4;

// Builds one instruction. Token 0 is a placeholder until the operands are appended; it then
// becomes the opcode OR'd with the total token count shifted left by 24. For example, one 2-token
// operand gives a length of 3, so token 0 is opcode | 3 << 24. Ins(62, {}) gives opcode | 1 << 24.
B::Tokens Ins(uint32_t opcode, std::vector<B::Tokens> operands)
{
    B::Tokens tokens = {0};
    for (const B::Tokens& operand : operands)
        tokens.insert(tokens.end(), operand.begin(), operand.end());
    tokens[0] = opcode | uint32_t(tokens.size()) << 24;
    return tokens;
}

// A program writing 1.0 to every component of output o0; `extra` chunks are added to the container.
std::vector<uint8_t> Program(uint32_t programType, const std::vector<B::Element>& outputs,
                             std::vector<std::pair<uint32_t, std::vector<uint8_t>>> extra = {})
{
    const auto one = B::Imm32({0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000});
    // An empty input signature, the given output signature and a shader chunk of three
    // instructions. The extra chunks follow in the order given.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks = {
        {B::FourCC("ISGN"), B::Signature({})},
        {B::FourCC("OSGN"), B::Signature(outputs)},
        {B::FourCC("SHEX"),
         B::Shader(programType, 5, 0, {Ins(101, {B::Dest(B::kOutput, 0)}), Ins(54, {B::Dest(B::kOutput, 0), one}),
                                       Ins(62, {})})}};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return B::Container(chunks);
}

// Two outputs, for registers 0 and 1, with names in different case. The program writes only o0.
const std::vector<B::Element> kTargets = {{"SV_Target", 0, 64, 3, 0, 0xF, 0x0}, {"SV_TARGET", 1, 64, 3, 1, 0xF, 0xF}};

class D3D11ShaderObjects : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // sCompileShaderVariant is static. Restoring it here keeps a test that replaced it, and then
    // failed before putting it back, from affecting later tests.
    void TearDown() override
    {
        TvnD3D1xShader::sCompileShaderVariant = &TvnD3D1xShader::CompileThroughDevice;
        TvnD3D11ResourceFixture::Fixture::TearDown();
    }
    // Assumes the device's pixel shader is a TvnD3D11PixelShader. It returns null when creation
    // fails.
    TvnD3D11PixelShader* Pixel(const std::vector<uint8_t>& program)
    {
        ID3D11PixelShader* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(program.data(), program.size(), nullptr, &shader), S_OK);
        return static_cast<TvnD3D11PixelShader*>(shader);
    }
};

TEST_F(D3D11ShaderObjects, VariantsAreTranslatedOncePerKeyAndCompiledOnFirstUse)
{
    Open();
    TvnD3D11PixelShader* shader = Pixel(Program(kPixel, kTargets));
    ASSERT_NE(shader, nullptr);
    // SV_TARGET1 writes no component: it is no render target.
    EXPECT_EQ(shader->GetRenderTargetList(), std::vector<uint32_t>{0});
    // Only register 0 is a target, so the mask has just bit 0 set: 1.
    EXPECT_EQ(shader->GetRenderTargetMask(), 1u);
    // Creation translates the empty key only.
    EXPECT_EQ(shader->GetVariantCount(), 1u);
    EXPECT_EQ(shader->GetFlags() & TvnD3D1xShader::kFlagCompiled, 0);

    const TvnD3D1xShaderVariantKey empty;
    // Finalizing the empty key compiles the variant translated at creation without translating a
    // new one, so the count stays at 1 and the compiled flag appears.
    Vodir3DShader* first = shader->FinalizeVariant(empty);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsCompiled());
    EXPECT_EQ(shader->GetVariantCount(), 1u);
    EXPECT_NE(shader->GetFlags() & TvnD3D1xShader::kFlagCompiled, 0);
    const Vodir3DShaderReflection& reflection = first->GetReflection();
    EXPECT_EQ(reflection.renderTargets[0], 0);
    // Register 1 maps to 0xFF rather than to a target index.
    EXPECT_EQ(reflection.renderTargets[1], 0xFF);
    EXPECT_EQ(shader->FinalizeVariant(empty), first);
    // Both calls return the existing variant for the same key, whether through FinalizeVariant or
    // CreateVariant.
    EXPECT_EQ(shader->CreateVariant(TvnD3D1xShaderVariantKey()), first);

    TvnD3D1xShaderVariantKey other;
    other.SetPixelEmulatingAtoC(true);
    // The assertion guards the premise: a different hash is what makes this key a second variant.
    ASSERT_NE(other.GetHash(), empty.GetHash());
    Vodir3DShader* second = shader->FinalizeVariant(other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(shader->GetVariantCount(), 2u);
    EXPECT_EQ(shader->FinalizeVariant(empty), first);
    // Asking for the first key again translates nothing new.
    EXPECT_EQ(shader->GetVariantCount(), 2u);
    // 0 shows that the test held the only reference.
    EXPECT_EQ(shader->Release(), 0u);
}

TEST_F(D3D11ShaderObjects, CreationArguments)
{
    Open();
    const auto program = Program(kPixel, kTargets);
    ID3D11PixelShader* shader = nullptr;
    EXPECT_EQ(device->CreatePixelShader(nullptr, 0, nullptr, &shader), E_INVALIDARG);
    // A null out-pointer with valid bytecode gives E_OUTOFMEMORY and leaves shader null.
    EXPECT_EQ(device->CreatePixelShader(program.data(), program.size(), nullptr, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(shader, nullptr);
    // Damaged bytecode still makes an object, which never draws.
    const uint8_t junk[5] = {9, 9, 9};
    ASSERT_EQ(device->CreatePixelShader(junk, sizeof(junk), nullptr, &shader), S_OK);
    auto* core = static_cast<TvnD3D11PixelShader*>(shader);
    EXPECT_TRUE(core->IsFailed());
    // A failed shader yields no variant for any key.
    EXPECT_EQ(core->FinalizeVariant(TvnD3D1xShaderVariantKey()), nullptr);
    EXPECT_EQ(shader->Release(), 0u);
}

TEST_F(D3D11ShaderObjects, ProgramNeedingDoublesNeverFindsAVariant)
{
    Open();
    std::vector<uint8_t> features(8, 0);
    // The SFI0 feature chunk is 8 bytes with only its first byte set to 1.
    features[0] = 1;
    TvnD3D11PixelShader* shader = Pixel(Program(kPixel, kTargets, {{B::FourCC("SFI0"), features}}));
    ASSERT_NE(shader, nullptr);
    // Unlike a plain program, whose creation translates one variant, this one translates none.
    EXPECT_EQ(shader->GetVariantCount(), 0u);
    EXPECT_EQ(shader->CreateVariant(TvnD3D1xShaderVariantKey()), nullptr);
    EXPECT_EQ(shader->FinalizeVariant(TvnD3D1xShaderVariantKey()), nullptr);
    // Neither lookup adds a variant.
    EXPECT_EQ(shader->GetVariantCount(), 0u);
    EXPECT_EQ(shader->Release(), 0u);
}

TEST_F(D3D11ShaderObjects, FailedCompilePoisonsTheShader)
{
    Open();
    TvnD3D11PixelShader* shader = Pixel(Program(kPixel, kTargets));
    ASSERT_NE(shader, nullptr);
    // A hook that fails every compile.
    TvnD3D1xShader::sCompileShaderVariant = [](TvnD3DShaderReflection&, Vodir3DShader&,
                                               const TvnD3D1xShaderVariantKey&) { return false; };
    EXPECT_EQ(shader->FinalizeVariant(TvnD3D1xShaderVariantKey()), nullptr);
    EXPECT_TRUE(shader->IsFailed());
    // The variant translated at creation is dropped along with the failure.
    EXPECT_EQ(shader->GetVariantCount(), 0u);
    // Nothing is translated or compiled again, even once the source would compile.
    TvnD3D1xShader::sCompileShaderVariant = &TvnD3D1xShader::CompileThroughDevice;
    TvnD3D1xShaderVariantKey other;
    other.SetPixelEmulatingAtoC(true);
    EXPECT_EQ(shader->FinalizeVariant(other), nullptr);
    EXPECT_EQ(shader->FinalizeVariant(TvnD3D1xShaderVariantKey()), nullptr);
    EXPECT_EQ(shader->GetVariantCount(), 0u);
    EXPECT_EQ(shader->Release(), 0u);
}

TEST_F(D3D11ShaderObjects, EagerCreationCompilesEveryStageButDomain)
{
    // Must be set before Open, which creates the device with it.
    TvnTestEnvironment::Fixture::SetBool("LazyShaderCreation", false);
    Open();
    struct Case
    {
        uint32_t programType;
        bool compiled;
    } cases[] = {{kPixel, true}, {kVertex, true}, {kDomain, false}};
    for (const Case& c : cases)
    {
        // Pixel programs write the two targets; the other stages write SV_Position instead.
        const auto program = Program(c.programType, c.programType == kPixel ? kTargets
                                                                            : std::vector<B::Element>{
                                                                                  {"SV_Position", 0, 1, 3, 0, 0xF, 0}});
        ID3D11DeviceChild* child = nullptr;
        TvnD3D1xShader* core = nullptr;
        if (c.programType == kPixel)
        {
            ID3D11PixelShader* s = nullptr;
            ASSERT_EQ(device->CreatePixelShader(program.data(), program.size(), nullptr, &s), S_OK);
            child = s;
            core = static_cast<TvnD3D11PixelShader*>(s);
        }
        else if (c.programType == kVertex)
        {
            ID3D11VertexShader* s = nullptr;
            ASSERT_EQ(device->CreateVertexShader(program.data(), program.size(), nullptr, &s), S_OK);
            child = s;
            core = static_cast<TvnD3D11VertexShader*>(s);
        }
        else
        {
            ID3D11DomainShader* s = nullptr;
            ASSERT_EQ(device->CreateDomainShader(program.data(), program.size(), nullptr, &s), S_OK);
            child = s;
            core = static_cast<TvnD3D11DomainShader*>(s);
        }
        // Eager creation compiles pixel and vertex shaders but leaves the domain shader
        // uncompiled. Streaming c.programType names the failing stage.
        EXPECT_EQ((core->GetFlags() & TvnD3D1xShader::kFlagCompiled) != 0, c.compiled) << c.programType;
        EXPECT_EQ(child->Release(), 0u);
    }
}

// Each binding gives a start register and a count. The tables keep only the registers the shader
// object can hold and drop the rest.
TEST_F(D3D11ShaderObjects, BindingTablesIgnoreRegistersPastTheLimits)
{
    Open();
    B::ResourceDefinitions rdef;
    rdef.programType = 0xFFFF;
    rdef.buffers.push_back({"cb", 16, {}});
    // cb at 3 sets mask bit 3, while cbHigh at 40 is dropped. Samplers 14 to 17 keep only 14 and
    // 15. Textures from 126 with a huge count keep 126 and 127. UAVs at 63 and 64 keep 63.
    rdef.bindings = {
        {"cb", 0, 0, 0, 0, 3, 1, 0},          {"cbHigh", 0, 0, 0, 0, 40, 1, 0},
        {"s", 3, 0, 0, 0, 14, 4, 0},          {"t", 2, 5, 4, 0, 126, 0xFFFFFFFFu, 0},
        {"u", 4, 5, 1, 0, 63, 2, 0},
    };
    TvnD3D11PixelShader* shader = Pixel(Program(kPixel, kTargets, {{B::FourCC("RDEF"), B::RDEF(rdef)}}));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetConstantBufferMask(), 1u << 3);
    EXPECT_EQ(shader->GetSamplerSlots(), (std::vector<uint32_t>{14, 15}));
    EXPECT_EQ(shader->GetTextureSlots(), (std::vector<uint32_t>{126, 127}));
    EXPECT_EQ(shader->GetUnorderedAccessSlots(), std::vector<uint32_t>{63});
    // Slot 200 lies past every table, so its type is 0.
    EXPECT_EQ(shader->GetK3DResourceType(200), 0u);
    EXPECT_EQ(shader->Release(), 0u);
}

TEST_F(D3D11ShaderObjects, StreamOutLayoutHasOneElementPerOutputRegister)
{
    Open();
    // A and B share register 1 through masks 0x3 and 0xC, and C sits alone in register 2. This
    // gives three registers, and so three elements.
    const auto program = Program(kVertex, {{"SV_Position", 0, 1, 3, 0, 0xF, 0},
                                           {"A", 0, 0, 1, 1, 0x3, 0},
                                           {"B", 0, 0, 1, 1, 0xC, 0},
                                           {"C", 0, 0, 2, 2, 0x1, 0}});
    ID3D11VertexShader* shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(program.data(), program.size(), nullptr, &shader), S_OK);
    TvnD3D1xInputLayout* layout = static_cast<TvnD3D11VertexShader*>(shader)->GetStreamOutInputLayout();
    ASSERT_NE(layout, nullptr);
    // A second call returns the same layout instead of building a new one.
    EXPECT_EQ(static_cast<TvnD3D11VertexShader*>(shader)->GetStreamOutInputLayout(), layout);
    const auto& elements = layout->GetSlotElements(0);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[1].SemanticName, "streamOutVarying");
    EXPECT_EQ(elements[1].InputRegister, 1u);
    EXPECT_EQ(elements[1].Format, uint32_t(DXGI_FORMAT_R32G32B32A32_UINT));
    // Each element takes a 16-byte slot, so registers 0, 1 and 2 land at offsets 0, 16 and 32.
    EXPECT_EQ(elements[1].AlignedByteOffset, 16u);
    EXPECT_TRUE(elements[1].IntegerInput);
    EXPECT_EQ(elements[2].Format, uint32_t(DXGI_FORMAT_R32G32B32A32_SINT));
    EXPECT_EQ(elements[2].AlignedByteOffset, 32u);
    // Register 1 reads as UINT and register 2 as SINT, both as integer input; the position in
    // register 0 does not.
    EXPECT_FALSE(elements[0].IntegerInput);
    EXPECT_EQ(layout->GetVertexArrayCount(), 1u);
    EXPECT_EQ(shader->Release(), 0u);
}
} // namespace D3D11ShaderObjectTests
