// Draws without programmable shaders: cached fixed-function shaders and their constants at slot 3.
#include "TvnD3D9DeviceFixture.h"
#include "TvnShaderAssembler.h"

#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "MTLCommandLog.h"
#include "Metal/CMetalBuffer.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace ff_shader_manager_tests
{
using namespace TvnShaderAssembler;

// Position sits at offset 0 and the diffuse or normal element at offset 12 in stream 0. Paired
// with kXYZ, this gives a stride of 16 (12 + 4) or 24 (12 + 12).
const D3DVERTEXELEMENT9 kXYZ = {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
const D3DVERTEXELEMENT9 kXYZRHW = {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0};
const D3DVERTEXELEMENT9 kDiffuse = {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0};
const D3DVERTEXELEMENT9 kNormal = {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0};

// vs_2_0: dcl_position v0; mov oPos, v0.
const std::vector<DWORD> kVertexTokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(1, 2),
                                          SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), kSmEnd};

class FFShaderManager : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    // Unlike the draw-state fixture, this one installs TvnDirect3DDevice9::FrontEnd() and creates
    // a device without depth.
    void SetUp() override
    {
        Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(TvnDirect3DDevice9::FrontEnd());
        D3DPRESENT_PARAMETERS parameters = Parameters(32, 32);
        IDirect3DDevice9* out = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         &out),
                  D3D_OK);
        d3dDevice = out;
        device = TvnDirect3DDevice9::CoreOf(out);
    }
    void TearDown() override
    {
        Drop();
        Fixture::TearDown();
    }

    // Three vertices of the layout's size, drawn from user memory.
    HRESULT DrawTriangle(std::vector<D3DVERTEXELEMENT9> elements, UINT stride)
    {
        // The elements are taken by value so that the end marker can be appended. The vertex data
        // is 3 * stride / 4 floats of 1.0; for example, stride 16 gives 12 floats, which is 48
        // bytes or three vertices.
        elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(d3dDevice->CreateVertexDeclaration(elements.data(), &declaration), D3D_OK);
        EXPECT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
        std::vector<float> vertices(3 * stride / 4, 1.0f);
        const HRESULT result = d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), stride);
        // The declaration is unbound before its release, so the device does not keep it in use
        // after this helper returns.
        d3dDevice->SetVertexDeclaration(nullptr);
        declaration->Release();
        return result;
    }
    size_t DrawCount()
    {
        // The helper waits for the GPU to go idle so the log holds every submitted command. Each
        // validation message becomes a test failure, and only Draw and DrawIndexed records count.
        MTLTestControls::WaitUntilGPUIdle();
        for (const std::string& m : MTLTestControls::TakeValidationMessages(Metal().GetMTLDevice()))
            ADD_FAILURE() << "validation: " << m;
        size_t draws = 0;
        for (const MTLCommandRecord& record : MTLTestControls::TakeCommandLog(Metal().GetMTLDevice()))
            draws += record.kind == MTLCommandKind::Draw || record.kind == MTLCommandKind::DrawIndexed;
        return draws;
    }
    TvnDirect3DFFShaderManager& Manager()
    {
        // A reference dynamic_cast throws std::bad_cast if the fixed-function source is some other
        // type.
        return dynamic_cast<TvnDirect3DFFShaderManager&>(*device->GetFixedFunctionShaderSource());
    }
    // The registers a stage's fixed-function buffer holds, as the GPU sees them.
    std::vector<std::array<float, 4>> Registers(Vodir3D::ShaderType stage)
    {
        // The helper reads the whole buffer bound at slot 3, which can be longer than the bound
        // range. It uses the base pointer when there is one, and otherwise the current Metal
        // buffer's contents plus the instance offset, as size / 16 registers of four floats.
        MTLTestControls::WaitUntilGPUIdle();
        Vodir3DBuffer* bound = Metal().GetShaderStageConstantBuffer(stage, 3).buffer;
        std::vector<std::array<float, 4>> registers;
        const uint8_t* bytes = static_cast<const uint8_t*>(bound != nullptr ? bound->GetBasePointer() : nullptr);
        if (auto* buffer = dynamic_cast<CMetalDeviceBuffer*>(bound); buffer != nullptr && bytes == nullptr)
            bytes = static_cast<const uint8_t*>(buffer->GetCurrentMTLBuffer().contents()) + buffer->GetInstanceOffset();
        if (bytes == nullptr)
        {
            ADD_FAILURE() << "no readable buffer at slot 3: " << bound;
            return registers;
        }
        registers.resize(size_t(bound->GetSize() / 16));
        std::memcpy(registers.data(), bytes, registers.size() * 16);
        return registers;
    }
    // Zero is true only when all four components compare equal to 0.0f.
    static bool Zero(const std::array<float, 4>& r) { return r == std::array<float, 4>{}; }
};

