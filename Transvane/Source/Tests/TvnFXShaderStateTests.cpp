/*
 * Builds small compiled effect files with the Body and Finish helpers, loads each into a
 * TvnD3DXEffect over a RecordingDevice, and checks the text log of device calls made when a pass
 * begins or changes are committed. The cases are constant tables that map parameters to shader
 * registers, a skip list, an int that picks one shader out of an array, preshader code writing
 * more registers, shader blobs the device refuses, and sampler constants. The fixture empties the
 * log after creation, so each expected list starts with the first call a pass makes.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXParameter.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXTechnique.h"
#include "TvnFXTestSupport.h"

#include <gtest/gtest.h>

namespace TvnFXShaderStateTests
{

using namespace TvnFXTestSupport;
using I = FxlcTokens::Instruction;

// Owns one effect for a test. The constructor loads the file with an optional semicolon-separated
// skip list and keeps the HRESULT in hr rather than asserting. It then empties the device log, so
// the log holds only what passes send.
struct Effect
{
    explicit Effect(const std::vector<uint8_t>& file, const char* skip = nullptr)
    {
        fx = new TvnD3DXEffect(&device, file.data(), UINT(file.size()), nullptr, nullptr, 0);
        // Taken before _Create, so the destructor's ExternalRelease balances it whether or not
        // creation succeeded.
        fx->ExternalAddRef();
        hr = fx->_Create(file.data(), UINT(file.size()), nullptr, nullptr, skip, nullptr);
        device.calls.clear();
    }
    ~Effect() { fx->ExternalRelease(); }

    // Unchecked index: call it only after asserting that hr is S_OK.
    TvnD3DXTECHNIQUE* Technique() { return fx->GetTechniques()[0]; }

    // Declared before fx, so it exists before the effect is given its address and is still alive
    // when the destructor body releases the effect.
    RecordingDevice device;
    TvnD3DXEffect* fx = nullptr;
    HRESULT hr = E_FAIL;
};

// Packs the operation code into the high 16 bits and the operand count into the low 16: Op(0x1000,
// 1) is 0x10000001. A count of 0x10000 or more would spill into the code bits.
uint32_t Op(uint32_t code, uint32_t count)
{
    return code << 16 | count;
}

// The text plus its terminating zero, so "Shaders" gives 8 bytes.
std::vector<uint8_t> Name(const char* text)
{
    return Bytes(text, std::strlen(text) + 1);
}

using Calls = std::vector<std::string>;

// First tokens of the vertex and pixel blobs; the pass description test reads them back as element
// 0 of each function.
constexpr uint32_t kVS3 = 0xFFFE0300;
constexpr uint32_t kPS3 = 0xFFFF0300;

// Vertex pass P0 with matrices, a vector and a bool; pixel pass P1 whose last constant is bound to nothing.
std::vector<uint8_t> ConstantsEffect()
{
    Body b;
    const uint32_t world = b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, "World", 0, 4, 4);
    // Pair is an array of two 4x4 matrices filled with 101..116 and then 201..216, so each element
    // can be told apart in the log.
    const uint32_t pair = b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, "Pair", 2, 4, 4);
    const uint32_t tint = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Tint", 0, 4, 1);
    const uint32_t flag = b.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, "Flag", 0, 1, 1);
    const uint32_t worldValue = b.Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    std::vector<float> pairFloats;
    for (int m = 1; m <= 2; ++m)
        for (int k = 1; k <= 16; ++k)
            pairFloats.push_back(float(100 * m + k));
    const uint32_t pairValue = b.Here();
    b.AppendBytes(pairFloats.data(), pairFloats.size() * 4);
    const uint32_t tintValue = b.Floats({0.5f, 1, 1.5f, 2});
    const uint32_t flagValue = b.Words({1});
    const uint32_t vs = b.ObjectTypedef(D3DXPT_VERTEXSHADER, nullptr, 0);
    const uint32_t ps = b.ObjectTypedef(D3DXPT_PIXELSHADER, nullptr, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t main = b.String("Main");
    const uint32_t p0 = b.String("P0");
    const uint32_t p1 = b.String("P1");
    // The vertex table gives World 3 registers and Pair 7, fewer than their full 4 and 8, so their
    // uploads must be cut short.
    const auto vertex = ShaderBytes(kVS3, {{kCTAB, CtabWords({{"World", D3DXRS_FLOAT4, 0, 3, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 1},
                                                              {"Pair", D3DXRS_FLOAT4, 4, 7, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 2},
                                                              {"Tint", D3DXRS_FLOAT4, 12, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1},
                                                              {"Flag", D3DXRS_BOOL, 0, 1, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 1}})}});
    // Missing names no parameter of the effect and is the last entry of the pixel table.
    const auto pixel = ShaderBytes(kPS3, {{kCTAB, CtabWords({{"Tint", D3DXRS_FLOAT4, 3, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1},
                                                             {"Missing", D3DXRS_FLOAT4, 5, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1}})}});
    // Operation 146 assigns the vertex shader in P0 and 147 the pixel shader in P1, as the VS and
    // PS calls show. The two records carry the blobs, the second for pass 1.
    return Finish(b, {{world, worldValue}, {pair, pairValue}, {tint, tintValue}, {flag, flagValue}},
                  {{main, {{p0, {{146, 0, vs, zero}}}, {p1, {{147, 0, ps, zero}}}}}}, {},
                  {{0, 0, 0, 0, 0, vertex}, {0, 1, 0, 0, 0, pixel}});
}

TEST(TvnFXShaderStates, ConstantsUploadAndCommitSendsOnlyChangedParameters)
{
    Effect e(ConstantsEffect());
    ASSERT_EQ(e.hr, S_OK);
    TvnD3DXTECHNIQUE* t = e.Technique();
    ASSERT_EQ(t->BeginPass(0), S_OK);
    // A float4x4 using three registers sends three; an array of two with seven sends four, then three.
    const Calls begin = {"VS tech_Main_pass_P0_16",
                         "VSF 0 1,2,3,4,5,6,7,8,9,10,11,12",
                         "VSF 4 101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116",
                         "VSF 8 201,202,203,204,205,206,207,208,209,210,211,212",
                         "VSF 12 0.5,1,1.5,2",
                         "VSB 0 1"};
    // Worked: World's 3 registers take the first 12 of its 16 floats. Pair's 7 split as 4 for
    // element 0 at register 4 and 3 for element 1 at register 8, which drops 213..216. Tint then
    // lands at 12.
    EXPECT_EQ(e.device.calls, begin);

    e.device.calls.clear();
    // Right after BeginPass nothing is dirty, so a commit sends nothing.
    EXPECT_EQ(t->CommitChanges(), S_OK);
    EXPECT_EQ(e.device.calls, Calls{});
    const D3DXVECTOR4 v{5, 6, 7, 8};
    ASSERT_EQ(e.fx->SetVector("Tint", &v), S_OK);
    EXPECT_EQ(t->CommitChanges(), S_OK);
    // The second commit finds the change already sent, so the log holds a single upload.
    EXPECT_EQ(t->CommitChanges(), S_OK);
    EXPECT_EQ(e.device.calls, Calls{"VSF 12 5,6,7,8"});
    ASSERT_EQ(t->EndPass(), S_OK);

    // The constant bound to no parameter comes last: everything else is sent, then the pass fails.
    e.device.calls.clear();
    // The pixel pass picks up the 5,6,7,8 set during the vertex pass; after the failure no pass is
    // current.
    EXPECT_EQ(t->BeginPass(1), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.device.calls, (Calls{"PS tech_Main_pass_P1_15", "PSF 3 5,6,7,8"}));
    EXPECT_EQ(t->GetCurrentPass(), nullptr);

    using F = TvnD3DXEffect;
    using Ranges = std::set<std::pair<DWORD, DWORD>>;
    // Each set holds (first register, count) pairs gathered from every shader table. The pixel set
    // keeps Missing's 5/1 even though nothing feeds it.
    EXPECT_EQ(e.fx->GetShaderConstants(F::kVertexF), (Ranges{{0, 3}, {4, 7}, {12, 1}}));
    EXPECT_EQ(e.fx->GetShaderConstants(F::kVertexB), (Ranges{{0, 1}}));
    EXPECT_EQ(e.fx->GetShaderConstants(F::kPixelF), (Ranges{{3, 1}, {5, 1}}));
    EXPECT_TRUE(e.fx->IsVertexShaderUsed());
    EXPECT_TRUE(e.fx->IsPixelShaderUsed());
}

TEST(TvnFXShaderStates, PassDescriptionsCarryTheirShaderCode)
{
    Effect e(ConstantsEffect());
    ASSERT_EQ(e.hr, S_OK);
    D3DXHANDLE tech = e.fx->GetTechnique(0);
    D3DXPASS_DESC vertex{};
    D3DXPASS_DESC pixel{};
    ASSERT_EQ(e.fx->GetPassDesc(e.fx->GetPass(tech, 0), &vertex), S_OK);
    ASSERT_EQ(e.fx->GetPassDesc(e.fx->GetPass(tech, 1), &pixel), S_OK);
    // Each pass description points at its own blob, and the shader kind a pass does not assign
    // reports null.
    ASSERT_NE(vertex.pVertexShaderFunction, nullptr);
    EXPECT_EQ(vertex.pVertexShaderFunction[0], kVS3);
    EXPECT_EQ(vertex.pPixelShaderFunction, nullptr);
    EXPECT_EQ(pixel.pVertexShaderFunction, nullptr);
    ASSERT_NE(pixel.pPixelShaderFunction, nullptr);
    EXPECT_EQ(pixel.pPixelShaderFunction[0], kPS3);
}

TEST(TvnFXShaderStates, SkippedConstantsAreNeverSent)
{
    // With World and Tint skipped, four calls remain: VS, Pair's two uploads and Flag. Pair's
    // first upload is second.
    Effect e(ConstantsEffect(), "World;Tint");
    ASSERT_EQ(e.hr, S_OK);
    ASSERT_EQ(e.Technique()->BeginPass(0), S_OK);
    ASSERT_EQ(e.device.calls.size(), 4u);
    EXPECT_EQ(e.device.calls[1].substr(0, 6), "VSF 4 ");
    EXPECT_EQ(e.device.calls[3], "VSB 0 1");
}

// Three vertex shaders in an array, chosen by Index; shader k reads Tint at register 10 + k.
std::vector<uint8_t> ArrayEffect()
{
    Body b;
    const uint32_t index = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "Index", 0, 1, 1);
    const uint32_t shaders = b.ObjectTypedef(D3DXPT_VERTEXSHADER, "Shaders", 3);
    const uint32_t lone = b.ObjectTypedef(D3DXPT_VERTEXSHADER, "Lone", 0);
    const uint32_t tint = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Tint", 0, 4, 1);
    // Lone is given the same value words as Shaders, but no pass uses it.
    const uint32_t indexValue = b.Words({1});
    const uint32_t ids = b.Words({1, 2, 3});
    const uint32_t tintValue = b.Floats({1, 2, 3, 4});
    const uint32_t vs = b.ObjectTypedef(D3DXPT_VERTEXSHADER, nullptr, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    std::vector<Object> objects;
    // Object k + 1 is a vertex blob whose Tint sits in register 10 + k, so the log shows which
    // element ran.
    for (uint16_t k = 0; k < 3; ++k)
        objects.push_back({uint32_t(k + 1), ShaderBytes(kVS3, {{kCTAB, CtabWords({{"Tint", D3DXRS_FLOAT4, uint16_t(10 + k), 1,
                                                                                    D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1}})}})});
    // The selector record: the array's name, then an index expression that copies Index.
    const FxlcTokens selector = FxlcTokens().Comment(
        kCTAB, CtabWords({{"Index", D3DXRS_FLOAT4, 0, 1, D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 1}}));
    // The record starts with the byte length of the name that follows, 8 for "Shaders" with its
    // zero. The selector's token words come next.
    std::vector<uint8_t> record = Bytes(std::vector<uint32_t>{8});
    const std::vector<uint8_t> name = Name("Shaders");
    record.insert(record.end(), name.begin(), name.end());
    const std::vector<uint8_t> stream = Bytes(selector.Words());
    record.insert(record.end(), stream.begin(), stream.end());
    // Kind 2 in the record ties the selector to the vertex shader assignment of pass 0.
    return Finish(b, {{index, indexValue}, {shaders, ids}, {lone, ids}, {tint, tintValue}},
                  {{tech, {{p0, {{146, 0, vs, zero}}}}}}, objects, {{0, 0, 0, 0, 2, record}});
}

TEST(TvnFXShaderStates, AnIntChoosesTheShaderOfAnArray)
{
    Effect e(ArrayEffect());
    ASSERT_EQ(e.hr, S_OK);
    // One device shader is created per array element.
    ASSERT_EQ(e.device.vertexShaders.size(), 3u);
    TvnD3DXTECHNIQUE* t = e.Technique();
    ASSERT_EQ(t->BeginPass(0), S_OK);
    // Index 1 picks element 1, whose Tint is at register 11.
    EXPECT_EQ(e.device.calls, (Calls{"VS tech_T_pass_P0_16", "VSF 11 1,2,3,4"}));

    // Index 3 selects nothing: a null shader and no constants.
    e.device.calls.clear();
    // 3 is past the last of three elements.
    ASSERT_EQ(e.fx->SetInt("Index", 3), S_OK);
    EXPECT_EQ(t->CommitChanges(), S_OK);
    EXPECT_EQ(e.device.calls, Calls{"VS"});

    // Element shaders are the blobs' own; a shader parameter no pass uses has none.
    IDirect3DVertexShader9* shader = nullptr;
    // The test releases the returned interface and so treats it as a held reference.
    ASSERT_EQ(e.fx->GetVertexShader(e.fx->GetParameterElement("Shaders", 1), &shader), S_OK);
    EXPECT_EQ(shader, e.device.vertexShaders[1].get());
    if (shader != nullptr)
        shader->Release();
    // Preset to non-null so the check below shows that the failing call writes null.
    shader = e.device.vertexShaders[0].get();
    EXPECT_EQ(e.fx->GetVertexShader("Lone", &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
}

TEST(TvnFXShaderStates, PreshaderOutputsFollowTheUploadAndTruncate)
{
    Body b;
    const uint32_t tint = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Tint", 0, 4, 1);
    const uint32_t scale = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "Scale", 0, 1, 1);
    const uint32_t tintValue = b.Floats({1, 2, 3, 4});
    const uint32_t scaleValue = b.Floats({3.5f});
    const uint32_t vs = b.ObjectTypedef(D3DXPT_VERTEXSHADER, nullptr, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    // Float register 10 = Scale; bool registers 2 and 3 from 0.7 and 1.0; int register 1 from -2.5.
    const FxlcTokens pres =
        FxlcTokens()
            .Comment(kCTAB, CtabWords({{"Scale", D3DXRS_FLOAT4, 0, 1, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 1}}))
            .Literals({0.7, 1.0, -2.5})
            .Code({I{Op(0x1000, 1), {{2, 0}}, {4, 40}}, I{Op(0x1000, 1), {{1, 0}}, {5, 8}},
                   I{Op(0x1000, 1), {{1, 1}}, {5, 12}}, I{Op(0x1000, 1), {{1, 2}}, {6, 4}}})
            .Ranges(10, 2, 1, 1, 2, 1);
    // Destination offsets count floats. 40 / 4 is register 10 of file 4, 8 and 12 / 4 are bool
    // registers 2 and 3 of file 5, and 4 / 4 is int register 1 of file 6. Source {2, 0} reads
    // Scale and {1, k} reads literal k.
    const auto vertex = ShaderBytes(
        kVS3, {{kCTAB, CtabWords({{"Tint", D3DXRS_FLOAT4, 10, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1}})},
               {kPRES, pres.Words()}});
    Effect e(Finish(b, {{tint, tintValue}, {scale, scaleValue}}, {{tech, {{p0, {{146, 0, vs, zero}}}}}}, {},
                    {{0, 0, 0, 0, 0, vertex}}));
    ASSERT_EQ(e.hr, S_OK);
    TvnD3DXTECHNIQUE* t = e.Technique();
    ASSERT_EQ(t->BeginPass(0), S_OK);
    // Tint's upload comes first and the preshader write to register 10 follows it, replacing Tint
    // with Scale. The bool and int writes truncate: 0.7 gives 0, 1.0 gives 1, and -2.5 gives -2
    // with the int's other three components at 0.
    const auto expected = [](const char* scaled) {
        return Calls{"VS tech_T_pass_P0_16", "VSF 10 1,2,3,4", std::string("VSF 10 ") + scaled + ",0,0,0",
                     "VSB 2 0",           "VSB 3 1",        "VSI 1 -2,0,0,0"};
    };
    EXPECT_EQ(e.device.calls, expected("3.5"));
    // Scale feeds only the preshader, not the constant table, yet it counts as used.
    EXPECT_TRUE(t->IsParameterUsed(e.fx->FindParameterByName("Scale")));

    // A preshader input that changed re-applies the whole state.
    e.device.calls.clear();
    ASSERT_EQ(e.fx->SetFloat("Scale", 4), S_OK);
    EXPECT_EQ(t->CommitChanges(), S_OK);
    // Every call is repeated, VS and the unchanged Tint upload included, with Scale now 4.
    EXPECT_EQ(e.device.calls, expected("4"));
}

TEST(TvnFXShaderStates, ShadersTheDeviceRefusesFailValidationAndSetNull)
{
    // A pixel shader's tokens in a vertex shader assignment, a stream without its end token, and a sound vertex
    // shader in an assignment whose value type is no shader type.
    struct Case
    {
        std::vector<uint8_t> code;
        bool shaderType;
    };
    for (const Case& c : {Case{ShaderBytes(kPS3, {}), true}, Case{Bytes(std::vector<uint32_t>{kVS3, 0x02000001}), true},
                          Case{ShaderBytes(kVS3, {}), false}})
    {
        const std::vector<uint8_t>& code = c.code;
        Body b;
        const uint32_t vs = c.shaderType ? b.ObjectTypedef(D3DXPT_VERTEXSHADER, nullptr, 0)
                                         : b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
        const uint32_t zero = b.Words({0});
        const uint32_t tech = b.String("T");
        const uint32_t p0 = b.String("P0");
        // A one-pass effect whose only state takes its blob from the record.
        Effect e(Finish(b, {}, {{tech, {{p0, {{146, 0, vs, zero}}}}}}, {}, {{0, 0, 0, 0, 0, code}}));
        ASSERT_EQ(e.hr, S_OK);
        // The device was handed no shader, yet creation still succeeds.
        EXPECT_TRUE(e.device.vertexShaders.empty());
        EXPECT_TRUE(FAILED(e.fx->ValidateTechnique(e.fx->GetTechnique(0))));
        // Validation fails, yet BeginPass succeeds and sets a null vertex shader.
        ASSERT_EQ(e.Technique()->BeginPass(0), S_OK);
        EXPECT_EQ(e.device.calls, Calls{"VS"});
    }
}

TEST(TvnFXShaderStates, SamplerConstantsApplyTheirStatesToTheRegisterStage)
{
    Body b;
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t linear = b.Words({D3DTEXF_LINEAR});
    const uint32_t point = b.Words({D3DTEXF_POINT});
    const uint32_t filter = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "Filter", 0, 1, 1);
    const uint32_t sampler = b.ObjectTypedef(D3DXPT_SAMPLER2D, "Samp", 0);
    // MINFILTER from Filter, MAGFILTER a literal.
    const uint32_t samplerValue = b.Words({2, 170, 256, i1, linear, 169, 256, i1, point});
    const uint32_t ps = b.ObjectTypedef(D3DXPT_PIXELSHADER, nullptr, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    // The pixel table puts Samp at sampler register 2, which becomes the stage of its states.
    const auto pixel = ShaderBytes(
        kPS3, {{kCTAB, CtabWords({{"Samp", D3DXRS_SAMPLER, 2, 1, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 1}})}});
    // The first record ties MINFILTER, state 0 of Samp's list, to Filter.
    Effect e(Finish(b, {{filter, linear}, {sampler, samplerValue}}, {{tech, {{p0, {{147, 0, ps, zero}}}}}}, {},
                    {{0xFFFFFFFF, 1, 0, 0, 1, Name("Filter")}, {0, 0, 0, 0, 0, pixel}}));
    ASSERT_EQ(e.hr, S_OK);
    TvnD3DXTECHNIQUE* t = e.Technique();
    ASSERT_EQ(t->BeginPass(0), S_OK);
    // D3DSAMP_MINFILTER (6) gets LINEAR (2) from Filter, and MAGFILTER (5) gets the literal POINT
    // (1).
    EXPECT_EQ(e.device.calls, (Calls{"PS tech_T_pass_P0_15", "SS 2 6 00000002", "SS 2 5 00000001"}));

    e.device.calls.clear();
    ASSERT_EQ(e.fx->SetInt("Filter", D3DTEXF_ANISOTROPIC), S_OK);
    EXPECT_EQ(t->CommitChanges(), S_OK);
    // Only the state that reads Filter is sent again, now ANISOTROPIC (3).
    EXPECT_EQ(e.device.calls, Calls{"SS 2 6 00000003"});

    // The effect reports 11 (stage, state) pairs, more than the two written, with SRGBTEXTURE on
    // stage 2 among them.
    EXPECT_EQ(e.fx->GetSamplerStates().size(), 11u);
    EXPECT_EQ(e.fx->GetSamplerStates().count({2, D3DSAMP_SRGBTEXTURE}), 1u);
    EXPECT_EQ(e.fx->GetSamplerTextures(), std::set<DWORD>{2});
    EXPECT_EQ(e.fx->GetDeviceTextures(), std::set<DWORD>{2});
}

} // namespace TvnFXShaderStateTests
