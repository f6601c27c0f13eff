// Context core bindings: hazards between shader-resource, render-target, depth and unordered-access views,
// constant-buffer ranges and their checks, the topology table, viewports and samplers.
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"
#include "TvnD3D11ResourceFixture.h"

#include <memory>

namespace D3D1xContextBindingTests
{
constexpr unsigned kPixel = 4, kCompute = 5;

class D3D1xContextBindings : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    void Open()
    {
        TvnD3D11ResourceFixture::Fixture::Open();
        context = std::make_unique<TvnD3D1xDeviceContext>(Core());
        context->ClearBindings();
    }
    void TearDown() override
    {
        context.reset();
        for (IUnknown* object : objects)
            object->Release();
        TvnD3D11ResourceFixture::Fixture::TearDown();
    }
    template <typename T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    ID3D11Texture2D* Texture(UINT mips, UINT slices, UINT bind, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        D3D11_TEXTURE2D_DESC desc{16, 16, mips, slices, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return Keep(texture);
    }
    TvnD3D1xShaderResourceView* SRV(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc = nullptr)
    {
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(resource, desc, &view), S_OK);
        return dynamic_cast<TvnD3D1xShaderResourceView*>(Keep(view));
    }
    TvnD3D1xRenderTargetView* RTV(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc = nullptr)
    {
        ID3D11RenderTargetView* view = nullptr;
        EXPECT_EQ(device->CreateRenderTargetView(resource, desc, &view), S_OK);
        return dynamic_cast<TvnD3D1xRenderTargetView*>(Keep(view));
    }
    TvnD3D1xDepthStencilView* DSV(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc)
    {
        ID3D11DepthStencilView* view = nullptr;
        EXPECT_EQ(device->CreateDepthStencilView(resource, desc, &view), S_OK);
        return dynamic_cast<TvnD3D1xDepthStencilView*>(Keep(view));
    }
    Vodir3DResourceView* Sent(unsigned stage, unsigned slot)
    {
        return Vodir().GetShaderStageResource(Vodir3D::ShaderType(stage), slot);
    }

    std::unique_ptr<TvnD3D1xDeviceContext> context;
    std::vector<IUnknown*> objects;
};

