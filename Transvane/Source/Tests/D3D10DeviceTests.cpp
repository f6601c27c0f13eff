// The Direct3D 10.1 device made through d3d10.dll: creation, the facades, the pipeline it drives as its own
// immediate context, queries, and presenting through a swap chain, over the Metal stand-in.
#include <d3d10.h>
#include <dxgi1_6.h>

#include "Device/Vodir3DShader.h"
#include "Direct3D/D3D10/TvnD3D10Device.h"
#include "Direct3D/D3D10/TvnD3D10Shader.h"
#include "Direct3D/D3D1x/TvnD3D1xAsynchronous.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xWarmer.h"
#include "MTLTestControls.h"
#include "Startup/TvnStartup.h"
#include "TvnDXBCBuilder.h"
#include "TvnTestEnvironment.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <Testing/NMainLoopThread.h>

#include <cstring>
#include <memory>
#include <vector>

namespace D3D10DeviceTests
{
namespace B = TvnDXBCBuilder;

using CreateDeviceFunction = HRESULT(WINAPI*)(IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT, UINT,
                                              ID3D10Device**);

// Fixture for the device tests. SetUp resolves the D3D10CreateDevice export, and Open makes one
// ID3D10Device1 when a test asks for it. Objects handed to Keep are released in TearDown before
// the device's last reference, so the device's final Release can be checked against zero.
class D3D10Device : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        // The base fixture is set up first, before the startup call and before any Direct3D entry
        // point is touched.
        TvnTestEnvironment::Fixture::SetUp();
        TransvaneStartup();
        // The export comes back as a plain procedure address, so it is cast through void* to the
        // typed creation function.
        createDevice = reinterpret_cast<CreateDeviceFunction>(
            reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("d3d10.dll"), "D3D10CreateDevice")));
        // A failed lookup ends the test here, so no test body runs with a null creation function.
        ASSERT_NE(createDevice, nullptr);
    }
    void TearDown() override
    {
        // The visibility-sample count is put back to 0, so the 3 set by the query test cannot leak
        // into the next test.
        MTLTestControls::SetVisibilitySamplesPerDraw(0);
        if (device != nullptr)
        {
            // ClearState unbinds everything first, so bindings hold no references to the kept
            // objects when they are released below.
            device->ClearState();
            for (IUnknown* object : objects)
                object->Release();
            device->Flush();
            // Only the reference from Open may remain at this point. A test that released the
            // device itself sets device to null and skips this block.
            EXPECT_EQ(device->Release(), 0u);
        }
        // Nothing keeps a released device alive.
        EXPECT_TRUE(TvnD3DDevice::GetLiveDevices().empty());
        // The window is destroyed before the main loop is reset.
        if (window != nullptr)
            DestroyWindow(window);
        // Swap chains change windows on the main thread: the loop outlives them.
        mainLoop.reset();
        // The base teardown runs last, after every device object is gone.
        TvnTestEnvironment::Fixture::TearDown();
    }

    void Open()
    {
        ID3D10Device* made = nullptr;
        // No adapter, a hardware driver type and the 10.1 SDK version give an ID3D10Device. A
        // failing ASSERT here only leaves this helper, and the calling test carries on.
        ASSERT_EQ(createDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_1_SDK_VERSION, &made),
                  S_OK);
        ASSERT_NE(made, nullptr);
        // The ID3D10Device1 face is queried, and the first reference is released, so device holds
        // the fixture's single reference.
        ASSERT_EQ(made->QueryInterface(IID_ID3D10Device1, reinterpret_cast<void**>(&device)), S_OK);
        made->Release();
    }
    // Keep takes over the caller's reference without adding one, and TearDown releases it. A null
    // result, as from a failed creation, is passed through and not recorded.
    template <typename T> T* Keep(T* object)
    {
        if (object != nullptr)
            objects.push_back(object);
        return object;
    }
    // Front maps the interface back to its implementing object. Core reads binding state from the
    // immediate context that this device drives.
    TvnD3D10Device& Front() { return *TvnD3D10Device::FromInterface(device); }
    TvnD3D1xDeviceContext& Core() { return *Front().GetImmediateContextCore(); }

    ID3D10Texture2D* Texture(UINT width, UINT height, UINT bind,
                             DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        // The texture has one mip, one array slice, one sample and default usage. Only the size,
        // bind flags and format vary.
        const D3D10_TEXTURE2D_DESC desc{width, height, 1, 1, format, {1, 0}, D3D10_USAGE_DEFAULT, bind, 0, 0};
        ID3D10Texture2D* texture = nullptr;
        // EXPECT rather than ASSERT lets the test go on. On failure the texture is null, and Keep
        // does not record it.
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return Keep(texture);
    }
    ID3D10RenderTargetView* TargetView(ID3D10Resource* resource)
    {
        ID3D10RenderTargetView* view = nullptr;
        // A null description asks for a view of the whole resource.
        EXPECT_EQ(device->CreateRenderTargetView(resource, nullptr, &view), S_OK);
        return Keep(view);
    }
    // Shaders, a 16 x 16 target and its viewport: ready to draw.
    void BindPipeline()
    {
        const auto vs = B::ConstantProgram(1, 4, "SV_Position", 1);
        const auto ps = B::ConstantProgram(0, 4, "SV_Target", 64);
        ID3D10VertexShader* v = nullptr;
        ID3D10PixelShader* p = nullptr;
        ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &v), S_OK);
        ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), &p), S_OK);
        // Keep takes the creation references, so the bindings are not the only holders of the
        // shaders.
        device->VSSetShader(Keep(v));
        device->PSSetShader(Keep(p));
        // The target texture and its view are both kept, so neither outlives TearDown unreleased.
        ID3D10RenderTargetView* rtv = TargetView(Texture(16, 16, D3D10_BIND_RENDER_TARGET));
        device->OMSetRenderTargets(1, &rtv, nullptr);
        // The viewport covers the whole 16 x 16 target with depths 0 to 1.
        const D3D10_VIEWPORT viewport{0, 0, 16, 16, 0, 1};
        device->RSSetViewports(1, &viewport);
        // A triangle list makes Draw(3, 0) exactly one triangle.
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }
    // Count adds a reference and releases it again. Release then returns the count as it was
    // before the call, so reading the count changes nothing.
    static ULONG Count(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    CreateDeviceFunction createDevice = nullptr;
    // The fixture's reference from Open. A test that releases the device itself must set this to
    // null.
    ID3D10Device1* device = nullptr;
    // Each entry carries one reference, which TearDown gives back.
    std::vector<IUnknown*> objects;
    HWND window = nullptr;
    // The main loop is only made by the swap-chain test, and TearDown resets it after the window
    // is destroyed.
    std::unique_ptr<NMainLoopThread> mainLoop;
};

