// A recorded Direct3D 9 frame through the front end ends in the expected stand-in commands.
#include "TvnD3D9DeviceFixture.h"
#include "TvnFXTestSupport.h"
#include "TvnShaderAssembler.h"

#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionMatrices.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXTechnique.h"
#include "MTLCommandLog.h"
#include "Metal/CMetalStates.h"
#include "MTLInternal.h"
#include "Windows/CHWindowClass.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace DrawFrameTests
{
using namespace TvnShaderAssembler;

// vs_2_0: dcl_position v0; mov oPos, v0.
const std::vector<DWORD> kVertexTokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(1, 2),
                                          SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), kSmEnd};
// ps_2_0: mov oC0, c0.
const std::vector<DWORD> kPixelTokens = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd};

// Fixture that drives a real Direct3D 9 device through the front end on a 32 x 32 window, then
// reads back what reached Metal from the recorded command log. Tests create their objects with
// Keep, so TearDown releases them. They use BindQuad for a ready indexed draw and Draws to collect
// the draws that follow, excluding the present blit.
class DrawFrame : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    // Order matters here. Fixture::SetUp has to run first, because it supplies direct3d, Metal()
    // and Parameters. The window class must be registered before CHWindow::Create names it, and
    // the device is created last, on the window's handle.
    void SetUp() override
    {
        Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(nullptr); // the Direct3D 9 front end
        // A headless 32 x 32 window, so that presents reach a drawable.
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = DefWindowProcW;
        record.lpszClassName = u"DrawFrameTests.Window";
        // The result is not checked. TearDown unregisters the class after each test, so every
        // SetUp registers it again from scratch.
        RegisterClassExW(&record);
        BrixWindowInfo info;
        info.wide = true;
        info.create.lpszClass = u"DrawFrameTests.Window";
        info.create.cx = 32;
        info.create.cy = 32;
        info.create.style = LONG(WS_VISIBLE);
        window = CHWindow::Create(info);
        // A failed assertion ends SetUp with window still null, and TearDown checks for that
        // before destroying anything.
        ASSERT_NE(window, nullptr);
        // The back buffer matches the 32 x 32 window, so the presented drawable and the default
        // viewport are 32 pixels wide; a later test checks that width.
        D3DPRESENT_PARAMETERS parameters = Parameters(32, 32);
        parameters.hDeviceWindow = window->GetHandle();
        IDirect3DDevice9* out = nullptr;
        // Hardware vertex processing is the default here. The software-processing test drops this
        // device and creates one with mixed processing instead.
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window->GetHandle(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                         &parameters, &out),
                  D3D_OK);
        d3dDevice = out;
        // The core object behind the interface gives tests the hooks that IDirect3DDevice9 lacks,
        // such as IsDrawSkipped, the dirty flags and the fixed-function shader source.
        device = TvnDirect3DDevice9::CoreOf(out);
    }
    // Kept objects are released before Drop is called, while the device that made them is still
    // there. Only then is the window destroyed, its class unregistered, and the base fixture torn
    // down.
    void TearDown() override
    {
        for (IUnknown* object : objects)
            object->Release();
        objects.clear();
        Drop();
        if (window != nullptr)
        {
            window->Destroy();
            UnregisterClassW(u"DrawFrameTests.Window", nullptr);
        }
        Fixture::TearDown();
    }
    // Takes over the reference that the creation or Get call returned, so TearDown releases it.
    // The pointer is returned unchanged so a call can be wrapped inline, as the Declare lambda
    // does. Objects a test does not keep must be released by that test.
    template <class T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // A quad of four float3 positions in a vertex buffer and six 16-bit indices after six leading ones.
    void BindQuad()
    {
        // The buffer holds 4 * 12 bytes: four float3 positions with a 12-byte stride, which
        // matches the stride passed to SetStreamSource below.
        IDirect3DVertexBuffer9* vertices = nullptr;
        ASSERT_EQ(d3dDevice->CreateVertexBuffer(4 * 12, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr),
                  D3D_OK);
        Keep(vertices);
        const float positions[12] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
        void* data = nullptr;
        // Offset 0 and size 0 lock the whole buffer.
        ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, positions, sizeof(positions));
        vertices->Unlock();

        IDirect3DIndexBuffer9* indices = nullptr;
        ASSERT_EQ(d3dDevice->CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices,
                                               nullptr),
                  D3D_OK);
        Keep(indices);
        // Six leading zeros push the quad's two triangles, (0,1,2) and (2,1,3), to start index 6.
        // At two bytes per index, draws with start index 6 expect an index buffer offset of 12.
        const uint16_t values[12] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 1, 3};
        ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, values, sizeof(values));
        indices->Unlock();

        // The declaration has one position on stream 0, so any other shader input is missing from
        // it; the default-attribute test relies on this.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                              D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(d3dDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        Keep(declaration);
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        // The tokens outlive the call because they are file-level vectors.
        ASSERT_EQ(d3dDevice->CreateVertexShader(kVertexTokens.data(), &vs), D3D_OK);
        ASSERT_EQ(d3dDevice->CreatePixelShader(kPixelTokens.data(), &ps), D3D_OK);
        Keep(vs);
        Keep(ps);

        ASSERT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
        ASSERT_EQ(d3dDevice->SetVertexShader(vs), D3D_OK);
        ASSERT_EQ(d3dDevice->SetPixelShader(ps), D3D_OK);
        // Stream 0 is bound at offset 0 with the 12-byte stride of one float3 position.
        ASSERT_EQ(d3dDevice->SetStreamSource(0, vertices, 0, 12), D3D_OK);
        ASSERT_EQ(d3dDevice->SetIndices(indices), D3D_OK);
    }
    // The swap chain's blit of the back buffer onto the drawable.
    static bool IsPresentBlit(const MTLCommandRecord& record)
    {
        const auto* pipeline = static_cast<const MetalStandIn::RenderPipelineStateImpl*>(record.pipelineState);
        return pipeline != nullptr && pipeline->mDescriptor.vertexFunction.get() &&
               pipeline->mDescriptor.vertexFunction.get().name().rfind("VODIR_blit", 0) == 0;
    }
    // Waits until the GPU is idle so that the log is complete, and turns each validation message
    // into a test failure. It then returns the indexed and non-indexed draws in recorded order.
    // Taking the log drains it, so calling Draws just to discard earlier commands leaves the next
    // call with only what comes after.
    std::vector<MTLCommandRecord> Draws()
    {
        MTLTestControls::WaitUntilGPUIdle();
        std::vector<MTLCommandRecord> draws;
        for (const std::string& m : MTLTestControls::TakeValidationMessages(Metal().GetMTLDevice()))
            ADD_FAILURE() << "validation: " << m;
        for (const MTLCommandRecord& record : MTLTestControls::TakeCommandLog(Metal().GetMTLDevice()))
            if ((record.kind == MTLCommandKind::Draw || record.kind == MTLCommandKind::DrawIndexed) &&
                !IsPresentBlit(record))
                draws.push_back(record);
        return draws;
    }

    // References owned by the fixture and released in TearDown, in insertion order.
    std::vector<IUnknown*> objects;
    // Stays null when window creation fails, and TearDown checks for that.
    CHWindow* window = nullptr;
};

// vs_2_0: dcl_position v0; add oPos, v0, c0; mov oT0, v0.
const std::vector<DWORD> kFrameVertexTokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(2, 3),
                                               SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), SmSrc(kSmConst, 0),
                                               SmOp(1, 2), SmDst(kSmTexCrdOut, 0), SmSrc(kSmInput, 0), kSmEnd};
// ps_2_0: dcl t0; dcl_2d s0; texld r0, t0, s0; mul r0, r0, c2; mov oC0, r0.
const std::vector<DWORD> kFramePixelTokens = {
    SmPS(2, 0),          SmOp(31, 2),         0x80000000u,         SmDst(kSmTexture, 0), SmOp(31, 2),
    SmDclSampler(2),     SmDst(kSmSampler, 0), SmOp(66, 3),        SmDst(kSmTemp, 0),    SmSrc(kSmTexture, 0),
    SmSrc(kSmSampler, 0), SmOp(5, 3),         SmDst(kSmTemp, 0),   SmSrc(kSmTemp, 0),    SmSrc(kSmConst, 2),
    SmOp(1, 2),          SmDst(kSmColorOut, 0), SmSrc(kSmTemp, 0), kSmEnd};

