// Views: default descriptions, the 3D-layer view descriptions made from them (element ranges, slices, mips,
// variants), the hidden append counter, and views refused for leaving their resource.
#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DResource.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"
#include "Direct3D/D3D11/TvnD3D11RenderTargetView.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "TvnD3D11ResourceFixture.h"

namespace D3D11ViewTests
{
// Textures made here are not kept, so each test releases what it creates.
class D3D11Views : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // The texture is square, width by width, with samples as the sample count and a quality of 0.
    ID3D11Texture2D* Texture2D(UINT width, UINT mips, UINT arraySize, UINT bind, DXGI_FORMAT format,
                               UINT samples = 1, UINT misc = 0)
    {
        D3D11_TEXTURE2D_DESC desc{width, width, mips, arraySize, format, {samples, 0}, D3D11_USAGE_DEFAULT,
                                  bind,  0,     misc};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return texture;
    }
    // Reaches the implementation object behind a COM view pointer.
    template <typename Core> static Core& ViewCore(IUnknown* view) { return *dynamic_cast<Core*>(view); }
    // Returns the description of the 3D-layer view that the implementation built for the view.
    template <typename Core> static const Vodir3DResourceViewDesc& Made(IUnknown* view)
    {
        return ViewCore<Core>(view).GetK3DResourceView()->GetDesc();
    }
    // Converts a DXGI format to the layer's format code, narrowed to 16 bits so it compares with
    // the description's format field.
    static uint16_t Twin(DXGI_FORMAT format) { return uint16_t(TvnDXGI::GetVodir3DFormat(format)); }
};