TEST_F(FFShaderManager, SameStateTranslatesOnce)
{
    ASSERT_EQ(d3dDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(DrawTriangle({kXYZ, kDiffuse}, 16), D3D_OK);
    ASSERT_EQ(DrawTriangle({kXYZ, kDiffuse}, 16), D3D_OK);
    // Two draws with identical state produce one vertex and pixel shader pair.
    EXPECT_EQ(Manager().GetVertexShaderCount(), 1u);
    EXPECT_EQ(Manager().GetPixelShaderCount(), 1u);
    // A new state makes a second pair.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT), D3D_OK);
    // Changing only the shade mode produces a second pair; across all three draws, three draws are
    // logged.
    ASSERT_EQ(DrawTriangle({kXYZ, kDiffuse}, 16), D3D_OK);
    EXPECT_EQ(Manager().GetVertexShaderCount(), 2u);
    EXPECT_EQ(Manager().GetPixelShaderCount(), 2u);
    ASSERT_EQ(d3dDevice->EndScene(), D3D_OK);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(DrawCount(), 3u);
    EXPECT_EQ(Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 3).buffer,
              Manager().GetVertexConstantBuffer());
    EXPECT_EQ(Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, 3).buffer,
              Manager().GetPixelConstantBuffer());
}

TEST_F(FFShaderManager, PretransformedVerticesUploadFromRegisterFour)
{
    D3DMATRIX world{};
    for (int i = 0; i < 4; ++i)
        world.m[i][i] = 2.0f;
    ASSERT_EQ(d3dDevice->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    // In the pre-transformed case, registers 0 to 3 stay zero even though world is set. Register 4
    // starts the pixel-to-clip matrix: 2/32 is 2/width for width 32. The bound range covers 8
    // registers, up to register 7.
    ASSERT_EQ(DrawTriangle({kXYZRHW}, 16), D3D_OK);
    const auto registers = Registers(Vodir3D::ShaderType::Vertex);
    ASSERT_EQ(registers.size(), 131u);
    for (unsigned r = 0; r < 4; ++r)
        EXPECT_TRUE(Zero(registers[r])) << r;
    EXPECT_FLOAT_EQ(registers[4][0], 2.0f / 32.0f); // the pixel-to-clip matrix
    EXPECT_EQ(Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 3).size, 8u * 16);
}