// The same positions as BindQuad's buffer. Used both as user-pointer vertex data and as the
// expected bytes of buffer 30.
const float kQuad[12] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};

// Records one whole frame: a clear, an indexed draw, a user-pointer strip and a present. It then
// checks the render pass, the pipeline, the bindings of both draws and the presented pixels.
TEST_F(DrawFrame, RecordedFrameGivesTheExpectedCommandLog)
{
    IDirect3DTexture9* texture = nullptr;
    // Managed 4 x 4 texture with one level, bound to sampler 0 so the pixel shader's texld has
    // something to read.
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Keep(texture);
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexBuffer(4 * 12, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr),
              D3D_OK);
    Keep(vertices);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, kQuad, sizeof(kQuad));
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
    ASSERT_EQ(d3dDevice->CreateVertexShader(kFrameVertexTokens.data(), &vs), D3D_OK);
    Keep(vs);
    ASSERT_EQ(d3dDevice->CreatePixelShader(kFramePixelTokens.data(), &ps), D3D_OK);
    Keep(ps);

    const float vsConstant[4] = {0.25f, 0.5f, 0.0f, 0.0f};
    const float psConstant[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    // Vertex c0 is the only register the vertex shader reads, so buffer 0 of the vertex stage is
    // expected to hold just these 16 bytes.
    ASSERT_EQ(d3dDevice->SetVertexShaderConstantF(0, vsConstant, 1), D3D_OK);
    // Only c2 is written. The pixel shader reads c2, so the upload is expected to cover c0 through
    // c2, which is 48 bytes, with these values in the last 16.
    ASSERT_EQ(d3dDevice->SetPixelShaderConstantF(2, psConstant, 1), D3D_OK);
    // Depth off and culling off make both draws independent of depth contents and winding.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
    ASSERT_EQ(d3dDevice->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(d3dDevice->SetPixelShader(ps), D3D_OK);
    ASSERT_EQ(d3dDevice->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(d3dDevice->SetStreamSource(0, vertices, 0, 12), D3D_OK);
    ASSERT_EQ(d3dDevice->SetIndices(indices), D3D_OK);

    // 0xFF336699 is ARGB, so red 0x33, green 0x66, blue 0x99 and alpha 0xFF. The clear colour
    // checks below divide each byte by 255.
    ASSERT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    ASSERT_EQ(d3dDevice->BeginScene(), D3D_OK);
    // The arguments are base vertex 0, min index 0, four vertices, start index 6 and two
    // triangles. That gives six 16-bit indices starting at byte 12, the quad padded in by
    // BindQuad's layout.
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // A strip of two triangles needs 2 + 2 = 4 vertices of 12 bytes, streamed through the
    // user-pointer ring rather than a bound buffer.
    ASSERT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, 12), D3D_OK);
    ASSERT_EQ(d3dDevice->EndScene(), D3D_OK);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The log is read here instead of through Draws, because the render pass record, which Draws
    // filters out, is needed too.
    MTLTestControls::WaitUntilGPUIdle();
    for (const std::string& m : MTLTestControls::TakeValidationMessages(Metal().GetMTLDevice()))
        ADD_FAILURE() << "validation: " << m;
    const std::vector<MTLCommandRecord> log = MTLTestControls::TakeCommandLog(Metal().GetMTLDevice());

    // The frame's pass clears to the colour and holds exactly the two draws.
    std::vector<const MTLCommandRecord*> draws;
    const MTLCommandRecord* framePass = nullptr;
    for (const MTLCommandRecord& record : log)
    {
        // Keeps the last render pass seen before the first draw. Passes after the draws, such as
        // the one that presents, cannot replace it once draws is non-empty.
        if (record.kind == MTLCommandKind::RenderPass && draws.empty())
            framePass = &record;
        if ((record.kind == MTLCommandKind::Draw || record.kind == MTLCommandKind::DrawIndexed) &&
            !IsPresentBlit(record))
        {
            draws.push_back(&record);
        }
    }
    ASSERT_NE(framePass, nullptr);
    ASSERT_FALSE(framePass->loadActions.empty());
    EXPECT_EQ(framePass->loadActions[0], MTLLoadActionClear);
    EXPECT_NEAR(framePass->clearColor.red, 0x33 / 255.0, 1e-6);
    EXPECT_NEAR(framePass->clearColor.green, 0x66 / 255.0, 1e-6);
    EXPECT_NEAR(framePass->clearColor.blue, 0x99 / 255.0, 1e-6);
    EXPECT_NEAR(framePass->clearColor.alpha, 1.0, 1e-6);
    // Exactly two draws remain after removing the present blit: the indexed quad and the strip.
    ASSERT_EQ(draws.size(), 2u);
    for (const MTLCommandRecord* draw : draws)
        EXPECT_EQ(draw->commandBufferIndex, framePass->commandBufferIndex);

    // One pipeline of the two translated functions; each shader holds its creation variant and the draw's.
    ASSERT_NE(draws[0]->pipelineState, nullptr);
    // The draw state is the same for both draws, so the second one reuses the pipeline state
    // object.
    EXPECT_EQ(draws[1]->pipelineState, draws[0]->pipelineState);
    const MTLRenderPipelineDescriptor& pipeline =
        static_cast<const MetalStandIn::RenderPipelineStateImpl*>(draws[0]->pipelineState)->mDescriptor;
    ASSERT_TRUE(pipeline.vertexFunction.get());
    ASSERT_TRUE(pipeline.fragmentFunction.get());
    // Prefix checks on the function names, through rfind at position 0, show that translated
    // shaders and not built-in functions are in the pipeline.
    EXPECT_EQ(pipeline.vertexFunction.get().name().rfind("vertex_main_", 0), 0u);
    EXPECT_EQ(pipeline.fragmentFunction.get().name().rfind("fragment_main_", 0), 0u);
    EXPECT_EQ(static_cast<TvnDirect3DVertexShader9*>(vs)->GetVariantCount(), 2u);
    EXPECT_EQ(static_cast<TvnDirect3DPixelShader9*>(ps)->GetVariantCount(), 2u);

    // The indexed draw: six 16-bit indices from index 6, stream 0 at buffer 30, the constants at buffer 0.
    const MTLCommandRecord& indexed = *draws[0];
    EXPECT_EQ(indexed.kind, MTLCommandKind::DrawIndexed);
    EXPECT_EQ(indexed.indexCount, 6u);
    EXPECT_EQ(indexed.indexType, MTLIndexTypeUInt16);
    // Start index 6 times 2 bytes per 16-bit index gives 12.
    EXPECT_EQ(indexed.indexBufferOffset, 12u);
    EXPECT_EQ(indexed.instanceCount, 1u);
    const auto Bytes = [](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    };
    ASSERT_EQ(indexed.vertex.buffers.count(30), 1u);
    // The bound stream holds the whole 48-byte buffer, not only the vertices the draw reaches.
    EXPECT_EQ(indexed.vertex.buffers.at(30).bytes, Bytes(kQuad, sizeof(kQuad)));
    ASSERT_EQ(indexed.vertex.buffers.count(0), 1u);
    EXPECT_EQ(indexed.vertex.buffers.at(0).bytes, Bytes(vsConstant, sizeof(vsConstant)));
    ASSERT_EQ(indexed.fragment.buffers.count(0), 1u);
    const std::vector<uint8_t>& pixelConstants = indexed.fragment.buffers.at(0).bytes;
    // Three registers of 16 bytes each, c0 to c2. Bytes 32 to 47 are c2, which is compared against
    // the constant that was set.
    ASSERT_EQ(pixelConstants.size(), 3u * 16);
    EXPECT_EQ(std::vector<uint8_t>(pixelConstants.begin() + 32, pixelConstants.end()),
              Bytes(psConstant, sizeof(psConstant)));
    // The texture and its sampler land in fragment slot 0, matching s0 in the pixel shader.
    ASSERT_EQ(indexed.fragment.textures.count(0), 1u);
    EXPECT_NE(indexed.fragment.textures.at(0).object, nullptr);
    ASSERT_EQ(indexed.fragment.samplers.count(0), 1u);

    // The user-pointer draw: four vertices from the start of the streaming buffer.
    const MTLCommandRecord& strip = *draws[1];
    EXPECT_EQ(strip.kind, MTLCommandKind::Draw);
    EXPECT_EQ(strip.primitiveType, MTLPrimitiveTypeTriangleStrip);
    // This is the first user-pointer draw on this device, so its placement in the ring starts at
    // offset 0 and the draw starts at vertex 0.
    EXPECT_EQ(strip.vertexStart, 0u);
    EXPECT_EQ(strip.vertexCount, 4u);
    ASSERT_EQ(strip.vertex.buffers.count(30), 1u);
    const std::vector<uint8_t>& streamed = strip.vertex.buffers.at(30).bytes;
    // The streaming buffer may be larger than the quad, so only its first 48 bytes are compared.
    ASSERT_GE(streamed.size(), sizeof(kQuad));
    EXPECT_EQ(std::vector<uint8_t>(streamed.begin(), streamed.begin() + sizeof(kQuad)), Bytes(kQuad, sizeof(kQuad)));

    // The present: one drawable, holding the clear colour (the stand-in draws no pixels).
    CAMetalLayer layer = Metal().GetMetalLayer();
    // One present gives exactly one presented drawable.
    EXPECT_EQ(layer.presentedCount(), 1u);
    MTLTexture drawable = layer.lastPresentedTexture();
    ASSERT_TRUE(drawable);
    // Four bytes per texel, read row by row with a pitch of width * 4.
    std::vector<uint8_t> texels(drawable.width() * drawable.height() * 4);
    ASSERT_FALSE(texels.empty());
    drawable.getBytes(texels.data(), drawable.width() * 4, MTLRegionMake2D(0, 0, drawable.width(), drawable.height()),
                      0);
    // Every texel must hold the clear colour in byte order blue, green, red, alpha, because
    // nothing drawn changed the pixels.
    for (size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(texels.begin() + long(i), texels.begin() + long(i) + 4),
                  (std::vector<uint8_t>{0x99, 0x66, 0x33, 0xFF}))
            << i;
}