TEST_F(D3D11Views, RenderTargetAndDepthViewsWithoutDescriptionCoverTheResource)
{
    Open();
    ID3D11Texture2D* array = Texture2D(8, 1, 6, D3D11_BIND_RENDER_TARGET, DXGI_FORMAT_R8G8B8A8_UNORM);
    ID3D11Texture2D* ms = Texture2D(8, 1, 1, D3D11_BIND_RENDER_TARGET, DXGI_FORMAT_R8G8B8A8_UNORM, 4);
    D3D11_TEXTURE1D_DESC lineDesc{16,
                                  1,
                                  4,
                                  DXGI_FORMAT_D32_FLOAT,
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL,
                                  0,
                                  0};
    ID3D11Texture1D* lines = nullptr;
    ASSERT_EQ(device->CreateTexture1D(&lineDesc, nullptr, &lines), S_OK);
    ASSERT_TRUE(array && ms && lines);

    ID3D11RenderTargetView* view = nullptr;
    // With no description, an RTV of a 6-slice texture becomes a 2D array covering slices 0
    // through 5.
    ASSERT_EQ(device->CreateRenderTargetView(array, nullptr, &view), S_OK);
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    view->GetDesc(&desc);
    EXPECT_EQ(desc.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(desc.Texture2DArray.ArraySize, 6u);
    EXPECT_EQ(Made<TvnD3D1xRenderTargetView>(view).first, 0u);
    EXPECT_EQ(Made<TvnD3D1xRenderTargetView>(view).count, 6u);
    EXPECT_EQ(Made<TvnD3D1xRenderTargetView>(view).binding, uint32_t(Vodir3D::kBindRenderTarget));
    EXPECT_EQ(ViewCore<TvnD3D1xRenderTargetView>(view).GetArraySliceCount(), 6u);
    view->Release();

    ASSERT_EQ(device->CreateRenderTargetView(ms, nullptr, &view), S_OK);
    view->GetDesc(&desc);
    EXPECT_EQ(desc.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DMS);
    view->Release();

    // The 1D texture has 4 array slices, so its default view is a 1D array rather than a plain 1D
    // view.
    ASSERT_EQ(device->CreateRenderTargetView(lines, nullptr, &view), S_OK);
    view->GetDesc(&desc);
    EXPECT_EQ(desc.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE1DARRAY);
    EXPECT_EQ(desc.Texture1DArray.ArraySize, 4u);
    view->Release();
    ID3D11DepthStencilView* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(lines, nullptr, &depth), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC depthDesc{};
    depth->GetDesc(&depthDesc);
    EXPECT_EQ(depthDesc.ViewDimension, D3D11_DSV_DIMENSION_TEXTURE1DARRAY);
    EXPECT_EQ(depthDesc.Texture1DArray.ArraySize, 4u);
    EXPECT_EQ(Made<TvnD3D1xDepthStencilView>(depth).count, 4u);
    depth->Release();

    // Read-only depth and stencil become view flags 3.
    D3D11_DEPTH_STENCIL_VIEW_DESC readOnly{DXGI_FORMAT_D32_FLOAT,
                                           D3D11_DSV_DIMENSION_TEXTURE1D,
                                           D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL,
                                           {}};
    ASSERT_EQ(device->CreateDepthStencilView(lines, &readOnly, &depth), S_OK);
    EXPECT_EQ(Made<TvnD3D1xDepthStencilView>(depth).kind, 3u);
    depth->GetDesc(&depthDesc);
    EXPECT_EQ(depthDesc.Flags, UINT(D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL));
    depth->Release();

    for (IUnknown* object : std::initializer_list<IUnknown*>{array, ms, lines})
        object->Release();
}

TEST_F(D3D11Views, VolumeAndBufferRenderTargetRanges)
{
    Open();
    D3D11_TEXTURE3D_DESC volumeDesc{4,
                                    4,
                                    8,
                                    1,
                                    DXGI_FORMAT_R8G8B8A8_UNORM,
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS,
                                    0,
                                    0};
    ID3D11Texture3D* volume = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&volumeDesc, nullptr, &volume), S_OK);
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
    // The volume is 8 deep. A first W slice of 2 with a size of 0xFFFFFFFF takes the rest, which
    // is 8 - 2 = 6 layers from layer 2.
    desc.Texture3D = {0, 2, 0xFFFFFFFF};
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(volume, &desc, &view), S_OK);
    EXPECT_EQ(Made<TvnD3D1xRenderTargetView>(view).firstLayer, 2u);
    EXPECT_EQ(Made<TvnD3D1xRenderTargetView>(view).layerCount, 6u);
    EXPECT_EQ(ViewCore<TvnD3D1xRenderTargetView>(view).GetArraySliceCount(), 6u);
    view->Release();

    // Past the depth, with the rest or with an explicit size: refused.
    for (D3D11_TEX3D_RTV outside :
         {D3D11_TEX3D_RTV{0, 9, 0xFFFFFFFF}, D3D11_TEX3D_RTV{0, 6, 4}, D3D11_TEX3D_RTV{1, 4, 1}})
    {
        desc.Texture3D = outside;
        view = nullptr;
        EXPECT_EQ(device->CreateRenderTargetView(volume, &desc, &view), E_INVALIDARG);
        EXPECT_EQ(view, nullptr);
    }
    D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
    uavDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    uavDesc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE3D;
    uavDesc.Texture3D = {0, 2, 0xFFFFFFFF};
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(volume, &uavDesc, &uav), S_OK);
    EXPECT_EQ(Made<TvnD3D1xUnorderedAccessView>(uav).layerCount, 6u);
    uav->Release();
    uavDesc.Texture3D = {0, 9, 0xFFFFFFFF};
    EXPECT_EQ(device->CreateUnorderedAccessView(volume, &uavDesc, &uav), E_INVALIDARG);
    volume->Release();

    ID3D11Buffer* buffer = MakeBuffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
    ASSERT_NE(buffer, nullptr);
    D3D11_RENDER_TARGET_VIEW_DESC bufferDesc{};
    bufferDesc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    bufferDesc.ViewDimension = D3D11_RTV_DIMENSION_BUFFER;
    bufferDesc.Buffer.FirstElement = 4;
    // With 16-byte elements the 256-byte buffer holds 16 of them. First element 4 is byte 64, and
    // 10 elements span 160 bytes.
    bufferDesc.Buffer.NumElements = 10;
    // The first form refuses buffers; the DESC1 form hands them to the view code.
    EXPECT_EQ(device->CreateRenderTargetView(buffer, &bufferDesc, &view), E_OUTOFMEMORY);
    D3D11_RENDER_TARGET_VIEW_DESC1 bufferDesc1 = TvnD3D11RenderTargetView::Widen(bufferDesc);
    ID3D11RenderTargetView1* view1 = nullptr;
    ASSERT_EQ(Front(device)->CreateRenderTargetView1(buffer, &bufferDesc1, &view1), S_OK);
    EXPECT_EQ(Made<TvnD3D1xRenderTargetView>(view1).first, 64u);
    EXPECT_EQ(Made<TvnD3D1xRenderTargetView>(view1).count, 160u);
    view1->Release();
    // Elements 4 + 13 = 17 exceed the 16 the buffer holds, so the view is refused.
    bufferDesc1.Buffer.NumElements = 13;
    EXPECT_EQ(Front(device)->CreateRenderTargetView1(buffer, &bufferDesc1, &view1), E_INVALIDARG);
    buffer->Release();
}