TEST_F(FFShaderManager, OneLightUploadsMaterialAndItsRegisters)
{
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    light.Attenuation0 = 1.0f;
    light.Position = {1.0f, 2.0f, 3.0f};
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(d3dDevice->SetLight(2, &light), D3D_OK);
    ASSERT_EQ(d3dDevice->LightEnable(2, TRUE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetMaterial(&material), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
    // With identity world and view by default, the camera-space position equals the light's
    // position. Attenuation {1, 0, 0, 0} carries Attenuation0 = 1 with the other two terms at
    // zero.
    ASSERT_EQ(DrawTriangle({kXYZ, kNormal}, 24), D3D_OK);
    const auto registers = Registers(Vodir3D::ShaderType::Vertex);
    ASSERT_EQ(registers.size(), 131u);
    EXPECT_EQ(registers[61], (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(registers[81], (std::array<float, 4>{0.5f, 0.25f, 1.0f, 1.0f}));     // light 2 diffuse
    EXPECT_EQ(registers[83], (std::array<float, 4>{1.0f, 2.0f, 3.0f, 1.0f}));      // position in camera space
    EXPECT_EQ(registers[86], (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));      // attenuation
    // Lights 0 and 1 are not enabled, and the registers below light 2's, 66 to 79, stay zero. The
    // bound range of 87 registers ends at 86, the attenuation register.
    for (unsigned r = 66; r < 80; ++r)
        EXPECT_TRUE(Zero(registers[r])) << r;
    EXPECT_EQ(Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 3).size, 87u * 16);
}

TEST_F(FFShaderManager, ClipPlanesOfAProgrammableVertexShader)
{
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexShader(kVertexTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(d3dDevice->SetVertexShader(vs), D3D_OK);
    const float plane1[4] = {1, 0, 0, 1};
    const float plane3[4] = {0, 1, 0, 3};
    ASSERT_EQ(d3dDevice->SetClipPlane(1, plane1), D3D_OK);
    ASSERT_EQ(d3dDevice->SetClipPlane(3, plane3), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, (1u << 1) | (1u << 3)), D3D_OK);
    ASSERT_EQ(DrawTriangle({kXYZ}, 12), D3D_OK);
    const auto registers = Registers(Vodir3D::ShaderType::Vertex);
    ASSERT_EQ(registers.size(), 131u);
    // Clip plane i lands at register 52 + i, so plane 1 goes to 53 and plane 3 to 55. Plane 2 is
    // disabled and stays zero, and the bound range of 56 registers ends at plane 3.
    EXPECT_EQ(registers[53], (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_TRUE(Zero(registers[54]));
    EXPECT_EQ(registers[55], (std::array<float, 4>{0, 1, 0, 3}));
    EXPECT_EQ(Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 3).size, 56u * 16);
    // A programmable vertex shader is bound, so the manager builds no vertex shader. No pixel
    // shader is set, so it still builds a pixel shader.
    EXPECT_EQ(Manager().GetVertexShaderCount(), 0u);
    EXPECT_EQ(Manager().GetPixelShaderCount(), 1u);
    ASSERT_EQ(d3dDevice->SetVertexShader(nullptr), D3D_OK);
    vs->Release();
}

TEST_F(FFShaderManager, AlphaReferenceAndTextureFactor)
{
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF), D3D_OK);
    ASSERT_EQ(DrawTriangle({kXYZ}, 12), D3D_OK);
    const auto registers = Registers(Vodir3D::ShaderType::Pixel);
    // ALPHAREF 0x80 becomes 128/255 + 0.00001 in register 1. TEXTUREFACTOR 0xFF0000FF splits as A
    // = 0xFF, R = 0, G = 0, B = 0xFF and is stored as RGBA {0, 0, 1, 1} in register 0. Only these
    // 2 registers are bound.
    ASSERT_EQ(registers.size(), 20u);
    EXPECT_FLOAT_EQ(registers[1][0], 128.0f / 255.0f + 0.00001f);
    EXPECT_EQ(registers[0], (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, 3).size, 2u * 16);
}

TEST_F(FFShaderManager, FogRegisterFollowsTheFogParameters)
{
    // vs_2_0: dcl_position v0; mov oPos, v0; mov oFog, v0.x.
    const std::vector<DWORD> fogTokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(1, 2),
                                          SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), SmOp(1, 2),
                                          SmDst(kSmRastOut, 1, 0x1), SmSrc(kSmInput, 0, kSmXXXX), kSmEnd};
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexShader(fogTokens.data(), &vs), D3D_OK);
    // A shader's own fog passes through (start 1, end 0) with the default fog states.
    ASSERT_EQ(d3dDevice->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(DrawTriangle({kXYZ}, 12), D3D_OK);
    // Register 2 holds {1/(end - start), end, density, 0}. With start 1 and end 0 this is 1/(0 -
    // 1) = -1 and 0.
    EXPECT_EQ(Registers(Vodir3D::ShaderType::Pixel)[2], (std::array<float, 4>{-1.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_EQ(d3dDevice->SetVertexShader(nullptr), D3D_OK);
    vs->Release();

    struct Case
    {
        DWORD vertexMode;
        float start, end, density;
        std::array<float, 4> expected;
    };
    // When start equals end, the expected end is the next float above 10, so the divisor 1/(end -
    // start) is finite and not a division by zero.
    const float nudged = std::nextafter(10.0f, 100.0f);
    // Tracing the cases: start -5 is raised to 0, giving 1/(20 - 0) = 1/20. The density appears
    // only in EXP mode and stays 0 under LINEAR. NONE falls back to start 1 and end 0.
    const Case cases[] = {
        {D3DFOG_LINEAR, -5.0f, 20.0f, 0.5f, {1.0f / 20.0f, 20.0f, 0.0f, 0.0f}}, // negative start to 0
        {D3DFOG_LINEAR, 10.0f, 10.0f, 0.5f, {1.0f / (nudged - 10.0f), nudged, 0.0f, 0.0f}},
        {D3DFOG_NONE, 10.0f, 20.0f, 0.5f, {-1.0f, 0.0f, 0.0f, 0.0f}}, // no fog mode: start 1, end 0
        {D3DFOG_EXP, 10.0f, 20.0f, 0.5f, {-1.0f, 0.0f, 0.5f, 0.0f}},
    };
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
    for (const Case& c : cases)
    {
        ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode), D3D_OK);
        ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(c.start)), D3D_OK);
        ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(c.end)), D3D_OK);
        ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(c.density)), D3D_OK);
        ASSERT_EQ(DrawTriangle({kXYZ}, 12), D3D_OK);
        EXPECT_EQ(Registers(Vodir3D::ShaderType::Pixel)[2], c.expected) << c.vertexMode << " " << c.start;
    }
}
} // namespace ff_shader_manager_tests
