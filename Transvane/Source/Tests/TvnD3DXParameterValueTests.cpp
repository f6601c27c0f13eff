#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXParameter.h"
#include "TvnFXTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TvnFXTestSupport;

namespace TvnD3DXParameterValueTests
{

// One parameter of each shape the value rules tell apart.
std::vector<uint8_t> ValuesBinary()
{
    Body b;
    // 16 zero floats, enough for the largest value that uses them, the 12 floats of Rows and Cols.
    const uint32_t zeros = b.Floats({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Count's initial value has a zero low byte beneath 0x123456, so conversions that write only
    // that byte can be seen. Flags starts with a raw 5, which reads back unchanged. Label's value
    // 7 names the string object given to Finish.
    std::vector<Param> params = {
        {b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Colour", 0, 4, 1), zeros},
        {b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Pair", 0, 2, 1), b.Floats({9, 9})},
        {b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "Count", 0, 1, 1), b.Words({0x12345600})},
        {b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Dir3", 0, 3, 1), zeros},
        {b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Dirs", 2, 3, 1), zeros},
        {b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "Weights", 3, 1, 1), b.Floats({1, 2, 3})},
        {b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, "Rows", 0, 4, 3), zeros},
        {b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_COLUMNS, "Cols", 0, 4, 3), zeros},
        {b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, "Bones", 2, 4, 4), b.Here()},
        {b.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, "Flags", 3, 1, 1), b.Words({5, 0, 1})},
        {b.ObjectTypedef(D3DXPT_STRING, "Label", 0), b.Words({7})},
        {b.ObjectTypedef(D3DXPT_TEXTURE, "Tex", 0), b.Words({8})},
        {b.ObjectTypedef(D3DXPT_SAMPLER2D, "Samp", 0), b.Words({0})},
    };
    // The bone matrices' value: 32 floats placed after their typedef.
    params[8].valueOffset = b.Floats({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Object 7 is hello with its terminating NUL, 6 bytes.
    return Finish(b, params, {}, {{7, Bytes("hello", 6)}});
}

struct Fixture
{
    Fixture()
    {
        const std::vector<uint8_t> file = ValuesBinary();
        fx = new TvnD3DXEffect(&device, file.data(), UINT(file.size()), nullptr, nullptr, 0);
        fx->ExternalAddRef();
        hr = fx->_Create(file.data(), UINT(file.size()), nullptr, nullptr, nullptr, nullptr);
    }
    ~Fixture() { fx->ExternalRelease(); }

    // Reads the changed mark directly from the parameter object, bypassing the interface.
    bool Changed(const char* name) { return fx->FindParameterByName(name)->IsChanged(); }

    RecordingDevice device;
    TvnD3DXEffect* fx = nullptr;
    HRESULT hr = E_FAIL;
};

class CountedTexture : public IDirect3DBaseTexture9
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Neither call frees anything; refs starts at 1 for the test's own ownership.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return E_NOTIMPL; }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetLOD() override { return 0; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return E_NOTIMPL; }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override {}

    ULONG refs = 1;
};

} // namespace TvnD3DXParameterValueTests

using namespace TvnD3DXParameterValueTests;

TEST(TvnD3DXParameterValues, IntAsColourAndVectorAsByte)
{
    Fixture f;
    ASSERT_EQ(f.hr, S_OK);
    D3DXVECTOR4 v;
    // The int is split into bytes and scaled by 1/255: 0xFF goes to x (1.0), 0x40 to y (64/255 =
    // 0.2509804), 0x00 to z, and the top byte 0x80 to w (128/255 = 0.5019608).
    ASSERT_EQ(f.fx->SetInt("Colour", INT(0x80FF4000)), S_OK);
    ASSERT_EQ(f.fx->GetVector("Colour", &v), S_OK);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 0.2509804f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_FLOAT_EQ(v.w, 0.5019608f);
    // A two-float vector takes only x and y, and z reads back 0.
    ASSERT_EQ(f.fx->SetInt("Pair", INT(0x80FF4000)), S_OK); // only x and y
    ASSERT_EQ(f.fx->GetVector("Pair", &v), S_OK);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 0.0f);

    const struct
    {
        float x;
        INT expected;
    } cases[] = {{0.5f, 0x1234567F}, {2.0f, 0x123456FF}, {-1.0f, 0x12345600}, {NAN, 0x12345600}};
    for (const auto& c : cases)
    {
        const D3DXVECTOR4 in(c.x, 0, 0, 0);
        ASSERT_EQ(f.fx->SetVector("Count", &in), S_OK);
        INT stored = 0;
        ASSERT_EQ(f.fx->GetInt("Count", &stored), S_OK);
        EXPECT_EQ(stored, c.expected) << c.x;
    }
}