TEST_F(D3D11Views, StructuredAndRawBufferViewsCoverBytes)
{
    struct Case
    {
        bool repack;
        uint64_t first, count;
        DXGI_FORMAT format;
    };
    // With a stride of 12, elements 2..6 are bytes 24..84: a first of 24 and a count of 60, viewed
    // as R32. When repacked, the stride becomes 16, giving a first of 32 and a count of 80, viewed
    // as RGBA32.
    for (const Case& c : {Case{false, 24, 60, DXGI_FORMAT_R32_TYPELESS},
                          Case{true, 32, 80, DXGI_FORMAT_R32G32B32A32_TYPELESS}})
    {
        // Each case calls SetUp and TearDown by hand so that the setting applies to a new fixture.
        // After the loop SetUp runs again, leaving a state for gtest's own TearDown.
        SetUp();
        if (c.repack)
            SetInt("AlignStructuredBuffers", 1);
        Open();
        ID3D11Buffer* buffer =
            MakeBuffer(120, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0,
                       D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 12);
        ASSERT_NE(buffer, nullptr);
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = DXGI_FORMAT_UNKNOWN;
        desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
        desc.Buffer.FirstElement = 2;
        desc.Buffer.NumElements = 5;
        ID3D11ShaderResourceView* view = nullptr;
        ASSERT_EQ(device->CreateShaderResourceView(buffer, &desc, &view), S_OK);
        const Vodir3DResourceViewDesc& made = Made<TvnD3D1xShaderResourceView>(view);
        EXPECT_EQ(made.first, c.first) << c.repack;
        EXPECT_EQ(made.count, c.count) << c.repack;
        EXPECT_EQ(made.format, Twin(c.format)) << c.repack;
        EXPECT_EQ(made.type, Vodir3D::ResourceType::Buffer);
        view->Release();

        // The 120-byte buffer holds 10 elements of 12 bytes, and 2 + 9 = 11 exceeds that.
        desc.Buffer.NumElements = 9;
        EXPECT_EQ(device->CreateShaderResourceView(buffer, &desc, &view), E_INVALIDARG);
        buffer->Release();
        TearDown();
        device = nullptr;
    }
    SetUp();
    Open();

    ID3D11Buffer* raw = MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                                   D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
    ASSERT_NE(raw, nullptr);
    D3D11_SHADER_RESOURCE_VIEW_DESC rawDesc{};
    rawDesc.Format = DXGI_FORMAT_R32_TYPELESS;
    rawDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    // A raw view counts 4-byte words, so first 3 is byte 12 and 4 words span 16 bytes.
    rawDesc.BufferEx = {3, 4, D3D11_BUFFEREX_SRV_FLAG_RAW};
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(raw, &rawDesc, &view), S_OK);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).first, 12u);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).count, 16u);
    EXPECT_TRUE(ViewCore<TvnD3D1xShaderResourceView>(view).IsRaw());
    view->Release();

    // A typed view of a buffer counts elements of its format.
    D3D11_SHADER_RESOURCE_VIEW_DESC typedDesc{};
    typedDesc.Format = DXGI_FORMAT_R32_FLOAT;
    typedDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    typedDesc.Buffer.FirstElement = 1;
    typedDesc.Buffer.NumElements = 2;
    ASSERT_EQ(device->CreateShaderResourceView(raw, &typedDesc, &view), S_OK);
    // R32_FLOAT elements are 4 bytes, so first 1 and count 2 become byte 4 and 8 bytes.
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).first, 4u);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).count, 8u);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).type, Vodir3D::ResourceType::TextureBuffer);
    view->Release();
    raw->Release();
}

