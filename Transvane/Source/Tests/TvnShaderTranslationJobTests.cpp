// GCC 12 reports the regular-expression compiler's own std::function members as maybe uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "Direct3D/Shared/ShaderOverrideUtilities.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalShader.h"
#include "TvnDeviceFixture.h"
#include "TvnShaderAssembler.h"

#include <algorithm>
#include <regex>
#include <vector>

namespace shader_translation_job_tests
{
using namespace TvnShaderAssembler;

// vs_2_0 reading float, integer and boolean constants: dcl_position v0; dcl_texcoord v3; mov r0, v0;
// rep i0; add r0, r0, c0; endrep; if b0; mov r0, c1; endif; mov oPos, r0; mov oT0, v3.
const std::vector<DWORD> kJobVertexTokens = {
    SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(31, 2), SmDcl(5), SmDst(kSmInput, 3),
    SmOp(1, 2), SmDst(kSmTemp, 0), SmSrc(kSmInput, 0),
    SmOp(38, 1), SmSrc(kSmConstInt, 0),
    SmOp(2, 3), SmDst(kSmTemp, 0), SmSrc(kSmTemp, 0), SmSrc(kSmConst, 0),
    SmOp(39, 0),
    SmOp(40, 1), SmSrc(kSmConstBool, 0),
    SmOp(1, 2), SmDst(kSmTemp, 0), SmSrc(kSmConst, 1),
    SmOp(43, 0),
    SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0),
    SmOp(1, 2), SmDst(kSmTexCrdOut, 0), SmSrc(kSmInput, 3),
    kSmEnd};

// ps_2_0 sampling s1: dcl_2d s1; dcl t0; texld r0, t0, s1; mov oC0, r0.
const std::vector<DWORD> kJobPixelTokens = {SmPS(2, 0),  SmOp(31, 2), SmDclSampler(2), SmDst(kSmSampler, 1),
                                         SmOp(31, 2), SmDcl(5),    SmDst(kSmTexture, 0), SmOp(66, 3),
                                         SmDst(kSmTemp, 0), SmSrc(kSmTexture, 0), SmSrc(kSmSampler, 1), SmOp(1, 2),
                                         SmDst(kSmColorOut, 0), SmSrc(kSmTemp, 0), kSmEnd};

// ps_2_0 reading the predicate register, which has no name: mov r0, p0; mov oC0, r0.
const std::vector<DWORD> kJobFailingTokens = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmTemp, 0), SmSrc(kSmPredicate, 0),
                                           SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmTemp, 0), kSmEnd};

// One record per callback call, taken after the patch has run, so text holds the source as it is
// finally compiled.
struct SeenJob
{
    std::string name;
    std::string checksum;
    std::string text;
};

// Shaders created through Create are kept in mShaders and released in TearDown; seen collects what
// the translation callback observed.
class TranslationJob : public TvnDeviceFixture::Fixture
{
  protected:
    void TearDown() override
    {
        // The callback captures this, so it is cleared before the fixture goes away; otherwise a
        // later translation would call into a dead object.
        TvnD3DShaderTranslation::SetOverrideCallback(nullptr);
        for (IUnknown* shader : mShaders)
            shader->Release();
        TvnDeviceFixture::Fixture::TearDown();
    }

    // Records every job the callback sees; `patch` may change it and gives the callback's answer.
    void Watch(std::function<bool(TvnD3DShaderTranslation&)> patch = nullptr)
    {
        TvnD3DShaderTranslation::SetOverrideCallback(
            [this, patch](TvnD3DShaderTranslation& job)
            {
                // With no patch the callback answers false, which keeps a failed translation
                // failed.
                const bool changed = patch ? patch(job) : false;
                seen.push_back({job.GetName(), job.GetChecksumString(), job.GetText()});
                return changed;
            });
    }

    TvnDirect3DShader* Create(const std::vector<DWORD>& tokens)
    {
        // Pixel version tokens begin with 0xFFFF and vertex tokens with 0xFFFE, so SmPS(2, 0) =
        // 0xFFFF0200 takes this branch and SmVS(2, 0) = 0xFFFE0200 does not.
        if (tokens[0] >= 0xFFFF0000u)
        {
            IDirect3DPixelShader9* pixel = nullptr;
            // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns
            // a value.
            EXPECT_EQ(TvnCreatePixelShader9(*core, d3dDevice, nullptr, tokens.data(), &pixel), D3D_OK);
            mShaders.push_back(pixel);
            return static_cast<TvnDirect3DPixelShader9*>(pixel);
        }
        IDirect3DVertexShader9* vertex = nullptr;
        EXPECT_EQ(TvnCreateVertexShader9(*core, d3dDevice, nullptr, tokens.data(), &vertex), D3D_OK);
        mShaders.push_back(vertex);
        return static_cast<TvnDirect3DVertexShader9*>(vertex);
    }