TEST(TvnD3DXParameterValues, FloatsVectorsAndTheirRefusals)
{
    Fixture f;
    ASSERT_EQ(f.hr, S_OK);
    D3DXVECTOR4 v;
    // A scalar written to a float3 fills x, y and z; w is padding and reads 0.
    EXPECT_EQ(f.fx->SetFloat("Dir3", 2.5f), S_OK);
    ASSERT_EQ(f.fx->GetVector("Dir3", &v), S_OK);
    EXPECT_EQ(v.x, 2.5f);
    EXPECT_EQ(v.z, 2.5f);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_EQ(f.fx->SetFloat("Dirs", 2.5f), D3DERR_INVALIDCALL);
    EXPECT_TRUE(f.Changed("Dirs")); // marked before the checks

    // Element handles of a float array: GetFloat reads the element, SetFloat is refused, arrays write it.
    D3DXHANDLE second = f.fx->GetParameterElement("Weights", 1);
    float w = 0;
    EXPECT_EQ(f.fx->GetFloat(second, &w), S_OK);
    EXPECT_EQ(w, 2.0f);
    EXPECT_EQ(f.fx->SetFloat(second, 5.0f), D3DERR_INVALIDCALL);
    const float five = 5.0f;
    EXPECT_EQ(f.fx->SetFloatArray(second, &five, 1), S_OK);
    float all[3];
    ASSERT_EQ(f.fx->GetFloatArray("Weights", all, 3), S_OK);
    EXPECT_EQ(all[1], 5.0f);
    // Never past the value.
    float many[8] = {};
    // Three floats from element 1 would reach index 3 of a 3-element array, and reading 4 floats
    // exceeds it too.
    EXPECT_EQ(f.fx->SetFloatArray(second, many, 3), D3DERR_INVALIDCALL);
    EXPECT_EQ(f.fx->GetFloatArray("Weights", many, 4), D3DERR_INVALIDCALL);

    const D3DXVECTOR4 one(1, 2, 3, 4);
    // Colour is no array, so a count of 1 is refused.
    EXPECT_EQ(f.fx->SetVectorArray("Colour", &one, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(f.fx->SetVectorArray("Colour", &one, 0), S_OK); // writes one vector
    ASSERT_EQ(f.fx->GetVector("Colour", &v), S_OK);
    EXPECT_EQ(v.w, 4.0f);
    const D3DXVECTOR4 two[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    EXPECT_EQ(f.fx->SetVectorArray("Dirs", two, 2), S_OK);
    float packed[6];
    // Each float3 element keeps 3 floats and drops w, so packed[3] is the second vector's x, 5.
    ASSERT_EQ(f.fx->GetFloatArray("Dirs", packed, 6), S_OK);
    EXPECT_EQ(packed[3], 5.0f);

    // SetValue copies at most Bytes, 0 fails; the array forms copy raw words.
    const float xy[2] = {7, 8};
    // Only 8 bytes are copied, so x and y become 7 and 8 and z keeps the 3 from the vector written
    // above.
    EXPECT_EQ(f.fx->SetValue("Colour", xy, 8), S_OK);
    ASSERT_EQ(f.fx->GetVector("Colour", &v), S_OK);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(f.fx->SetValue("Colour", xy, 0), D3DERR_INVALIDCALL);
    BOOL flags[3];
    ASSERT_EQ(f.fx->GetBoolArray("Flags", flags, 3), S_OK);
    EXPECT_EQ(flags[0], 5);
    // String parameters refuse SetString.
    EXPECT_EQ(f.fx->SetString("Label", "x"), D3DERR_INVALIDCALL);
    INT i;
    // A float vector refuses an int read.
    EXPECT_EQ(f.fx->GetInt("Dir3", &i), D3DERR_INVALIDCALL);
}

TEST(TvnD3DXParameterValues, MatricesByClass)
{
    Fixture f;
    ASSERT_EQ(f.hr, S_OK);
    D3DXMATRIX m;
    // m holds 1 to 16 in row order, so _11 = 1, _12 = 2 and _21 = 5.
    for (int k = 0; k < 16; ++k)
        m.m[k / 4][k % 4] = float(k + 1);
    float stored[12];
    ASSERT_EQ(f.fx->SetMatrix("Rows", &m), S_OK);
    // Rows keeps three floats per row in row order, so stored[3] is _21.
    ASSERT_EQ(f.fx->GetValue("Rows", stored, 48), S_OK);
    EXPECT_EQ(stored[0], m._11);
    EXPECT_EQ(stored[1], m._12);
    EXPECT_EQ(stored[3], m._21);
    ASSERT_EQ(f.fx->SetMatrix("Cols", &m), S_OK);
    // Cols stores column by column, three floats per column, so stored[3] is _12.
    ASSERT_EQ(f.fx->GetValue("Cols", stored, 48), S_OK);
    EXPECT_EQ(stored[0], m._11);
    EXPECT_EQ(stored[1], m._21);
    EXPECT_EQ(stored[2], m._31);
    EXPECT_EQ(stored[3], m._12);

    D3DXMATRIX back;
    // Reading back a 4x3 leaves the columns and rows it lacks at 0: _14 and _44 for Rows, _41 for
    // Cols.
    ASSERT_EQ(f.fx->GetMatrix("Rows", &back), S_OK);
    EXPECT_EQ(back._13, m._13);
    EXPECT_EQ(back._14, 0.0f);
    EXPECT_EQ(back._44, 0.0f);
    ASSERT_EQ(f.fx->GetMatrix("Cols", &back), S_OK);
    EXPECT_EQ(back._31, m._31);
    EXPECT_EQ(back._41, 0.0f);

    // The transpose form through an element handle writes element 0.
    D3DXHANDLE bone1 = f.fx->GetParameterElement("Bones", 1);
    ASSERT_EQ(f.fx->SetMatrixTranspose(bone1, &m), S_OK);
    D3DXMATRIX bones[2];
    // Element 0 took the transpose, so its _12 holds m._21, and element 1 stays zero.
    ASSERT_EQ(f.fx->GetMatrixArray("Bones", bones, 2), S_OK);
    EXPECT_EQ(bones[0]._12, m._21);
    EXPECT_EQ(bones[1]._12, 0.0f);
    // Bones has only two elements.
    EXPECT_EQ(f.fx->GetMatrixArray("Bones", bones, 3), D3DERR_INVALIDCALL);
    // A matrix array is no vector array, whatever the count.
    D3DXVECTOR4 none;
    EXPECT_EQ(f.fx->GetVectorArray("Bones", &none, 0), D3DERR_INVALIDCALL);
    // A float4 vector refuses a matrix.
    EXPECT_EQ(f.fx->SetMatrix("Colour", &m), D3DERR_INVALIDCALL);
}

TEST(TvnD3DXParameterValues, StringsAndTextures)
{
    Fixture f;
    ASSERT_EQ(f.hr, S_OK);
    LPCSTR text = nullptr;
    ASSERT_EQ(f.fx->GetString("Label", &text), S_OK);
    EXPECT_STREQ(text, "hello");

    // A count equal to the length writes that many bytes and no NUL.
    char out[8];
    std::memset(out, '#', sizeof(out));
    // The string is 5 characters long: exactly 5 bytes copies them without the NUL, and 4 is
    // refused.
    EXPECT_EQ(f.fx->GetValue("Label", out, 5), S_OK);
    EXPECT_EQ(std::string(out, 6), "hello#");
    EXPECT_EQ(f.fx->GetValue("Label", out, 4), D3DERR_INVALIDCALL);
    // A count above the length copies the terminating NUL too.
    EXPECT_EQ(f.fx->GetValue("Label", out, 0xFFFFFFFF), S_OK);
    EXPECT_STREQ(out, "hello");
    // Three bytes replace the whole string, which then reads abc.
    EXPECT_EQ(f.fx->SetValue("Label", "abcdef", 3), S_OK);
    ASSERT_EQ(f.fx->GetString("Label", &text), S_OK);
    EXPECT_STREQ(text, "abc");

    CountedTexture t;
    EXPECT_EQ(f.fx->SetTexture("Tex", &t), S_OK);
    EXPECT_EQ(f.fx->SetTexture("Tex", &t), S_OK);
    // Setting the same texture twice leaves one reference held by the effect: the count goes from
    // 1 to 2, not 3.
    EXPECT_EQ(t.refs, 2u);
    IDirect3DBaseTexture9* got = nullptr;
    EXPECT_EQ(f.fx->GetTexture("Tex", &got), S_OK);
    EXPECT_EQ(got, &t);
    // GetTexture adds no reference.
    EXPECT_EQ(t.refs, 2u);
    EXPECT_EQ(f.fx->SetTexture("Tex", nullptr), S_OK);
    // Setting null drops the effect's reference.
    EXPECT_EQ(t.refs, 1u);
    // Sampler parameters refuse texture sets and raw values.
    EXPECT_EQ(f.fx->SetTexture("Samp", &t), D3DERR_INVALIDCALL);
    EXPECT_EQ(f.fx->SetValue("Samp", &got, 8), D3DERR_INVALIDCALL);
    IDirect3DVertexShader9* shader = reinterpret_cast<IDirect3DVertexShader9*>(1);
    EXPECT_EQ(f.fx->GetVertexShader("Tex", &shader), D3DERR_INVALIDCALL);
}
