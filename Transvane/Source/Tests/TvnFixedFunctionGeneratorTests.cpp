// The fixed-function vertex and pixel generators: generated text for given fixed-function state.
#include "Device/Vodir3DShaderReflection.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionVertexState.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVertexDeclaration9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslatorMetal.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"
#include "TvnDeviceFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace fixed_function_generator_tests
{
// failed starts true, so a result is only marked passing once Finish has read the job.
struct Generated
{
    bool failed = true;
    std::string text;
    // Register range taken from the reflection of constant buffer 3. Both stay 0 when there is no
    // reflection.
    unsigned firstRegister = 0;
    unsigned lastRegister = 0;
};

class FFGenerator : public TvnDeviceFixture::Fixture
{
  protected:
    Generated Vertex(const std::vector<D3DVERTEXELEMENT9>& elements, const TvnFixedFunctionVertexState& state)
    {
        std::vector<D3DVERTEXELEMENT9> all = elements;
        // The declaration needs the end marker after the caller's elements.
        all.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
        // The declaration is released only after the translation has finished with it.
        TvnDirect3DVertexDeclaration9* declaration = TvnDirect3DVertexDeclaration9::Create(*core, d3dDevice, all.data(), 1);
        TvnShaderVariantKey key;
        TvnDirect3DShaderTranslation job(*core, Vodir3D::ShaderType::Vertex, "Fixed-function vertex shader", nullptr,
                                         key, false);
        // The state and declaration are passed by pointer, so they must outlive the call to Finish
        // below.
        job.SetFixedFunctionVertexInput(&state, declaration);
        Generated result = Finish(job);
        declaration->Release();
        return result;
    }
    Generated Pixel(const TvnFixedFunctionPixelState& state)
    {
        TvnShaderVariantKey key;
        TvnDirect3DShaderTranslation job(*core, Vodir3D::ShaderType::Pixel, "Fixed-function fragment shader", nullptr,
                                         key, false);
        job.SetFixedFunctionPixelInput(&state);
        return Finish(job);
    }

  private:
    static Generated Finish(TvnDirect3DShaderTranslation& job)
    {
        job.TranslateFixedFunction();
        Generated result;
        result.failed = job.IsFailed();
        if (Vodir3DShaderReflection* reflection = job.GetShaderReflection())
        {
            // Index 3 is the buffer the generated text binds its constants to, as the buffer(3)
            // lines checked by the tests show.
            result.firstRegister = reflection->constantBufferRanges[3].first;
            result.lastRegister = reflection->constantBufferRanges[3].last;
        }
        // The text is taken last, after the failure flag and reflection have been read.
        result.text = job.TakeText();
        return result;
    }
};

// Element offsets follow a packed layout: float3 position at 0, two weights at 12, texture
// coordinates at 20, normal at 28.
const D3DVERTEXELEMENT9 kPosition = {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
// Four-float pretransformed position at offset 0, used instead of kPosition.
const D3DVERTEXELEMENT9 kPositionT = {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0};
const D3DVERTEXELEMENT9 kWeights = {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0};
const D3DVERTEXELEMENT9 kTexCoord2 = {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0};
const D3DVERTEXELEMENT9 kNormal = {0, 28, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0};

// Each stage reads the coordinate set with its own index; tests change single entries on top of
// this.
TvnFixedFunctionVertexState BaseVertexState()
{
    TvnFixedFunctionVertexState state;
    for (unsigned i = 0; i < 8; ++i)
        state.texCoordIndices[i] = i;
    return state;
}

// Matches substrings rather than whole lines, and prints the full text on each failure.
void ExpectLines(const std::string& text, const std::vector<std::string>& present,
                 const std::vector<std::string>& absent = {})
{
    for (const std::string& line : present)
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
    for (const std::string& line : absent)
        EXPECT_EQ(text.find(line), std::string::npos) << "unexpected: " << line << "\n" << text;
}

TEST_F(FFGenerator, TwoWeightBlendingWeighsMatricesZeroFortyAndFortyFour)
{
    TvnFixedFunctionVertexState state = BaseVertexState();
    // With two weights, the last blend weight is 1 minus both inputs. The matrices read start at
    // registers 0 and 40, and the highest is 47, so 48 must not appear.
    state.vertexBlendCount = 2;
    const Generated g = Vertex({kPosition, kWeights}, state);
    ASSERT_FALSE(g.failed) << g.text;
    ExpectLines(g.text, {"blendWeights[2] = 1.f;", "blendWeights[0] = input.v1[0];", "blendWeights[2] -= input.v1[0];",
                         "blendWeights[2] -= input.v1[1];", "tempPos.x = dot(tvn_ff_constants[0], input.v0);",
                         "tempPos.x = dot(tvn_ff_constants[40], input.v0);",
                         "tempPos.w = dot(tvn_ff_constants[47], input.v0);", "tempPos *= blendWeights[2];",
                         "output.position.x = dot(tvn_ff_constants[4], cameraSpacePosition);",
                         "constant float4 const * tvn_ff_constants [[ buffer(3) ]]"},
                {"tvn_ff_constants[48]"});
    EXPECT_EQ(g.firstRegister, 0u);
    EXPECT_EQ(g.lastRegister, 47u);
}

TEST_F(FFGenerator, PretransformedVerticesSkipTransformsAndDivideByW)
{
    TvnFixedFunctionVertexState state = BaseVertexState();
    // On pretransformed input, flag 2 only widens the coordinate with 1 and 0 and applies no
    // matrix. Matrix registers 0..3 and 8 upward are never read, leaving 4..7.
    state.textureTransformFlags[0] = 2;
    const Generated g = Vertex({kPositionT, kTexCoord2}, state);
    ASSERT_FALSE(g.failed) << g.text;
    ExpectLines(g.text,
                {"float4 cameraSpacePosition = float4(input.v0.xyz, 1.0f);",
                 "if (input.v0.w != 0.0f) output.position /= input.v0.w;",
                 "output.texCoord0 = float4(input.v7.x, input.v7.y, 1.f, 0.f);"},
                {"tvn_ff_constants[0]", "tvn_ff_constants[8"});
    EXPECT_EQ(g.firstRegister, 4u);
    EXPECT_EQ(g.lastRegister, 7u);
}

TEST_F(FFGenerator, TextureTransformOfTwoCoordinates)
{
    TvnFixedFunctionVertexState state = BaseVertexState();
    // Stage 1 reads coordinate set 0 through the transform at registers 12..15, so 15 is the
    // highest register. Stage 2 has no input and is zero-filled.
    state.textureTransformFlags[1] = 2;
    state.texCoordIndices[1] = 0;
    const Generated g = Vertex({kPosition, kTexCoord2}, state);
    ASSERT_FALSE(g.failed) << g.text;
    ExpectLines(g.text, {"output.texCoord1.x = dot(tvn_ff_constants[12], float4(input.v7.x, input.v7.y, 1.f, 0.f));",
                         "output.texCoord1.y = dot(tvn_ff_constants[12 + 1], float4(input.v7.x, input.v7.y, 1.f, 0.f));",
                         "output.texCoord1.z = 0.f;", "output.texCoord1.w = 0.f;",
                         "output.texCoord2 = float4(0.f);"});
    EXPECT_EQ(g.lastRegister, 15u);
}

TEST_F(FFGenerator, LightingWithoutNormalOrColourUsesAmbientOnly)
{
    TvnFixedFunctionVertexState state = BaseVertexState();
    state.lighting = 1;
    // The declaration has no colour or normal, so the colour-1 diffuse source becomes 1. The point
    // light at slot 2 only adds to ambient, and its constant at 80 is the highest register.
    state.diffuseSource = D3DMCS_COLOR1;
    state.lightTypes[2] = D3DLIGHT_POINT;
    const Generated g = Vertex({kPosition}, state);
    ASSERT_FALSE(g.failed) << g.text;
    ExpectLines(g.text,
                {"float4 diffuseMaterialSource = float4(1.f);", "float3 ambientSum = float3(tvn_ff_constants[65]);",
                 "attenuation = 1.f;", "spotFactor = 1.f;",
                 "ambientSum += tvn_ff_constants[80].xyz * float3(spotFactor * attenuation);",
                 "output.vertexColor0.xyz = clamp(diffuseMaterialSource.xyz * diffuseSum"},
                {"diffuseSum +=", "lightDistance", "Ldir"});
    EXPECT_EQ(g.lastRegister, 80u);
}

TEST_F(FFGenerator, SpotLightWithNormalAndFogFromDepth)
{
    TvnFixedFunctionVertexState state = BaseVertexState();
    state.lighting = 1;
    // With a normal present, the normal is transformed and normalised. The spot light at slot 0
    // adds diffuse from constants 67..72, and fog mode 2 takes the camera-space depth.
    state.normalizeNormals = 1;
    state.lightTypes[0] = D3DLIGHT_SPOT;
    state.fogMode = 2;
    const Generated g = Vertex({kPosition, kNormal}, state);
    ASSERT_FALSE(g.failed) << g.text;
    ExpectLines(g.text, {"N.x = dot(tvn_ff_constants[58], input.v3);", "N = normalize(N);",
                         "Ldir = tvn_ff_constants[69].xyz - cameraSpacePosition.xyz;",
                         "rho = dot(-Ldir, normalize(tvn_ff_constants[70].xyz));",
                         "attenuation = 1.f / (tvn_ff_constants[72].x + tvn_ff_constants[72].y * lightDistance",
                         "diffuseSum += tvn_ff_constants[67].xyz * clamp(dot(Ldir, N), 0.f, 1.f)", "float rho;",
                         "float lightDistance;", "output.fog = cameraSpacePosition.z;"});
    EXPECT_EQ(g.lastRegister, 72u);
}

TEST_F(FFGenerator, SpotLightWithoutNormalStillHasItsDirection)
{
    TvnFixedFunctionVertexState state = BaseVertexState();
    state.lighting = 1;
    // A spot light at slot 1 reads constants 76 and 77 for the cone test, even though no diffuse
    // term or distance is produced.
    state.lightTypes[1] = D3DLIGHT_SPOT;
    const Generated g = Vertex({kPosition}, state);
    ASSERT_FALSE(g.failed) << g.text;
    // The cone test reads the direction to the light, declared and computed without a normal too.
    ExpectLines(g.text, {"float3 Ldir;", "Ldir = normalize(tvn_ff_constants[76].xyz - cameraSpacePosition.xyz);",
                         "rho = dot(-Ldir, normalize(tvn_ff_constants[77].xyz));", "attenuation = 1.f;"},
                {"diffuseSum +=", "lightDistance"});
}

TEST_F(FFGenerator, MissingStateFailsTheTranslation)
{
    TvnShaderVariantKey key;
    // No fixed-function input is set before translating, so the job reports failure.
    TvnDirect3DShaderTranslation job(*core, Vodir3D::ShaderType::Pixel, "ff", nullptr, key, false);
    job.TranslateFixedFunction();
    EXPECT_TRUE(job.IsFailed());
}

// One pixel scenario: set edits a state that starts with all stages disabled. present and absent
// are the substrings checked in the result.
struct PixelCase
{
    const char* name;
    std::function<void(TvnFixedFunctionPixelState&)> set;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TvnFixedFunctionPixelState::StageRecord Stage(uint32_t colorOp, uint8_t c1, uint8_t c2, uint32_t alphaOp, uint8_t a1,
                                              uint8_t a2, uint32_t texture = D3DRTYPE_TEXTURE)
{
    TvnFixedFunctionPixelState::StageRecord record;
    record.colorOp = colorOp;
    record.colorArg1 = c1;
    record.colorArg2 = c2;
    record.alphaOp = alphaOp;
    record.alphaArg1 = a1;
    record.alphaArg2 = a2;
    // Results always go to current here; a case changes resultArg afterwards when it needs temp.
    record.resultArg = D3DTA_CURRENT;
    record.textureType = texture;
    return record;
}

TvnFixedFunctionPixelState::StageRecord Disabled()
{
    // Texture type 0 marks the stage as having no texture bound.
    return Stage(D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, 0, 0);
}

TEST_F(FFGenerator, PixelStageOperations)
{
    const PixelCase cases[] = {
        {"modulate texture and diffuse, then disable",
         [](auto& s) {
             s.stages[0] = Stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                 D3DTA_DIFFUSE);
         },
         {"float4 t0 = res0.sample(s0, (input.texCoord0).xy);", "current.rgb = t0.rgb * diffuse.rgb;",
          "current.a = t0.a * diffuse.a;", "#define diffuse input.vertexColor0",
          "output.color0 = current + specular * tvn_ff_constants_ps[1].y;",
          "constant float4 const * tvn_ff_constants_ps [[ buffer(3) ]]"},
         {"t1", "#define tfactor"}},
        {"complemented texture in a modulate",
         [](auto& s) {
             s.stages[0] = Stage(D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG2,
                                 0, D3DTA_DIFFUSE);
         },
         {"current.rgb = (1 - t0.rgb) * diffuse.rgb;", "current.a = diffuse.a;"},
         {"1 - t0.rgb * diffuse"}},
        {"alpha replicate drops the suffixes",
         [](auto& s) {
             s.stages[0] = Stage(D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE,
                                 D3DTOP_SELECTARG1, D3DTA_CURRENT, 0, D3DRTYPE_TEXTURE);
         },
         {"current.rgb = t0.aaa * diffuse;"},
         {"current.a ="}},
        {"bump map offsets the next stage",
         [](auto& s) {
             s.stages[0] = Stage(D3DTOP_BUMPENVMAP, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0);
             s.stages[1] = Stage(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0);
         },
         {"bumpCoord0.x = t0.x * tvn_ff_constants_ps[4].x + t0.y * tvn_ff_constants_ps[4].z;",
          "res1.sample(s1, (input.texCoord1 + bumpCoord0).xy)", "current.rgb = t1.rgb + tfactor.rgb;",
          "#define tfactor tvn_ff_constants_ps[0]"},
         {}},
        {"vertex stage without colour 1, lerp into temp",
         [](auto& s) {
             // Clearing bit 10 drops that vertex output, so specular becomes the zero constant the
             // case expects.
             s.vertexOutputMask = 0xFFFF & ~(1u << 10);
             s.stages[0] = Stage(D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_TEMP, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0);
             s.stages[0].colorArg0 = D3DTA_DIFFUSE;
             s.stages[0].resultArg = D3DTA_TEMP;
         },
         {"#define specular float4(0.f)", "temp.rgb = diffuse.rgb * t0.rgb + (1.0f - diffuse.rgb) * temp.rgb;",
          "float4 temp;"},
         {}},
        {"alpha test and linear fog",
         [](auto& s) {
             s.stages[0] = Disabled();
             s.global.alphaTestFunction = D3DCMP_GREATEREQUAL;
             s.global.pixelFogMode = 3;
         },
         {"if (current.a < tvn_ff_constants_ps[1].x) discard_fragment();",
          "float fogResult = (tvn_ff_constants_ps[2].y - input.fog) * tvn_ff_constants_ps[2].x;"},
         {"t0"}},
    };
    for (const PixelCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TvnFixedFunctionPixelState state;
        // Every stage is reset to disabled first, so a case only sets the stages it tests.
        for (auto& stage : state.stages)
            stage = Disabled();
        c.set(state);
        const Generated g = Pixel(state);
        ASSERT_FALSE(g.failed) << g.text;
        ExpectLines(g.text, c.present, c.absent);
        // The highest pixel constant register is 19 in every case, whatever the stage setup.
        EXPECT_EQ(g.lastRegister, 19u);
    }
}
} // namespace fixed_function_generator_tests