// Checks that an indexed draw leaves the vertex array, rasterizer and blend states bound and is
// not skipped. A draw without stream frequencies reports instance count 0, meaning it is not an
// instanced draw.
TEST_F(DrawFrame, IndexedDrawBindsTheInputAndShaders)
{
    BindQuad();
    ASSERT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    ASSERT_EQ(d3dDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    ASSERT_EQ(d3dDevice->EndScene(), D3D_OK);
    // Read before Present, while the draw's states are still the current ones.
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
    // Six 16-bit indices from start index 6.
    EXPECT_EQ(draws[0].indexBufferOffset, 12u); // start index 6 of 16-bit indices
}

// A shader reads a colour input that the declaration does not provide. The draw has to bind a
// zero-filled default buffer for it instead of leaving the input unbound.
TEST_F(DrawFrame, ShaderInputsTheDeclarationLacksReadTheDefaultAttributeBuffer)
{
    BindQuad(); // the declaration has a position on stream 0 only
    Vodir3DBuffer* defaults = device->GetDefaultAttributeBuffer();
    ASSERT_NE(defaults, nullptr);
    // The default buffer exists from device creation on, with the size the core defines, before
    // any draw needs it.
    EXPECT_EQ(defaults->GetSize(), TvnDirect3DDevice::kDefaultAttributeBytes);
    // vs_2_0: dcl_position v0; dcl_color v1; mov oPos, v0; mov oD0, v1.
    const std::vector<DWORD> tokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0),  SmDst(kSmInput, 0), SmOp(31, 2),
                                       SmDcl(10),  SmDst(kSmInput, 1), SmOp(1, 2), SmDst(kSmRastOut, 0),
                                       SmSrc(kSmInput, 0), SmOp(1, 2), SmDst(kSmAttrOut, 0), SmSrc(kSmInput, 1),
                                       kSmEnd};
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexShader(tokens.data(), &vs), D3D_OK);
    Keep(vs);
    // The declaration from BindQuad stays bound, so v1 has no element to read from.
    ASSERT_EQ(d3dDevice->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Stream 0 is Metal buffer 30; the colour reads zeros from the slot after it, buffer 29.
    const std::vector<MTLCommandRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertex.buffers.count(29), 1u);
    const MTLBindingRecord& zeros = draws[0].vertex.buffers.at(29);
    // Bound at offset 0 and all zeros, so the missing colour reads as zero in every component.
    EXPECT_EQ(zeros.offset, 0u);
    ASSERT_GE(zeros.bytes.size(), 4u);
    EXPECT_TRUE(std::all_of(zeros.bytes.begin(), zeros.bytes.end(), [](uint8_t byte) { return byte == 0; }));

    // A reset that rebuilds the device's resources makes the buffer again.
    D3DPRESENT_PARAMETERS parameters = Parameters(16, 16);
    parameters.hDeviceWindow = window->GetHandle();
    // Resetting to a 16 x 16 back buffer rebuilds the device's resources. The default buffer must
    // exist again afterwards, since later draws need it.
    ASSERT_EQ(d3dDevice->Reset(&parameters), D3D_OK);
    EXPECT_NE(device->GetDefaultAttributeBuffer(), nullptr);
}