TEST_F(D3D10Device, CreationThroughTheExportAndTheDeviceFaces)
{
    // A null output pointer only checks the arguments, and S_OK reports that they would succeed.
    EXPECT_EQ(createDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, nullptr),
              S_OK);
    // The pointer is seeded with 1 so the test can see that the failure path writes null.
    ID3D10Device* refused = reinterpret_cast<ID3D10Device*>(1);
    // A reference driver type without an adapter is refused.
    EXPECT_EQ(createDevice(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0, D3D10_SDK_VERSION, &refused),
              E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);

    Open();
    // The feature level reads 10_0, although Open passed the 10.1 SDK version.
    EXPECT_EQ(device->GetFeatureLevel(), D3D10_FEATURE_LEVEL_10_0);
    EXPECT_EQ(Front().GetVersion(), TvnD3DDevice::kVersionD3D10);

    IDXGIDevice* dxgi = nullptr;
    // The device also answers as an IDXGIDevice, and its adapter is used for the second creation
    // below.
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi)), S_OK);
    IDXGIAdapter* adapter = nullptr;
    EXPECT_EQ(dxgi->GetAdapter(&adapter), S_OK);
    ASSERT_NE(adapter, nullptr);
    // With an adapter any driver type is taken, and the core keeps it as given.
    ID3D10Device* warp = nullptr;
    ASSERT_EQ(createDevice(adapter, D3D10_DRIVER_TYPE_WARP, nullptr, 0, D3D10_SDK_VERSION, &warp), S_OK);
    EXPECT_EQ(TvnD3D10Device::FromInterface(warp)->GetDriverType(), D3D_DRIVER_TYPE(D3D10_DRIVER_TYPE_WARP));
    // The WARP device is separate from the fixture's device and must drop to zero on its own.
    EXPECT_EQ(warp->Release(), 0u);
    adapter->Release();
    dxgi->Release();

    // The output is seeded non-null to show that E_NOINTERFACE clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(device->QueryInterface(IID_ID3D10InfoQueue, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A null output pointer is E_POINTER, not E_NOINTERFACE.
    EXPECT_EQ(device->QueryInterface(IID_ID3D10Device, nullptr), E_POINTER);

    // The switch is part of the device and never switches.
    const ULONG before = Count(device);
    ID3D10SwitchToRef* switchToRef = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_ID3D10SwitchToRef, reinterpret_cast<void**>(&switchToRef)), S_OK);
    // Querying the switch leaves the device's reference count unchanged.
    EXPECT_EQ(Count(device), before);
    // SetUseRef(TRUE) returns FALSE, and GetUseRef still reads FALSE afterwards.
    EXPECT_EQ(switchToRef->SetUseRef(TRUE), FALSE);
    EXPECT_EQ(switchToRef->GetUseRef(), FALSE);
    EXPECT_EQ(switchToRef->Release(), 1u);

    // Children answer their device as ID3D10Device, with a reference.
    ID3D10Texture2D* texture = Texture(4, 4, D3D10_BIND_SHADER_RESOURCE);
    ID3D10Device* owner = nullptr;
    // GetDevice adds a reference, which is released just below.
    texture->GetDevice(&owner);
    EXPECT_EQ(owner, static_cast<ID3D10Device*>(device));
    if (owner != nullptr)
        owner->Release();
}

