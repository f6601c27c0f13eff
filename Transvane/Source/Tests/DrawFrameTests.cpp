// A recorded Direct3D 9 frame through the front end ends in the expected stand-in commands.
#include "TvnD3D9DeviceFixture.h"
#include "TvnFXTestSupport.h"
#include "TvnShaderAssembler.h"

#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXTechnique.h"
#include "MTLCommandLog.h"

#include <algorithm>
#include <cstring>

namespace DrawFrameTests
{
using namespace TvnShaderAssembler;

// vs_2_0: dcl_position v0; mov oPos, v0.
const std::vector<DWORD> kVertexTokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(1, 2),
                                          SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), kSmEnd};
// ps_2_0: mov oC0, c0.
const std::vector<DWORD> kPixelTokens = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd};

class DrawFrame : public TvnD3D9DeviceFixture::Fixture
{
  protected:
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
        for (IUnknown* object : objects)
            object->Release();
        objects.clear();
        Drop();
        Fixture::TearDown();
    }
    template <class T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // A quad of four float3 positions in a vertex buffer and six 16-bit indices after six leading ones.
    void BindQuad()
    {
        IDirect3DVertexBuffer9* vertices = nullptr;
        ASSERT_EQ(d3dDevice->CreateVertexBuffer(4 * 12, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr),
                  D3D_OK);
        Keep(vertices);
        const float positions[12] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
        void* data = nullptr;
        ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, positions, sizeof(positions));
        vertices->Unlock();

        IDirect3DIndexBuffer9* indices = nullptr;
        ASSERT_EQ(d3dDevice->CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices,
                                               nullptr),
                  D3D_OK);
        Keep(indices);
        const uint16_t values[12] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 1, 3};
        ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, values, sizeof(values));
        indices->Unlock();

        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                              D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(d3dDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        Keep(declaration);
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        ASSERT_EQ(d3dDevice->CreateVertexShader(kVertexTokens.data(), &vs), D3D_OK);
        ASSERT_EQ(d3dDevice->CreatePixelShader(kPixelTokens.data(), &ps), D3D_OK);
        Keep(vs);
        Keep(ps);

        ASSERT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
        ASSERT_EQ(d3dDevice->SetVertexShader(vs), D3D_OK);
        ASSERT_EQ(d3dDevice->SetPixelShader(ps), D3D_OK);
        ASSERT_EQ(d3dDevice->SetStreamSource(0, vertices, 0, 12), D3D_OK);
        ASSERT_EQ(d3dDevice->SetIndices(indices), D3D_OK);
    }
    std::vector<MTLCommandRecord> Draws()
    {
        MTLTestControls::WaitUntilGPUIdle();
        std::vector<MTLCommandRecord> draws;
        for (const std::string& m : MTLTestControls::TakeValidationMessages(Metal().GetMTLDevice()))
            ADD_FAILURE() << "validation: " << m;
        for (const MTLCommandRecord& record : MTLTestControls::TakeCommandLog(Metal().GetMTLDevice()))
            if (record.kind == MTLCommandKind::Draw || record.kind == MTLCommandKind::DrawIndexed)
                draws.push_back(record);
        return draws;
    }

    std::vector<IUnknown*> objects;
};

TEST_F(DrawFrame, IndexedDrawBindsTheInputAndShaders)
{
    BindQuad();
    ASSERT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    ASSERT_EQ(d3dDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    ASSERT_EQ(d3dDevice->EndScene(), D3D_OK);
    EXPECT_NE(Metal().GetVertexArray(), nullptr);
    EXPECT_NE(Metal().GetRasterizerState(), nullptr);
    EXPECT_NE(Metal().GetBlendState(), nullptr);
    EXPECT_FALSE(device->IsDrawSkipped());
    EXPECT_EQ(device->GetInstanceCountForTesting(), 0u);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // One Metal draw with the call's counts and the translated functions.
    const std::vector<MTLCommandRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, MTLCommandKind::DrawIndexed);
    EXPECT_EQ(draws[0].indexCount, 6u);
    EXPECT_EQ(draws[0].indexBufferOffset, 12u); // start index 6 of 16-bit indices
}