    // Compiles the variant on the stand-in and tells whether its library has the reflection's entry point.
    static bool CompiledEntryPointExists(Vodir3DShader& variant)
    {
        auto& metal = static_cast<CMetalShader&>(variant); // compiled when the variant was made
        CMetalFutureShader* future = metal.GetFutureShader(0, nullptr);
        if (future == nullptr)
            return false;
        // A pending compile is finished here so that GetMTLFunction has a definite answer.
        if (!future->IsComplete())
            future->CompleteImmediately();
        return bool(future->GetMTLFunction());
    }

    std::vector<SeenJob> seen;
    std::vector<IUnknown*> mShaders;
};
} // namespace shader_translation_job_tests

using namespace shader_translation_job_tests;

TEST_F(TranslationJob, VertexVariantCarriesHeaderEntryPointAndBindings)
{
    // The callback is installed before creation, so the translation done at creation is recorded
    // as well.
    Watch();
    // The hint is cleared right after creation so that shaders made later do not pick up the name.
    TvnSetShaderNameHint("water");
    TvnDirect3DShader* shader = Create(kJobVertexTokens);
    TvnSetShaderNameHint(nullptr);
    ASSERT_NE(shader, nullptr);
    // Creation translated the default key with the shader's own usage table.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(shader->GetVariantCount(), 1u);
    // The shader reads only i0, so the integer range ends at register 0.
    EXPECT_EQ(shader->GetUsage().mIntegerRange.last, 0);

    TvnShaderVariantKey key;
    key.SetBGRA(0, true);
    // A key that differs from the default one translates again, so a second job is seen; asking
    // for the same key again returns the cached variant without calling the callback.
    Vodir3DShader* variant = shader->GetVariant(key);
    ASSERT_NE(variant, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(shader->GetVariant(key), variant);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(shader->GetVariantCount(), 2u);

    const SeenJob& job = seen.back();
    EXPECT_EQ(job.name, "water");
    ASSERT_EQ(job.checksum.size(), 32u);
    EXPECT_EQ(job.checksum.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Both jobs give the same checksum, so the checksum follows the bytecode and not the variant
    // key.
    EXPECT_EQ(job.checksum, seen.front().checksum);
    EXPECT_EQ(job.text.find("\n// vs_2_0\n// Checksum: " + job.checksum + "\n// Name: water\n"), 0u) << job.text;
    EXPECT_EQ(variant->GetSourceChecksum(job.text), job.checksum + "\n//");
    // Because the key marks input 0 as BGRA, the text swizzles v0 with zyxw before using it.
    EXPECT_NE(job.text.find("float4 v0_bgra = input.v0.zyxw;"), std::string::npos);

    const auto& reflection = static_cast<const CMetalReflection&>(variant->GetReflection());
    EXPECT_EQ(reflection.GetEntryPoint(), "vertex_main_" + job.checksum);
    for (unsigned slot : {0u, 1u, 2u})
    {
        // The shader reads float, integer and boolean constants, and for slots 0, 1 and 2 the
        // range's kind equals the buffer slot it is bound to.
        EXPECT_EQ(reflection.GetConstantBufferLocation(slot), slot);
        EXPECT_EQ(reflection.constantBufferRanges.at(int(slot)).kind, slot);
    }
    // Attributes 0 and 3 come from the dcl_position v0 and dcl_texcoord v3 declarations.
    for (uint8_t attribute : {0, 3})
        EXPECT_NE(std::find(std::begin(reflection.attribSlots), std::end(reflection.attribSlots), attribute),
                  std::end(reflection.attribSlots));
    EXPECT_TRUE(CompiledEntryPointExists(*variant));
}

TEST_F(TranslationJob, PixelVariantBindsTextureSamplerAndUniformBlock)
{
    Watch();
    TvnDirect3DShader* shader = Create(kJobPixelTokens);
    ASSERT_NE(shader, nullptr);
    TvnShaderVariantKey key;
    // With the LOD-bias flag set, sampler s1's lookup adds its bias from the uniform block, which
    // is bound at buffer 15.
    key.SetUsesSamplerStateLODBias(true);
    Vodir3DShader* variant = shader->GetVariant(key);
    ASSERT_NE(variant, nullptr);
    const std::string& text = seen.back().text;
    EXPECT_NE(text.find("\tconstant TvnUniforms & tvnUniforms [[ buffer(15) ]]\n)"), std::string::npos) << text;
    EXPECT_NE(text.find("bias(tvnUniforms.samplerStateLODBias[1])"), std::string::npos);
    // Sampler s1 and its texture both take index 1, following the register number.
    EXPECT_NE(text.find("\tsampler s1 [[ sampler(1) ]],\n\ttexture2d<float> res1 [[ texture(1) ]]"), std::string::npos);

    const auto& reflection = static_cast<const CMetalReflection&>(variant->GetReflection());
    EXPECT_EQ(reflection.tvnUniformsLocation, 15);
    EXPECT_TRUE(reflection.usesSamplerLODBias);
    EXPECT_TRUE(reflection.writesColorOutput);
    bool isBuffer = true;
    // The call reports through isBuffer that slot 1 holds a texture, not a buffer.
    EXPECT_EQ(reflection.GetResourceViewLocation(1, isBuffer), 1u);
    EXPECT_FALSE(isBuffer);
    EXPECT_EQ(reflection.samplerCount, 1);
    EXPECT_EQ(reflection.GetEntryPoint(), "fragment_main_" + seen.back().checksum);
    EXPECT_TRUE(CompiledEntryPointExists(*variant));
}

TEST_F(TranslationJob, OverrideCallbackDecidesAboutFailedTranslations)
{
    // Without a callback a failed translation gives no variant and stores nothing.
    TvnDirect3DShader* failing = Create(kJobFailingTokens);
    ASSERT_NE(failing, nullptr);
    // The predicate register has no translation, so the default key yields no variant.
    EXPECT_EQ(failing->GetVariant(TvnShaderVariantKey()), nullptr);
    EXPECT_EQ(failing->GetVariantCount(), 0u);

    // A callback that answers false leaves the failure; one that patches the text and answers true keeps it.
    Watch();
    // Watch with no patch answers false, so the job is seen once but the variant is still refused;
    // its text marks the p0 read as <UNSUPPORTED>.
    EXPECT_EQ(failing->GetVariant(TvnShaderVariantKey()), nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].text.find("\tr0 = <UNSUPPORTED>;\n"), std::string::npos);

    Watch(
        [](TvnD3DShaderTranslation& job)
        {
            // Every "name = <UNSUPPORTED>;" becomes a zero vector under the same name, and
            // answering true lets the patched text be compiled and stored.
            ShaderOverrideUtilities::RegexReplace(job.GetText(), std::regex("(\\w+) = <UNSUPPORTED>;"),
                                                  [](const ShaderOverrideUtilities::Match& m)
                                                  { return m[1].str() + " = float4(0.0);"; });
            return true;
        });
    Vodir3DShader* patched = failing->GetVariant(TvnShaderVariantKey());
    ASSERT_NE(patched, nullptr);
    EXPECT_EQ(failing->GetVariantCount(), 1u);
    EXPECT_NE(seen.back().text.find("\tr0 = float4(0.0);\n"), std::string::npos) << seen.back().text;

    // A successful translation stays successful whatever the callback answers.
    Watch();
    TvnDirect3DShader* fine = Create(kJobPixelTokens);
    // The pixel shader translates without error, so the callback's false answer does not stop the
    // variant.
    EXPECT_NE(fine->GetVariant(TvnShaderVariantKey()), nullptr);

    // Fixed-function jobs have no checksum and never reach the callback.
    const size_t before = seen.size();
    TvnShaderVariantKey key;
    // A job built directly and translated as fixed function has no bytecode, so it has no checksum
    // header.
    TvnDirect3DShaderTranslation job(*core, Vodir3D::ShaderType::Pixel, "", nullptr, key, false);
    job.TranslateFixedFunction();
    EXPECT_TRUE(job.GetChecksumString().empty());
    EXPECT_EQ(job.GetText().find("// Checksum: "), std::string::npos);
    EXPECT_EQ(seen.size(), before);
}

TEST(ShaderOverrideUtilities, RegexReplaceReplacesEveryMatch)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"xabyab", "a(b)", "xbyb"},
        {"xabyab", "q", "xabyab"},
        // An empty match is replaced and passed over, so the walk ends.
        {"ab", "x*", "[]a[]b[]"},
        {"", "x*", "[]"},
    };
    // The replacement returns the first capture group when the pattern has one; otherwise it
    // returns the whole match in brackets, which makes empty matches visible.
    for (const Case& c : cases)
    {
        std::string text = c.text;
        ShaderOverrideUtilities::RegexReplace(text, std::regex(c.pattern),
                                              [](const ShaderOverrideUtilities::Match& m)
                                              { return m.size() > 1 ? m[1].str() : "[" + m[0].str() + "]"; });
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.pattern;
    }
}