TEST_F(D3D10Device, CreationAnswersAndStateSharing)
{
    Open();
    const D3D10_BUFFER_DESC buffer{64, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
    // With a null output, a valid buffer description answers S_FALSE and creates nothing.
    EXPECT_EQ(device->CreateBuffer(&buffer, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(device->CreateBuffer(nullptr, nullptr, nullptr), E_INVALIDARG);
    const D3D10_TEXTURE2D_DESC texture{
        8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE,
        0, 0};
    // A texture with a null output answers E_OUTOFMEMORY instead, and the shader and query checks
    // below answer the same way. Each answer is pinned separately.
    EXPECT_EQ(device->CreateTexture2D(&texture, nullptr, nullptr), E_OUTOFMEMORY);
    const auto vs = B::ConstantProgram(1, 4, "SV_Position", 1);
    // The geometry-shader output is seeded with 1.
    ID3D10GeometryShader* gs = reinterpret_cast<ID3D10GeometryShader*>(1);
    EXPECT_EQ(device->CreateGeometryShaderWithStreamOutput(vs.data(), vs.size(), nullptr, 0, 0, &gs),
              E_NOTIMPL);
    // E_NOTIMPL leaves the geometry-shader output as it was, unlike the refusals that write null.
    EXPECT_EQ(gs, reinterpret_cast<ID3D10GeometryShader*>(1));
    ID3D10VertexShader* noCode = nullptr;
    // No bytecode with size 0 is invalid, whatever the output pointer.
    EXPECT_EQ(device->CreateVertexShader(nullptr, 0, &noCode), E_INVALIDARG);
    EXPECT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr), E_OUTOFMEMORY);
    const D3D10_QUERY_DESC event{D3D10_QUERY_EVENT, 0};
    EXPECT_EQ(device->CreateQuery(&event, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(device->CreateQuery(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(device->CreateRenderTargetView(nullptr, nullptr, nullptr), E_INVALIDARG);
    ID3D10RenderTargetView* unbindable = nullptr;
    // The texture carries only the shader-resource bind flag, so a render-target view of it is
    // refused and the output is nulled.
    EXPECT_EQ(device->CreateRenderTargetView(Texture(4, 4, D3D10_BIND_SHADER_RESOURCE), nullptr, &unbindable),
              E_INVALIDARG);
    EXPECT_EQ(unbindable, nullptr);
    // Counters are not implemented, even with null arguments.
    EXPECT_EQ(device->CreateCounter(nullptr, nullptr), E_NOTIMPL);

    // Equal descriptions share one object; the Direct3D 10 form keeps its per-target enables and masks.
    D3D10_BLEND_DESC blend{};
    // Only target 2 blends, and target 5 alone writes just red and green (mask 3 = 1 | 2). So the
    // per-target settings differ.
    blend.BlendEnable[2] = TRUE;
    blend.SrcBlend = D3D10_BLEND_SRC_ALPHA;
    blend.DestBlend = D3D10_BLEND_INV_SRC_ALPHA;
    blend.BlendOp = D3D10_BLEND_OP_ADD;
    blend.SrcBlendAlpha = D3D10_BLEND_ONE;
    blend.DestBlendAlpha = D3D10_BLEND_ZERO;
    blend.BlendOpAlpha = D3D10_BLEND_OP_ADD;
    for (UINT8& mask : blend.RenderTargetWriteMask)
        mask = D3D10_COLOR_WRITE_ENABLE_ALL;
    blend.RenderTargetWriteMask[5] = 3;
    ID3D10BlendState* first = nullptr;
    ID3D10BlendState* second = nullptr;
    ASSERT_EQ(device->CreateBlendState(&blend, &first), S_OK);
    ASSERT_EQ(device->CreateBlendState(&blend, &second), S_OK);
    // The second creation returns the same object. Each call still hands out its own reference,
    // which is why both pointers are released.
    EXPECT_EQ(first, second);
    D3D10_BLEND_DESC back{};
    first->GetDesc(&back);
    // GetDesc gives back the Direct3D 10 description byte for byte.
    EXPECT_EQ(std::memcmp(&back, &blend, sizeof(back)), 0);
    D3D10_BLEND_DESC1 back1{};
    // The same object answers the 10.1 form, whose per-target array carries the enable and mask of
    // each target.
    static_cast<ID3D10BlendState1*>(first)->GetDesc1(&back1);
    // IndependentBlendEnable reads TRUE for this description, whose targets differ.
    EXPECT_EQ(back1.IndependentBlendEnable, TRUE);
    EXPECT_EQ(back1.RenderTarget[2].BlendEnable, TRUE);
    EXPECT_EQ(back1.RenderTarget[5].RenderTargetWriteMask, 3);
    first->Release();
    second->Release();

    // Three different address modes, a 0.5 bias, anisotropy 8, a border of {0, 0, 0, 1} and a LOD
    // range of 0 to 4 make each field distinguishable.
    const D3D10_SAMPLER_DESC sampler{D3D10_FILTER_ANISOTROPIC,
                                     D3D10_TEXTURE_ADDRESS_WRAP,
                                     D3D10_TEXTURE_ADDRESS_CLAMP,
                                     D3D10_TEXTURE_ADDRESS_MIRROR,
                                     0.5f,
                                     8,
                                     D3D10_COMPARISON_NEVER,
                                     {0, 0, 0, 1},
                                     0.0f,
                                     4.0f};
    ID3D10SamplerState* state = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&sampler, &state), S_OK);
    D3D10_SAMPLER_DESC samplerBack{};
    state->GetDesc(&samplerBack);
    // A byte-equal description shows that every field survives the round trip.
    EXPECT_EQ(std::memcmp(&samplerBack, &sampler, sizeof(sampler)), 0);
    state->Release();
}

TEST_F(D3D10Device, BuffersAndTexturesMapTheirBytes)
{
    Open();
    const uint32_t words[4] = {1, 2, 3, 4};
    // A 16-byte staging buffer with no bind flags, readable and writable by the CPU.
    const D3D10_BUFFER_DESC desc{16, D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ | D3D10_CPU_ACCESS_WRITE,
                                 0};
    // The pitches are 0 because a buffer uses only the data pointer.
    const D3D10_SUBRESOURCE_DATA data{words, 0, 0};
    ID3D10Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, &data, &buffer), S_OK);
    Keep(buffer);
    D3D10_BUFFER_DESC back{};
    buffer->GetDesc(&back);
    EXPECT_EQ(back.ByteWidth, 16u);
    EXPECT_EQ(back.Usage, D3D10_USAGE_STAGING);
    D3D10_RESOURCE_DIMENSION dimension = D3D10_RESOURCE_DIMENSION_UNKNOWN;
    buffer->GetType(&dimension);
    EXPECT_EQ(dimension, D3D10_RESOURCE_DIMENSION_BUFFER);
    // Map with a null output pointer is refused.
    EXPECT_EQ(buffer->Map(D3D10_MAP_READ, 0, nullptr), E_INVALIDARG);
    void* mapped = nullptr;
    // A read-write map shows the initial words, 1 to 4.
    ASSERT_EQ(buffer->Map(D3D10_MAP_READ_WRITE, 0, &mapped), S_OK);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, words, sizeof(words)), 0);
    // Word 1 becomes 20, and the read-only map after Unmap must still see it.
    static_cast<uint32_t*>(mapped)[1] = 20;
    buffer->Unmap();
    ASSERT_EQ(buffer->Map(D3D10_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(static_cast<uint32_t*>(mapped)[1], 20u);
    buffer->Unmap();

    const D3D10_TEXTURE2D_DESC staging{
        4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, 0};
    ID3D10Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&staging, nullptr, &texture), S_OK);
    Keep(texture);
    D3D10_MAPPED_TEXTURE2D texels{};
    // A 4 x 4 R8G8B8A8 staging texture maps with a row pitch of 16, which is 4 texels of 4 bytes
    // each.
    ASSERT_EQ(texture->Map(0, D3D10_MAP_READ, 0, &texels), S_OK);
    EXPECT_NE(texels.pData, nullptr);
    EXPECT_EQ(texels.RowPitch, 16u);
    texture->Unmap(0);
    D3D10_TEXTURE2D_DESC textureBack{};
    texture->GetDesc(&textureBack);
    // The CPU access flags come back as they were given.
    EXPECT_EQ(textureBack.CPUAccessFlags, UINT(D3D10_CPU_ACCESS_READ));
}

