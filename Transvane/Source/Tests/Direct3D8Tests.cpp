// The Direct3D 8 object, its device front end and its resource faces over the Metal stand-in.
#include "TvnFrameLog.h"
#include "TvnShaderAssembler.h"
#include "TvnTestEnvironment.h"

#include <d3d8.h>

#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3D8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DBuffer8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"
#include "MTLCommandLog.h"
#include "Metal/CMetalDevice.h"

#include <Testing/NMainLoopThread.h>

#include <cstring>
#include <vector>

namespace Direct3D8Tests
{
using namespace TvnShaderAssembler;

// vs_1_1: mov oPos, v0.
const std::vector<DWORD> kVertexTokens = {SmVS(1, 1), SmOp(1, 2), SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0),
                                          kSmEnd};
// Stream 0 feeds register 0 with three floats, matching the vs_1_1 tokens above, which read v0.
const DWORD kDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};

// Creates a TvnDirect3D8 object over a capability device in SetUp. Tests create a device into
// device, and TearDown checks that the device, its textures and the object are all gone.
class Direct3D8 : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The capability device is made before the Direct3D 8 object is created from it, and is
        // reset only after that object is released in TearDown.
        caps = TvnTestEnvironment::MakeCapsDevice();
        direct3d = TvnDirect3D8::Create(caps.get());
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            // The device's last Release must reach 0, so a test that ends holding extra references
            // fails here. Tests that end the device themselves set device to null.
            EXPECT_EQ(device->Release(), 0u);
        }
        direct3d->Release();
        MTLTestControls::WaitUntilGPUIdle();
        // Once the GPU drains, no device and no texture may remain live.
        EXPECT_TRUE(TvnD3DDevice::GetLiveDevices().empty());
        EXPECT_EQ(MTLTestControls::GetLiveTextureCount(), 0);
        caps.reset();
        // The entry points made the GPU's shared capability device under this test's stand-in settings.
        delete TvnTestEnvironment::MetalGPU().metalCapsDevice.exchange(nullptr);
        Fixture::TearDown();
    }
    // Windowed 32 x 32 A8R8G8B8 with discard, used by CreateDevice when no parameters are given.
    static D3DPRESENT_PARAMETERS8 Parameters()
    {
        D3DPRESENT_PARAMETERS8 parameters{};
        parameters.Windowed = TRUE;
        parameters.BackBufferWidth = 32;
        parameters.BackBufferHeight = 32;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        return parameters;
    }
    void CreateDevice(D3DPRESENT_PARAMETERS8 parameters = Parameters())
    {
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                         &parameters, &device),
                  D3D_OK);
        ASSERT_NE(device, nullptr);
    }
    // Valid only for devices this object created, since the cast assumes TvnDirect3DDevice8.
    TvnDirect3DDevice& Core() const { return static_cast<TvnDirect3DDevice8*>(device)->GetCore(); }
    DWORD MakeShader()
    {
        DWORD handle = 0;
        // A failed creation leaves handle untouched, so the helper then returns 0.
        EXPECT_EQ(device->CreateVertexShader(kDeclaration, kVertexTokens.data(), &handle, 0), D3D_OK);
        return handle;
    }

    NMainLoopThread mainLoop;
    std::unique_ptr<Vodir3DDevice> caps;
    TvnDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;
};

