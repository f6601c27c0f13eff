/*
 * Drives the state assignments of small compiled effects through TvnD3DXEffect and checks the
 * device calls they cause. Covered are literal conversion, transforms, expressions and parameter
 * references, sampler blocks, preshader inputs read through a replaceable constant-table reader,
 * parameter blocks, a state manager and pass light tables. Each test builds a file with Body and
 * Finish, loads it with the Effect fixture and calls BeginPass, CommitChanges or EndPass on a
 * technique. This fixture leaves the device log as creation left it, so the expected lists include
 * anything logged while loading.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXParameter.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXParameterBlock.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXTechnique.h"
#include "Direct3D/Legacy/D3DX/TvnFXState.h"
#include "TvnFXTestSupport.h"

#include <gtest/gtest.h>

using namespace TvnFXTestSupport;

namespace TvnFXStateTests
{

using I = FxlcTokens::Instruction;

// Loads the file over a RecordingDevice with no skip list and keeps the HRESULT in hr. It takes
// one external reference, which the destructor gives back.
struct Effect
{
    explicit Effect(const std::vector<uint8_t>& file)
    {
        fx = new TvnD3DXEffect(&device, file.data(), UINT(file.size()), nullptr, nullptr, 0);
        fx->ExternalAddRef();
        hr = fx->_Create(file.data(), UINT(file.size()), nullptr, nullptr, nullptr, nullptr);
    }
    ~Effect() { fx->ExternalRelease(); }

    // Unchecked: valid only after hr is S_OK and for i below the technique count.
    TvnD3DXTECHNIQUE* Technique(UINT i = 0) { return fx->GetTechniques()[i]; }

    RecordingDevice device;
    TvnD3DXEffect* fx = nullptr;
    HRESULT hr = E_FAIL;
};

// The text and its zero terminator, the payload of a name record.
std::vector<uint8_t> Name(const char* text)
{
    return Bytes(text, std::strlen(text) + 1);
}

// A record payload for an array selector or expression: a token stream's bytes.
std::vector<uint8_t> Stream(const FxlcTokens& t)
{
    return Bytes(t.Words());
}

} // namespace TvnFXStateTests

using namespace TvnFXStateTests;

TEST(TvnFXStates, LiteralsReachTheDeviceInPassOrder)
{
    Body b;
    const uint32_t f4 = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, nullptr, 0, 4, 1);
    const uint32_t f3 = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, nullptr, 0, 3, 1);
    const uint32_t f1 = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t b1 = b.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t m43 = b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, nullptr, 0, 4, 4);
    // FOGCOLOR's four floats pack into one word with the first float in the low byte. 1.0 gives
    // FF, 0.5 gives 7F, -2 clamps to 00 and 2 to FF, which reads FF007FFF from the top.
    const uint32_t fog = b.Floats({1.0f, 0.5f, -2.0f, 2.0f});
    const uint32_t diffuse = b.Floats({0.1f, 0.2f, 0.3f});
    // Sent as the float's bit pattern: 10.5 is 41280000.
    const uint32_t start = b.Floats({10.5f});
    const uint32_t small = b.Words({0x80});
    // 0x01000001 needs 25 bits; the device receives 0x01000000, the value a float rounds 16777217
    // to.
    const uint32_t big = b.Words({0x01000001});
    const uint32_t all = b.Words({0xFFFFFFFF});
    const uint32_t no = b.Words({0});
    const uint32_t blend = b.Words({D3DBLEND_SRCALPHA});
    const uint32_t matrix = b.Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const uint32_t main = b.String("Main");
    const uint32_t p0 = b.String("P0");
    Effect e(Finish(b, {},
                    {{main,
                      {{p0,
                        {{16, 0, f4, fog},       // FOGCOLOR
                         {10, 0, i1, small},     // ALPHAREF
                         {10, 0, i1, big},       // ALPHAREF above 2^24
                         {69, 0, i1, all},       // MULTISAMPLEMASK 0xFFFFFFFF
                         {18, 0, f1, start},     // FOGSTART as bits
                         {13, 0, b1, all},       // ALPHABLENDENABLE
                         {6, 0, i1, blend},      // SRCBLEND
                         {103, 2, i1, small},    // COLOROP of stage 2
                         {125, 2, m43, matrix},  // world matrix 2
                         {126, 1, i1, small},    // texture 1: identity
                         {127, 0, f3, diffuse},  // material diffuse
                         {145, 3, b1, no}}}}}}));
    ASSERT_EQ(e.hr, S_OK);
    TvnD3DXTECHNIQUE* t = e.Technique();
    ASSERT_EQ(t->BeginPass(0), S_OK);
    // Each operation and index maps to one call: 10 to RS 24, 69 to RS 162, 125 with index 2 to
    // world matrix 2 (258), 126 with index 1 to texture matrix 1 (17), and 145 with index 3 to
    // LightEnable(3, FALSE). The all-ones bool passes through unchanged.
    const std::vector<std::string> expected = {
        "RS 34 FF007FFF", "RS 24 00000080", "RS 24 01000000", "RS 162 FFFFFFFF", "RS 36 41280000",
        "RS 27 FFFFFFFF", "RS 19 00000005", "TSS 2 1 00000080", "TRANSFORM 258",  "TRANSFORM 17",
        "LIGHT 3 0",      "MATERIAL"};
    EXPECT_EQ(e.device.calls, expected);
    // The three-float diffuse leaves alpha at 1.
    EXPECT_FLOAT_EQ(e.device.lastMaterial.Diffuse.b, 0.3f);
    EXPECT_EQ(e.device.lastMaterial.Diffuse.a, 1.0f);
    EXPECT_EQ(e.device.lastMatrix._11, 1.0f);
    EXPECT_EQ(e.device.lastMatrix._12, 0.0f);

    // The world matrix literal: group r, component k lands at row k, column r.
    ASSERT_EQ(e.device.calls.size(), expected.size());
    e.device.calls.clear();
    // A pass that has already begun refuses a second BeginPass and sends nothing.
    EXPECT_EQ(t->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_TRUE(e.device.calls.empty());
    EXPECT_EQ(t->CommitChanges(), S_OK); // nothing changed: nothing sent
    EXPECT_TRUE(e.device.calls.empty());
    EXPECT_EQ(t->EndPass(), S_OK);
    // EndPass succeeds once. After it, EndPass and CommitChanges both need a new BeginPass.
    EXPECT_EQ(t->EndPass(), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->CommitChanges(), D3DERR_INVALIDCALL);
    // This technique has only pass 0.
    EXPECT_EQ(t->BeginPass(1), D3DERR_INVALIDCALL);
    // The effect records each render state it touches for later queries, FOGCOLOR among them.
    EXPECT_EQ(e.fx->GetRenderStates().count(D3DRS_FOGCOLOR), 1u);
}

TEST(TvnFXStates, TransformLiteralOrderAndFailingLastState)
{
    Body b;
    const uint32_t rows = b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, nullptr, 0, 4, 4);
    const uint32_t cols = b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_COLUMNS, nullptr, 0, 4, 4);
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t m = b.Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const uint32_t one = b.Words({1});
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    const uint32_t p1 = b.String("P1");
    const uint32_t p2 = b.String("P2");
    // An operation number with its top bit set is unknown: it takes no literal, so its value offset is never read.
    Effect e(Finish(b, {}, {{tech, {{p0, {{124, 0, rows, m}}}, {p1, {{123, 0, cols, m}, {8, 0, i1, one}, {120, 0, i1, one}}},
                                   {p2, {{0x80000000u, 0, i1, 0x7FFFFFF0u}}}}}}));
    ASSERT_EQ(e.hr, S_OK);
    TvnD3DXTECHNIQUE* t = e.Technique();
    ASSERT_EQ(t->BeginPass(0), S_OK);
    EXPECT_EQ(e.device.lastMatrix._21, 2.0f); // row k = 1 of group r = 0
    // Row matrices are transposed: group 1 component 0, the fifth float, lands at row 0 column 1.
    EXPECT_EQ(e.device.lastMatrix._12, 5.0f);
    t->EndPass();
    EXPECT_EQ(t->BeginPass(1), D3DERR_INVALIDCALL); // operation 120 is last
    // The column matrix of P1 is not transposed, so _12 holds the second float.
    EXPECT_EQ(e.device.lastMatrix._12, 2.0f);
    EXPECT_EQ(e.device.calls.back(), "RS 22 00000001"); // the states before it were still applied
    EXPECT_EQ(t->GetCurrentPass(), nullptr);
    // The unknown operation is P2's only state, and so its last, and the pass fails.
    EXPECT_EQ(t->BeginPass(2), D3DERR_INVALIDCALL);
}

TEST(TvnFXStates, ExpressionsReferencesAndCommit)
{
    Body b;
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t zero = b.Words({0});
    const uint32_t maskType = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "Mask", 0, 1, 1);
    const uint32_t maskValue = b.Words({0xFFFFFFFF});
    const uint32_t scaleType = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "Scale", 0, 1, 1);
    const uint32_t scaleValue = b.Floats({3.9f});
    const uint32_t unusedType = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "Unused", 0, 1, 1);
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    // The first stream writes literal -1.5 to its output. The second combines literal 0.9 with
    // itself.
    const FxlcTokens negative = FxlcTokens().Literals({-1.5}).Code({I{0x10000001, {{1, 0}}, {4, 0}}});
    const FxlcTokens computed = FxlcTokens().Literals({0.9}).Code({I{0x20400001, {{1, 0}, {1, 0}}, {4, 0}}});
    // In each record the fourth field is the state index and the fifth the kind: kind 1 names a
    // parameter, kind 0 carries a token stream.
    Effect e(Finish(b, {{maskType, maskValue}, {scaleType, scaleValue}, {unusedType, scaleValue}},
                    {{tech, {{p0, {{69, 0, i1, zero}, {24, 0, i1, zero}, {27, 0, i1, zero}, {57, 0, i1, zero}}}}}},
                    {},
                    {{0, 0, 0, 0, 1, Name("Mask")},
                     {0, 0, 0, 1, 0, Stream(negative)},
                     {0, 0, 0, 2, 0, Stream(computed)},
                     {0, 0, 0, 3, 1, Name("Scale")},
                     {0, 5, 0, 0, 1, Name("Nothing")}})); // a record for a pass that does not exist
    ASSERT_EQ(e.hr, S_OK);
    TvnD3DXTECHNIQUE* t = e.Technique();
    ASSERT_EQ(t->BeginPass(0), S_OK);
    // MULTISAMPLEMASK, STENCILZFAIL, STENCILREF, EMISSIVEMATERIALSOURCE
    const std::vector<std::string> expected = {"RS 162 FFFFFFFF", "RS 54 00000000", "RS 57 00000001",
                                               "RS 148 00000003"};
    // Worked: Mask's FFFFFFFF passes unchanged, -1.5 arrives as 0, the two 0.9 reads give 1, and
    // Scale's 3.9 truncates to 3.
    EXPECT_EQ(e.device.calls, expected);

    EXPECT_TRUE(t->IsParameterUsed(e.fx->FindParameterByName("Mask")));
    EXPECT_FALSE(t->IsParameterUsed(e.fx->FindParameterByName("Unused")));
    // A repeated query gives the same answer.
    EXPECT_FALSE(t->IsParameterUsed(e.fx->FindParameterByName("Unused")));
    // A null handle counts as unused rather than failing.
    EXPECT_FALSE(t->IsParameterUsed(nullptr));

    // Only the state whose input changed is sent again.
    e.device.calls.clear();
    ASSERT_EQ(e.fx->SetFloat("Scale", 7.5f), S_OK);
    EXPECT_EQ(t->CommitChanges(), S_OK);
    // 7.5 truncates to 7. The three states whose inputs did not change send nothing.
    EXPECT_EQ(e.device.calls, std::vector<std::string>{"RS 148 00000007"});
    e.device.calls.clear();
    EXPECT_EQ(t->CommitChanges(), S_OK);
    EXPECT_TRUE(e.device.calls.empty());
}

TEST(TvnFXStates, SamplerBlocksApplyToTheBoundStage)
{
    Body b;
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t texObject = b.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr, 0, 0, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t linear = b.Words({D3DTEXF_LINEAR});
    const uint32_t texType = b.ObjectTypedef(D3DXPT_TEXTURE, "Tex", 0);
    const uint32_t texValue = b.Words({0});
    const uint32_t sampType = b.ObjectTypedef(D3DXPT_SAMPLER2D, "Samp", 0);
    // Samp's two states: 164 sets the texture from an unnamed texture value, and 170 sets
    // MINFILTER to LINEAR.
    const uint32_t sampValue = b.Words({2, 164, 256, texObject, zero, 170, 256, i1, linear});
    const uint32_t samplerRef = b.ObjectTypedef(D3DXPT_SAMPLER2D, nullptr, 0);
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    // Pass state 178 with index 5 applies Samp to stage 5, while state 170 with index 256 is a
    // sampler state with no stage. The records bind Samp's texture state to Tex and pass state 0
    // to Samp.
    Effect e(Finish(b, {{texType, texValue}, {sampType, sampValue}},
                    {{tech, {{p0, {{178, 5, samplerRef, zero}, {170, 256, i1, linear}}}}}}, {},
                    {{0xFFFFFFFF, 1, 0, 0, 1, Name("Tex")}, {0, 0, 0, 0, 1, Name("Samp")}}));
    ASSERT_EQ(e.hr, S_OK);
    TvnD3DXTECHNIQUE* t = e.Technique();
    // The last state, a sampler stage state without a stage, fails the pass.
    EXPECT_EQ(t->BeginPass(0), D3DERR_INVALIDCALL);
    // Tex holds 0, so stage 5 gets a null texture before MINFILTER (6) gets LINEAR (2).
    const std::vector<std::string> expected = {"TEX 5 null", "SS 5 6 00000002"};
    EXPECT_EQ(e.device.calls, expected);
    EXPECT_TRUE(t->IsParameterUsed(e.fx->FindParameterByName("Tex")));
    EXPECT_EQ(e.fx->GetSamplerStates().size(), 0u); // stage 256 registers nothing
}

TEST(TvnFXStates, PreshaderInputsFromTheConstantTable)
{
    // Replaces the constant-table reader, so the expression's inputs are these (name, register,
    // count) entries. The reader is cleared right after creation so it does not reach later tests.
    TvnFXSetConstantTableReader([](const DWORD*, UINT, std::vector<TvnFXConstantInput>& out) {
        out = {{"Flag", 0, 1}, {"Count", 1, 1}, {"Cols", 2, 1}, {"S", 3, 2}, {"Missing", 6, 1}};
        return true;
    });
    Body b;
    const uint32_t f1 = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t zero = b.Floats({0});
    const uint32_t flag = b.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, "Flag", 0, 1, 1);
    const uint32_t count = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "Count", 0, 1, 1);
    const uint32_t cols = b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_COLUMNS, "Cols", 0, 4, 4);
    // Flag reads word 0, which is 1. Count reads word 1, 0xFFFFFFFD, which is -3 as an int.
    const uint32_t values = b.Words({1, 0xFFFFFFFD});
    const uint32_t matrix = b.Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const uint32_t sName = b.String("S");
    // A struct type spelled out in words: S with two members, a float4 and a float. Its value
    // reuses the matrix floats.
    const uint32_t sType = b.Words({D3DXPT_VOID, D3DXPC_STRUCT, sName, 0, 0, 2,           //
                                    D3DXPT_FLOAT, D3DXPC_VECTOR, 0, 0, 0, 4, 1,           //
                                    D3DXPT_FLOAT, D3DXPC_SCALAR, 0, 0, 0, 1, 1});
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    // The output, register 0 of file 4, reads registers 0 and 1 of input file 2, which are Flag
    // and Count.
    const FxlcTokens expression = FxlcTokens().Code({I{0x20400001, {{2, 0}, {2, 4}}, {4, 0}}});
    Effect e(Finish(b, {{flag, values}, {count, values + 4}, {cols, matrix}, {sType, matrix}},
                    {{tech, {{p0, {{18, 0, f1, zero}}}}}}, {}, {{0, 0, 0, 0, 0, Stream(expression)}}));
    TvnFXSetConstantTableReader(nullptr);
    ASSERT_EQ(e.hr, S_OK);
    TvnFXState* state = e.Technique()->GetPass(0)->GetStates()[0].get();
    // No parameter is named Missing, so four of the five entries remain.
    ASSERT_EQ(state->Expression().GetInputCount(), 4u);
    state->Expression().Calculate();
    const float* in = state->Expression().File(2);
    // BOOL TRUE, INT -3, a column matrix left alone, a struct's five words.
    const float want[] = {1, 0, 0, 0, -3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0};
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(in[k], want[k]) << k;
    // The result -2 comes from Flag's 1 and Count's -3.
    EXPECT_EQ(state->Expression().File(4)[0], -2.0f);
}

TEST(TvnFXStates, ParameterBlocksReplayBoolAndTexture)
{
    Body b;
    const uint32_t flag = b.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, "Flag", 0, 1, 1);
    const uint32_t value = b.Words({0});
    const uint32_t tex = b.ObjectTypedef(D3DXPT_TEXTURE, "Tex", 0);
    Effect e(Finish(b, {{flag, value}, {tex, value}}, {}));
    ASSERT_EQ(e.hr, S_OK);
    // The block stores its sets and writes them to the effect only on Apply.
    TvnD3DXPARAMETERBLOCK block(e.fx);
    EXPECT_EQ(block.PBSetBool("Flag", TRUE), S_OK);
    EXPECT_EQ(block.PBSetTexture("Tex", nullptr), S_OK);
    // Bool and texture entries are accepted; PBSetOther is refused.
    EXPECT_EQ(block.PBSetOther(), D3DERR_INVALIDCALL);
    BOOL got = TRUE;
    ASSERT_EQ(e.fx->GetBool("Flag", &got), S_OK);
    // Recording left the effect's Flag as it was.
    EXPECT_EQ(got, FALSE);
    EXPECT_EQ(block.Apply(), S_OK);
    ASSERT_EQ(e.fx->GetBool("Flag", &got), S_OK);
    EXPECT_EQ(got, TRUE);

    TvnD3DXPARAMETERBLOCK broken(e.fx);
    // The unknown name is stored without checking the result. It fails only on replay, before the
    // FALSE entry runs.
    broken.PBSetBool("Nope", TRUE);
    broken.PBSetBool("Flag", FALSE);
    EXPECT_EQ(broken.Apply(), D3DERR_INVALIDCALL);
    ASSERT_EQ(e.fx->GetBool("Flag", &got), S_OK);
    EXPECT_EQ(got, TRUE); // the replay stopped at the failing entry
}

namespace TvnFXStateTests
{

// Takes the state calls in place of the device.
class Manager : public ID3DXEffectStateManager
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // refs starts at 1 for the test's own hold, so the count shows the effect's AddRef and
    // Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return Log("T"); }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9*) override { return Log("M"); }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD, const D3DLIGHT9*) override { return Log("L"); }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD, BOOL) override { return Log("LE"); }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override
    {
        // Values print in decimal here, unlike the device log's eight hex digits.
        return Log("RS " + std::to_string(s) + " " + std::to_string(v));
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD, IDirect3DBaseTexture9*) override { return Log("TEX"); }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override
    {
        return Log("TSS");
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return Log("SS"); }
    // The float is cut to an int in the log.
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float n) override { return Log("NP " + std::to_string(int(n))); }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD) override { return Log("FVF"); }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9*) override { return Log("VS"); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT, const float*, UINT) override { return Log("VSF"); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT, const INT*, UINT) override { return Log("VSI"); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return Log("VSB"); }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9*) override { return Log("PS"); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT, const float*, UINT) override { return Log("PSF"); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT, const INT*, UINT) override { return Log("PSI"); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return Log("PSB"); }

    // Records one line and reports success, so no call made through the manager fails.
    HRESULT Log(std::string line)
    {
        calls.push_back(std::move(line));
        return S_OK;
    }

    std::vector<std::string> calls;
    ULONG refs = 1;
};

} // namespace TvnFXStateTests

TEST(TvnFXStates, AStateManagerTakesTheCallsInPlaceOfTheDevice)
{
    Body b;
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t f1 = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t one = b.Words({1});
    const uint32_t four = b.Floats({4});
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    // 13 becomes RS 27, 121 an N-patch mode of 4, and 146 and 147, given int values, set the
    // vertex and pixel shaders.
    Effect e(Finish(b, {}, {{tech, {{p0, {{13, 0, i1, one}, {121, 0, f1, four}, {146, 0, i1, one}, {147, 0, i1, one}}}}}}));
    ASSERT_EQ(e.hr, S_OK);
    Manager manager;
    ASSERT_EQ(e.fx->SetStateManager(&manager), S_OK);
    // SetStateManager takes a reference, and setting null gives it back.
    EXPECT_EQ(manager.refs, 2u);
    ASSERT_EQ(e.Technique()->BeginPass(0), S_OK);
    const std::vector<std::string> expected = {"RS 27 1", "NP 4", "VS", "PS"};
    EXPECT_EQ(manager.calls, expected);
    // While a manager is set, nothing reaches the device.
    EXPECT_TRUE(e.device.calls.empty());
    ASSERT_EQ(e.fx->SetStateManager(nullptr), S_OK);
    EXPECT_EQ(manager.refs, 1u);
}

TEST(TvnFXStates, ASamplerStateNamingItsOwnSamplerIsWalkedOnce)
{
    Body b;
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t zero = b.Words({0});
    const uint32_t sampType = b.ObjectTypedef(D3DXPT_SAMPLER2D, "Samp", 0);
    const uint32_t sampValue = b.Words({1, 170, 256, i1, zero});
    const uint32_t samplerRef = b.ObjectTypedef(D3DXPT_SAMPLER2D, nullptr, 0);
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    // The parameter record binds Samp's own state to Samp, so walking Samp's states leads back to
    // Samp. The check shows the walk ends and still marks Samp as used.
    Effect e(Finish(b, {{sampType, sampValue}}, {{tech, {{p0, {{178, 1, samplerRef, zero}}}}}}, {},
                    {{0xFFFFFFFF, 0, 0, 0, 1, Name("Samp")}, {0, 0, 0, 0, 1, Name("Samp")}}));
    ASSERT_EQ(e.hr, S_OK);
    EXPECT_TRUE(e.Technique()->IsParameterUsed(e.fx->FindParameterByName("Samp")));
}

TEST(TvnFXStates, LightStatesFillThePassLightTable)
{
    Body b;
    const uint32_t f4 = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, nullptr, 0, 4, 1);
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t zero = b.Words({0});
    const uint32_t colourType = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "LightColour", 0, 4, 1);
    const uint32_t colour = b.Floats({0.25f, 0.5f, 0.75f, 1.0f});
    const uint32_t tech = b.String("T");
    const uint32_t p0 = b.String("P0");
    // 133 on light 2 reads LightColour through the record, 132 on light 2 sets the type from 0,
    // 133 on light 200 is refused, and 13 is a plain render state.
    Effect e(Finish(b, {{colourType, colour}},
                    {{tech, {{p0, {{133, 2, f4, zero}, {132, 2, i1, zero}, {133, 200, f4, zero}, {13, 0, i1, zero}}}}}},
                    {}, {{0, 0, 0, 0, 1, Name("LightColour")}}));
    ASSERT_EQ(e.hr, S_OK);
    TvnD3DXPASS* pass = e.Technique()->GetPass(0);
    ASSERT_EQ(e.Technique()->BeginPass(0), S_OK); // the refused light index is not last
    ASSERT_NE(pass->mLights, nullptr);
    // Light states fill the pass's table and mark the slot changed instead of calling the device.
    EXPECT_TRUE(pass->mLights->changed[2]);
    EXPECT_EQ(pass->mLights->light[2].Diffuse.g, 0.5f);
    EXPECT_EQ(pass->mLights->light[2].Type, D3DLIGHTTYPE(0));
    EXPECT_EQ(e.device.calls, std::vector<std::string>{"RS 27 00000000"}); // lights are not sent
    // Applied on its own, the light 200 state returns the error that BeginPass passed over because
    // the state was not last.
    EXPECT_EQ(pass->GetStates()[2]->Apply(), D3DERR_INVALIDCALL);
}