TEST_F(TranslationJob, AddSpecConstantDeclaresBeforeTheNamespaceLine)
{
    TvnShaderVariantKey key;
    TvnDirect3DShaderTranslation job(*core, Vodir3D::ShaderType::Pixel, "", nullptr, key, false);
    const std::string body = "// header\nusing namespace metal;\nfragment void f() {}\n";
    job.GetText() = body;
    // The declaration goes in just before "using namespace metal;", followed by a blank line. A
    // bool with no default falls back to false: the function constant is used when it is defined,
    // and the default otherwise.
    ShaderOverrideUtilities::AddSpecConstant(job, "k", Vodir3D::SpecConstantType::Bool, 1, nullptr);
    const std::string declared = "// header\nconstant bool in_k [[function_constant(1)]];\nconstant bool k = "
                                 "is_function_constant_defined(in_k) ? in_k : false;\n\nusing namespace metal;\n";
    EXPECT_EQ(job.GetText().compare(0, declared.size(), declared), 0) << job.GetText();

    // The same index again changes nothing; a given default is written as it stands.
    const std::string once = job.GetText();
    // Index 1 is already taken by k, so m is neither written into the text nor registered.
    ShaderOverrideUtilities::AddSpecConstant(job, "m", Vodir3D::SpecConstantType::Float, 1, "1.0f");
    EXPECT_EQ(job.GetText(), once);
    ShaderOverrideUtilities::AddSpecConstant(job, "f", Vodir3D::SpecConstantType::Float, 2, "1.0f");
    EXPECT_NE(job.GetText().find("constant float f = is_function_constant_defined(in_f) ? in_f : 1.0f;\n\nusing"),
              std::string::npos);
    // Two constants are registered, k and f; m was turned away.
    ASSERT_EQ(job.GetShaderReflection()->specConstants.size(), 2u);

    // Without the anchor line the constant is registered and the text left alone.
    job.GetText() = "fragment void f() {}\n";
    // Without the "using namespace metal;" line there is nowhere to insert, yet the constant is
    // still registered.
    ShaderOverrideUtilities::AddSpecConstant(job, "n", Vodir3D::SpecConstantType::Int, 3, nullptr);
    EXPECT_EQ(job.GetText(), "fragment void f() {}\n");
    EXPECT_EQ(job.GetShaderReflection()->specConstants.size(), 3u);
}