TEST_F(DrawFrame, DrawsNeedADeclarationAndIndices)
{
    EXPECT_EQ(d3dDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    BindQuad();
    ASSERT_EQ(d3dDevice->SetIndices(nullptr), D3D_OK);
    EXPECT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // Without a pixel shader the fixed-function one draws.
    ASSERT_EQ(d3dDevice->SetPixelShader(nullptr), D3D_OK);
    EXPECT_EQ(d3dDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(device->GetFFShaderManager().GetPixelShaderCount(), 1u);
}

TEST_F(DrawFrame, UserPointerDrawsAppendToTheStreamingBuffer)
{
    BindQuad();
    std::vector<uint8_t> vertices(100 * 20, 0);
    auto* frontEnd = static_cast<TvnDirect3DDevice9*>(d3dDevice);
    ASSERT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 100, vertices.data(), 20), D3D_OK);
    EXPECT_EQ(frontEnd->GetLastUPVertexPlacement().offset, 0u);
    EXPECT_TRUE(frontEnd->GetLastUPVertexPlacement().discard);
    ASSERT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 100, vertices.data(), 20), D3D_OK);
    EXPECT_EQ(frontEnd->GetLastUPVertexPlacement().offset, 2000u);
    EXPECT_FALSE(frontEnd->GetLastUPVertexPlacement().discard);

    IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(0x1);
    UINT offset = 1, stride = 1;
    ASSERT_EQ(d3dDevice->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, nullptr, 20), D3DERR_INVALIDCALL);

    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, vertices.data(),
                                                20),
              D3D_OK);
    IDirect3DIndexBuffer9* bound = reinterpret_cast<IDirect3DIndexBuffer9*>(0x1);
    ASSERT_EQ(d3dDevice->GetIndices(&bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(DrawFrame, ConstantRangesAreLimitedToTheRegisters)
{
    BindQuad();
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(d3dDevice->GetVertexShader(&vs), D3D_OK);
    ASSERT_EQ(d3dDevice->GetPixelShader(&ps), D3D_OK);
    // Ranges as bytecode can declare them: vertex floats 0-300, pixel float 300 and integers up to 2047.
    static_cast<TvnDirect3DVertexShader9*>(vs)->GetUsage().SetUsageConstantFRange(0, 300);
    static_cast<TvnDirect3DPixelShader9*>(ps)->GetUsage().SetUsageConstantFRange(300, 300);
    static_cast<TvnDirect3DPixelShader9*>(ps)->GetUsage().SetUsageConstantIRange(14, 2047);
    const float value[4] = {1, 2, 3, 4};
    ASSERT_EQ(d3dDevice->SetVertexShaderConstantF(255, value, 1), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);

    const auto vertexFloats = Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 0);
    ASSERT_NE(vertexFloats.buffer, nullptr);
    EXPECT_EQ(vertexFloats.size, 256u * 16);
    EXPECT_EQ(Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, 0).buffer, nullptr);
    const auto pixelIntegers = Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, 1);
    ASSERT_NE(pixelIntegers.buffer, nullptr);
    EXPECT_EQ(pixelIntegers.size, 16u * 16);
    vs->Release();
    ps->Release();
}

TEST_F(DrawFrame, DrawStateSelectsShaderVariants)
{
    BindQuad();
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(d3dDevice->GetPixelShader(&ps), D3D_OK);
    auto* pixel = static_cast<TvnDirect3DPixelShader9*>(ps);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    const size_t variants = pixel->GetVariantCount();
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    EXPECT_EQ(pixel->GetVariantCount(), variants);
    // The alpha test becomes part of the pixel key.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    EXPECT_EQ(pixel->GetVariantCount(), variants + 1);
    ps->Release();
}

TEST_F(DrawFrame, InstancedDrawFromStreamFrequencies)
{
    if (!device->GetVodir3DDevice()->GetCapBits().test(22))
        GTEST_SKIP() << "no instancing on this 3D device";
    BindQuad();
    IDirect3DVertexBuffer9* perInstance = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexBuffer(5 * 16, 0, 0, D3DPOOL_DEFAULT, &perInstance, nullptr), D3D_OK);
    Keep(perInstance);
    ASSERT_EQ(d3dDevice->SetStreamSource(1, perInstance, 0, 16), D3D_OK);
    ASSERT_EQ(d3dDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 5), D3D_OK);
    ASSERT_EQ(d3dDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    EXPECT_EQ(device->GetInstanceCountForTesting(), 5u);
}
TEST_F(DrawFrame, AnEffectPassSetsBlendingAndDepthForTheNextDraw)
{
    namespace fx = TvnFXTestSupport;
    fx::Body b;
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t b1 = b.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t on = b.Words({1});
    const uint32_t source = b.Words({D3DBLEND_SRCALPHA});
    const uint32_t destination = b.Words({D3DBLEND_INVSRCALPHA});
    const uint32_t lessEqual = b.Words({D3DCMP_LESSEQUAL});
    const uint32_t name = b.String("Main");
    const uint32_t pass = b.String("P0");
    const std::vector<uint8_t> file =
        fx::Finish(b, {},
                   {{name,
                     {{pass,
                       {{13, 0, b1, on},           // ALPHABLENDENABLE
                        {6, 0, i1, source},        // SRCBLEND
                        {7, 0, i1, destination},   // DESTBLEND
                        {0, 0, i1, on},            // ZENABLE
                        {9, 0, i1, lessEqual}}}}}}); // ZFUNC
    auto* effect = new TvnD3DXEffect(d3dDevice, file.data(), UINT(file.size()), nullptr, nullptr, 0);
    effect->ExternalAddRef();
    ASSERT_EQ(effect->_Create(file.data(), UINT(file.size()), nullptr, nullptr, nullptr, nullptr), S_OK);

    BindQuad();
    ASSERT_EQ(d3dDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(effect->GetTechniques()[0]->BeginPass(0), S_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    ASSERT_EQ(d3dDevice->EndScene(), D3D_OK);
    ASSERT_NE(Metal().GetBlendState(), nullptr);
    const Vodir3DRenderTargetBlendDesc& target = Metal().GetBlendState()->GetDesc().renderTargets[0];
    EXPECT_EQ(target.blendEnable, 1);
    EXPECT_EQ(target.sourceColor, Vodir3D::Blend::SourceAlpha);
    EXPECT_EQ(target.destinationColor, Vodir3D::Blend::OneMinusSourceAlpha);
    ASSERT_NE(Metal().GetDepthStencilState(), nullptr);
    const Vodir3DDepthStencilDesc depth = Metal().GetDepthStencilState()->GetDesc();
    EXPECT_EQ(depth.depthEnable, 1);
    const uint32_t effectCompare = depth.depthCompare;

    // The same function set directly gives the same depth state.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    EXPECT_NE(Metal().GetDepthStencilState()->GetDesc().depthCompare, effectCompare);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    EXPECT_EQ(Metal().GetDepthStencilState()->GetDesc().depthCompare, effectCompare);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(Draws().size(), 3u);
    effect->ExternalRelease();
}

} // namespace DrawFrameTests