TEST_F(D3D10Device, DescriptionsComeBackInTheirDirect3D10Form)
{
    Open();
    // MipLevels 0 asks for the full chain. Width 32 gives 32, 16, 8, 4, 2 and 1, which is six
    // levels.
    const D3D10_TEXTURE1D_DESC line{
        32, 0, 2, DXGI_FORMAT_R32_FLOAT, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
    ID3D10Texture1D* texture1D = nullptr;
    ASSERT_EQ(device->CreateTexture1D(&line, nullptr, &texture1D), S_OK);
    Keep(texture1D);
    D3D10_TEXTURE1D_DESC lineBack{};
    texture1D->GetDesc(&lineBack);
    EXPECT_EQ(lineBack.MipLevels, 6u); // resolved
    EXPECT_EQ(lineBack.ArraySize, 2u);
    D3D10_RESOURCE_DIMENSION dimension = D3D10_RESOURCE_DIMENSION_UNKNOWN;
    texture1D->GetType(&dimension);
    EXPECT_EQ(dimension, D3D10_RESOURCE_DIMENSION_TEXTURE1D);

    // A 4 x 4 x 16 volume with MipLevels 0 takes its chain from the deepest side: 16, 8, 4, 2 and
    // 1, which is five levels.
    const D3D10_TEXTURE3D_DESC volume{
        4, 4, 16, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_USAGE_DEFAULT, D3D10_BIND_SHADER_RESOURCE, 0, 0};
    ID3D10Texture3D* texture3D = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&volume, nullptr, &texture3D), S_OK);
    Keep(texture3D);
    D3D10_TEXTURE3D_DESC volumeBack{};
    texture3D->GetDesc(&volumeBack);
    EXPECT_EQ(volumeBack.MipLevels, 5u);
    EXPECT_EQ(volumeBack.Depth, 16u);

    // A 2D-array view of slices 1-2, mips 1 on.
    const D3D10_TEXTURE2D_DESC array{16,
                                     16,
                                     0,
                                     4,
                                     DXGI_FORMAT_R8G8B8A8_UNORM,
                                     {1, 0},
                                     D3D10_USAGE_DEFAULT,
                                     D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_RENDER_TARGET,
                                     0,
                                     0};
    ID3D10Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&array, nullptr, &texture), S_OK);
    Keep(texture);
    D3D10_SHADER_RESOURCE_VIEW_DESC srvDesc{};
    srvDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    srvDesc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
    // The fields are MostDetailedMip 1, MipLevels UINT(-1) for all remaining levels,
    // FirstArraySlice 1 and ArraySize 2.
    srvDesc.Texture2DArray = {1, UINT(-1), 1, 2};
    // A null output gives S_FALSE, as it did for buffer creation.
    EXPECT_EQ(device->CreateShaderResourceView(texture, &srvDesc, nullptr), S_FALSE);
    ID3D10ShaderResourceView* srv = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, &srvDesc, &srv), S_OK);
    Keep(srv);
    D3D10_SHADER_RESOURCE_VIEW_DESC srvBack{};
    srv->GetDesc(&srvBack);
    EXPECT_EQ(srvBack.ViewDimension, D3D10_SRV_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(srvBack.Texture2DArray.FirstArraySlice, 1u);
    EXPECT_EQ(srvBack.Texture2DArray.ArraySize, 2u);
    ID3D10Resource* viewed = nullptr;
    // GetResource returns the texture itself with an added reference, released just below.
    srv->GetResource(&viewed);
    EXPECT_EQ(viewed, static_cast<ID3D10Resource*>(texture));
    viewed->Release();

    D3D10_RENDER_TARGET_VIEW_DESC rtvDesc{};
    rtvDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    rtvDesc.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DARRAY;
    // The view is mip 2 of slice 3, one slice wide. The description must come back unchanged.
    rtvDesc.Texture2DArray = {2, 3, 1};
    ID3D10RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(texture, &rtvDesc, &rtv), S_OK);
    Keep(rtv);
    D3D10_RENDER_TARGET_VIEW_DESC rtvBack{};
    rtv->GetDesc(&rtvBack);
    EXPECT_EQ(std::memcmp(&rtvBack, &rtvDesc, sizeof(rtvDesc)), 0);

    // The Direct3D 10 depth view has no flags word: it is inserted and dropped again.
    const D3D10_TEXTURE2D_DESC depthDesc{
        8, 8, 1, 3, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, 0};
    ID3D10Texture2D* depth = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&depthDesc, nullptr, &depth), S_OK);
    Keep(depth);
    D3D10_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
    dsvDesc.Format = DXGI_FORMAT_D32_FLOAT;
    dsvDesc.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DARRAY;
    dsvDesc.Texture2DArray = {0, 2, 1};
    ID3D10DepthStencilView* dsv = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depth, &dsvDesc, &dsv), S_OK);
    Keep(dsv);
    D3D10_DEPTH_STENCIL_VIEW_DESC dsvBack{};
    dsv->GetDesc(&dsvBack);
    // A byte-equal depth-view description shows that the flags word was dropped again on the way
    // back.
    EXPECT_EQ(std::memcmp(&dsvBack, &dsvDesc, sizeof(dsvDesc)), 0);
}

