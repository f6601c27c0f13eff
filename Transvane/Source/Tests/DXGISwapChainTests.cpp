// The DXGI swap chain of a Direct3D 11 device: presents, resizing, buffers, full screen, colour spaces and HDR.
#include <d3d10.h>
#include <d3d11.h>
#include <dxgi1_6.h>

#include "Device/Vodir3DTexture.h"
#include "Direct3D/D3D11/TvnD3D11Resource.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"
#include "Direct3D/DXGI/TvnDXGIOutput.h"
#include "Direct3D/DXGI/TvnDXGISwapChain.h"
#include "TvnD3D11DeviceFixture.h"
#include "Window/CVodirWindow.h"
#include "Windows/CWindowManager.h"

#include <Testing/NMainLoopThread.h>

namespace DXGISwapChainTests
{
// Each test gets a window, a device and a factory; every chain, buffer and view a test obtains
// goes into objects so TearDown releases it before the factory and the device.
class DXGISwapChain : public TvnD3D11DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        TvnD3D11DeviceFixture::Fixture::SetUp();
        window = TvnTestEnvironment::MakeSwapChainWindow();
        ASSERT_NE(window, nullptr);
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
    }
    void TearDown() override
    {
        // The recorded objects go first because the device must reach a count of 0 below.
        for (IUnknown* object : objects)
            object->Release();
        if (factory != nullptr)
            factory->Release();
        if (device != nullptr)
        {
            ID3D11DeviceContext* context = nullptr;
            device->GetImmediateContext(&context);
            // ClearState and Flush drop whatever the immediate context still holds, so the final
            // Release can return 0.
            context->ClearState();
            context->Flush();
            context->Release();
            EXPECT_EQ(device->Release(), 0u);
        }
        if (window != nullptr)
            DestroyWindow(window);
        TvnD3D11DeviceFixture::Fixture::TearDown();
    }
    // Desc defaults to a windowed 64×48 chain of two render-target buffers; Flags 2 is set so a
    // test can see ResizeBuffers replace it.
    static DXGI_SWAP_CHAIN_DESC Desc(HWND hwnd, UINT width = 64, UINT height = 48, UINT count = 2,
                                     DXGI_USAGE usage = DXGI_USAGE_RENDER_TARGET_OUTPUT)
    {
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc = {width, height, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                           DXGI_MODE_SCALING_UNSPECIFIED};
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = usage;
        desc.BufferCount = count;
        desc.OutputWindow = hwnd;
        desc.Windowed = TRUE;
        desc.Flags = 2;
        return desc;
    }
    // The IDXGISwapChain reference is dropped once IDXGISwapChain4 is obtained, and objects keeps
    // that one; a failed creation returns null and records nothing.
    IDXGISwapChain4* Make(DXGI_SWAP_CHAIN_DESC desc)
    {
        IDXGISwapChain* chain = nullptr;
        EXPECT_EQ(factory->CreateSwapChain(device, &desc, &chain), S_OK);
        IDXGISwapChain4* chain4 = nullptr;
        if (chain != nullptr)
        {
            EXPECT_EQ(chain->QueryInterface(IID_IDXGISwapChain4, reinterpret_cast<void**>(&chain4)), S_OK);
            chain->Release();
            objects.push_back(chain4);
        }
        return chain4;
    }
    // Each call adds a reference recorded in objects, so fetching the same buffer twice is still
    // balanced at TearDown.
    ID3D11Texture2D* Buffer(IDXGISwapChain4* chain, UINT index = 0)
    {
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(chain->GetBuffer(index, IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture)), S_OK);
        if (texture != nullptr)
            objects.push_back(texture);
        return texture;
    }

    // Declared first, the main-loop thread is constructed before and destroyed after every other
    // member.
    NMainLoopThread mainLoop;
    HWND window = nullptr;
    ID3D11Device* device = nullptr;
    IDXGIFactory1* factory = nullptr;
    std::vector<IUnknown*> objects;
};

TEST_F(DXGISwapChain, RendersAndPresentsWithTheIndexWrappingAtTheBufferCount)
{
    IDXGISwapChain4* chain = Make(Desc(window));
    ASSERT_NE(chain, nullptr);
    ID3D11Texture2D* backBuffer = Buffer(chain);
    ASSERT_NE(backBuffer, nullptr);
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &rtv), S_OK);
    objects.push_back(rtv);
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    // With two buffers the index starts at 0 and alternates 1, 0 on each real present.
    EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 0u);
    for (UINT expected : {1u, 0u, 1u, 0u})
    {
        context->ClearRenderTargetView(rtv, colour);
        ASSERT_EQ(chain->Present(1, 0), S_OK);
        EXPECT_EQ(chain->GetCurrentBackBufferIndex(), expected);
        // A DXGI_PRESENT_TEST present only checks state: the index does not advance.
        EXPECT_EQ(chain->Present(0, DXGI_PRESENT_TEST), S_OK);
        EXPECT_EQ(chain->GetCurrentBackBufferIndex(), expected);
    }
    context->Release();

    IDXGIFactory* parent = nullptr;
    ASSERT_EQ(chain->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&parent)), S_OK);
    EXPECT_NE(parent, nullptr);
    parent->Release();
    // A null out pointer gives E_INVALIDARG.
    EXPECT_EQ(chain->GetParent(IID_IDXGIFactory, nullptr), E_INVALIDARG);
}