TEST_F(D3D11Views, ShaderResourceMipsSlicesAndMultisampleFallback)
{
    Open();
    ID3D11Texture2D* mipped = Texture2D(64, 7, 1, D3D11_BIND_SHADER_RESOURCE, DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_NE(mipped, nullptr);
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // A 64-wide texture has 7 mips. Starting at mip 2 with 0xFFFFFFFF takes the remaining 7 - 2 =
    // 5.
    desc.Texture2D = {2, 0xFFFFFFFF};
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(mipped, &desc, &view), S_OK);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).firstMip, 2u);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).mipCount, 5u);
    EXPECT_EQ(ViewCore<TvnD3D1xShaderResourceView>(view).GetFirstMip(), 2u);
    EXPECT_EQ(ViewCore<TvnD3D1xShaderResourceView>(view).GetMipCount(), 5u);
    view->Release();

    // Mips or slices past the texture, a zero mip count, or a format the storage cannot show: refused.
    const struct
    {
        const char* name;
        D3D11_SRV_DIMENSION dimension;
        D3D11_TEX2D_ARRAY_SRV range;
        DXGI_FORMAT format;
    } refused[] = {
        {"mips past the chain", D3D11_SRV_DIMENSION_TEXTURE2D, {5, 3, 0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"first mip past the chain",
         D3D11_SRV_DIMENSION_TEXTURE2D,
         {7, 0xFFFFFFFF, 0, 0},
         DXGI_FORMAT_R8G8B8A8_UNORM},
        {"no mips", D3D11_SRV_DIMENSION_TEXTURE2D, {0, 0, 0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"slices past the array",
         D3D11_SRV_DIMENSION_TEXTURE2DARRAY,
         {0, 1, 0, 2},
         DXGI_FORMAT_R8G8B8A8_UNORM},
        {"other format", D3D11_SRV_DIMENSION_TEXTURE2D, {0, 1, 0, 0}, DXGI_FORMAT_R32_FLOAT},
    };
    for (const auto& c : refused)
    {
        desc.Format = c.format;
        desc.ViewDimension = c.dimension;
        desc.Texture2DArray = c.range;
        view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(mipped, &desc, &view), E_INVALIDARG) << c.name;
        EXPECT_EQ(view, nullptr) << c.name;
    }

    // A multisample view of a single-sample texture goes down as a plain 2D view of mip 0.
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    // The Texture2DArray range left over from the last refused case is still in the description;
    // the multisample form ignores it and covers mip 0 alone.
    ASSERT_EQ(device->CreateShaderResourceView(mipped, &desc, &view), S_OK);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).type, Vodir3D::ResourceType::Texture2D);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).firstMip, 0u);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).mipCount, 1u);
    view->Release();

    // Without a description: every mip.
    ASSERT_EQ(device->CreateShaderResourceView(mipped, nullptr, &view), S_OK);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).mipCount, 7u);
    view->Release();
    mipped->Release();
}

