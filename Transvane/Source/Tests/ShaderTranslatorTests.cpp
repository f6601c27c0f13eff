/*
 * Translates assembled Direct3D 9 shader token streams to Metal source and checks the text, error
 * log and reflection that each translation produces. Token streams are built with the
 * TvnShaderAssembler helpers. Translator::Run creates a shader object on the fixture's device,
 * runs one TvnDirect3DShaderTranslation job for it with a given variant key, and collects the
 * job's text, log, failure flag and reflection into a Translation. Most checks look for exact
 * substrings of the generated source, so the translator's whitespace and formatting are part of
 * what is tested. Loop-unroll permission is a static translator setting: tests turn it on as
 * needed, and TearDown turns it off again.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslatorMetal.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Metal/CMetalReflection.h"
#include "TvnDeviceFixture.h"
#include "TvnShaderAssembler.h"

#include <functional>
#include <vector>

namespace shader_translator_tests
{
using namespace TvnShaderAssembler;

struct Translation
{
    std::string text;
    std::string log;
    bool failed = false;
    // Null when the job produced no reflection. Metal() requires it to be set and to be a
    // CMetalReflection.
    std::unique_ptr<Vodir3DShaderReflection> reflection;

    bool Has(const std::string& part) const { return text.find(part) != std::string::npos; }
    size_t Count(const std::string& part) const
    {
        size_t count = 0;
        // Each search resumes past the end of the previous match, so overlapping occurrences are
        // not counted: "aa" in "aaa" counts 1.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }
    CMetalReflection& Metal() const { return static_cast<CMetalReflection&>(*reflection); }
};

// Creates shader objects on the fixture's device and runs one translation job per call with a private
// usage table, as a later variant does.
class Translator : public TvnDeviceFixture::Fixture
{
  protected:
    void TearDown() override
    {
        // Every shader made by Create is released here rather than in each test.
        for (IUnknown* shader : mShaders)
            shader->Release();
        // The permission is static and would otherwise carry into later tests.
        TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(false);
        TvnDeviceFixture::Fixture::TearDown();
    }

    TvnDirect3DShader* Create(const std::vector<DWORD>& tokens)
    {
        // Pixel shader version tokens start with 0xFFFF and vertex ones with 0xFFFE, so the first
        // token picks the stage.
        if (tokens[0] >= 0xFFFF0000u)
        {
            IDirect3DPixelShader9* pixel = nullptr;
            EXPECT_EQ(TvnCreatePixelShader9(*core, d3dDevice, nullptr, tokens.data(), &pixel), D3D_OK);
            // Kept so TearDown can release it.
            mShaders.push_back(pixel);
            return static_cast<TvnDirect3DPixelShader9*>(pixel);
        }
        IDirect3DVertexShader9* vertex = nullptr;
        EXPECT_EQ(TvnCreateVertexShader9(*core, d3dDevice, nullptr, tokens.data(), &vertex), D3D_OK);
        mShaders.push_back(vertex);
        return static_cast<TvnDirect3DVertexShader9*>(vertex);
    }

    Translation Run(const std::vector<DWORD>& tokens, const TvnShaderVariantKey& key = TvnShaderVariantKey())
    {
        TvnDirect3DShader* shader = Create(tokens);
        Translation result;
        // A failed creation yields an empty Translation, with failed left false.
        if (shader == nullptr)
            return result;
        // The name "test" appears in the Name line of the generated header.
        TvnDirect3DShaderTranslation job(*core, shader->GetStage(), "test", shader, key, false);
        job.Translate();
        result.failed = job.IsFailed();
        // The log is read only when the job made a translator.
        if (job.GetTranslator() != nullptr)
            result.log = job.GetTranslator()->GetErrorLog();
        // Reflection and text are taken from the job before it goes out of scope.
        result.reflection = job.TakeReflection();
        result.text = job.TakeText();
        return result;
    }

    std::vector<IUnknown*> mShaders;
};

// The same device without comparison samplers as function arguments.
class TranslatorWithoutComparisonSamplers : public Translator
{
  protected:
    // Enables every feature set from bit 0 to bit 16 except bit 4.
    void Configure() override { TvnTestEnvironment::UseFeatureSets(0x1FFFF & ~(1u << 4)); }
};

// vs_2_0 with a repeat block over i0: defi i0 = (count, 0, 0, 0); rep i0; add r0, r0, c1; endrep; mov oPos, r0.
std::vector<DWORD> RepeatShader(int count)
{
    // Token positions: 0 is the version, 1 to 6 the defi (opcode, destination and four values), 7
    // and 8 rep, 9 to 12 add, 13 endrep, 14 to 16 mov, and 17 the end token. Tests erase tokens by
    // these positions.
    return {SmVS(2, 0),
            SmOp(48, 5), SmDst(kSmConstInt, 0), DWORD(count), 0, 0, 0,
            SmOp(38, 1), SmSrc(kSmConstInt, 0),
            SmOp(2, 3), SmDst(kSmTemp, 0), SmSrc(kSmTemp, 0), SmSrc(kSmConst, 1),
            SmOp(39, 0),
            SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0),
            kSmEnd};
}

struct TextCase
{
    const char* name;
    std::vector<DWORD> tokens;
    // Adjusts a default-constructed key before the run.
    std::function<void(TvnShaderVariantKey&)> key;
    // Each of these must occur exactly once in the text.
    std::vector<std::string> present;
    // None of these may occur.
    std::vector<std::string> absent;
};
} // namespace shader_translator_tests

using namespace shader_translator_tests;

TEST_F(Translator, RepeatBlocksUnrollOnlyWhenPermitted)
{
    TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(true);
    Translation unrolled = Run(RepeatShader(3));
    EXPECT_FALSE(unrolled.failed) << unrolled.log;
    // With unrolling permitted, a count of 3 from the defi gives three copies of the body and no
    // loop.
    EXPECT_EQ(unrolled.Count("\tr0 = r0 + cf[1];\n"), 3u) << unrolled.text;
    EXPECT_FALSE(unrolled.Has("for ("));

    TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(false);
    Translation looped = Run(RepeatShader(3));
    // Without unrolling, the block becomes a counted for loop over a local rep0, and the defi
    // becomes a constant int4.
    EXPECT_TRUE(looped.Has("\tfor (rep0 = i0.x; rep0 > 0; rep0--)\n\t{\n\t\tr0 = r0 + cf[1];\n\t}\n")) << looped.text;
    EXPECT_TRUE(looped.Has("\tint rep0;\n"));
    EXPECT_TRUE(looped.Has("const int4 i0 = int4(3, 0, 0, 0);"));

    // A repeat count from a uniform integer constant stays a loop.
    std::vector<DWORD> uniform = RepeatShader(3);
    // Erasing positions 1 to 6 drops the defi, so i0 comes from the uniform integer buffer ci and
    // its count is unknown at translation time.
    uniform.erase(uniform.begin() + 1, uniform.begin() + 7);
    TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(true);
    EXPECT_TRUE(Run(uniform).Has("for (rep0 = ci[0].x; rep0 > 0; rep0--)"));
}

TEST_F(Translator, UnrollingIsBoundedWhateverTheCount)
{
    TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(true);
    // Counts are clamped: 100000 unrolls to 255 copies, and -5 to none.
    EXPECT_EQ(Run(RepeatShader(100000)).Count("r0 = r0 + cf[1];"), 255u);
    EXPECT_EQ(Run(RepeatShader(-5)).Count("r0 = r0 + cf[1];"), 0u);

    // Four nested blocks of 255: the outer ones stay loops instead of growing the text 255-fold each.
    std::vector<DWORD> nested = {SmVS(2, 0), SmOp(48, 5), SmDst(kSmConstInt, 0), 255, 0, 0, 0};
    // Unrolling all four levels would copy the body 255 to the fourth power times, about 4.2
    // billion.
    for (int i = 0; i < 4; ++i)
        nested.insert(nested.end(), {SmOp(38, 1), SmSrc(kSmConstInt, 0)});
    nested.insert(nested.end(), {SmOp(2, 3), SmDst(kSmTemp, 0), SmSrc(kSmTemp, 0), SmSrc(kSmConst, 1)});
    for (int i = 0; i < 4; ++i)
        nested.push_back(SmOp(39, 0));
    nested.insert(nested.end(), {SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0), kSmEnd});
    const Translation bounded = Run(nested);
    EXPECT_FALSE(bounded.failed) << bounded.log;
    // The text must stay under 8 MiB.
    EXPECT_LT(bounded.text.size(), size_t(8) << 20);
    EXPECT_TRUE(bounded.Has("for (rep"));
}

TEST_F(Translator, LoopCountersFollowNesting)
{
    // Each of these opens a loop over aL with integer constant 0 or 1; opcode 29 below closes each
    // one.
    const DWORD open0[] = {SmOp(27, 2), SmSrc(kSmLoop, 0), SmSrc(kSmConstInt, 0)};
    const DWORD open1[] = {SmOp(27, 2), SmSrc(kSmLoop, 0), SmSrc(kSmConstInt, 1)};
    // This is an add into r0 whose constant source is relative, indexed by the loop register aL.
    const DWORD body[] = {SmOp(2, 4), SmDst(kSmTemp, 0), SmSrc(kSmTemp, 0), SmSrc(kSmConst, 0, 0xE4, 0, true), SmSrc(kSmLoop, 0)};
    auto shader = [&](bool nested)
    {
        // vs_3_0 declares output texcoord 0, which the final mov writes.
        std::vector<DWORD> t = {SmVS(3, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmTexCrdOut, 0)};
        t.insert(t.end(), std::begin(open0), std::end(open0));
        if (nested)
            t.insert(t.end(), std::begin(open1), std::end(open1));
        t.insert(t.end(), std::begin(body), std::end(body));
        t.push_back(SmOp(29, 0));
        // In the sequence form, the second loop opens only after the first has closed.
        if (!nested)
            t.insert(t.end(), std::begin(open1), std::end(open1));
        t.push_back(SmOp(29, 0));
        t.insert(t.end(), {SmOp(1, 2), SmDst(kSmTexCrdOut, 0), SmSrc(kSmTemp, 0), kSmEnd});
        return t;
    };
    const Translation nested = Run(shader(true));
    EXPECT_FALSE(nested.failed) << nested.log;
    // Each loop gets its own counter, named by nesting depth. aL is shared and is reset from the y
    // component of that loop's integer constant.
    EXPECT_TRUE(nested.Has("\tfor(rLoopCount0 = ci[0].x, aL = ci[0].y; rLoopCount0 > 0; aL += ci[0].z, rLoopCount0--)"))
        << nested.text;
    EXPECT_TRUE(nested.Has("\t\tfor(rLoopCount1 = ci[1].x, aL = ci[1].y; rLoopCount1 > 0; aL += ci[1].z, rLoopCount1--)"));
    EXPECT_TRUE(nested.Has("\t\t\tr0 = r0 + cf[aL];\n"));
    // aL indexes the constants: the float buffer is a pointer.
    EXPECT_TRUE(nested.Has("constant float4 const * cf [[ buffer(0) ]]"));

    const Translation sequence = Run(shader(false));
    // Two loops in sequence are both at depth 0, so rLoopCount0 serves both and rLoopCount1 is
    // never declared.
    EXPECT_EQ(sequence.Count("for(rLoopCount0 = "), 2u) << sequence.text;
    EXPECT_FALSE(sequence.Has("rLoopCount1"));
}

TEST_F(Translator, TextsOfInstructionsAndEpilogues)
{
    auto none = [](TvnShaderVariantKey&) {};
    // Each case gives a token stream, a key adjustment, texts that must appear exactly once and
    // texts that must not appear. The cases cover result modifiers, a register defined twice and a
    // literal never read, and partial texcoord writes padded from (0, 0, 0, 1). They also cover
    // colour output clamping, the alpha test and fog epilogues, BGRx sampling forcing alpha to 1,
    // the pow guard for a zero base, if_comp with m4x4 expansion, mova rounding, and stray block
    // ends.
    const TextCase cases[] = {
        {"shift and saturate, twice",
         {SmPS(2, 0), SmOp(1, 2), SmDst(kSmTemp, 0, 0xF, 1, 1), SmSrc(kSmConst, 0), SmOp(1, 2), SmDst(kSmTemp, 1, 0xF, 1, 1),
          SmSrc(kSmConst, 1), SmOp(2, 3), SmDst(kSmColorOut, 0), SmSrc(kSmTemp, 0), SmSrc(kSmTemp, 1), kSmEnd},
         none,
         {"\tr0 = imod_sat(imod_x2(cf[0]));\n", "\tr1 = imod_sat(imod_x2(cf[1]));\n",
          "\n#define imod_x2(a) (2.0 * (a))\n", "\n#define imod_sat(a) clamp(a, 0.0, 1.0)\n",
          "\toutput.color0 = r0 + r1;\n"},
         {}},
        {"two defs of one register keep the first",
         {SmVS(2, 0), SmOp(81, 5), SmDst(kSmConst, 0), SmF(1), SmF(2), SmF(3), SmF(4), SmOp(81, 5), SmDst(kSmConst, 0), SmF(5), SmF(6), SmF(7),
          SmF(8), SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmConst, 0), kSmEnd},
         none,
         {"const float4 c0 = float4(1, 2, 3, 4);", "\toutput.position = c0;\n"},
         {"float4(5"}},
        {"a literal never read is not declared",
         {SmVS(2, 0), SmOp(81, 5), SmDst(kSmConst, 3), SmF(1), SmF(2), SmF(3), SmF(4), SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmConst, 0),
          kSmEnd},
         none,
         {"\toutput.position = cf[0];\n"},
         {"const float4 c3"}},
        {"vs_1_1 writing only oT0.xy",
         {SmVS(1, 1), SmOp(1, 0), SmDst(kSmTexCrdOut, 0, 0x3), SmSrc(kSmInput, 0), SmOp(1, 0), SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0),
          kSmEnd},
         none,
         {"\toutput.texCoord0.xy = input.v0.xy;\n",
          "\toutput.texCoord0.zw = float4(0.f, 0.f, 0.f, 1.f).zw;\n", "\tfloat4 texCoord0 [[ user(tvn_texCoord0) ]];"},
         {}},
        {"vs_1_1 writing all of oT0",
         {SmVS(1, 1), SmOp(1, 0), SmDst(kSmTexCrdOut, 0), SmSrc(kSmInput, 0), SmOp(1, 0), SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), kSmEnd},
         none,
         {"\toutput.texCoord0 = input.v0;\n"},
         {"0.f, 0.f, 0.f, 1.f"}},
        {"vs_2_0 writing oD0",
         {SmVS(2, 0), SmOp(1, 2), SmDst(kSmAttrOut, 0), SmSrc(kSmConst, 0), SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmConst, 0), kSmEnd},
         none,
         {"\toutput.vertexColor0 = cf[0];\n", "\toutput.vertexColor0 = clamp(output.vertexColor0, 0.0, 1.0);\n"},
         {}},
        {"alpha test less-equal",
         {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd},
         [](TvnShaderVariantKey& key) { key.SetAlphaTestComparison(D3DCMP_LESSEQUAL); },
         {"\t// Alpha test: TVNXCMP_LESSEQUAL\n\tif (output.color0.a > tvn_ff_constants_ps[1].x) discard_fragment();\n",
          "constant float4 const * tvn_ff_constants_ps [[ buffer(3) ]]"},
         {}},
        {"alpha test never",
         {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd},
         [](TvnShaderVariantKey& key) { key.SetAlphaTestComparison(D3DCMP_NEVER); },
         {"\t// Alpha test: TVNXCMP_NEVER\n\tdiscard_fragment();\n"},
         {}},
        {"linear fog in ps_2_0",
         {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd},
         [](TvnShaderVariantKey& key) { key.SetFog(3); },
         {"\tfloat fogResult = (tvn_ff_constants_ps[2].y - input.fog) * tvn_ff_constants_ps[2].x;\n"
          "\toutput.color0.xyz = mix(tvn_ff_constants_ps[3].xyz, output.color0.xyz, clamp(fogResult, 0.f, 1.f));\n",
          "\tfloat fog [[ user(tvn_fog) ]];"},
         {}},
        {"linear fog in ps_3_0",
         {SmPS(3, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd},
         [](TvnShaderVariantKey& key) { key.SetFog(3); },
         {"\toutput.color0 = cf[0];\n"},
         {"fog", "tvn_ff_constants_ps"}},
        {"ps_1_4 with alpha test always ends with the colour from r0",
         {SmPS(1, 4), SmOp(1, 0), SmDst(kSmTemp, 0), SmSrc(kSmConst, 0), kSmEnd},
         none,
         {"\tr0 = cf[0];\n\toutput.color0 = r0;\n\n\treturn output;\n}\n"},
         {"Alpha test"}},
        {"2D texld with BGRx",
         {SmPS(2, 0), SmOp(31, 2), SmDclSampler(2), SmDst(kSmSampler, 0), SmOp(31, 2), SmDcl(5), SmDst(kSmTexture, 0), SmOp(66, 3),
          SmDst(kSmTemp, 0), SmSrc(kSmTexture, 0), SmSrc(kSmSampler, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmTemp, 0), kSmEnd},
         [](TvnShaderVariantKey& key) { key.SetBGRxSample(0, true); },
         {"\tr0 = float4( float3(res0.sample(s0, (input.texCoord0).xy)), 1.f);\n",
          "sampler s0 [[ sampler(0) ]],\n\ttexture2d<float> res0 [[ texture(0) ]]"},
         {}},
        {"pow(0, 0) raises a tiny base",
         {SmVS(2, 0), SmOp(81, 5), SmDst(kSmConst, 0), SmF(0), SmF(0), SmF(0), SmF(0), SmOp(32, 3), SmDst(kSmTemp, 0, 0x1),
          SmSrc(kSmConst, 0, kSmXXXX), SmSrc(kSmConst, 0, kSmXXXX), SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0), kSmEnd},
         none,
         {"\trTemp.x = c0.x;\n\trTemp.y = float(-rTemp.x >= 0.0);\n\trTemp.z = abs(c0.x);\n"
          "\trTemp.w = float(-rTemp.z >= 0.0);\n\trTemp.x = abs((rTemp.y * rTemp.w * 0.0000001) + c0.x);\n"
          "\tr0.x = pow(rTemp.x, c0.x);\n"},
         {}},
        {"if_comp less-than, else, m4x4",
         {SmVS(2, 0), SmOp(41, 2, 4), SmSrc(kSmConst, 0, kSmXXXX), SmSrc(kSmConst, 1, kSmYYYY), SmOp(20, 3), SmDst(kSmTemp, 0),
          SmSrc(kSmInput, 0), SmSrc(kSmConst, 4), SmOp(42, 0), SmOp(1, 2), SmDst(kSmTemp, 0), SmSrc(kSmConst, 0), SmOp(43, 0), SmOp(1, 2),
          SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0), kSmEnd},
         none,
         {"\tif (cf[0].x < cf[1].y)\n\t{\n\t\tr0.x = dot(input.v0, cf[4]);\n\t\tr0.y = dot(input.v0, cf[5]);\n"
          "\t\tr0.z = dot(input.v0, cf[6]);\n\t\tr0.w = dot(input.v0, cf[7]);\n\t}\n\telse\n\t{\n\t\tr0 = cf[0];\n\t}\n"},
         {}},
        {"vs_1_1 mova rounds",
         {SmVS(1, 1), SmOp(1, 0), SmDst(kSmAddr, 0, 0x1), SmSrc(kSmTemp, 0, kSmXXXX), SmOp(1, 0), SmDst(kSmRastOut, 0),
          SmSrc(kSmConst, 2, 0xE4, 0, true), kSmEnd},
         none,
         {"\ta0.x = int(r0.x + 0.49);\n", "\toutput.position = cf[2 + a0.x];\n", "\tint4 a0;\n"},
         {}},
        {"unmatched else, endif, endloop and endrep are ignored",
         {SmPS(2, 0), SmOp(42, 0), SmOp(43, 0), SmOp(29, 0), SmOp(39, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd},
         none,
         {"{\n\tPOutput output;\n\n\toutput.color0 = cf[0];\n\n\treturn output;\n}\n"},
         {"else", "\t}"}},
    };
    // Each case starts from a default key before its adjustment.
    for (const TextCase& c : cases)
    {
        TvnShaderVariantKey key;
        c.key(key);
        const Translation t = Run(c.tokens, key);
        EXPECT_FALSE(t.failed) << c.name << "\n" << t.log;
        for (const std::string& part : c.present)
            EXPECT_EQ(t.Count(part), 1u) << c.name << ": " << part << "\n" << t.text;
        for (const std::string& part : c.absent)
            EXPECT_FALSE(t.Has(part)) << c.name << ": " << part << "\n" << t.text;
    }
}

TEST_F(Translator, FloatConstantsAreSizedUnlessIndexed)
{
    // Reads c0 and c9 directly and writes their sum to the position.
    const Translation plain = Run({SmVS(2, 0), SmOp(2, 3), SmDst(kSmTemp, 0), SmSrc(kSmConst, 0), SmSrc(kSmConst, 9), SmOp(1, 2),
                                   SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0), kSmEnd});
    // With only direct reads, the float buffer is a struct sized to the highest register read plus
    // one, so c9 gives ten entries.
    EXPECT_TRUE(plain.Has("struct ConstantBuffer0\n{\n\tfloat4 buffer[10];\n\tfloat4 operator [] (uint i) const constant "
                          "{ return buffer[i]; }\n};\n"))
        << plain.text;
    EXPECT_TRUE(plain.Has("constant ConstantBuffer0 & cf [[ buffer(0) ]]"));
    // No integer or boolean constant buffer is declared when none is read.
    EXPECT_FALSE(plain.Has(" ci ") || plain.Has(" cb "));
    ASSERT_EQ(plain.reflection->constantBufferRanges.count(0), 1u);
    const auto& range = plain.reflection->constantBufferRanges.at(0);
    // The reflection records registers 0 to 9, ten in all, as a sized range bound at buffer 0.
    EXPECT_EQ(range.first, 0u);
    EXPECT_EQ(range.last, 9u);
    EXPECT_EQ(range.count, 10u);
    EXPECT_EQ(range.unsized, 0);
    EXPECT_EQ(plain.Metal().GetConstantBufferLocation(0), 0u);

    // a0.x is loaded from c0.x, then the position reads c1 offset by a0.x, so any register can be
    // reached.
    const Translation indexed =
        Run({SmVS(2, 0), SmOp(46, 2), SmDst(kSmAddr, 0, 0x1), SmSrc(kSmConst, 0, kSmXXXX), SmOp(1, 3), SmDst(kSmRastOut, 0),
             SmSrc(kSmConst, 1, 0xE4, 0, true), SmSrc(kSmAddr, 0, kSmXXXX), kSmEnd});
    // An indexed read turns cf into a pointer and drops the sized struct.
    EXPECT_TRUE(indexed.Has("constant float4 const * cf [[ buffer(0) ]]")) << indexed.text;
    EXPECT_TRUE(indexed.Has("\toutput.position = cf[1 + a0.x];\n"));
    EXPECT_FALSE(indexed.Has("ConstantBuffer0"));
    const auto& whole = indexed.reflection->constantBufferRanges.at(0);
    // The range then covers all 256 registers and is flagged unsized.
    EXPECT_EQ(whole.last, 255u);
    EXPECT_EQ(whole.unsized, 1);
}

TEST_F(Translator, SamplersBindTextureAndSamplerOfTheirRegister)
{
    TvnShaderVariantKey key;
    // Marks sampler 2 as a 2D depth texture in the key.
    key.mSamplerTypes = TvnShader_SetTT(2, kShaderTexture2DDepth, key.mSamplerTypes);
    const std::vector<DWORD> tokens = {SmPS(2, 0),  SmOp(31, 2), SmDclSampler(2), SmDst(kSmSampler, 2), SmOp(31, 2), SmDcl(5),
                                       SmDst(kSmTexture, 0), SmOp(66, 3), SmDst(kSmTemp, 0), SmSrc(kSmTexture, 0), SmSrc(kSmSampler, 2),
                                       SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmTemp, 0), kSmEnd};
    const Translation t = Run(tokens, key);
    // The texture is bound at the sampler's register 2, not texture coordinate register 0, and the
    // depth type becomes depth2d.
    EXPECT_TRUE(t.Has("\tsampler s2 [[ sampler(2) ]],\n\tdepth2d<float> res2 [[ texture(2) ]]")) << t.text;
    // A depth sample compares against z of the coordinates, and the result's alpha is forced to 1.
    EXPECT_TRUE(t.Has("r0 = float4( float3(res2.sample_compare(s2, (input.texCoord0).xy, (input.texCoord0).z)), 1.f);"));
    // Preset to true so the check shows the call writes false for a texture.
    bool isBuffer = true;
    EXPECT_EQ(t.Metal().GetResourceViewLocation(2, isBuffer), 2u);
    EXPECT_FALSE(isBuffer);
}

TEST_F(TranslatorWithoutComparisonSamplers, ShadowSamplerBecomesAConstant)
{
    TvnShaderVariantKey key;
    key.mSamplerTypes = TvnShader_SetTT(2, kShaderTexture2DDepth, key.mSamplerTypes);
    const Translation t = Run({SmPS(2, 0), SmOp(31, 2), SmDclSampler(2), SmDst(kSmSampler, 2), SmOp(31, 2), SmDcl(5),
                               SmDst(kSmTexture, 0), SmOp(66, 3), SmDst(kSmTemp, 0), SmSrc(kSmTexture, 0), SmSrc(kSmSampler, 2),
                               SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmTemp, 0), kSmEnd},
                              key);
    EXPECT_FALSE(t.failed) << t.log;
    // The comparison sampler is declared once, as a constexpr sampler with a less-equal comparison
    // inside the function.
    EXPECT_EQ(t.Count("\tconstexpr sampler s2(compare_func::less_equal);\n"), 1u) << t.text;
    EXPECT_FALSE(t.Has("sampler s2 [[ sampler(2) ]]"));
    // The texture stays an argument, and it now closes the argument list.
    EXPECT_TRUE(t.Has("\tdepth2d<float> res2 [[ texture(2) ]]\n)"));
    bool isBuffer = true;
    // Its resource location is still register 2.
    EXPECT_EQ(t.Metal().GetResourceViewLocation(2, isBuffer), 2u);
}

TEST_F(Translator, ErrorsFlagTheTranslationAndKeepReading)
{
    // An opcode the parser does not know ends the walk with no text.
    const Translation unknown = Run({SmVS(2, 0), SmOp(0x1234, 0), SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmConst, 0), kSmEnd});
    // Opcode 0x1234 is unknown, and the mov that follows is never reached.
    EXPECT_TRUE(unknown.failed);
    EXPECT_TRUE(unknown.text.empty());
    EXPECT_EQ(unknown.log, "Unknown opcode: 00001234\n");

    // Sampler register 16: logged once per use, the text goes on.
    const Translation sampler = Run({SmPS(2, 0), SmOp(66, 3), SmDst(kSmTemp, 0), SmSrc(kSmTexture, 0), SmSrc(kSmSampler, 16),
                                     SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmTemp, 0), kSmEnd});
    EXPECT_TRUE(sampler.failed);
    EXPECT_EQ(sampler.log, "shader accessing sampler 16, which exceeds kMaxPixelSamplerUnits\n");
    EXPECT_TRUE(sampler.Has("\toutput.color0 = r0;\n"));

    // The predicate register has no name.
    const Translation predicate =
        Run({SmVS(2, 0), SmOp(1, 2), SmDst(kSmTemp, 0), SmSrc(kSmPredicate, 0), SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0), kSmEnd});
    EXPECT_TRUE(predicate.failed);
    // An unsupported source logs two lines and leaves a placeholder where the register name would
    // go.
    EXPECT_EQ(predicate.log, "Register type not supported\nUnsupported register\n");
    EXPECT_TRUE(predicate.Has("\tr0 = <UNSUPPORTED>;\n"));

    // A length field that disagrees with the operands: flagged, and the next instruction is read at the
    // position the field gives.
    const Translation mismatch = Run({SmVS(2, 0), SmOp(1, 3), SmDst(kSmTemp, 0), SmSrc(kSmConst, 0), SmSrc(kSmConst, 1), SmOp(1, 2),
                                      SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0), kSmEnd});
    // The length field of 3 on a two-operand mov makes the walk skip the c1 token. The next mov is
    // read where the field points, so both lines still appear.
    EXPECT_TRUE(mismatch.failed);
    EXPECT_EQ(mismatch.log, "Shader instruction length mismatch\n");
    EXPECT_TRUE(mismatch.Has("\tr0 = cf[0];\n\toutput.position = r0;\n"));

    // Operands that run past the end token are not read from beyond the stream.
    const Translation cut = Run({SmVS(2, 0), SmOp(4, 1), SmDst(kSmTemp, 0), kSmEnd});
    EXPECT_TRUE(cut.failed);
    // Only a destination precedes the end token, so the operands run out. find is used because the
    // log may hold other lines besides this message.
    EXPECT_NE(cut.log.find("Shader instruction reads past the end of the shader\n"), std::string::npos) << cut.log;

    // A block left open is closed and flagged.
    TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(true);
    std::vector<DWORD> open = RepeatShader(2);
    open.erase(open.begin() + 13); // endrep
    const Translation unclosed = Run(open);
    EXPECT_TRUE(unclosed.failed);
    // The unrolled body is still written twice before the open block is closed.
    EXPECT_EQ(unclosed.Count("r0 = r0 + cf[1];"), 2u);
    EXPECT_EQ(unclosed.log, "Flow-control block left open\n");
}

TEST_F(Translator, HeaderListsVersionChecksumNameAndConstants)
{
    const Translation t = Run({SmPS(3, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd});
    // The text opens with the shader version and then a checksum of 32 lowercase hex digits.
    const std::string prefix = "\n// ps_3_0\n// Checksum: ";
    ASSERT_EQ(t.text.compare(0, prefix.size(), prefix), 0) << t.text;
    const std::string digits = t.text.substr(prefix.size(), 32);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string rest = "\n// Name: test\n\n#include <metal_stdlib>\nusing namespace metal;\n\n";
    EXPECT_EQ(t.text.compare(prefix.size() + 32, rest.size(), rest), 0) << t.text;
    // The entry point's name ends with the same checksum digits.
    EXPECT_TRUE(t.Has("fragment POutput fragment_main_" + digits + "\n(\n\tconstant ConstantBuffer0 & cf [[ buffer(0) ]]\n)\n{\n"));
    EXPECT_TRUE(t.Has("struct POutput\n{\n\tfloat4 color0 [[ color(0) ]];\n};\n"));
    // Writing oC0 sets writesColorOutput in the Metal reflection.
    EXPECT_TRUE(t.Metal().writesColorOutput);
}