TEST_F(D3D10Device, BindingRangesAndGettersThatWriteNothing)
{
    Open();
    ID3D10Texture2D* texture = Texture(8, 8, D3D10_BIND_SHADER_RESOURCE);
    ID3D10ShaderResourceView* srv = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &srv), S_OK);
    Keep(srv);
    // Nine copies of one view, to overrun the 128 shader-resource slots.
    std::vector<ID3D10ShaderResourceView*> views(9, srv);
    // Slots 120 to 128 do not fit, so the whole call is ignored, and slots 118 to 127 all stay
    // empty.
    device->PSSetShaderResources(120, 9, views.data());
    for (unsigned slot = 118; slot < 128; ++slot)
        EXPECT_EQ(Core().GetSRV(4, slot), nullptr) << slot;
    // Eight views end exactly at slot 127, so every one is bound in stage 4.
    device->PSSetShaderResources(120, 8, views.data());
    for (unsigned slot = 120; slot < 128; ++slot)
        EXPECT_NE(Core().GetSRV(4, slot), nullptr) << slot;
    ID3D10ShaderResourceView* read[2] = {};
    // Reading slots 126 and 127 returns the bound view twice, each with a reference that is
    // released below.
    device->PSGetShaderResources(126, 2, read);
    EXPECT_EQ(read[0], srv);
    EXPECT_EQ(read[1], srv);
    for (ID3D10ShaderResourceView* view : read)
        view->Release();

    ID3D10Buffer* untouched[5] = {};
    // The entries are seeded with 7 so that any write would show.
    std::fill(std::begin(untouched), std::end(untouched), reinterpret_cast<ID3D10Buffer*>(7));
    // No constant buffers are bound, and the get leaves all five seeded entries as they were.
    device->VSGetConstantBuffers(10, 5, untouched);
    for (ID3D10Buffer* entry : untouched)
        EXPECT_EQ(entry, reinterpret_cast<ID3D10Buffer*>(7));

    // Render targets: every slot past the count and the depth view are unbound.
    ID3D10RenderTargetView* first = TargetView(Texture(8, 8, D3D10_BIND_RENDER_TARGET));
    ID3D10RenderTargetView* second = TargetView(Texture(8, 8, D3D10_BIND_RENDER_TARGET));
    ID3D10Texture2D* depth = Texture(8, 8, D3D10_BIND_DEPTH_STENCIL, DXGI_FORMAT_D32_FLOAT);
    ID3D10DepthStencilView* dsv = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
    Keep(dsv);
    ID3D10RenderTargetView* both[2] = {first, second};
    // Two targets and a depth view are bound first, so the single-target call below has something
    // to clear.
    device->OMSetRenderTargets(2, both, dsv);
    EXPECT_NE(Core().GetRenderTarget(1), nullptr);
    EXPECT_NE(Core().GetDepthStencilView(), nullptr);
    // Binding one target without depth empties slots 1 to 7 and the depth slot.
    device->OMSetRenderTargets(1, &first, nullptr);
    EXPECT_NE(Core().GetRenderTarget(0), nullptr);
    for (unsigned slot = 1; slot < 8; ++slot)
        EXPECT_EQ(Core().GetRenderTarget(slot), nullptr) << slot;
    EXPECT_EQ(Core().GetDepthStencilView(), nullptr);
    ID3D10DepthStencilView* readDepth = reinterpret_cast<ID3D10DepthStencilView*>(7);
    // With a null target array, the depth output stays at its seeded 7.
    device->OMGetRenderTargets(2, nullptr, &readDepth);
    EXPECT_EQ(readDepth, reinterpret_cast<ID3D10DepthStencilView*>(7));
    ID3D10RenderTargetView* readTargets[9] = {};
    // A room of 9 exceeds the 8 slots. Slot 0 returns first with a reference, while slots 1 and 8
    // and the depth view come back null.
    device->OMGetRenderTargets(9, readTargets, &readDepth);
    EXPECT_EQ(readTargets[0], first);
    EXPECT_EQ(readTargets[1], nullptr);
    EXPECT_EQ(readTargets[8], nullptr);
    EXPECT_EQ(readDepth, nullptr);
    readTargets[0]->Release();

    // Getters with nothing to report leave nothing stale behind, except the topology, which is left alone.
    ID3D10Buffer* vertexBuffers[2] = {reinterpret_cast<ID3D10Buffer*>(7), reinterpret_cast<ID3D10Buffer*>(7)};
    UINT strides[2] = {9, 9}, offsets[2] = {9, 9};
    // Slot 1 has no vertex buffer, so its buffer, stride and offset are all written as zero.
    device->IAGetVertexBuffers(0, 2, vertexBuffers, strides, offsets);
    EXPECT_EQ(vertexBuffers[1], nullptr);
    EXPECT_EQ(strides[1], 0u);
    EXPECT_EQ(offsets[1], 0u);
    ID3D10Buffer* indexBuffer = reinterpret_cast<ID3D10Buffer*>(7);
    DXGI_FORMAT format = DXGI_FORMAT_R16_UINT;
    UINT offset = 9;
    // With no index buffer bound, the buffer is written null, the format UNKNOWN and the offset 0.
    device->IAGetIndexBuffer(&indexBuffer, &format, &offset);
    EXPECT_EQ(indexBuffer, nullptr);
    EXPECT_EQ(format, DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(offset, 0u);
    ID3D10Buffer* targets[1] = {reinterpret_cast<ID3D10Buffer*>(7)};
    device->SOGetTargets(1, targets, offsets);
    EXPECT_EQ(targets[0], nullptr);
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_LINELIST);
    D3D10_PRIMITIVE_TOPOLOGY topology = D3D10_PRIMITIVE_TOPOLOGY_POINTLIST;
    device->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);

    // Sixteen vertex-buffer slots.
    const D3D10_BUFFER_DESC desc{64, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
    ID3D10Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    Keep(buffer);
    const UINT stride = 12, start = 4;
    // Slot 16 lies past the sixteen slots 0 to 15, so nothing is bound there.
    device->IASetVertexBuffers(16, 1, &buffer, &stride, &start);
    EXPECT_EQ(Core().GetVertexBuffer(16), nullptr);
    // Slot 15 is the last one, and its stride of 12 and offset of 4 are stored with the buffer.
    device->IASetVertexBuffers(15, 1, &buffer, &stride, &start);
    EXPECT_NE(Core().GetVertexBuffer(15), nullptr);
    EXPECT_EQ(Core().GetVertexStride(15), 12u);
    EXPECT_EQ(Core().GetVertexOffset(15), 4u);
}