TEST_F(Direct3D8, ObjectAnswersOneAdapterWithShaderModelOneCaps)
{
    IDirect3D8* entry = Direct3DCreate8(220);
    ASSERT_NE(entry, nullptr);
    void* same = nullptr;
    ASSERT_EQ(entry->QueryInterface(IID_IDirect3D8, &same), S_OK);
    EXPECT_EQ(same, entry);
    // QueryInterface added a reference, so the first Release leaves 1 and the second frees the
    // object.
    EXPECT_EQ(entry->Release(), 1u);
    EXPECT_EQ(entry->Release(), 0u);

    // Only adapter 0 exists: adapter 1 has no modes and no identifier.
    EXPECT_EQ(direct3d->GetAdapterModeCount(1), 0u);
    D3DADAPTER_IDENTIFIER8 identifier{};
    EXPECT_EQ(direct3d->GetAdapterIdentifier(1, 0, &identifier), D3DERR_INVALIDCALL);
    ASSERT_EQ(direct3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_NE(identifier.Description[0], 0);

    D3DCAPS8 caps8{};
    EXPECT_EQ(direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps8), D3D_OK);
    // These are the version tokens for vertex and pixel shaders 1.1.
    EXPECT_EQ(caps8.VertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(caps8.PixelShaderVersion, 0xFFFF0101u);
    EXPECT_EQ(caps8.MaxVertexShaderConst, 96u);
    D3DCAPS9 caps9{};
    ASSERT_EQ(direct3d->GetDeviceCapsBase(0, D3DDEVTYPE_HAL, &caps9), D3D_OK);
    // The Direct3D 8 caps take their stream stride and texture caps from the Direct3D 9 base caps.
    EXPECT_EQ(caps8.MaxStreamStride, caps9.MaxStreamStride);
    EXPECT_EQ(caps8.TextureCaps, caps9.TextureCaps);

    D3DPRESENT_PARAMETERS8* none = nullptr;
    // out starts non-null so the check shows CreateDevice clears it when the parameters are
    // missing.
    IDirect3DDevice8* out = reinterpret_cast<IDirect3DDevice8*>(1);
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, none, &out), D3DERR_INVALIDCALL);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Direct3D8, ResetSendsQualityOneAndTheDeviceReportsShaderModelOne)
{
    D3DPRESENT_PARAMETERS8 parameters = Parameters();
    parameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    CreateDevice(parameters);
    const _TVNXPRESENT_PARAMETERS_& base = Core().GetImplicitSwapChain()->GetParameters();
    // The Direct3D 8 parameters have no quality field; the base chain gets 1 at creation and again
    // after Reset, and the full-screen interval carries into PresentationInterval.
    EXPECT_EQ(base.MultiSampleQuality, 1u);
    EXPECT_EQ(base.PresentationInterval, UINT(D3DPRESENT_INTERVAL_IMMEDIATE));
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(Core().GetImplicitSwapChain()->GetParameters().MultiSampleQuality, 1u);

    D3DCAPS8 caps8{};
    ASSERT_EQ(device->GetDeviceCaps(&caps8), D3D_OK);
    EXPECT_EQ(caps8.VertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(caps8.PixelShaderVersion, 0xFFFF0101u);
    EXPECT_EQ(caps8.MaxVertexShaderConst, 96u);
    EXPECT_NE(caps8.TextureCaps & D3DPTEXTURECAPS_CUBEMAP, 0u);

    // The implicit chain's back buffer is the Direct3D 8 surface, render target 0.
    IDirect3DSurface8* back = nullptr;
    // Only the mono back-buffer type is accepted.
    EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_LEFT, &back), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DSurface8* target = nullptr;
    ASSERT_EQ(device->GetRenderTarget(&target), D3D_OK);
    // The render target and back buffer come back as the same interface; each call added a
    // reference, released below.
    EXPECT_EQ(target, back);
    D3DSURFACE_DESC8 desc{};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Width, 32u);
    void* unused = nullptr;
    EXPECT_EQ(back->QueryInterface(IID_IDirect3DSurface8, &unused), E_NOINTERFACE);
    IDirect3DDevice8* owner = nullptr;
    ASSERT_EQ(back->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device);
    owner->Release();
    target->Release();
    back->Release();
    IDirect3DSurface8* depth = nullptr;
    // No automatic depth buffer was requested, so there is none to return.
    EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
}