// Binding takes no reference: a released shader or declaration leaves its slot, so that nothing reads it after
// it is freed.
TEST_F(DrawFrame, ReleasedBoundShadersAndDeclarationsLeaveTheirSlots)
{
    // These shaders are not kept, because the test releases them itself to show that the bindings
    // held no reference.
    BindQuad();
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexShader(kFrameVertexTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(d3dDevice->CreatePixelShader(kPixelTokens.data(), &ps), D3D_OK);
    ASSERT_EQ(d3dDevice->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(d3dDevice->SetPixelShader(ps), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // Programmable while both shaders are bound.
    EXPECT_TRUE(device->IsProgrammablePipeline());
    // A count of 0 means the creation reference was the only one: binding and drawing added none.
    EXPECT_EQ(vs->Release(), 0u);
    EXPECT_EQ(ps->Release(), 0u);

    // Non-null start values, so the test can only pass if the Get calls really write nullptr.
    IDirect3DVertexShader9* vertex = reinterpret_cast<IDirect3DVertexShader9*>(0x1);
    IDirect3DPixelShader9* pixel = reinterpret_cast<IDirect3DPixelShader9*>(0x1);
    ASSERT_EQ(d3dDevice->GetVertexShader(&vertex), D3D_OK);
    ASSERT_EQ(d3dDevice->GetPixelShader(&pixel), D3D_OK);
    EXPECT_EQ(vertex, nullptr);
    EXPECT_EQ(pixel, nullptr);
    // With both slots emptied by the releases, the device falls back to the fixed-function path.
    EXPECT_FALSE(device->IsProgrammablePipeline());
    // A state block captures the empty slots, and the next draw runs the fixed-function stages.
    IDirect3DStateBlock9* block = nullptr;
    // A full state block captures the empty shader slots. Applying it must not bring back freed
    // objects, and the next draw then succeeds on the fixed-function path.
    ASSERT_EQ(d3dDevice->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    EXPECT_EQ(block->Apply(), D3D_OK);
    block->Release();
    EXPECT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);

    // The same for a declaration released while bound.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
    // Released while bound, so the slot is cleared just as it is for shaders.
    EXPECT_EQ(declaration->Release(), 0u);
    IDirect3DVertexDeclaration9* bound = reinterpret_cast<IDirect3DVertexDeclaration9*>(0x1);
    ASSERT_EQ(d3dDevice->GetVertexDeclaration(&bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    // Without a declaration the draw has nothing to describe its inputs and is refused.
    EXPECT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3DERR_INVALIDCALL);
}

TEST_F(DrawFrame, DrawsNeedADeclarationAndIndices)
{
    // No declaration is bound yet, so even a non-indexed draw is refused.
    EXPECT_EQ(d3dDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    BindQuad();
    ASSERT_EQ(d3dDevice->SetIndices(nullptr), D3D_OK);
    // Indices are unbound, so an indexed draw is refused even though everything else is bound.
    EXPECT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // Without a pixel shader the fixed-function one draws.
    ASSERT_EQ(d3dDevice->SetPixelShader(nullptr), D3D_OK);
    // BindQuad's vertex shader is still bound, so only the pixel stage falls back to fixed
    // function.
    EXPECT_EQ(d3dDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    auto* manager = dynamic_cast<TvnDirect3DFFShaderManager*>(device->GetFixedFunctionShaderSource());
    ASSERT_NE(manager, nullptr);
    // That draw made the fixed-function manager build exactly one pixel shader.
    EXPECT_EQ(manager->GetPixelShaderCount(), 1u);
}

TEST_F(DrawFrame, UserPointerDrawsAppendToTheStreamingBuffer)
{
    BindQuad();
    // One hundred zeroed vertices with a 20-byte stride, 2000 bytes in total. Point lists use one
    // vertex per primitive.
    std::vector<uint8_t> vertices(100 * 20, 0);
    auto* frontEnd = static_cast<TvnDirect3DDevice9*>(d3dDevice);
    ASSERT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 100, vertices.data(), 20), D3D_OK);
    // The first placement in the ring starts at 0 and discards the buffer.
    EXPECT_EQ(frontEnd->GetLastUPVertexPlacement().offset, 0u);
    EXPECT_TRUE(frontEnd->GetLastUPVertexPlacement().discard);
    ASSERT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 100, vertices.data(), 20), D3D_OK);
    // The second placement is appended right after the first 2000 bytes, without a discard.
    EXPECT_EQ(frontEnd->GetLastUPVertexPlacement().offset, 2000u);
    EXPECT_FALSE(frontEnd->GetLastUPVertexPlacement().discard);

    // Non-null start values. The checks below show that a user-pointer draw leaves stream 0
    // unbound, replacing BindQuad's buffer.
    IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(0x1);
    UINT offset = 1, stride = 1;
    ASSERT_EQ(d3dDevice->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stream, nullptr);
    // A null vertex pointer is refused.
    EXPECT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, nullptr, 20), D3DERR_INVALIDCALL);

    const uint16_t indices[3] = {0, 1, 2};
    // The arguments are min index 0, three vertices, one triangle, and 16-bit indices from memory.
    // Afterwards the device's index binding is null as well.
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, vertices.data(),
                                                20),
              D3D_OK);
    IDirect3DIndexBuffer9* bound = reinterpret_cast<IDirect3DIndexBuffer9*>(0x1);
    ASSERT_EQ(d3dDevice->GetIndices(&bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
}

// Each triangle-fan draw, whether user-pointer, non-indexed, indexed or indexed user-pointer, must
// reach Metal as an indexed list of three triangles. The vertex offset of each draw shows up
// either in the indices or in the base vertex.
TEST_F(DrawFrame, TriangleFansDrawTheirFanTriangles)
{
    struct Vertex
    {
        float x, y, z, rhw;
        DWORD color;
    };
    // Four floats plus one DWORD: 20 bytes, which is the stride passed to every draw here.
    static_assert(sizeof(Vertex) == 20);
    Vertex fan[5];
    for (int i = 0; i < 5; ++i)
        fan[i] = {float(4 * i), float(i % 2) * 8, 0, 1, 0xFF000000u | DWORD(i)};
    ASSERT_EQ(d3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    auto* frontEnd = static_cast<TvnDirect3DDevice9*>(d3dDevice);

    // User pointers: the vertices land at the ring's placement.
    ASSERT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 3, fan, sizeof(Vertex)), D3D_OK);
    // The ring placement's byte offset divided by 20 gives the index of the first streamed vertex,
    // which is added to every index of the first draw.
    const uint32_t upFirst = uint32_t(frontEnd->GetLastUPVertexPlacement().offset / sizeof(Vertex));

    // Two leading vertices, then the fan: DrawPrimitive starts at 2; the indexed draw reaches it by base vertex 2.
    IDirect3DVertexBuffer9* vertices = nullptr;
    // Seven vertices: two zeroed leading ones, then the five fan vertices, so the fan starts at
    // vertex 2.
    ASSERT_EQ(d3dDevice->CreateVertexBuffer(7 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices,
                                            nullptr),
              D3D_OK);
    Keep(vertices);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    std::memset(data, 0, 2 * sizeof(Vertex));
    std::memcpy(static_cast<uint8_t*>(data) + 2 * sizeof(Vertex), fan, sizeof(fan));
    vertices->Unlock();
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(d3dDevice->CreateIndexBuffer(5 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices,
                                           nullptr),
              D3D_OK);
    Keep(indices);
    const uint16_t corners[5] = {0, 1, 2, 3, 4};
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, corners, sizeof(corners));
    indices->Unlock();
    ASSERT_EQ(d3dDevice->SetStreamSource(0, vertices, 0, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(d3dDevice->SetIndices(indices), D3D_OK);
    // Start vertex 2 with three triangles gives indices 2 + (0,1,2, 0,2,3, 0,3,4) and base vertex
    // 0.
    ASSERT_EQ(d3dDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 2, 3), D3D_OK);
    // Base vertex 2, min index 0, five vertices, start index 0, three triangles. The index values
    // stay 0 to 4, and the offset travels as base vertex 2.
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLEFAN, 2, 0, 5, 0, 3), D3D_OK);

    ASSERT_EQ(d3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLEFAN, 0, 5, 3, corners, D3DFMT_INDEX16, fan,
                                                sizeof(Vertex)),
              D3D_OK);
    // Read right after the call, before another user-pointer draw could move the placement.
    const uint32_t upBase = uint32_t(frontEnd->GetLastUPVertexPlacement().offset / sizeof(Vertex));
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Each draw is the triangle list (0,1,2), (0,2,3), (0,3,4) of its five vertices.
    struct Expected
    {
        uint32_t first;  // added to every corner by the indices
        int32_t base;    // added by the draw's base vertex
    };
    // Entries in draw order: the user-pointer fan, DrawPrimitive, the indexed draw and the indexed
    // user-pointer draw.
    const Expected expected[] = {{upFirst, 0}, {2, 0}, {0, 2}, {0, int32_t(upBase)}};
    // A fan of n triangles over vertices v0 to v(n+1) gives triangles (0, i, i+1). For n = 3 that
    // is nine corners.
    const uint32_t pattern[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    const std::vector<MTLCommandRecord> draws = Draws();
    ASSERT_EQ(draws.size(), std::size(expected));
    for (size_t d = 0; d < draws.size(); ++d)
    {
        EXPECT_EQ(draws[d].kind, MTLCommandKind::DrawIndexed) << d;
        EXPECT_EQ(draws[d].primitiveType, MTLPrimitiveTypeTriangle) << d;
        EXPECT_EQ(draws[d].baseVertex, expected[d].base) << d;
        ASSERT_EQ(draws[d].indices.size(), 9u) << d;
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(draws[d].indices[i], expected[d].first + pattern[i]) << d << " " << i;
    }
}

TEST_F(DrawFrame, WithoutBaseVertexDrawsANegativeBaseVertexMovesTheStreamOffsetBack)
{
    // Cap bit 23 is cleared and the caps are written back before BindQuad. Every draw after that
    // records base vertex 0, and the base vertex has to be folded into the stream offset instead.
    std::bitset<64> bits = Metal().GetCapBits();
    bits.reset(23);
    Metal().SetCaps(bits, Metal().GetCapLimits(), Metal().GetCapFloats());
    BindQuad();
    IDirect3DVertexBuffer9* vertices = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(d3dDevice->GetStreamSource(0, &vertices, &offset, &stride), D3D_OK);
    // GetStreamSource added a reference. Dropping it here is fine, because the reference kept by
    // BindQuad keeps the buffer alive.
    vertices->Release();
    // Drains the log so that the Draws call below sees only the two draws that follow.
    Draws();

    // Stream 0 from vertex 2, base vertex -2: the quad's indices read from the buffer's start.
    ASSERT_EQ(d3dDevice->SetStreamSource(0, vertices, 2 * 12, 12), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -2, 0, 4, 6, 2), D3D_OK);
    // A base vertex that would start before the buffer cannot be bound: the draw is refused.
    ASSERT_EQ(d3dDevice->SetStreamSource(0, vertices, 12, 12), D3D_OK);
    EXPECT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -2, 0, 4, 6, 2), D3DERR_INVALIDCALL);
    // A positive one moves it on.
    ASSERT_EQ(d3dDevice->SetStreamSource(0, vertices, 0, 12), D3D_OK);
    // Offset 0 with base vertex 1 folds into 12 bytes. Three vertices and one triangle read
    // indices 0, 1 and 2 from start index 6.
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 6, 1), D3D_OK);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Stream 0 reaches the draw as the buffer's bytes from the folded offset on.
    const std::vector<MTLCommandRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // The vertex each accepted draw's bound bytes begin at: vertex 0 for the first draw and vertex
    // 1 for the second.
    const size_t firstVertex[2] = {0, 1};
    for (size_t d = 0; d < 2; ++d)
    {
        EXPECT_EQ(draws[d].baseVertex, 0) << d;
        ASSERT_EQ(draws[d].vertex.buffers.count(30), 1u) << d;
        const std::vector<uint8_t>& bytes = draws[d].vertex.buffers.at(30).bytes;
        const auto* from = reinterpret_cast<const uint8_t*>(kQuad + firstVertex[d] * 3);
        // The bound bytes run from the folded offset to the end of the buffer, so they match kQuad
        // from that vertex to its end.
        EXPECT_EQ(bytes, std::vector<uint8_t>(from, reinterpret_cast<const uint8_t*>(kQuad + 12))) << d;
    }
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
    // c255 is the last of the 256 hardware-processing registers, so this write lies inside the
    // clamped range.
    ASSERT_EQ(d3dDevice->SetVertexShaderConstantF(255, value, 1), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);

    const auto vertexFloats = Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 0);
    ASSERT_NE(vertexFloats.buffer, nullptr);
    // Floats 0 to 300 are clamped to 0 to 255, which is 256 registers * 16 bytes = 4096.
    EXPECT_EQ(vertexFloats.size, 256u * 16);
    // Pixel float 300 alone lies past the register file, so the clamp is empty and no buffer is
    // bound at all.
    EXPECT_EQ(Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, 0).buffer, nullptr);
    const auto pixelIntegers = Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, 1);
    ASSERT_NE(pixelIntegers.buffer, nullptr);
    // Integers 14 to 2047 are clamped to 14 and 15. The bound size still spans all 16 integer
    // registers of 16 bytes, 256 bytes, not only the two that are used.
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
    // The count after the first draw is the baseline. Drawing again with unchanged state must
    // reuse that variant.
    const size_t variants = pixel->GetVariantCount();
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    EXPECT_EQ(pixel->GetVariantCount(), variants);
    // The alpha test becomes part of the pixel key.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // Enabling the alpha test with a new function changes the pixel key, so exactly one new
    // translation is made.
    EXPECT_EQ(pixel->GetVariantCount(), variants + 1);
    ps->Release();
}