TEST_F(D3D10Device, ViewportsConvertBothWays)
{
    Open();
    // The negative left edge and the two depth ranges are picked so that each conversion can be
    // checked.
    const D3D10_VIEWPORT viewports[2] = {{-8, 4, 640, 480, 0.0f, 1.0f}, {0, 0, 32, 16, 0.25f, 0.75f}};
    device->RSSetViewports(2, viewports);
    EXPECT_EQ(Core().GetViewport(0).TopLeftX, -8.0f);
    EXPECT_EQ(Core().GetViewport(0).Width, 640.0f);

    // More than 16 changes nothing.
    std::vector<D3D10_VIEWPORT> many(17, D3D10_VIEWPORT{1, 1, 2, 2, 0, 1});
    // The count stays at 2 from the earlier call.
    device->RSSetViewports(17, many.data());
    EXPECT_EQ(Core().GetViewportCount(), 2u);

    UINT count = 0;
    // A null array only reports the bound count.
    device->RSGetViewports(&count, nullptr);
    EXPECT_EQ(count, 2u);
    // The count on entry is the room; the count on return is what is bound.
    D3D10_VIEWPORT back[2] = {};
    // The second entry is seeded with a width of 99, so an overrun write would show.
    back[1].Width = 99;
    count = 1;
    // The room is 1 and two viewports are bound, so only back[0] is written, but count still
    // returns 2.
    device->RSGetViewports(&count, back);
    EXPECT_EQ(count, 2u);
    // The Direct3D 10 viewport has integer corners and unsigned sizes, so the stored values
    // convert back: -8, 4, 640 and 480.
    EXPECT_EQ(back[0].TopLeftX, -8);
    EXPECT_EQ(back[0].TopLeftY, 4);
    EXPECT_EQ(back[0].Width, 640u);
    EXPECT_EQ(back[0].Height, 480u);
    EXPECT_EQ(back[1].Width, 99u);
    count = 2;
    // With room for 2, the second viewport arrives with its 0.25 minimum depth and a width of 32.
    device->RSGetViewports(&count, back);
    EXPECT_EQ(back[1].MinDepth, 0.25f);
    EXPECT_EQ(back[1].Width, 32u);
}