TEST_F(D3D11Views, CubeArrayViewsBecome2DArraysWithoutTheCapability)
{
    Open();
    SetCap(12, false);
    // The texture has 18 slices, which is three cubes, and the capability set by SetCap(12, false)
    // is switched off.
    ID3D11Texture2D* cubes = Texture2D(8, 1, 18, D3D11_BIND_SHADER_RESOURCE, DXGI_FORMAT_R8G8B8A8_UNORM, 1,
                                       D3D11_RESOURCE_MISC_TEXTURECUBE);
    ASSERT_NE(cubes, nullptr);
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
    // Cubes start at face 6 and two are taken, so the 2D array covers slices 6 through 17, 12 in
    // all.
    desc.TextureCubeArray = {0, 1, 6, 2};
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(cubes, &desc, &view), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC reported{};
    view->GetDesc(&reported);
    EXPECT_EQ(reported.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(reported.Texture2DArray.FirstArraySlice, 6u);
    EXPECT_EQ(reported.Texture2DArray.ArraySize, 12u);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).first, 6u);
    EXPECT_EQ(Made<TvnD3D1xShaderResourceView>(view).count, 12u);
    view->Release();
    cubes->Release();
}

TEST_F(D3D11Views, VariantsServeTheOtherOf2DAnd2DArray)
{
    Open();
    ID3D11Texture2D* array = Texture2D(8, 1, 4, D3D11_BIND_SHADER_RESOURCE, DXGI_FORMAT_R8G8B8A8_UNORM);
    ID3D11Texture2D* single = Texture2D(8, 1, 1, D3D11_BIND_SHADER_RESOURCE, DXGI_FORMAT_R8G8B8A8_UNORM);
    ID3D11ShaderResourceView* arrayView = nullptr;
    ID3D11ShaderResourceView* singleView = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(array, nullptr, &arrayView), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(single, nullptr, &singleView), S_OK);
    auto& arrayCore = ViewCore<TvnD3D1xShaderResourceView>(arrayView);
    auto& singleCore = ViewCore<TvnD3D1xShaderResourceView>(singleView);

    bool needsVariant = false;
    EXPECT_TRUE(singleCore.IsResourceTypeCompatible(Vodir3D::ResourceType::Texture2DArray, 4, needsVariant));
    EXPECT_TRUE(needsVariant);
    const Vodir3DResourceView* variant =
        singleCore.GetK3DResourceViewVariant(Vodir3D::ResourceType::Texture2DArray);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->GetDesc().type, Vodir3D::ResourceType::Texture2DArray);
    EXPECT_EQ(variant->GetDesc().count, 1u);
    EXPECT_EQ(singleCore.GetK3DResourceViewVariant(Vodir3D::ResourceType::Texture2DArray), variant);
    EXPECT_TRUE(singleCore.ResourceStorageRequiresArrayPromotion(Vodir3D::ResourceType::Texture2DArray));
    EXPECT_TRUE(singleCore.IsResourceTypeCompatible(Vodir3D::ResourceType::Texture2DMS, 4, needsVariant));
    EXPECT_FALSE(needsVariant);

    for (bool cap : {false, true})
    {
        SetCap(16, cap);
        // Whether an array view can serve a plain 2D binding follows the capability set by
        // SetCap(16); a 3D binding is refused either way.
        EXPECT_EQ(arrayCore.IsResourceTypeCompatible(Vodir3D::ResourceType::Texture2D, 4, needsVariant), cap);
    }
    EXPECT_FALSE(arrayCore.IsResourceTypeCompatible(Vodir3D::ResourceType::Texture3D, 4, needsVariant));
    for (IUnknown* object : std::initializer_list<IUnknown*>{arrayView, singleView, array, single})
        object->Release();
}