TEST_F(TranslationJob, IndexedConstantsClaimEveryFloatRegisterOfTheDevice)
{
    // vs_2_0: dcl_position v0; mova a0.x, v0.x; mov r0, c1[a0.x]; mov oPos, r0.
    const std::vector<DWORD> tokens = {
        SmVS(2, 0),  SmOp(31, 2),          SmDcl(0), SmDst(kSmInput, 0),
        SmOp(46, 2), SmDst(kSmAddr, 0, 0x1), SmSrc(kSmInput, 0, kSmXXXX),
        SmOp(1, 3),  SmDst(kSmTemp, 0),     SmSrc(kSmConst, 1, 0xE4, 0, true), SmSrc(kSmAddr, 0, kSmXXXX),
        SmOp(1, 2),  SmDst(kSmRastOut, 0),  SmSrc(kSmTemp, 0),
        kSmEnd};
    // Software vertex processing keeps 2048 vertex float registers: an indexed read may reach any of them.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = 64;
    parameters.BackBufferHeight = 64;
    IDirect3DDevice9* mixed = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, &mixed),
              D3D_OK);
    // The front-end device is needed because TvnCreateVertexShader9 takes the core device as well
    // as the interface.
    TvnDirect3DDevice* mixedCore = TvnTestEnvironment::FrontEndDevice::From(mixed);
    IDirect3DVertexShader9* vertex = nullptr;
    ASSERT_EQ(TvnCreateVertexShader9(*mixedCore, mixed, nullptr, tokens.data(), &vertex), D3D_OK);
    EXPECT_EQ(static_cast<TvnDirect3DVertexShader9*>(vertex)->GetUsage().mFloatRange.first, 0);
    // The relative read c1[a0.x] can land on any register, so the float range covers 0 through
    // 2047 on this mixed-processing device.
    EXPECT_EQ(static_cast<TvnDirect3DVertexShader9*>(vertex)->GetUsage().mFloatRange.last, 2047);
    // Released here because this shader is not in mShaders.
    vertex->Release();
    mixed->Release();
}

#pragma GCC diagnostic pop