TEST_F(D3D10Device, QueriesAndPredicatesOverDraws)
{
    Open();
    BindPipeline();
    // With a nonzero visibility-sample count, the draw inside the passed predicate's Begin and End
    // counts as visible. TearDown puts the count back to 0.
    MTLTestControls::SetVisibilitySamplesPerDraw(3);
    ID3D10Predicate* passed = nullptr;
    ID3D10Predicate* empty = nullptr;
    const D3D10_QUERY_DESC predicate{D3D10_QUERY_OCCLUSION_PREDICATE, 0};
    ASSERT_EQ(device->CreatePredicate(&predicate, &passed), S_OK);
    ASSERT_EQ(device->CreatePredicate(&predicate, &empty), S_OK);
    Keep(passed);
    Keep(empty);
    ID3D10Query* disjoint = nullptr;
    const D3D10_QUERY_DESC disjointDesc{D3D10_QUERY_TIMESTAMP_DISJOINT, 0};
    ASSERT_EQ(device->CreateQuery(&disjointDesc, &disjoint), S_OK);
    Keep(disjoint);

    BOOL result = 7;
    // A predicate that has never been begun and ended answers DXGI_ERROR_INVALID_CALL, and the
    // result stays unread.
    EXPECT_EQ(passed->GetData(&result, sizeof(result), 0), DXGI_ERROR_INVALID_CALL);
    passed->Begin();
    disjoint->Begin();
    // The one draw falls inside passed and disjoint. The empty predicate is begun and ended
    // afterwards with nothing in between.
    device->Draw(3, 0);
    passed->End();
    disjoint->End();
    empty->Begin();
    empty->End();
    EXPECT_EQ(Core().GetFailedDraws(), 0u);

    // With kTvnD3D1xGetDataWait, passed reads TRUE and empty reads FALSE.
    EXPECT_EQ(passed->GetData(&result, sizeof(result), kTvnD3D1xGetDataWait), S_OK);
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(empty->GetData(&result, sizeof(result), kTvnD3D1xGetDataWait), S_OK);
    EXPECT_EQ(result, FALSE);
    // The data size of 4 bytes is the size of the BOOL result.
    EXPECT_EQ(passed->GetDataSize(), 4u);
    D3D10_QUERY_DATA_TIMESTAMP_DISJOINT timing{};
    EXPECT_EQ(disjoint->GetData(&timing, sizeof(timing), kTvnD3D1xGetDataWait), S_OK);
    // A frequency of 1,000,000,000 ticks per second puts timestamps in nanoseconds.
    EXPECT_EQ(timing.Frequency, 1000000000u);
    D3D10_QUERY_DESC desc{};
    disjoint->GetDesc(&desc);
    EXPECT_EQ(desc.Query, D3D10_QUERY_TIMESTAMP_DISJOINT);

    // The device keeps the predicate it was given, with a reference for the caller.
    device->SetPredication(passed, TRUE);
    ID3D10Predicate* bound = nullptr;
    BOOL value = FALSE;
    // GetPredication returns the bound predicate with a reference of its own, together with the
    // value given at the set.
    device->GetPredication(&bound, &value);
    EXPECT_EQ(bound, passed);
    EXPECT_EQ(value, TRUE);
    if (bound != nullptr)
        bound->Release();
    // The predicate is unbound again, so only Keep's reference is left.
    device->SetPredication(nullptr, FALSE);
}

TEST_F(D3D10Device, ShadersAreSharedThroughTheDeduplicatorAndOutliveTheirBinding)
{
    // The setting is made before Open, since the device and its deduplicator are created there.
    SetBool("EnableShaderDeduplicator", true);
    Open();
    ASSERT_NE(Front().GetShaderDeduplicator(), nullptr);
    const auto vs = B::ConstantProgram(1, 4, "SV_Position", 1);
    ID3D10VertexShader* first = nullptr;
    ID3D10VertexShader* second = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &first), S_OK);
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &second), S_OK);
    // Equal bytecode gives one shared object.
    EXPECT_EQ(first, second);
    // Two application references and the deduplicator's.
    EXPECT_EQ(Count(first), 3u);
    // After both application releases, only the deduplicator's reference keeps the shader.
    first->Release();
    second->Release();

    // A shader the application released stays while bound, and the device goes with it still bound.
    const auto ps = B::ConstantProgram(0, 4, "SV_Target", 64);
    ID3D10PixelShader* pixel = nullptr;
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), &pixel), S_OK);
    device->PSSetShader(pixel);
    ID3D10PixelShader* bound = nullptr;
    // PSGetShader adds a reference, released on the next line.
    device->PSGetShader(&bound);
    EXPECT_EQ(bound, pixel);
    bound->Release();
    // The core shader object behind the binding, captured before the application lets go.
    TvnD3D1xShader* core = Core().GetShader(4);
    pixel->Release();
    device->Flush();
    // After the last application release and a Flush, the binding still holds the same core
    // shader.
    EXPECT_EQ(Core().GetShader(4), core);
    // The device is released with the shader still bound and must reach zero.
    EXPECT_EQ(device->Release(), 0u);
    // With device null, TearDown skips its release block but still checks that no device is alive.
    device = nullptr;
}

TEST_F(D3D10Device, InputLayoutsFeedUnmatchedInputsFromAZeroSlot)
{
    Open();
    // The vertex program declares two inputs, POSITION and TEXCOORD.
    const auto vs = B::ConstantProgram(1, 4, "SV_Position", 1,
                                       {{"POSITION", 0, 0, 3, 0, 0x7, 0x7}, {"TEXCOORD", 0, 0, 3, 1, 0x3, 0x3}});
    // The layout supplies only POSITION, from slot 0, so TEXCOORD has no element.
    const D3D10_INPUT_ELEMENT_DESC position{
        "POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0};
    ID3D10InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(nullptr, 1, vs.data(), vs.size(), &layout), E_INVALIDARG);
    // A null output gives S_FALSE, as for the other creation methods.
    EXPECT_EQ(device->CreateInputLayout(&position, 1, vs.data(), vs.size(), nullptr), S_FALSE);
    D3D10_INPUT_ELEMENT_DESC wide = position;
    // Input slot 32 is out of range, and the layout is refused.
    wide.InputSlot = 32;
    EXPECT_EQ(device->CreateInputLayout(&wide, 1, vs.data(), vs.size(), &layout), E_INVALIDARG);
    ASSERT_EQ(device->CreateInputLayout(&position, 1, vs.data(), vs.size(), &layout), S_OK);
    Keep(layout);
    auto* core = dynamic_cast<TvnD3D1xInputLayout*>(layout);
    ASSERT_NE(core, nullptr);
    // The layout uses slot 0 only, and the unmatched input is fed from slot 1.
    EXPECT_EQ(core->GetDummySlot(), 1u);
    ASSERT_EQ(core->GetSlotElements(1).size(), 1u);
    // That slot holds one TEXCOORD element in R8G8B8A8_UNORM.
    EXPECT_EQ(core->GetSlotElements(1)[0].SemanticName, "TEXCOORD");
    EXPECT_EQ(core->GetSlotElements(1)[0].Format, uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM));
    device->IASetInputLayout(layout);
    ID3D10InputLayout* read = nullptr;
    // IAGetInputLayout adds a reference, released just below.
    device->IAGetInputLayout(&read);
    EXPECT_EQ(read, layout);
    read->Release();
}