TEST_F(DrawFrame, InstancedDrawFromStreamFrequencies)
{
    // Skipped when cap bit 22 is clear.
    if (!device->GetVodir3DDevice()->GetCapBits().test(22))
        GTEST_SKIP() << "no instancing on this 3D device";
    BindQuad();
    IDirect3DVertexBuffer9* perInstance = nullptr;
    // Five per-instance entries with a 16-byte stride on stream 1. The declaration does not read
    // stream 1, so only its frequency setting matters here.
    ASSERT_EQ(d3dDevice->CreateVertexBuffer(5 * 16, 0, 0, D3DPOOL_DEFAULT, &perInstance, nullptr), D3D_OK);
    Keep(perInstance);
    ASSERT_EQ(d3dDevice->SetStreamSource(1, perInstance, 0, 16), D3D_OK);
    // Indexed data with count 5 on stream 0 sets the instance count. The instance data on stream 1
    // steps once per instance.
    ASSERT_EQ(d3dDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 5), D3D_OK);
    ASSERT_EQ(d3dDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    EXPECT_EQ(device->GetInstanceCountForTesting(), 5u);
}
// An effect pass sets alpha blending, depth enable and depth function through its state
// assignments. These must show up in the Metal blend and depth states of the draw that follows,
// and the depth function has to translate the same way as a direct SetRenderState.
TEST_F(DrawFrame, AnEffectPassSetsBlendingAndDepthForTheNextDraw)
{
    namespace fx = TvnFXTestSupport;
    fx::Body b;
    // Scalar int and bool types for the state values. Each Words entry is one DWORD value that a
    // state assignment refers to.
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
    // Constructed and referenced by hand and released with ExternalRelease at the end, instead of
    // going through D3DXCreateEffect as the later effect test does.
    auto* effect = new TvnD3DXEffect(d3dDevice, file.data(), UINT(file.size()), nullptr, nullptr, 0);
    effect->ExternalAddRef();
    ASSERT_EQ(effect->_Create(file.data(), UINT(file.size()), nullptr, nullptr, nullptr, nullptr), S_OK);

    BindQuad();
    ASSERT_EQ(d3dDevice->BeginScene(), D3D_OK);
    // BeginPass on the technique applies the pass states without a preceding effect Begin.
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
    // The translated comparison value is kept rather than named, so the checks below only compare
    // translations with each other.
    const uint32_t effectCompare = depth.depthCompare;

    // The same function set directly gives the same depth state.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // A different function set directly must give a different comparison value.
    EXPECT_NE(Metal().GetDepthStencilState()->GetDesc().depthCompare, effectCompare);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // Setting LESSEQUAL directly gives the same value the effect produced, so both paths translate
    // the state the same way.
    EXPECT_EQ(Metal().GetDepthStencilState()->GetDesc().depthCompare, effectCompare);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Three draws: one during the pass and two with direct depth functions.
    EXPECT_EQ(Draws().size(), 3u);
    effect->ExternalRelease();
}


// A fixed-function shader source that keeps what the core hands it and answers with two translated shaders.
class RecordingShaderSource : public TvnFixedFunctionShaderSource
{
  public:
    // Holds references to two translated shaders owned by the test. They must outlive this source,
    // which the device owns once it is installed.
    RecordingShaderSource(TvnDirect3DVertexShader9& vertex, TvnDirect3DPixelShader9& pixel) : mVertex(vertex), mPixel(pixel)
    {
    }
    // Copies the fixed-function state and matrices that the core exposes at the moment of the draw
    // into public fields. It then fills slot 0 with the vertex variant and slot 4 with the pixel
    // variant, using a default key, but only for the stages the core asks for.
    void Finalize(TvnDirect3DDevice& device, bool vertexStage, bool pixelStage,
                  Vodir3DShader* (&shaders)[Vodir3D::kRenderStageCount]) override
    {
        ++calls;
        this->vertexStage = vertexStage;
        this->pixelStage = pixelStage;
        vertexState = device.GetFixedFunctionVertexState();
        pixelState = device.GetFixedFunctionPixelState();
        projection = device.GetFFProjection();
        for (unsigned i = 0; i < 3; ++i)
            worldView[i] = device.GetFFWorldView(i);
        normal = device.GetFFNormalMatrix(0);
        coordinateMode = device.GetCoordinateMode();
        if (vertexStage)
            shaders[0] = mVertex.GetVariant(TvnShaderVariantKey());
        if (pixelStage)
            shaders[4] = mPixel.GetVariant(TvnShaderVariantKey());
    }

    // Number of Finalize calls. Each test here expects one per fixed-function draw.
    int calls = 0;
    bool vertexStage = false;
    bool pixelStage = false;
    unsigned coordinateMode = 0;
    TvnFixedFunctionVertexState vertexState;
    TvnFixedFunctionPixelState pixelState;
    D3DMATRIX projection{};
    D3DMATRIX worldView[3]{};
    D3DMATRIX normal{};

  private:
    TvnDirect3DVertexShader9& mVertex;
    TvnDirect3DPixelShader9& mPixel;
};

TEST_F(DrawFrame, FixedFunctionDrawsNeedAShaderSource)
{
    // Removes the fixed-function manager the device came with, so a fixed-function draw has no
    // shader source to ask.
    device->SetFixedFunctionShaderSource(nullptr); // the device comes with the fixed-function shader manager
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Keep(declaration);
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
    const float vertices[3][4] = {{0, 0, 0, 1}, {8, 0, 0, 1}, {0, 8, 0, 1}};
    // The call still reports success, but the draw is marked skipped and no Metal draw is
    // recorded.
    EXPECT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 16), D3D_OK);
    EXPECT_TRUE(device->IsDrawSkipped());
    EXPECT_TRUE(Draws().empty());
}