TEST_F(Direct3D8, ReleaseIsTheCoresAndTheLastOneDestroysTheDeviceAndWhatItKeeps)
{
    D3DPRESENT_PARAMETERS8 parameters = Parameters();
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                     &parameters, &device),
              D3D_OK);
    TvnDirect3DDevice& core = Core();
    IDirect3DDevice8* front = device;
    // The external count is the low 32 bits of the core's count word.
    auto externalCount = [&core] { return ULONG(core.GetCountWord() & 0xFFFFFFFFu); };
    // Creation's reference plus this AddRef make 2.
    EXPECT_EQ(front->AddRef(), 2u);
    EXPECT_EQ(externalCount(), 2u);
    // An application resource holds the device: its references are the same count.
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    // The texture's hold on the device counts in the same external count: 2 + 1 for the texture,
    // minus this Release, leaves 2. Releasing the texture then leaves 1.
    EXPECT_EQ(front->Release(), 2u);
    texture->Release();
    EXPECT_EQ(externalCount(), 1u);

    // What the device keeps: a vertex shader (which holds the core internally), an FVF declaration and a
    // state block.
    const DWORD shader = MakeShader();
    // First vertex shader handle, as in VertexShaderHandlesAreOddAndFailuresUseAKey.
    EXPECT_EQ(shader, 3u);
    ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
    DWORD block = 0;
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);

    // Another thread's call is inside the device when the owner drops its only reference.
    core.AcquireThreadOwnership();
    // Ownership holds one reference, so the owner's Release returns 1 instead of ending the
    // device. device is cleared so TearDown does not release it a second time.
    EXPECT_EQ(front->Release(), 1u);
    device = nullptr;
    DWORD current = 0;
    // Calls still run while ownership keeps the device alive.
    EXPECT_EQ(front->GetVertexShader(&current), D3D_OK);
    EXPECT_EQ(current, DWORD(D3DFVF_XYZ));
    EXPECT_EQ(front->ApplyStateBlock(block), D3D_OK);
    EXPECT_FALSE(TvnD3DDevice::GetLiveDevices().empty());
    // The call leaves: the last external reference goes through the core, which drops what the front end
    // keeps (the shader's hold on the core included) and so ends the device.
    core.ReleaseThreadOwnership();
    EXPECT_TRUE(TvnD3DDevice::GetLiveDevices().empty());
}