TEST_F(D3D11Views, AppendViewsOwnACounter)
{
    Open();
    ID3D11Buffer* buffer = MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
                                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16);
    ASSERT_NE(buffer, nullptr);
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    // The stride is 16, so 4 elements give the 64-byte count checked below; the append flag gives
    // the view its counter.
    desc.Buffer = {0, 4, D3D11_BUFFER_UAV_FLAG_APPEND};
    ID3D11UnorderedAccessView* view = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(buffer, &desc, &view), S_OK);
    auto& core = ViewCore<TvnD3D1xUnorderedAccessView>(view);
    ASSERT_NE(core.GetCounterBuffer(), nullptr);
    ASSERT_NE(core.GetCounterView(), nullptr);
    EXPECT_EQ(core.GetCounterBuffer()->GetSize(), 4u);
    const std::string name = core.GetCounterBuffer()->GetName().GetUTF8();
    EXPECT_EQ(name, std::string(core.GetName().GetUTF8()) + "_atomic_counter");
    EXPECT_EQ(Made<TvnD3D1xUnorderedAccessView>(view).count, 64u);
    EXPECT_TRUE(core.IsStructuredView());

    // An initial count of 0xFFFFFFFF keeps the counter; any other is written.
    // The counter lives in GPU memory: read it through a staging copy.
    Vodir3DBufferDesc stagingDesc;
    stagingDesc.type = Vodir3D::ResourceType::Buffer;
    stagingDesc.mapAccess = 1;
    stagingDesc.usage = 8;
    stagingDesc.storageFlags = 0x4B;
    stagingDesc.bufferBinding = 1;
    stagingDesc.size = 4;
    std::unique_ptr<Vodir3DBuffer> staging =
        Vodir().CreateBuffer(stagingDesc, nullptr, NString("counter copy"), true);
    ASSERT_NE(staging, nullptr);
    // The lambda copies the counter into staging, settles the device and reads the first word. If
    // the map fails it returns 0xDEAD, which no check expects.
    auto counter = [&core, &staging]
    {
        staging->CopyResource(*core.GetCounterBuffer());
        Settle(staging->GetDevice());
        const auto* bytes = static_cast<const uint32_t*>(staging->Map(Vodir3D::kBufferMapRead, 0, 0));
        const uint32_t value = bytes != nullptr ? *bytes : 0xDEADu;
        if (bytes != nullptr)
            staging->Unmap();
        return value;
    };
    EXPECT_EQ(counter(), 0u);
    core.SetAtomicCounterValue(7);
    EXPECT_EQ(counter(), 7u);
    core.SetAtomicCounterValue(0xFFFFFFFF);
    // 0xFFFFFFFF left the counter at the 7 written before.
    EXPECT_EQ(counter(), 7u);
    view->Release();

    desc.Buffer.Flags = 0;
    ASSERT_EQ(device->CreateUnorderedAccessView(buffer, &desc, &view), S_OK);
    // Without the append flag, no counter is made.
    EXPECT_EQ(ViewCore<TvnD3D1xUnorderedAccessView>(view).GetCounterBuffer(), nullptr);
    view->Release();
    buffer->Release();
}