TEST_F(DrawFrame, PretransformedFixedFunctionDrawFeedsKeysProjectionAndTextures)
{
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexShader(kVertexTokens.data(), &vs), D3D_OK);
    Keep(vs);
    ASSERT_EQ(d3dDevice->CreatePixelShader(kPixelTokens.data(), &ps), D3D_OK);
    Keep(ps);
    // Ownership passes to the device through the unique_ptr. The raw pointer stays usable for
    // reading the recorded fields while the device lives.
    auto* source = new RecordingShaderSource(*static_cast<TvnDirect3DVertexShader9*>(vs),
                                             *static_cast<TvnDirect3DPixelShader9*>(ps));
    device->SetFixedFunctionShaderSource(std::unique_ptr<TvnFixedFunctionShaderSource>(source));

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Keep(texture);
    ASSERT_EQ(d3dDevice->SetTexture(0, texture), D3D_OK);
    // Stage 0 modulates its texture with the diffuse colour; stage 1 reads a texture it does not have.
    ASSERT_EQ(d3dDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    // Stage 1 is set to modulate its texture, but no texture is bound at stage 1, so the recorded
    // state shows it disabled.
    ASSERT_EQ(d3dDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);

    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Keep(declaration);
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
    struct Vertex
    {
        float position[4];
        DWORD color;
    };
    const Vertex vertices[3] = {{{0, 0, 0, 1}, 0xFFFFFFFF}, {{8, 0, 0, 1}, 0xFFFFFFFF}, {{0, 8, 0, 1}, 0xFFFFFFFF}};
    // One pretransformed triangle, with a float4 position and a packed colour at byte 16, so the
    // stride is 20.
    ASSERT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(Vertex)), D3D_OK);

    ASSERT_EQ(source->calls, 1);
    EXPECT_TRUE(source->vertexStage);
    EXPECT_TRUE(source->pixelStage);
    // Pretransformed positions give coordinate mode 1. The transformed test below gets 2.
    EXPECT_EQ(source->coordinateMode, 1u);
    EXPECT_EQ(source->vertexState.lighting, 0);
    EXPECT_NE(source->vertexState.inputWord, 0u);
    const TvnFixedFunctionPixelState& pixel = source->pixelState;
    // All 16 bits set. Which outputs this mask marks is not checked further here.
    EXPECT_EQ(pixel.vertexOutputMask, 0xFFFFu);
    EXPECT_EQ(pixel.stages[0].colorOp, uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(pixel.stages[0].colorArg1, D3DTA_TEXTURE);
    EXPECT_EQ(pixel.stages[0].colorArg2, D3DTA_DIFFUSE);
    EXPECT_EQ(pixel.stages[0].textureType, uint32_t(D3DRTYPE_TEXTURE));
    // Stage 1 lacks its texture, so it is recorded as disabled, and only one texture stage counts
    // as active.
    EXPECT_EQ(pixel.stages[1].colorOp, uint32_t(D3DTOP_DISABLE));
    EXPECT_EQ(device->GetActiveTextureStages(), 1u);
    EXPECT_EQ(pixel.global.alphaTestFunction, uint32_t(D3DCMP_GREATER));

    // This 3D device takes the half-pixel shift in its viewport: the projection maps pixel (0, 0) onto the
    // corner, and the viewport starts 0.4975 pixel in.
    float corner[4] = {};
    // Vertex (0, 0) in pixels goes through the recorded projection to clip (-1, 1), the top-left
    // corner. The half-pixel shift is left to the viewport instead.
    TvnFixedFunctionMatrices::TransformPoint(source->projection, {0.0f, 0.0f, 0.0f}, corner);
    EXPECT_FLOAT_EQ(corner[0], -1.0f);
    EXPECT_FLOAT_EQ(corner[1], 1.0f);
    // The stage's texture at pixel slot 0.
    EXPECT_EQ(Metal().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0),
              static_cast<TvnDirect3DTexture9*>(texture)->GetDefaultView());

    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::vector<MTLCommandRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexCount, 3u);
    ASSERT_FALSE(draws[0].renderState.viewports.empty());
    // The viewport is shifted 0.4975 pixel to the right and keeps the 32-pixel back-buffer width.
    EXPECT_FLOAT_EQ(float(draws[0].renderState.viewports[0].originX), 0.4975f);
    EXPECT_FLOAT_EQ(float(draws[0].renderState.viewports[0].width), 32.0f);
}

TEST_F(DrawFrame, TransformedFixedFunctionDrawBuildsBlendMatricesLightsAndMaterialSources)
{
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexShader(kVertexTokens.data(), &vs), D3D_OK);
    Keep(vs);
    ASSERT_EQ(d3dDevice->CreatePixelShader(kPixelTokens.data(), &ps), D3D_OK);
    Keep(ps);
    auto* source = new RecordingShaderSource(*static_cast<TvnDirect3DVertexShader9*>(vs),
                                             *static_cast<TvnDirect3DPixelShader9*>(ps));
    device->SetFixedFunctionShaderSource(std::unique_ptr<TvnFixedFunctionShaderSource>(source));

    // World scales x by 2 and view moves z by 5. World matrix 2 moves x by 3, so each product
    // shows which factors it contains.
    D3DMATRIX world = TvnFixedFunctionMatrices::Identity();
    world._11 = 2.0f;
    D3DMATRIX view = TvnFixedFunctionMatrices::Identity();
    view._43 = 5.0f;
    D3DMATRIX world2 = TvnFixedFunctionMatrices::Identity();
    world2._41 = 3.0f;
    ASSERT_EQ(d3dDevice->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(d3dDevice->SetTransform(D3DTS_WORLDMATRIX(2), &world2), D3D_OK);
    ASSERT_EQ(d3dDevice->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    // Two blend weights use blend matrices 0 and 1, yet the checks also read worldView[2], built
    // from world matrix 2.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_2WEIGHTS), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, 0, 1};
    ASSERT_EQ(d3dDevice->SetLight(1, &light), D3D_OK);
    ASSERT_EQ(d3dDevice->LightEnable(1, TRUE), D3D_OK);
    // Colour vertex on, with diffuse taken from the first vertex colour and specular from the
    // second colour, which the declaration does not have.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_COLORVERTEX, TRUE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2), D3D_OK);

    // Positions and a diffuse colour, no specular colour.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Keep(declaration);
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
    // Each row is 16 bytes. The fourth float sits at byte 12, where the declaration reads the
    // packed colour.
    const float vertices[3][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    ASSERT_EQ(d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 16), D3D_OK);

    ASSERT_EQ(source->calls, 1);
    EXPECT_EQ(source->coordinateMode, 2u);
    EXPECT_EQ(source->vertexState.vertexBlendCount, 2);
    // World x view for blend matrices 0 and 2 (row vectors), and the inverse transpose of the first.
    EXPECT_FLOAT_EQ(source->worldView[0]._11, 2.0f);
    EXPECT_FLOAT_EQ(source->worldView[0]._43, 5.0f);
    // World 2 * view keeps x 3 at _41 and adds z 5 at _43.
    EXPECT_FLOAT_EQ(source->worldView[2]._41, 3.0f);
    EXPECT_FLOAT_EQ(source->worldView[2]._43, 5.0f);
    // The inverse of world * view has 0.5 at _11 and the translation row (0, 0, -5). Transposing
    // it moves -5 to _34.
    EXPECT_FLOAT_EQ(source->normal._11, 0.5f);
    EXPECT_FLOAT_EQ(source->normal._34, -5.0f);
    EXPECT_EQ(source->vertexState.lighting, 1);
    // Light 0 was never set, so its type is 0. Light 1 is the directional light that was enabled.
    EXPECT_EQ(source->vertexState.lightTypes[0], 0u);
    EXPECT_EQ(source->vertexState.lightTypes[1], uint32_t(D3DLIGHT_DIRECTIONAL));
    EXPECT_EQ(source->vertexState.diffuseSource, uint32_t(D3DMCS_COLOR1));
    // Diffuse keeps COLOR1 because the declaration has a colour. Specular asked for COLOR2, which
    // is missing, so it falls back to the material.
    EXPECT_EQ(source->vertexState.specularSource, uint32_t(D3DMCS_MATERIAL));
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(DrawFrame, CubeTexturesSampleWithMirrorAndDepthTexturesCompare)
{
    BindQuad();
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(d3dDevice->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Keep(cube);
    ASSERT_EQ(d3dDevice->SetTexture(0, cube), D3D_OK);
    ASSERT_EQ(d3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), D3D_OK);
    ASSERT_EQ(d3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP), D3D_OK);
    // Called directly, so that the sampler is built and bound without a draw.
    device->FinalizeSamplerState(kTvnStagePixel, 0);
    Vodir3DSamplerState* bound = Metal().GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0);
    ASSERT_NE(bound, nullptr);
    // For a cube texture, wrap on U is bound as mirror. The device's own sampler record still
    // holds wrap, and V's clamp is left as set.
    EXPECT_EQ(bound->GetDesc().addressU, Vodir3D::Address::Mirror);
    EXPECT_EQ(bound->GetDesc().addressV, Vodir3D::Address::Clamp);
    EXPECT_EQ(device->GetSamplerDesc(kTvnStagePixel, 0).addressU, Vodir3D::Address::Wrap);
    EXPECT_EQ(bound->GetDesc().compareEnable, 0);

    IDirect3DTexture9* depth = nullptr;
    // A depth-format texture in the default pool with a depth-stencil usage.
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &depth, nullptr),
              D3D_OK);
    Keep(depth);
    ASSERT_TRUE(static_cast<TvnDirect3DTexture9*>(depth)->IsDepthFormat());
    ASSERT_EQ(d3dDevice->SetTexture(0, depth), D3D_OK);
    device->FinalizeSamplerState(kTvnStagePixel, 0);
    bound = Metal().GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0);
    ASSERT_NE(bound, nullptr);
    // Binding a depth texture turns on comparison in the sampler. U goes back to the wrap mode
    // that was set, since only the cube lookup used mirror.
    EXPECT_EQ(bound->GetDesc().compareEnable, 1);
    EXPECT_EQ(bound->GetDesc().compareFunction, 3u); // less or equal
    EXPECT_EQ(bound->GetDesc().addressU, Vodir3D::Address::Wrap);
}