TEST_F(D3D1xContextBindings, RenderTargetHazards)
{
    Open();
    ID3D11Texture2D* texture = Texture(3, 2, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    D3D11_RENDER_TARGET_VIEW_DESC mip0{};
    mip0.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    mip0.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    mip0.Texture2DArray = {0, 0, 2};
    TvnD3D1xRenderTargetView* target = RTV(texture, &mip0);
    TvnD3D1xShaderResourceView* all = SRV(texture);
    ASSERT_TRUE(target && all);

    context->OMSetRenderTarget(2, target);
    context->SetSRV(kPixel, 0, all);
    EXPECT_EQ(context->GetSRV(kPixel, 0), nullptr);
    EXPECT_EQ(Sent(kPixel, 0), nullptr);
    context->SetSRV(kCompute, 0, all);
    EXPECT_EQ(context->GetSRV(kCompute, 0), all);
    EXPECT_EQ(Sent(kCompute, 0), all->GetK3DResourceView());

    // Binding a target unbinds only the views it overlaps.
    D3D11_SHADER_RESOURCE_VIEW_DESC mip1{};
    mip1.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    mip1.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
    mip1.Texture2DArray = {1, 2, 0, 2};
    D3D11_SHADER_RESOURCE_VIEW_DESC slice1 = mip1;
    slice1.Texture2DArray = {0, 3, 1, 1};
    TvnD3D1xShaderResourceView* lower = SRV(texture, &mip1);
    TvnD3D1xShaderResourceView* second = SRV(texture, &slice1);
    context->OMSetRenderTarget(2, nullptr);
    context->SetSRV(kPixel, 1, lower);
    context->SetSRV(0, 2, second);
    D3D11_RENDER_TARGET_VIEW_DESC slice0 = mip0;
    slice0.Texture2DArray = {0, 0, 1};
    context->OMSetRenderTarget(0, RTV(texture, &slice0));
    EXPECT_EQ(context->GetSRV(kCompute, 0), nullptr); // covered mip 0 slice 0
    EXPECT_EQ(context->GetSRV(kPixel, 1), lower);
    EXPECT_EQ(context->GetSRV(0, 2), second);
    context->OMSetRenderTarget(1, target);
    EXPECT_EQ(context->GetSRV(0, 2), nullptr);
    EXPECT_EQ(context->GetSRV(kPixel, 1), lower);
}

TEST_F(D3D1xContextBindings, DepthViewsRefuseOrShareTheirResource)
{
    Open();
    ID3D11Texture2D* depth =
        Texture(1, 1, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DEPTH_STENCIL, DXGI_FORMAT_R24G8_TYPELESS);
    D3D11_SHADER_RESOURCE_VIEW_DESC read{};
    read.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    read.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    read.Texture2D = {0, 1};
    TvnD3D1xShaderResourceView* view = SRV(depth, &read);
    for (UINT flags : {0u, UINT(D3D11_DSV_READ_ONLY_DEPTH)})
    {
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        desc.Flags = flags;
        context->OMSetDepthStencil(DSV(depth, &desc));
        context->SetSRV(kPixel, 3, view);
        EXPECT_EQ(context->GetSRV(kPixel, 3), flags != 0 ? view : nullptr) << flags;
        EXPECT_EQ(context->IsReadOnlyDepthRead(), flags != 0) << flags;
    }
}

TEST_F(D3D1xContextBindings, UnorderedAccessViewsOfOnePipelineUnbindTheOther)
{
    Open();
    ID3D11Texture2D* texture = Texture(1, 1, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(texture, nullptr, &uav), S_OK);
    auto* core = dynamic_cast<TvnD3D1xUnorderedAccessView*>(Keep(uav));
    TvnD3D1xShaderResourceView* srv = SRV(texture);
    context->SetSRV(kPixel, 0, srv);
    context->SetUAV(1, 5, core);
    EXPECT_EQ(context->GetSRV(kPixel, 0), nullptr);
    context->SetUAV(0, 1, core);
    EXPECT_EQ(context->GetUAV(1, 5), nullptr);
    EXPECT_EQ(Vodir().GetPipelineUnorderedAccessView(Vodir3D::PipelineType::Compute, 5), nullptr);
    EXPECT_EQ(Vodir().GetPipelineUnorderedAccessView(Vodir3D::PipelineType::Render, 1), core->GetK3DResourceView());
    // A shader-resource view of it is now refused.
    context->SetSRV(kCompute, 0, srv);
    EXPECT_EQ(context->GetSRV(kCompute, 0), nullptr);
    context->SetUAV(0, 64, core); // past the slots: ignored
}

TEST_F(D3D1xContextBindings, ConstantBufferRangesAndChecks)
{
    Open();
    struct Case
    {
        UINT start, count;
        bool firsts, counts;
        UINT first, constants;
        unsigned expected;
    } cases[] = {
        {0, 14, false, false, 0, 0, 14},         {10, 5, false, false, 0, 0, 0},
        {0, 1, true, false, 0, 0, 0},            {0, 1, true, true, 16, 4096, 1},
        {0, 1, true, true, 0, 4112, 0},          {0, 1, true, true, 8, 16, 0},
        {0xFFFFFFF0u, 0x20, false, false, 0, 0, 0}, {15, 0, false, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        const UINT first[1] = {c.first}, constants[1] = {c.constants};
        EXPECT_EQ(TvnD3D1xDeviceContext::ValidateSetConstantBuffersParams(
                      c.start, c.count, c.firsts ? first : nullptr, c.counts ? constants : nullptr),
                  c.expected)
            << c.start << " " << c.count << " " << c.constants;
    }

    ID3D11Buffer* buffer = Keep(MakeBuffer(65536, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER));
    TvnD3D1xBuffer* buffers[2] = {&BufferCore(buffer), nullptr};
    const UINT firsts[2] = {32, 0}, counts[2] = {64, 16};
    context->SetConstantBuffers(kPixel, 12, 2, buffers, firsts, counts);
    auto bound = Vodir().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, 12);
    EXPECT_EQ(bound.buffer, BufferCore(buffer).GetBufferStorage());
    EXPECT_EQ(bound.offset, 512u);
    EXPECT_EQ(bound.size, 1024u);
    context->SetConstantBufferRange(kPixel, 12, 0, 16);
    bound = Vodir().GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, 12);
    EXPECT_EQ(bound.offset, 0u);
    EXPECT_EQ(bound.size, 256u);
    // Empty and unknown slots are left alone.
    context->SetConstantBufferRange(kPixel, 13, 16, 16);
    EXPECT_EQ(context->GetFirstConstant(kPixel, 13), 0u);
    context->SetConstantBufferRange(kPixel, 200, 16, 16);
    context->SetConstantBufferRange(9, 0, 16, 16);
    // Slots past 13 are not written.
    context->SetConstantBuffers(kPixel, 13, 2, buffers, nullptr, nullptr);
    EXPECT_EQ(context->GetConstantBuffer(kPixel, 13), buffers[0]);
    EXPECT_EQ(context->GetConstantCount(kPixel, 13), 4096u);
}