TEST_F(Direct3D8, NullOutputsAreRefused)
{
    CreateDevice();
    // Each null output pointer is refused with INVALIDCALL.
    EXPECT_EQ(device->GetDirect3D(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetDeviceCaps(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetDepthStencilSurface(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetVertexShader(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->ValidateDevice(nullptr), D3DERR_INVALIDCALL);
    UINT value = 0;
    IDirect3DVertexBuffer8* buffer = nullptr;
    IDirect3DIndexBuffer8* indices = nullptr;
    // Both outputs of GetStreamSource and of GetIndices must be given.
    EXPECT_EQ(device->GetStreamSource(0, nullptr, &value), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetStreamSource(0, &buffer, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetIndices(nullptr, &value), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetIndices(&indices, nullptr), D3DERR_INVALIDCALL);
    IDirect3D8* object = nullptr;
    // GetDirect3D adds a reference to the object, dropped below.
    ASSERT_EQ(device->GetDirect3D(&object), D3D_OK);
    EXPECT_EQ(object, static_cast<IDirect3D8*>(direct3d));
    object->Release();
}

TEST_F(Direct3D8, VertexShaderHandlesAreOddAndFailuresUseAKey)
{
    CreateDevice();
    // Handles start at 3 and step by 2. The creation refused for null tokens still uses up 7 and
    // leaves handle at 0xABCD, so the next handle is 9.
    EXPECT_EQ(MakeShader(), 3u);
    EXPECT_EQ(MakeShader(), 5u);
    DWORD handle = 0xABCD;
    EXPECT_EQ(device->CreateVertexShader(kDeclaration, nullptr, &handle, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(handle, 0xABCDu);
    EXPECT_EQ(MakeShader(), 9u);

    // An even value such as 4 is not a shader handle and cannot be deleted. Odd 7 was never made,
    // yet deleting it succeeds while setting it fails; setting 11 fails too.
    EXPECT_EQ(device->DeleteVertexShader(4), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DeleteVertexShader(7), D3D_OK); // never made
    EXPECT_EQ(device->SetVertexShader(7), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetVertexShader(11), D3DERR_INVALIDCALL);

    ASSERT_EQ(device->SetVertexShader(5), D3D_OK);
    DWORD current = 0;
    ASSERT_EQ(device->GetVertexShader(&current), D3D_OK);
    EXPECT_EQ(current, 5u);
    // Deleting the current shader leaves no declaration for the draws: they are refused, not run on freed
    // records.
    ASSERT_EQ(device->DeleteVertexShader(5), D3D_OK);
    ASSERT_EQ(device->GetVertexShader(&current), D3D_OK);
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    // Shaders 3 and 9 remain.
    EXPECT_EQ(static_cast<TvnDirect3DDevice8*>(device)->GetVertexShaderCountForTesting(), 2u);

    // An FVF code selects a declaration of its own.
    ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->GetVertexShader(&current), D3D_OK);
    EXPECT_EQ(current, DWORD(D3DFVF_XYZ));
}

TEST_F(Direct3D8, StateBlockHandlesCountFromOne)
{
    CreateDevice();
    DWORD handle = 0;
    // Ending without a begun block is refused.
    EXPECT_EQ(device->EndStateBlock(&handle), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    EXPECT_EQ(device->SetPixelShader(7), D3D_OK); // recorded
    ASSERT_EQ(device->EndStateBlock(&handle), D3D_OK);
    // Block handles start at 1.
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(device->SetPixelShader(0), D3D_OK);
    // Outside recording, 0 unbinds and the never-made pixel shader 1 is refused.
    EXPECT_EQ(device->SetPixelShader(1), D3DERR_INVALIDCALL);

    // Recording left the device alone; applying sets the recorded value.
    DWORD value = 0;
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    // 0xFFFFFFFF and 2 name no block.
    EXPECT_EQ(device->ApplyStateBlock(0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->ApplyStateBlock(2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CaptureStateBlock(2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->ApplyStateBlock(1),
              D3D_OK); // the recorded pixel shader 7 is refused inside, the block applies
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DZB_FALSE));
    // Capture takes the current value back into the block.
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    // Capture stores the current ZENABLE TRUE in block 1, so applying it after setting FALSE
    // brings TRUE back.
    ASSERT_EQ(device->CaptureStateBlock(1), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device->ApplyStateBlock(1), D3D_OK);
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DZB_TRUE));

    // Viewports, materials and lights recorded in a block reach the device when it is applied.
    D3DVIEWPORT8 viewport{2, 2, 8, 8, 0.0f, 1.0f};
    D3DMATERIAL8 material{};
    material.Power = 4.0f;
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
    DWORD recorded = 0;
    // This second block gets handle 2.
    ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
    D3DVIEWPORT8 now{};
    ASSERT_EQ(device->GetViewport(&now), D3D_OK);
    // Recording left the viewport at the full 32 x 32 back buffer; applying the block makes it 8
    // wide.
    EXPECT_EQ(now.Width, 32u);
    ASSERT_EQ(device->ApplyStateBlock(recorded), D3D_OK);
    ASSERT_EQ(device->GetViewport(&now), D3D_OK);
    EXPECT_EQ(now.Width, 8u);
    D3DMATERIAL8 applied{};
    ASSERT_EQ(device->GetMaterial(&applied), D3D_OK);
    EXPECT_EQ(applied.Power, 4.0f);
    BOOL enabled = FALSE;
    ASSERT_EQ(device->GetLightEnable(0, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(device->DeleteStateBlock(recorded), D3D_OK);

    // As with vertex shaders, deleting the never-made handle 9 succeeds while 0xFFFFFFFF is
    // refused.
    EXPECT_EQ(device->DeleteStateBlock(9), D3D_OK);
    EXPECT_EQ(device->DeleteStateBlock(0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DeleteStateBlock(1), D3D_OK);
    EXPECT_EQ(device->ApplyStateBlock(1), D3DERR_INVALIDCALL);
    // A block ended without an output is dropped and its number not used.
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    EXPECT_EQ(device->EndStateBlock(nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    ASSERT_EQ(device->EndStateBlock(&handle), D3D_OK);
    // Handles 1 and 2 were deleted and the dropped block took no number, so the next is 3: numbers
    // are not reused.
    EXPECT_EQ(handle, 3u);
}

TEST_F(Direct3D8, StateBlocksRecordTexturesStreamsIndicesAndVertexConstants)
{
    CreateDevice();
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    IDirect3DVertexBuffer8* vertices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(48, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices), D3D_OK);
    IDirect3DIndexBuffer8* indices = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices), D3D_OK);
    const float constant[4] = {1, 2, 3, 4};

    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // Recorded into the block, not the device: the stage 0 texture, stream 1 with stride 12,
    // indices with base vertex 2, and vertex constant 5.
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, vertices, 12), D3D_OK);
    ASSERT_EQ(device->SetIndices(indices, 2), D3D_OK);
    ASSERT_EQ(device->SetVertexShaderConstant(5, constant, 1), D3D_OK);
    DWORD handle = 0;
    ASSERT_EQ(device->EndStateBlock(&handle), D3D_OK);
    // The block holds what it recorded.
    texture->Release();
    vertices->Release();
    indices->Release();

    // Recording left the device as it was.
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT stride = 0;
    ASSERT_EQ(device->GetStreamSource(1, &stream, &stride), D3D_OK);
    EXPECT_EQ(stream, nullptr);
    IDirect3DIndexBuffer8* boundIndices = nullptr;
    UINT base = 0;
    ASSERT_EQ(device->GetIndices(&boundIndices, &base), D3D_OK);
    EXPECT_EQ(boundIndices, nullptr);
    float read[4] = {};
    ASSERT_EQ(device->GetVertexShaderConstant(5, read, 1), D3D_OK);
    // Constant 5 still holds its zero default.
    EXPECT_EQ(read[3], 0.0f);

    // Applying restores each of them.
    ASSERT_EQ(device->ApplyStateBlock(handle), D3D_OK);
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    // Each Get adds a reference; bound, stream and boundIndices are released further down, after
    // they are used again.
    EXPECT_EQ(bound, texture);
    ASSERT_EQ(device->GetStreamSource(1, &stream, &stride), D3D_OK);
    EXPECT_EQ(stream, vertices);
    EXPECT_EQ(stride, 12u);
    ASSERT_EQ(device->GetIndices(&boundIndices, &base), D3D_OK);
    EXPECT_EQ(boundIndices, indices);
    EXPECT_EQ(base, 2u);
    ASSERT_EQ(device->GetVertexShaderConstant(5, read, 1), D3D_OK);
    EXPECT_EQ(read[3], 4.0f);

    // Capture takes the device's values back: the unbound texture and stream, and the new constant.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, nullptr, 0), D3D_OK);
    const float other[4] = {5, 6, 7, 8};
    ASSERT_EQ(device->SetVertexShaderConstant(5, other, 1), D3D_OK);
    ASSERT_EQ(device->CaptureStateBlock(handle), D3D_OK);
    // The texture is bound again and the Get references are dropped; stream 1 stays unbound.
    ASSERT_EQ(device->SetTexture(0, bound), D3D_OK);
    bound->Release();
    stream->Release();
    ASSERT_EQ(device->SetVertexShaderConstant(5, constant, 1), D3D_OK);
    // Applying the captured block unbinds texture 0 again and sets constant 5 back to 5, 6, 7, 8,
    // so read[3] is 8.
    ASSERT_EQ(device->ApplyStateBlock(handle), D3D_OK);
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    ASSERT_EQ(device->GetVertexShaderConstant(5, read, 1), D3D_OK);
    EXPECT_EQ(read[3], 8.0f);
    // The indices are unbound before the reference from GetIndices is dropped.
    ASSERT_EQ(device->SetIndices(nullptr, 0), D3D_OK);
    boundIndices->Release();
    ASSERT_EQ(device->DeleteStateBlock(handle), D3D_OK);

    DWORD pixelShader = 7;
    // GetPixelShader fails and leaves its output at 7.
    EXPECT_EQ(device->GetPixelShader(&pixelShader), D3DERR_INVALIDCALL);
    EXPECT_EQ(pixelShader, 7u);
}

TEST_F(Direct3D8, IndexedDrawsAddTheBaseVertexOfTheIndicesOnce)
{
    CreateDevice();
    CMetalDevice& metal = *static_cast<CMetalDevice*>(Core().GetVodir3DDevice());
    ASSERT_TRUE(metal.GetCapBits().test(23)); // the draws carry the base vertex
    // Taking the log here empties it, so the frame read later holds only this test's draws.
    TvnFrameLog::Take(metal);
    IDirect3DVertexBuffer8* vertices = nullptr;
    // Eight 12-byte positions: base vertex 4 with indices 0 to 2 reaches vertices 4 to 6, inside
    // the buffer.
    ASSERT_EQ(device->CreateVertexBuffer(8 * 12, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices), D3D_OK);
    IDirect3DIndexBuffer8* indices = nullptr;
    // 6 bytes hold the three 16-bit indices.
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices), D3D_OK);
    const uint16_t order[3] = {0, 1, 2};
    BYTE* data = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, order, sizeof(order));
    ASSERT_EQ(indices->Unlock(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 12), D3D_OK);
    ASSERT_EQ(device->SetIndices(indices, 4), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // This draw uses the base vertex 4 given to SetIndices.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK);
    // Two user-pointer draws in one pass of the ring: the second one's vertices start at 3.
    const float triangle[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, order, D3DFMT_INDEX16, triangle, 12),
            D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const TvnFrameLog::Frame frame = TvnFrameLog::Take(metal);
    ASSERT_EQ(frame.draws.size(), 3u);
    // The buffer draw carries 4. The two user-pointer draws carry 0 and 3, since the second draw's
    // three vertices follow the first's in the ring, and neither adds the earlier base of 4.
    EXPECT_EQ(frame.draws[0].baseVertex, 4);
    EXPECT_EQ(frame.draws[1].baseVertex, 0);
    EXPECT_EQ(frame.draws[2].baseVertex, 3);
    indices->Release();
    vertices->Release();
}

TEST_F(Direct3D8, ResourcesKeepTheirDirect3D8Descriptions)
{
    CreateDevice();
    IDirect3DIndexBuffer8* indices = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &indices),
              D3D_OK);
    EXPECT_EQ(indices->GetType(), D3DRTYPE_INDEXBUFFER);
    EXPECT_EQ(indices->GetPriority(), 0x8876086Cu);
    // An INDEX32 buffer reports the 32-bit index format in the core.
    EXPECT_EQ(static_cast<TvnDirect3DIndexBuffer*>(static_cast<TvnDirect3DIndexBuffer8*>(indices))
                  ->GetIndexFormat(),
              Vodir3D::Index::UInt32);
    D3DINDEXBUFFER_DESC8 indexDesc{};
    ASSERT_EQ(indices->GetDesc(&indexDesc), D3D_OK);
    EXPECT_EQ(indexDesc.Size, 64u);
    BYTE* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(indices->Unlock(), D3D_OK);
    ASSERT_EQ(device->SetIndices(indices, 4), D3D_OK);
    IDirect3DIndexBuffer8* bound = nullptr;
    UINT base = 0;
    ASSERT_EQ(device->GetIndices(&bound, &base), D3D_OK);
    EXPECT_EQ(bound, indices);
    EXPECT_EQ(base, 4u);
    bound->Release();

    IDirect3DVertexBuffer8* vertices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices), D3D_OK);
    D3DVERTEXBUFFER_DESC8 vertexDesc{};
    ASSERT_EQ(vertices->GetDesc(&vertexDesc), D3D_OK);
    // The FVF given at creation is kept in the Direct3D 8 description.
    EXPECT_EQ(vertexDesc.FVF, DWORD(D3DFVF_XYZ));
    EXPECT_EQ(vertexDesc.Type, D3DRTYPE_VERTEXBUFFER);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 12), D3D_OK);
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT stride = 0;
    ASSERT_EQ(device->GetStreamSource(0, &stream, &stride), D3D_OK);
    EXPECT_EQ(stream, vertices);
    EXPECT_EQ(stride, 12u);
    stream->Release();

    // Textures: a render-target texture must be in the default pool; a plain managed one passes.
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(
        device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
        D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    // Level count 0 builds the full chain: 16x8, 8x4, 4x2, 2x1 and 1x1 make 5 levels.
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    D3DSURFACE_DESC8 level{};
    ASSERT_EQ(texture->GetLevelDesc(1, &level), D3D_OK);
    EXPECT_EQ(level.Width, 8u);
    EXPECT_EQ(level.Height, 4u);
    // Level 1 is 8 x 4 texels at 4 bytes each: 128 bytes.
    EXPECT_EQ(level.Size, 8u * 4u * 4u);
    // Levels run from 0 to 4, so 5 is refused.
    EXPECT_EQ(texture->GetLevelDesc(5, &level), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Level 0 rows hold 16 texels of 4 bytes each, giving a pitch of 64.
    EXPECT_EQ(locked.Pitch, 64);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    IDirect3DBaseTexture8* current = nullptr;
    ASSERT_EQ(device->GetTexture(0, &current), D3D_OK);
    EXPECT_EQ(current, static_cast<IDirect3DBaseTexture8*>(texture));
    current->Release();
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);

    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
    IDirect3DSurface8* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &face), D3D_OK);
    ASSERT_NE(face, nullptr);
    face->Release();
    // Asking for level 1 of a one-level cube returns D3D_OK with a null face.
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 1, &face), D3D_OK);
    EXPECT_EQ(face, nullptr);
    ASSERT_EQ(device->SetTexture(1, cube), D3D_OK);
    IDirect3DBaseTexture8* boundCube = nullptr;
    ASSERT_EQ(device->GetTexture(1, &boundCube), D3D_OK);
    EXPECT_EQ(boundCube, static_cast<IDirect3DBaseTexture8*>(cube));
    boundCube->Release();
    ASSERT_EQ(device->SetTexture(1, nullptr), D3D_OK);
    cube->Release();

    IDirect3DSurface8* image = nullptr;
    ASSERT_EQ(device->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &image), D3D_OK);
    D3DSURFACE_DESC8 imageDesc{};
    ASSERT_EQ(image->GetDesc(&imageDesc), D3D_OK);
    // Image surfaces are placed in system memory.
    EXPECT_EQ(imageDesc.Pool, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface8* level0 = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level0), D3D_OK);
    const RECT rect{0, 0, 8, 8};
    // With null points the 8 x 8 rectangle lands at its own corner of level 0.
    EXPECT_EQ(device->CopyRects(image, &rect, 1, level0, nullptr), D3D_OK);
    level0->Release();
    image->Release();

    IDirect3DSurface8* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, TRUE, &target),
              D3D_OK);
    D3DSURFACE_DESC8 targetDesc{};
    ASSERT_EQ(target->GetDesc(&targetDesc), D3D_OK);
    EXPECT_EQ(targetDesc.Usage, DWORD(D3DUSAGE_RENDERTARGET));

    texture->Release();
    target->Release();
    vertices->Release();
    indices->Release();
}