TEST_F(DrawFrame, BindingATextureMarksOnlyWhatItChanges)
{
    IDirect3DTexture9* plain = nullptr;
    IDirect3DTexture9* depth = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &depth, nullptr),
              D3D_OK);
    ASSERT_EQ(d3dDevice->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Keep(plain);
    Keep(depth);
    Keep(cube);
    IDirect3DSurface9* depthLevel = nullptr;
    ASSERT_EQ(depth->GetSurfaceLevel(0, &depthLevel), D3D_OK);
    Keep(depthLevel);
    // The depth texture's level is set as the depth-stencil surface, so binding that texture as a
    // texture also changes the depth binding.
    ASSERT_EQ(d3dDevice->SetDepthStencilSurface(depthLevel), D3D_OK);
    TvnDirtyFlags& dirty = device->GetDirtyFlags();

    struct Case
    {
        IDirect3DBaseTexture9* texture;
        bool sampler;
        bool depthBinding;
    };
    const Case cases[] = {
        {plain, false, false}, // a plain 2D texture keeps the sampler as it is
        {plain, false, false}, // the same texture again changes nothing
        {depth, true, true},   // a depth texture compares, and is the depth surface's
        {plain, true, true},   // the comparison goes, and so does the depth texture
        {cube, true, false},   // a cube texture always gets its own lookup
        {nullptr, false, false},
    };
    for (const Case& c : cases)
    {
        // Settles the previous case's sampler before the flags are cleared. Each case then sees
        // only the flags its own SetTexture sets.
        device->FinalizeSamplerState(kTvnStagePixel, 3);
        dirty.SetAll(0);
        ASSERT_EQ(d3dDevice->SetTexture(3, c.texture), D3D_OK);
        // Sampler flags are indexed as stage * 16 + slot, so this is pixel slot 3.
        EXPECT_EQ(dirty.samplers[kTvnStagePixel * 16 + 3], c.sampler ? 1 : 0) << (&c - cases);
        EXPECT_EQ(dirty.depthBinding, c.depthBinding ? 1 : 0) << (&c - cases);
    }
}

TEST_F(DrawFrame, MirrorOnceAddressingSamplesAsMirroredRepeat)
{
    BindQuad();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Keep(texture);
    ASSERT_EQ(d3dDevice->SetTexture(0, texture), D3D_OK);
    // Both axes are set to mirror once, which Metal samplers cannot express directly.
    ASSERT_EQ(d3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRRORONCE), D3D_OK);
    ASSERT_EQ(d3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRRORONCE), D3D_OK);
    device->FinalizeSamplerState(kTvnStagePixel, 0);
    // A Metal sampler class is required, because its descriptor is what the test reads.
    auto* bound = dynamic_cast<CMetalSamplerState*>(Metal().GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0));
    ASSERT_NE(bound, nullptr);
    const MTLSamplerDescriptor descriptor = bound->GetMTLSamplerState().descriptor();
    // As the programs' own samplers do, which have no mirror-then-clamp mode.
    EXPECT_EQ(descriptor.sAddressMode, MTLSamplerAddressModeMirrorRepeat);
    EXPECT_EQ(descriptor.tAddressMode, MTLSamplerAddressModeMirrorRepeat);
}

TEST_F(DrawFrame, SoftwareVertexProcessingUploadsTheWholeRegisterRange)
{
    // Drops the hardware-processing device from SetUp and creates a mixed-processing one on the
    // same window, so software processing can be switched on.
    Drop();
    D3DPRESENT_PARAMETERS parameters = Parameters(32, 32);
    parameters.hDeviceWindow = window->GetHandle();
    IDirect3DDevice9* out = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window->GetHandle(), D3DCREATE_MIXED_VERTEXPROCESSING,
                                     &parameters, &out),
              D3D_OK);
    d3dDevice = out;
    device = TvnDirect3DDevice9::CoreOf(out);
    BindQuad();
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(d3dDevice->GetVertexShader(&vs), D3D_OK);
    // Usage floats 0 to 300, past the 256 hardware registers.
    static_cast<TvnDirect3DVertexShader9*>(vs)->GetUsage().SetUsageConstantFRange(0, 300);
    vs->Release();
    const float value[4] = {1, 2, 3, 4};
    // Register 300 exists only for software processing.
    ASSERT_EQ(d3dDevice->SetVertexShaderConstantF(300, value, 1), D3D_OK);
    ASSERT_EQ(d3dDevice->SetSoftwareVertexProcessing(TRUE), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    auto floats = Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 0);
    ASSERT_NE(floats.buffer, nullptr);
    // With software processing the float buffer spans 2048 registers of 16 bytes. The upload
    // covers 0 to 300, which is 301 * 16 bytes.
    EXPECT_EQ(floats.buffer->GetSize(), 2048u * 16);
    EXPECT_EQ(floats.size, 301u * 16);
    Vodir3DBuffer* software = floats.buffer;

    ASSERT_EQ(d3dDevice->SetSoftwareVertexProcessing(FALSE), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    floats = Metal().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 0);
    ASSERT_NE(floats.buffer, nullptr);
    // Back on hardware processing, a different buffer is bound, clamped to 256 registers.
    EXPECT_NE(floats.buffer, software);
    EXPECT_EQ(floats.size, 256u * 16);
}