TEST_F(DXGISwapChain, ResizeBuffersTakesTheClientAreaOrKeepsTheOldSize)
{
    IDXGISwapChain4* chain = Make(Desc(window, 64, 48, 3));
    ASSERT_NE(chain, nullptr);
    ID3D11Texture2D* before = Buffer(chain);
    // All zeros keep the count and format and take the size from the window's client area.
    ASSERT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    DXGI_SWAP_CHAIN_DESC desc{};
    ASSERT_EQ(chain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, UINT(client.right - client.left));
    EXPECT_EQ(desc.BufferDesc.Height, UINT(client.bottom - client.top));
    EXPECT_EQ(desc.BufferCount, 3u);
    EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // The flags argument 0 replaces the Flags 2 set by Desc.
    EXPECT_EQ(desc.Flags, 0u);
    ID3D11Texture2D* after = Buffer(chain);
    // Resizing replaces the textures; the old one is still alive through its reference in objects.
    EXPECT_NE(after, before);
    D3D11_TEXTURE2D_DESC texture{};
    after->GetDesc(&texture);
    EXPECT_EQ(texture.Width, desc.BufferDesc.Width);
    EXPECT_EQ(texture.Height, desc.BufferDesc.Height);

    // The same mode at another rate changes nothing.
    DXGI_MODE_DESC mode = desc.BufferDesc;
    mode.RefreshRate = {30, 1};
    // ResizeTarget with the current size at 30 Hz leaves the buffers alone: the same texture comes
    // back.
    ASSERT_EQ(chain->ResizeTarget(&mode), S_OK);
    EXPECT_EQ(Buffer(chain), after);
    EXPECT_EQ(chain->GetDesc(nullptr), DXGI_ERROR_INVALID_CALL);

    // Without a window to measure, the old size stays.
    IDXGISwapChain4* detached = Make(Desc(nullptr, 40, 30));
    ASSERT_EQ(detached->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    ASSERT_EQ(detached->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, 40u);
    EXPECT_EQ(desc.BufferDesc.Height, 30u);
    EXPECT_NE(Buffer(detached), nullptr);
}

TEST_F(DXGISwapChain, GetBufferAnswersOnlyForTheBackBuffersKind)
{
    IDXGISwapChain4* chain = Make(Desc(window, 64, 48, 2, DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT));
    ID3D11Texture2D* zero = Buffer(chain, 0);
    // An index past the buffer count returns buffer 0 rather than failing.
    EXPECT_EQ(Buffer(chain, 5), zero);
    D3D11_TEXTURE2D_DESC texture{};
    zero->GetDesc(&texture);
    EXPECT_EQ(texture.BindFlags, 0x28u);
    // A back buffer in an RGBA8 format may be viewed in its other formats.
    auto* core = static_cast<TvnD3D1xTextureBase*>(TvnD3D11GetResourceCore(zero));
    ASSERT_NE(core->GetTextureStorage(), nullptr);
    EXPECT_EQ(core->GetTextureStorage()->GetDesc().flags, uint32_t(Vodir3D::kTexturePixelFormatViews));

    void* out = reinterpret_cast<void*>(1);
    // A Direct3D 10 texture is refused with E_NOINTERFACE and a null out pointer, while
    // IDXGISurface is refused with INVALID_CALL and the pointer left as it was.
    EXPECT_EQ(chain->GetBuffer(0, IID_ID3D10Texture2D, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(chain->GetBuffer(0, IID_IDXGISurface, &out), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));
    EXPECT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, nullptr), DXGI_ERROR_INVALID_CALL);
    // A null GUID returns buffer 0 itself, with a new reference that is released just below.
    ASSERT_EQ(chain->GetBuffer(0, GUID{}, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(zero));
    static_cast<IUnknown*>(out)->Release();

    // No window and no size: no back buffer, and no success without one.
    IDXGISwapChain4* empty = Make(Desc(nullptr, 0, 0));
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(empty->GetBuffer(0, IID_ID3D11Texture2D, &out), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(out, nullptr);
}

TEST_F(DXGISwapChain, FullScreenRunsOnTheMainThreadAndOwnsTheOutput)
{
    IDXGISwapChain4* chain = Make(Desc(window));
    CVodirWindow* framework = Brixwin::GetBrixVodirWindow(window);
    ASSERT_NE(framework, nullptr);
    ASSERT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
    EXPECT_TRUE(framework->HasBegunFullScreen());
    DXGI_SWAP_CHAIN_DESC desc{};
    ASSERT_EQ(chain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Windowed, FALSE);
    BOOL fullscreen = FALSE;
    // Without an output pointer the call answers INVALID_CALL yet still writes the state TRUE.
    EXPECT_EQ(chain->GetFullscreenState(&fullscreen, nullptr), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(fullscreen, TRUE);
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(chain->GetFullscreenState(&fullscreen, &output), S_OK);
    // While the chain is full screen its output is owned; leaving full screen gives the ownership
    // back.
    EXPECT_TRUE(static_cast<TvnDXGIOutput*>(static_cast<IDXGIOutput6*>(output))->IsOwned());

    ASSERT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
    ASSERT_EQ(chain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Windowed, TRUE);
    EXPECT_FALSE(framework->IsInFullScreenMode());
    EXPECT_FALSE(static_cast<TvnDXGIOutput*>(static_cast<IDXGIOutput6*>(output))->IsOwned());
    IDXGIOutput* containing = nullptr;
    // GetContainingOutput returns the same output object that GetFullscreenState gave.
    ASSERT_EQ(chain->GetContainingOutput(&containing), S_OK);
    EXPECT_EQ(containing, output);
    containing->Release();
    output->Release();
}

TEST_F(DXGISwapChain, ColourSpacesHDRMetadataAndUnsupportedMethods)
{
    IDXGISwapChain4* chain = Make(Desc(window));
    // 0x40 is a sentinel: colour spaces without support leave the flags untouched and still return
    // S_OK, while a supported one writes 1.
    UINT flags = 0x40;
    EXPECT_EQ(chain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_STUDIO_G22_NONE_P709, &flags), S_OK);
    EXPECT_EQ(flags, 0x40u);
    EXPECT_EQ(chain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, &flags), S_OK);
    EXPECT_EQ(flags, 0x40u) << "the base device offers no HDR mode";
    EXPECT_EQ(chain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, &flags), S_OK);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(chain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, nullptr), DXGI_ERROR_INVALID_CALL);
    // Only full-range G22 P709 is accepted; studio range is unsupported.
    EXPECT_EQ(chain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_STUDIO_G22_NONE_P709), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(chain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709), S_OK);

    DXGI_HDR_METADATA_HDR10 metadata{};
    metadata.RedPrimary[0] = 35400;
    metadata.MaxMasteringLuminance = 10000000;
    metadata.MaxContentLightLevel = 400;
    // 27 is one byte short of the 28-byte DXGI_HDR_METADATA_HDR10, so it is refused, and so is a
    // null pointer even with the right size.
    EXPECT_EQ(chain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_HDR10, 27, &metadata), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(chain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_HDR10, 28, nullptr), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(chain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_HDR10, 28, &metadata), S_OK);
    // Type NONE is accepted with a zero size and a null pointer.
    EXPECT_EQ(chain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_NONE, 0, nullptr), S_OK);
    metadata.WhitePoint[1] = 16450;
    metadata.MinMasteringLuminance = 50;
    metadata.MaxFrameAverageLightLevel = 120;
    // Primaries and white point count in 1/50000 (35400 → 0.708, 16450 → 0.329), mastering
    // luminance in 1/10000 nit (10000000 → 1000, 50 → 0.005), and light levels pass unchanged
    // (400, 120).
    const Vodir3D::HDRMetadata record = TvnDXGISwapChain::ConvertHDR10(metadata);
    EXPECT_FLOAT_EQ(record.redPrimary[0], 0.708f);
    EXPECT_FLOAT_EQ(record.whitePoint[1], 0.329f);
    EXPECT_FLOAT_EQ(record.maxMasteringLuminance, 1000.0f);
    EXPECT_FLOAT_EQ(record.minMasteringLuminance, 0.005f);
    EXPECT_FLOAT_EQ(record.maxContentLightLevel, 400.0f);
    EXPECT_FLOAT_EQ(record.maxFrameAverageLightLevel, 120.0f);

    UINT latency = 7;
    // The chain reports frame latency unsupported and leaves 7 in place, while the DXGI device
    // does answer it.
    EXPECT_EQ(chain->GetMaximumFrameLatency(&latency), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(latency, 7u);
    EXPECT_EQ(chain->GetFrameStatistics(nullptr), DXGI_ERROR_UNSUPPORTED);
    // No waitable object is given and temporary mono is not supported.
    EXPECT_EQ(chain->GetFrameLatencyWaitableObject(), nullptr);
    EXPECT_EQ(chain->IsTemporaryMonoSupported(), FALSE);
}
} // namespace DXGISwapChainTests