TEST_F(D3D10Device, RendersAndPresentsThroughASwapChain)
{
    // The main loop and the window are made before the device and the swap chain, and TearDown
    // ends them in the reverse order.
    mainLoop = std::make_unique<NMainLoopThread>();
    window = TvnTestEnvironment::MakeSwapChainWindow();
    ASSERT_NE(window, nullptr);
    Open();
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
    Keep(factory);
    DXGI_SWAP_CHAIN_DESC desc{};
    // The back buffers are 64 x 48 at 60 Hz.
    desc.BufferDesc = {64,
                       48,
                       {60, 1},
                       DXGI_FORMAT_R8G8B8A8_UNORM,
                       DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                       DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage =
        DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_UNORDERED_ACCESS;
    // Two buffers make the back-buffer index alternate on each Present.
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    IDXGISwapChain* chain = nullptr;
    // The device is passed to the swap chain as its IUnknown.
    ASSERT_EQ(factory->CreateSwapChain(device, &desc, &chain), S_OK);
    Keep(chain);

    ID3D10Texture2D* backBuffer = nullptr;
    // GetBuffer adds a reference, which Keep takes.
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D10Texture2D, reinterpret_cast<void**>(&backBuffer)), S_OK);
    Keep(backBuffer);
    D3D10_TEXTURE2D_DESC texture{};
    backBuffer->GetDesc(&texture);
    // Unordered access adds nothing on this device.
    EXPECT_EQ(texture.BindFlags, 0x28u);
    EXPECT_EQ(texture.Width, 64u);
    void* other = reinterpret_cast<void*>(1);
    // The Direct3D 11 texture interface is refused, and the output is nulled.
    EXPECT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // BindPipeline binds its own 16 x 16 target, replaced just below by the back-buffer view. Its
    // 16 x 16 viewport stays in force.
    BindPipeline();
    ID3D10RenderTargetView* rtv = TargetView(backBuffer);
    device->OMSetRenderTargets(1, &rtv, nullptr);
    IDXGISwapChain4* chain4 = nullptr;
    // The fourth swap-chain interface is needed for GetCurrentBackBufferIndex.
    ASSERT_EQ(chain->QueryInterface(IID_IDXGISwapChain4, reinterpret_cast<void**>(&chain4)), S_OK);
    Keep(chain4);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Starting at 0, each Present moves to the other buffer, giving 1, then 0, then 1.
    for (UINT expected : {1u, 0u, 1u})
    {
        device->ClearRenderTargetView(rtv, colour);
        device->Draw(3, 0);
        ASSERT_EQ(chain->Present(1, 0), S_OK);
        EXPECT_EQ(chain4->GetCurrentBackBufferIndex(), expected);
    }
    EXPECT_EQ(Core().GetFailedDraws(), 0u);

    // No window and no size: no back buffer, and nothing to present.
    DXGI_SWAP_CHAIN_DESC none = desc;
    none.OutputWindow = nullptr;
    none.BufferDesc.Width = none.BufferDesc.Height = 0;
    IDXGISwapChain* empty = nullptr;
    // A chain with no window and zero size is still created.
    ASSERT_EQ(factory->CreateSwapChain(device, &none, &empty), S_OK);
    Keep(empty);
    other = reinterpret_cast<void*>(1);
    // The empty chain has no buffer 0 to return, and the output is nulled.
    EXPECT_EQ(empty->GetBuffer(0, IID_ID3D10Texture2D, &other), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(empty->Present(0, 0), DXGI_ERROR_INVALID_CALL);
}

// Recorded shaders are made again through the device's own creation methods; stages it lacks make nothing.
TEST_F(D3D10Device, WarmerMakesRecordedShadersThroughTheDevice)
{
    Open();
    // Each record is a warmer object with the given class name and the bytecode stored under the
    // warmer's bytecode state.
    auto recorded = [](const char* className, const std::vector<uint8_t>& program) {
        auto object = std::make_unique<Vodir3DWarmerObject>(nullptr, NString(className), false);
        object->SetState(TvnD3D1xWarmer::kBytecodeState, NData(program.size(), program.data()));
        return object;
    };
    const auto ps = B::ConstantProgram(0, 4, "SV_Target", 64);
    const auto vs = B::ConstantProgram(1, 4, "SV_Position", 1);
    // The "d3d.cs" record yields nothing, while the "d3d.ps" and "d3d.vs" records below each make
    // a shader.
    EXPECT_EQ(TvnD3D1xWarmer::CreateShaderVariant(Front(), *recorded("d3d.cs", ps), nullptr), nullptr);
    Vodir3DShader* pixel = TvnD3D1xWarmer::CreateShaderVariant(Front(), *recorded("d3d.ps", ps), nullptr);
    ASSERT_NE(pixel, nullptr);
    // The pixel variant comes back already compiled.
    EXPECT_TRUE(pixel->IsCompiled());
    EXPECT_NE(TvnD3D1xWarmer::CreateShaderVariant(Front(), *recorded("d3d.vs", vs), nullptr), nullptr);
    // Only the two shaders actually made are counted as recreated, so the refused record adds
    // nothing.
    EXPECT_EQ(Front().GetWarmerClient()->GetRecreatedShaderCount(), 2u);
}
} // namespace D3D10DeviceTests