TEST_F(Direct3D8, AdditionalSwapChainsAndCopies)
{
    CreateDevice();
    D3DPRESENT_PARAMETERS8 parameters = Parameters();
    parameters.BackBufferWidth = 16;
    parameters.BackBufferHeight = 16;
    parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    IDirect3DSwapChain8* chain = nullptr;
    EXPECT_EQ(device->CreateAdditionalSwapChain(nullptr, &chain), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateAdditionalSwapChain(&parameters, &chain), D3D_OK);
    IDirect3DSurface8* back = nullptr;
    // With a single back buffer, index 1 is refused.
    EXPECT_EQ(chain->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &back), D3DERR_INVALIDCALL);
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC8 desc{};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET)); // the private bits hidden

    // Copies: the whole surface without rectangles, else each rectangle to its point or its own corner.
    IDirect3DSurface8* image = nullptr;
    IDirect3DSurface8* target = nullptr;
    ASSERT_EQ(device->CreateImageSurface(16, 16, D3DFMT_A8R8G8B8, &image), D3D_OK);
    ASSERT_EQ(device->CreateImageSurface(16, 16, D3DFMT_A8R8G8B8, &target), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(image->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = uint32_t(y * 16 + x);
    ASSERT_EQ(image->UnlockRect(), D3D_OK);
    const RECT rects[2] = {{0, 0, 2, 2}, {4, 4, 6, 6}};
    const POINT points[2] = {{8, 8}, {10, 10}};
    // Rectangle (0,0)-(2,2) goes to point 8,8 and (4,4)-(6,6) to point 10,10.
    ASSERT_EQ(device->CopyRects(image, rects, 2, target, points), D3D_OK);
    // Without points, the second rectangle lands at its own corner 4,4.
    ASSERT_EQ(device->CopyRects(image, &rects[1], 1, target, nullptr), D3D_OK);
    ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* texels = static_cast<const uint32_t*>(locked.pBits);
    // target(8,8) = image(0,0) = 0 and target(10,10) = image(4,4) = 68, while target(5,5) =
    // image(5,5) = 85 comes from the copy to its own corner.
    EXPECT_EQ(texels[8 * locked.Pitch / 4 + 8], 0u);
    EXPECT_EQ(texels[10 * locked.Pitch / 4 + 10], uint32_t(4 * 16 + 4));
    EXPECT_EQ(texels[5 * locked.Pitch / 4 + 5], uint32_t(5 * 16 + 5));
    ASSERT_EQ(target->UnlockRect(), D3D_OK);
    // A null destination surface is refused.
    EXPECT_EQ(device->GetFrontBuffer(nullptr), D3DERR_INVALIDCALL);

    target->Release();
    image->Release();
    back->Release();
    chain->Release();
}

TEST_F(Direct3D8, UserPointerDrawsLeaveTheBindingsUnbound)
{
    CreateDevice();
    IDirect3DVertexBuffer8* vertices = nullptr;
    IDirect3DIndexBuffer8* indices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(36, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 12), D3D_OK);
    ASSERT_EQ(device->SetIndices(indices, 0), D3D_OK);
    const float triangle[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    const uint16_t order[3] = {0, 1, 2};
    // A null index pointer is refused before anything is unbound: stream 0 and the indices stay
    // bound.
    EXPECT_EQ(
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, nullptr, D3DFMT_INDEX16, triangle, 12),
        D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer8* stream = nullptr;
    IDirect3DIndexBuffer8* bound = nullptr;
    UINT value = 0;
    ASSERT_EQ(device->GetStreamSource(0, &stream, &value), D3D_OK);
    EXPECT_EQ(stream, vertices);
    stream->Release();
    ASSERT_EQ(device->GetIndices(&bound, &value), D3D_OK);
    EXPECT_EQ(bound, indices);
    bound->Release();

    // A successful user-pointer draw leaves stream 0 unbound with stride 0, and no index buffer
    // bound.
    ASSERT_EQ(
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, order, D3DFMT_INDEX16, triangle, 12),
        D3D_OK);
    ASSERT_EQ(device->GetStreamSource(0, &stream, &value), D3D_OK);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(device->GetIndices(&bound, &value), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    // Null vertex data is refused; real data draws.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 12), D3D_OK);
    indices->Release();
    vertices->Release();
}

TEST_F(Direct3D8, PalettesAndGammaAreKept)
{
    CreateDevice();
    PALETTEENTRY entries[256] = {};
    // Palette 3 is accepted; palette number 0x10000 is refused.
    EXPECT_EQ(device->SetPaletteEntries(3, entries), D3D_OK);
    EXPECT_EQ(device->SetPaletteEntries(0x10000, entries), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetCurrentTexturePalette(3), D3D_OK);
    D3DGAMMARAMP ramp{};
    // The gamma calls return nothing; the test only shows that they run with a ramp read back from
    // the device.
    device->GetGammaRamp(&ramp);
    device->SetGammaRamp(0, &ramp);
}

TEST_F(Direct3D8, FixedFunctionTriangleFrame)
{
    CreateDevice();
    CMetalDevice& metal = *static_cast<CMetalDevice*>(Core().GetVodir3DDevice());
    TvnFrameLog::Take(metal);
    IDirect3DVertexBuffer8* vertices = nullptr;
    // 16 bytes per vertex: three position floats and a 4-byte diffuse colour.
    ASSERT_EQ(device->CreateVertexBuffer(3 * 16, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                         D3DPOOL_DEFAULT, &vertices),
              D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    // Each vertex is x, y, z followed by a zero diffuse word.
    const float triangle[12] = {-1, -1, 0, 0, 0, 1, 0, 0, 1, -1, 0, 0};
    std::memcpy(data, triangle, sizeof(triangle));
    ASSERT_EQ(vertices->Unlock(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 16), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // The second identical draw must reuse the first one's pipeline state and the single
    // fixed-function vertex shader.
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const TvnFrameLog::Frame frame = TvnFrameLog::Take(metal);
    // validation.front() is streamed only when the check fails, which is when the list is
    // non-empty.
    EXPECT_TRUE(frame.validation.empty()) << frame.validation.front();
    // The Clear above must show up as at least one clearing pass.
    EXPECT_GE(frame.clearingPasses, 1u);
    ASSERT_EQ(frame.draws.size(), 2u);
    EXPECT_EQ(frame.draws[0].vertexCount, 3u);
    EXPECT_TRUE(TvnFrameLog::HasShaders(frame.draws[0]));
    EXPECT_EQ(frame.draws[1].pipelineState, frame.draws[0].pipelineState);
    auto* manager = dynamic_cast<TvnDirect3DFFShaderManager*>(Core().GetFixedFunctionShaderSource());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetVertexShaderCount(), 1u);
    // Present reached Metal exactly once.
    EXPECT_EQ(metal.GetPresentCount(), 1u);
    vertices->Release();
}
} // namespace Direct3D8Tests