TEST_F(D3D11Views, ViewsNeedTheirBindFlagAndHoldTheirResource)
{
    Open();
    ID3D11Texture2D* texture = Texture2D(8, 1, 1, D3D11_BIND_SHADER_RESOURCE, DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_NE(texture, nullptr);
    ID3D11RenderTargetView* target = nullptr;
    // The texture lacks the render-target bind flag, so the RTV is refused, as is an RTV of a null
    // resource.
    EXPECT_EQ(device->CreateRenderTargetView(texture, nullptr, &target), E_INVALIDARG);
    EXPECT_EQ(device->CreateRenderTargetView(nullptr, nullptr, &target), E_INVALIDARG);
    ID3D11ShaderResourceView* view = nullptr;
    // A null output pointer only validates the arguments and answers S_FALSE, creating nothing.
    EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, nullptr), S_FALSE);
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);

    // The view keeps its texture after the application's last reference to it.
    EXPECT_EQ(texture->Release(), 0u);
    ID3D11Resource* resource = nullptr;
    // GetResource adds a reference to the texture, and that reference is released after the type
    // check.
    view->GetResource(&resource);
    EXPECT_EQ(static_cast<IUnknown*>(resource), static_cast<IUnknown*>(texture));
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    resource->GetType(&dimension);
    EXPECT_EQ(dimension, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
    resource->Release();
    EXPECT_EQ(view->Release(), 0u);
}
TEST_F(D3D11Views, DevicePlaceholdersFollowTheCapabilities)
{
    Open();
    TvnD3D11Device& core = Core();
    const std::bitset<64> caps = Vodir().GetCapBits();
    using P = TvnD3D1xDevice::Placeholder;
    struct Case
    {
        P which;
        Vodir3D::ResourceType type;
        uint64_t count;
        int cap;
    };
    const Case cases[] = {
        {P::kPlaceholder2DUnorm, Vodir3D::ResourceType::Texture2D, 1, -1},
        {P::kPlaceholder2DUint, Vodir3D::ResourceType::Texture2D, 1, -1},
        {P::kPlaceholder2DSint, Vodir3D::ResourceType::Texture2D, 1, -1},
        {P::kPlaceholderCube, Vodir3D::ResourceType::TextureCube, 6, -1},
        {P::kPlaceholderCubeArray, Vodir3D::ResourceType::TextureCubeArray, 12, 12},
        {P::kPlaceholder2DMS, Vodir3D::ResourceType::Texture2DMS, 1, -1},
        {P::kPlaceholder2DArray, Vodir3D::ResourceType::Texture2DArray, 2, -1},
        {P::kPlaceholder2DMSArray, Vodir3D::ResourceType::Texture2DMSArray, 2, 13},
        {P::kPlaceholderDepth, Vodir3D::ResourceType::Texture2D, 1, -1},
        {P::kPlaceholder3DUnorm, Vodir3D::ResourceType::Texture3D, 1, -1},
        {P::kPlaceholder3DUint, Vodir3D::ResourceType::Texture3D, 1, -1},
        {P::kPlaceholder3DSint, Vodir3D::ResourceType::Texture3D, 1, -1},
        {P::kPlaceholderBufferTyped, Vodir3D::ResourceType::TextureBuffer, 16, 14},
        {P::kPlaceholderBufferUntyped, Vodir3D::ResourceType::Buffer, 16, -1},
    };
    for (const Case& c : cases)
    {
        // A cap of -1 marks a placeholder that always exists; the others exist only when their bit
        // in the layer's capability set is on.
        const bool expected = c.cap < 0 || caps.test(unsigned(c.cap));
        const Vodir3DResourceView* view = core.GetPlaceholderView(c.which);
        ASSERT_EQ(view != nullptr, expected) << int(c.which);
        if (view == nullptr)
            continue;
        EXPECT_EQ(view->GetDesc().type, c.type) << int(c.which);
        EXPECT_EQ(view->GetDesc().count, c.count) << int(c.which);
        EXPECT_EQ(view->GetDesc().binding, uint32_t(Vodir3D::kBindShaderResource));
    }
    ASSERT_NE(core.GetPlaceholderBuffer(0), nullptr);
    ASSERT_NE(core.GetPlaceholderBuffer(1), nullptr);
    // Placeholder buffer 0 is 16 bytes; buffer 1 is 512 bytes, with a structure stride of 512.
    EXPECT_EQ(core.GetPlaceholderBuffer(0)->GetDesc().ByteWidth, 16u);
    EXPECT_EQ(core.GetPlaceholderBuffer(1)->GetDesc().ByteWidth, 512u);
    EXPECT_EQ(core.GetPlaceholderBuffer(1)->GetDesc().StructureByteStride, 512u);
}
} // namespace D3D11ViewTests