TEST_F(D3D1xContextBindings, TopologiesViewportsAndIndexTypes)
{
    Open();
    struct Case
    {
        uint32_t topology, primitive, controlPoints;
    } cases[] = {{1, 1, 0}, {3, 4, 0}, {5, 8, 0}, {7, 0, 0}, {10, 3, 0}, {13, 9, 0},
                 {33, 11, 1}, {36, 11, 4}, {64, 11, 32}, {65, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY(c.topology));
        EXPECT_EQ(uint32_t(Vodir().GetPrimitiveType()), c.primitive) << c.topology;
        EXPECT_EQ(Vodir().GetControlPoints(), c.controlPoints) << c.topology;
    }

    const D3D1x_VIEWPORT first[2] = {{0, 0, 100, 50, 0, 1}, {10, 10, 20, 20, 0, 1}};
    context->RSSetViewportsBase(2, first);
    D3D1x_VIEWPORT many[17] = {};
    context->RSSetViewportsBase(17, many);
    EXPECT_EQ(context->GetViewportCount(), 2u);
    EXPECT_EQ(context->GetViewport(0).Width, 100.0f);
    const D3D1x_VIEWPORT far[1] = {{32000, 0, 1000, 10, 0, 1}};
    context->SetViewportsDirty(false);
    context->RSSetViewportsBase(1, far);
    EXPECT_EQ(context->GetViewportCount(), 1u);
    EXPECT_EQ(context->GetViewport(0).Width, 100.0f);
    EXPECT_TRUE(context->AreViewportsDirty());
    UINT count = 3;
    D3D1x_VIEWPORT out[3];
    context->RSGetViewportsBase(&count, out);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(out[1].Width, 0.0f);

    ID3D11Buffer* indices = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER));
    context->IASetIndexBuffer(&BufferCore(indices), DXGI_FORMAT_R16_UINT, 6);
    EXPECT_EQ(context->GetIndexType(), Vodir3D::Index::UInt16);
    context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT, 0);
    EXPECT_EQ(context->GetIndexType(), Vodir3D::Index::None);
}

TEST_F(D3D1xContextBindings, SamplersAndStates)
{
    Open();
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER(0x80 | 0x15); // comparison, linear
    desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MaxLOD = 1000.0f;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&desc, &sampler), S_OK);
    auto* core = dynamic_cast<TvnD3D1xSamplerState*>(Keep(sampler));
    context->SetSampler(kPixel, 2, core);
    EXPECT_TRUE(context->IsComparisonSamplerBound(kPixel, 2));
    EXPECT_EQ(Vodir().GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 2), core->GetVodir3DState(true));
    context->SetSampler(kPixel, 2, nullptr);
    EXPECT_FALSE(context->IsComparisonSamplerBound(kPixel, 2));
    EXPECT_EQ(Vodir().GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 2),
              Core().GetDefaultSamplerState()->GetVodir3DState(false));

    context->OMSetBlendState(nullptr, nullptr, 0xFF);
    float factor[4] = {};
    UINT mask = 0;
    EXPECT_EQ(context->OMGetBlendState(factor, &mask), nullptr);
    EXPECT_EQ(factor[3], 1.0f);
    EXPECT_EQ(mask, 0xFFu);
}
} // namespace D3D1xContextBindingTests