TEST_F(DrawFrame, TexturesWithoutAlphaAndSamplerLODBiasSelectPixelVariants)
{
    // This 3D device emulates BGRx textures and sampler LOD bias in its shaders.
    BindQuad();
    IDirect3DPixelShader9* ps = nullptr;
    // Created from the frame pixel shader, which samples s0, so the texture's format and the
    // sampler's LOD bias can both take part in the variant key.
    ASSERT_EQ(d3dDevice->CreatePixelShader(kFramePixelTokens.data(), &ps), D3D_OK);
    Keep(ps);
    ASSERT_EQ(d3dDevice->SetPixelShader(ps), D3D_OK);
    auto* pixel = static_cast<TvnDirect3DPixelShader9*>(ps);
    IDirect3DTexture9* argb = nullptr;
    IDirect3DTexture9* xrgb = nullptr;
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &argb, nullptr), D3D_OK);
    Keep(argb);
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &xrgb, nullptr), D3D_OK);
    Keep(xrgb);

    ASSERT_EQ(d3dDevice->SetTexture(0, argb), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // Baseline count after drawing with the ARGB texture.
    const size_t variants = pixel->GetVariantCount();
    ASSERT_EQ(d3dDevice->SetTexture(0, xrgb), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // An XRGB texture gives one new pixel variant.
    EXPECT_EQ(pixel->GetVariantCount(), variants + 1);
    const float bias = 0.5f;
    // D3D9 passes the float bias as its bit pattern in a DWORD. A bias of 0.5 gives a second new
    // variant.
    ASSERT_EQ(d3dDevice->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<DWORD>(bias)), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    EXPECT_EQ(pixel->GetVariantCount(), variants + 2);
    // Back to the first state: no new translation.
    ASSERT_EQ(d3dDevice->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0), D3D_OK);
    ASSERT_EQ(d3dDevice->SetTexture(0, argb), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // Bias 0 with the ARGB texture matches the first key again, so the cached variant is reused
    // and the count stays at +2.
    EXPECT_EQ(pixel->GetVariantCount(), variants + 2);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(Draws().size(), 4u);
}

TEST_F(DrawFrame, ColourInputsInBGRAOrderSelectVertexVariantsWhereTheDeviceSwizzles)
{
    // Before iOS 11 the 3D device has no BGRA vertex formats: the shaders swizzle such inputs.
    Drop();
    // Set before CreateDevice, so the new device's caps are derived from this version. The check
    // below confirms that cap bit 21 is clear.
    MTLTestControls::SetOSVersion(0x30000000u + (10u << 16) + (3u << 8));
    D3DPRESENT_PARAMETERS parameters = Parameters(32, 32);
    parameters.hDeviceWindow = window->GetHandle();
    IDirect3DDevice9* out = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window->GetHandle(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &parameters, &out),
              D3D_OK);
    d3dDevice = out;
    device = TvnDirect3DDevice9::CoreOf(out);
    ASSERT_FALSE(device->GetVodir3DDevice()->GetCapBits().test(21));
    BindQuad();

    // vs_2_0: dcl_position v0; dcl_color v1; mov oPos, v0; mov oD0, v1.
    const std::vector<DWORD> tokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0),  SmDst(kSmInput, 0), SmOp(31, 2),
                                       SmDcl(10),  SmDst(kSmInput, 1), SmOp(1, 2), SmDst(kSmRastOut, 0),
                                       SmSrc(kSmInput, 0), SmOp(1, 2), SmDst(kSmAttrOut, 0), SmSrc(kSmInput, 1),
                                       kSmEnd};
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexShader(tokens.data(), &vs), D3D_OK);
    Keep(vs);
    ASSERT_EQ(d3dDevice->SetVertexShader(vs), D3D_OK);
    auto* vertex = static_cast<TvnDirect3DVertexShader9*>(vs);
    // Uses EXPECT instead of ASSERT because the lambda returns a value, which gtest's ASSERT
    // macros cannot do. The colour's offset overlaps the position, and only its type matters for
    // the key.
    auto Declare = [&](BYTE colorType)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 0, colorType, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(d3dDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        return Keep(declaration);
    };
    IDirect3DVertexDeclaration9* packed = Declare(D3DDECLTYPE_D3DCOLOR);
    IDirect3DVertexDeclaration9* floats = Declare(D3DDECLTYPE_FLOAT4);

    ASSERT_EQ(d3dDevice->SetVertexDeclaration(floats), D3D_OK);
    // The FLOAT4 colour draw sets the baseline count.
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    const size_t variants = vertex->GetVariantCount();
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(packed), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // The packed D3DCOLOR colour gives exactly one new vertex variant on this device.
    EXPECT_EQ(vertex->GetVariantCount(), variants + 1);
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(floats), D3D_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    // Switching back to FLOAT4 reuses the first variant, so nothing new is translated.
    EXPECT_EQ(vertex->GetVariantCount(), variants + 1);
}


// Tokens with a "CTAB" comment after the version token.
std::vector<uint8_t> WithConstantTable(const std::vector<DWORD>& tokens, const std::vector<uint32_t>& table)
{
    // A comment token: 0xFFFE in the low word and, in the high word, its length in DWORDs, which
    // is the table plus the CTAB word itself. The shift binds tighter than the OR. The version
    // token stays first and the rest of the shader follows the table.
    std::vector<uint32_t> words{tokens[0], 0xFFFE | uint32_t(table.size() + 1) << 16, TvnFXTestSupport::kCTAB};
    words.insert(words.end(), table.begin(), table.end());
    words.insert(words.end(), tokens.begin() + 1, tokens.end());
    return TvnFXTestSupport::Bytes(words);
}

// An effect pass binds its own shaders and uploads parameters through their constant tables. A
// changed parameter reaches the second draw after CommitChanges, and End restores the shader and
// constant that were current before Begin.
TEST_F(DrawFrame, AnEffectPassDrawsWithItsShadersAndConstants)
{
    namespace fx = TvnFXTestSupport;
    fx::Body b;
    const uint32_t offset = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Offset", 0, 4, 1);
    const uint32_t tint = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Tint", 0, 4, 1);
    const uint32_t offsetValue = b.Floats({0.25f, 0.5f, 0, 0});
    const uint32_t tintValue = b.Floats({1, 0.5f, 0.25f, 1});
    const uint32_t vsType = b.ObjectTypedef(D3DXPT_VERTEXSHADER, nullptr, 0);
    const uint32_t psType = b.ObjectTypedef(D3DXPT_PIXELSHADER, nullptr, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t name = b.String("Main");
    const uint32_t pass = b.String("P0");
    // The constant table maps parameter Offset to vertex c0, the register the frame vertex shader
    // adds to the position.
    const auto vertex = WithConstantTable(
        kFrameVertexTokens, fx::CtabWords({{"Offset", D3DXRS_FLOAT4, 0, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1}}));
    // Tint maps to pixel c0, the register kPixelTokens writes out as the colour.
    const auto pixel = WithConstantTable(
        kPixelTokens, fx::CtabWords({{"Tint", D3DXRS_FLOAT4, 0, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1}}));
    // The pass assigns the two shader object types with value 0. The last list supplies the vertex
    // and pixel bytecode with their constant tables.
    const std::vector<uint8_t> file =
        fx::Finish(b, {{offset, offsetValue}, {tint, tintValue}},
                   {{name, {{pass, {{146, 0, vsType, zero}, {147, 0, psType, zero}}}}}}, {},
                   {{0, 0, 0, 0, 0, vertex}, {0, 0, 0, 1, 0, pixel}});
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffect(d3dDevice, file.data(), UINT(file.size()), nullptr, nullptr, 0, nullptr, &effect,
                               nullptr),
              S_OK);

    BindQuad();
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
    const float saved[4] = {7, 7, 7, 7};
    // Sevens in c0 before Begin, so the draws can show the effect's value replacing them, and End
    // can show them restored.
    ASSERT_EQ(d3dDevice->SetVertexShaderConstantF(0, saved, 1), D3D_OK);
    IDirect3DVertexShader9* before = nullptr;
    ASSERT_EQ(d3dDevice->GetVertexShader(&before), D3D_OK);
    // GetVertexShader added a reference, which Keep releases in TearDown.
    Keep(before);
    ASSERT_EQ(d3dDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
    ASSERT_EQ(effect->BeginPass(0), S_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    const D3DXVECTOR4 red{1, 0, 0, 1};
    ASSERT_EQ(effect->SetVector("Tint", &red), S_OK);
    // The new Tint reaches the device only through CommitChanges, before the second draw inside
    // the same pass.
    ASSERT_EQ(effect->CommitChanges(), S_OK);
    ASSERT_EQ(d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2), D3D_OK);
    ASSERT_EQ(effect->EndPass(), S_OK);
    ASSERT_EQ(effect->End(), S_OK);
    ASSERT_EQ(d3dDevice->EndScene(), D3D_OK);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const auto Bytes = [](std::initializer_list<float> values) {
        return fx::Bytes(values.begin(), values.size() * sizeof(float));
    };
    const std::vector<MTLCommandRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    for (const MTLCommandRecord& draw : draws)
    {
        ASSERT_EQ(draw.vertex.buffers.count(0), 1u);
        // Both draws read the effect's Offset default in c0, not the sevens that were saved.
        EXPECT_EQ(draw.vertex.buffers.at(0).bytes, Bytes({0.25f, 0.5f, 0, 0}));
        ASSERT_EQ(draw.fragment.buffers.count(0), 1u);
    }
    EXPECT_EQ(draws[0].fragment.buffers.at(0).bytes, Bytes({1, 0.5f, 0.25f, 1}));
    // The second draw sees the committed red tint, while the first still sees the default.
    EXPECT_EQ(draws[1].fragment.buffers.at(0).bytes, Bytes({1, 0, 0, 1}));

    // End put back the shader and the constant that Begin saved.
    IDirect3DVertexShader9* after = nullptr;
    ASSERT_EQ(d3dDevice->GetVertexShader(&after), D3D_OK);
    Keep(after);
    // GetVertexShader added a reference here too, so both pointers are kept. The end state must be
    // the same shader object as before Begin.
    EXPECT_EQ(after, before);
    float restored[4] = {};
    ASSERT_EQ(d3dDevice->GetVertexShaderConstantF(0, restored, 1), D3D_OK);
    EXPECT_EQ(fx::Bytes(restored, sizeof(restored)), fx::Bytes(saved, sizeof(saved)));
    effect->Release();
}

} // namespace DrawFrameTests
