// Draw and dispatch preparation: skipped draws and their counters, draws reaching the Metal stand-in, and
// calls that prepare without drawing.
#include "Direct3D/D3D11/TvnD3D11InputLayout.h"
#include "Direct3D/D3D11/TvnD3D11Shader.h"
#include "Core/Vodir3DProfilerItem.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xRasterizerState.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"
#include "MTLTestControls.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"

#include <memory>

namespace D3D1xContextDrawTests
{
namespace B = TvnDXBCBuilder;

constexpr uint32_t kPixelProgram = 0, kVertexProgram = 1, kComputeProgram = 5;
constexpr unsigned kVertex = 0, kPixel = 4, kCompute = 5;

B::Tokens Ins(uint32_t opcode, std::vector<B::Tokens> operands, uint32_t controls = 0)
{
    B::Tokens tokens = {0};
    for (const B::Tokens& operand : operands)
        tokens.insert(tokens.end(), operand.begin(), operand.end());
    tokens[0] = opcode | controls << 11 | uint32_t(tokens.size()) << 24;
    return tokens;
}

std::vector<uint8_t> Program(uint32_t programType, const std::vector<B::Element>& outputs,
                             std::vector<B::Tokens> body)
{
    std::vector<uint8_t> shader = B::Shader(programType, 5, 0, {});
    B::Tokens tokens(shader.size() / 4);
    std::memcpy(tokens.data(), shader.data(), shader.size());
    for (const B::Tokens& instruction : body)
        tokens.insert(tokens.end(), instruction.begin(), instruction.end());
    tokens.push_back(62 | 1u << 24);
    tokens[1] = uint32_t(tokens.size());
    shader.resize(tokens.size() * 4);
    std::memcpy(shader.data(), tokens.data(), shader.size());
    return B::Container({{B::FourCC("ISGN"), B::Signature({})},
                         {B::FourCC("OSGN"), B::Signature(outputs)},
                         {B::FourCC("SHEX"), shader}});
}

std::vector<B::Tokens> WriteOne(uint32_t reg)
{
    return {Ins(101, {B::Dest(B::kOutput, reg)}),
            Ins(54, {B::Dest(B::kOutput, reg), B::Imm32({0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000})})};
}

class D3D1xContextDraws : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    void Open()
    {
        TvnD3D11ResourceFixture::Fixture::Open();
        context = std::make_unique<TvnD3D1xDeviceContext>(Core());
        context->ClearBindings();
        const auto vs = Program(kVertexProgram, {{"SV_Position", 0, 1, 3, 0, 0xF, 0}}, WriteOne(0));
        const auto ps = Program(kPixelProgram, {{"SV_Target", 0, 64, 3, 0, 0xF, 0}}, WriteOne(0));
        ID3D11VertexShader* v = nullptr;
        ID3D11PixelShader* p = nullptr;
        ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &v), S_OK);
        ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p), S_OK);
        vertexShader = static_cast<TvnD3D11VertexShader*>(Keep(v));
        pixelShader = static_cast<TvnD3D11PixelShader*>(Keep(p));
        D3D11_TEXTURE2D_DESC desc{16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        ID3D11RenderTargetView* rtv = nullptr;
        ASSERT_EQ(device->CreateRenderTargetView(Keep(texture), nullptr, &rtv), S_OK);
        target = dynamic_cast<TvnD3D1xRenderTargetView*>(Keep(rtv));
        const D3D1x_VIEWPORT viewport{0, 0, 16, 16, 0, 1};
        context->RSSetViewportsBase(1, &viewport);
        context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Log();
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
    // A shader-resource view of a new 8 x 8 texture.
    TvnD3D1xShaderResourceView* SampledView()
    {
        D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        ID3D11ShaderResourceView* srv = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(Keep(texture), nullptr, &srv), S_OK);
        return dynamic_cast<TvnD3D1xShaderResourceView*>(Keep(srv));
    }
    // What the GPU ran since the last call.
    std::vector<MTLCommandRecord> Log()
    {
        Settle(Vodir());
        return MTLTestControls::TakeCommandLog(static_cast<CMetalDevice&>(Vodir()).GetMTLDevice());
    }
    static size_t CountKind(const std::vector<MTLCommandRecord>& log, std::initializer_list<MTLCommandKind> kinds)
    {
        size_t n = 0;
        for (const MTLCommandRecord& record : log)
            for (MTLCommandKind kind : kinds)
                n += record.kind == kind;
        return n;
    }

    std::unique_ptr<TvnD3D1xDeviceContext> context;
    std::vector<IUnknown*> objects;
    TvnD3D11VertexShader* vertexShader = nullptr;
    TvnD3D11PixelShader* pixelShader = nullptr;
    TvnD3D1xRenderTargetView* target = nullptr;
};

TEST_F(D3D1xContextDraws, DrawWithoutAnOutputIsSkippedAndTheNextGoodOneProceeds)
{
    Open();
    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, pixelShader);
    context->Draw(3, 0);
    EXPECT_TRUE(context->IsSkipped());
    EXPECT_EQ(context->GetFailedDraws(), 1u);
    EXPECT_EQ(CountKind(Log(), {MTLCommandKind::Draw}), 0u);

    context->OMSetRenderTarget(0, target);
    context->Draw(3, 0);
    EXPECT_FALSE(context->IsSkipped());
    EXPECT_EQ(context->GetFailedDraws(), 1u);
    EXPECT_NE(context->GetPipelineShader(kVertex), nullptr);
    EXPECT_NE(context->GetPipelineShader(kPixel), nullptr);
    EXPECT_TRUE(context->GetPipelineShader(kPixel)->IsCompiled());
    const auto log = Log();
    ASSERT_EQ(CountKind(log, {MTLCommandKind::Draw}), 1u);
    for (const MTLCommandRecord& record : log)
        if (record.kind == MTLCommandKind::Draw)
        {
            EXPECT_EQ(record.vertexCount, 3u);
            EXPECT_NE(record.pipelineState, nullptr);
        }
    // The variants are reused.
    EXPECT_EQ(pixelShader->GetVariantCount(), 1u);
    context->Draw(6, 0);
    EXPECT_EQ(pixelShader->GetVariantCount(), 1u);
}

TEST_F(D3D1xContextDraws, DrawWithoutAVertexShaderIsSkippedAndCountedAsFailed)
{
    SetBool("PerformanceStatsDraw", true);
    Open();
    CVodirProfilerItem_Base* failed = Core().GetProfilerItem(TvnD3D1xDevice::kStatFailedDraws);
    ASSERT_NE(failed, nullptr);
    context->SetShader(kPixel, pixelShader);
    context->OMSetRenderTarget(0, target);
    context->Draw(3, 0);
    EXPECT_TRUE(context->IsSkipped());
    EXPECT_EQ(failed->value, 1u);
    EXPECT_EQ(CountKind(Log(), {MTLCommandKind::Draw}), 0u);

    context->SetShader(kVertex, vertexShader);
    context->Draw(3, 0);
    EXPECT_FALSE(context->IsSkipped());
    EXPECT_EQ(failed->value, 1u);
    EXPECT_EQ(CountKind(Log(), {MTLCommandKind::Draw}), 1u);
}

TEST_F(D3D1xContextDraws, AShaderFirstCompiledForASkippedDrawTracksItsViews)
{
    Open();
    // A vertex program the translator cannot take, and a pixel program that reads t0 as a cube.
    const auto broken = Program(kVertexProgram, {{"SV_Position", 0, 1, 3, 0, 0xF, 0}},
                                {Ins(91, {B::Dest(B::kOutput, 1), {2}})});
    ID3D11VertexShader* v = nullptr;
    ASSERT_EQ(device->CreateVertexShader(broken.data(), broken.size(), nullptr, &v), S_OK);
    std::vector<B::Tokens> body = {Ins(88, {B::Reg(B::kResource, 0), {0x5555}}, 6)};
    for (const B::Tokens& write : WriteOne(0))
        body.push_back(write);
    const auto ps = Program(kPixelProgram, {{"SV_Target", 0, 64, 3, 0, 0xF, 0}}, body);
    ID3D11PixelShader* p = nullptr;
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p), S_OK);
    auto* cube = static_cast<TvnD3D11PixelShader*>(Keep(p));
    TvnD3D1xShaderResourceView* flat = SampledView();
    ASSERT_NE(flat, nullptr);

    context->SetShader(kVertex, static_cast<TvnD3D11VertexShader*>(Keep(v)));
    context->SetShader(kPixel, cube);
    context->OMSetRenderTarget(0, target);
    context->SetSRV(kPixel, 0, flat);
    context->Draw(3, 0);
    ASSERT_TRUE(context->IsSkipped());
    ASSERT_TRUE(cube->GetVariantCount() != 0);
    // The pixel program compiled for the skipped draw: the next draw knows its 2D view cannot serve the cube.
    context->SetShader(kVertex, vertexShader);
    context->Draw(3, 0);
    ASSERT_FALSE(context->IsSkipped());
    EXPECT_EQ(Vodir().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0),
              Core().GetPlaceholderView(TvnD3D1xDevice::kPlaceholderCube));
}

TEST_F(D3D1xContextDraws, EmptyCountsPrepareButDoNotDraw)
{
    Open();
    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, pixelShader);
    context->OMSetRenderTarget(0, target);
    ID3D11Buffer* indices = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER));
    context->IASetIndexBuffer(&BufferCore(indices), DXGI_FORMAT_R16_UINT, 0);
    context->DrawIndexed(0, 0, 0);
    EXPECT_FALSE(context->IsSkipped());

    const auto cs = Program(kComputeProgram, {}, {Ins(155, {{1, 1, 1}})});
    ID3D11ComputeShader* compute = nullptr;
    ASSERT_EQ(device->CreateComputeShader(cs.data(), cs.size(), nullptr, &compute), S_OK);
    context->SetShader(kCompute, static_cast<TvnD3D11ComputeShader*>(Keep(compute)));
    context->Dispatch(8, 0, 1);
    EXPECT_FALSE(context->IsSkipped());
    EXPECT_EQ(context->GetFailedDispatches(), 0u);
    const auto log = Log();
    EXPECT_EQ(CountKind(log, {MTLCommandKind::Draw, MTLCommandKind::DrawIndexed, MTLCommandKind::DispatchThreads,
                              MTLCommandKind::DispatchThreadgroups}),
              0u);
    context->Dispatch(8, 1, 1);
    EXPECT_EQ(CountKind(Log(), {MTLCommandKind::DispatchThreads, MTLCommandKind::DispatchThreadgroups}), 1u);

    // Without a compute shader nothing can be dispatched.
    context->SetShader(kCompute, nullptr);
    context->Dispatch(1, 1, 1);
    EXPECT_EQ(context->GetFailedDispatches(), 1u);
}
TEST_F(D3D1xContextDraws, MistypedViewsGetVariantsOrPlaceholdersAndSamplersTheirPlainForm)
{
    Open();
    // t0 a 2D array, t1 a cube, s0 a plain sampler.
    std::vector<B::Tokens> body = {Ins(88, {B::Reg(B::kResource, 0), {0x5555}}, 8),
                                   Ins(88, {B::Reg(B::kResource, 1), {0x5555}}, 6), Ins(90, {B::Reg(B::kSampler, 0)})};
    for (const B::Tokens& write : WriteOne(0))
        body.push_back(write);
    const auto ps = Program(kPixelProgram, {{"SV_Target", 0, 64, 3, 0, 0xF, 0}}, body);
    ID3D11PixelShader* p = nullptr;
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p), S_OK);
    auto* shader = static_cast<TvnD3D11PixelShader*>(Keep(p));
    ASSERT_EQ(shader->GetK3DResourceType(0), uint32_t(Vodir3D::ResourceType::Texture2DArray));
    ASSERT_EQ(shader->GetK3DResourceType(1), uint32_t(Vodir3D::ResourceType::TextureCube));

    TvnD3D1xShaderResourceView* view = SampledView();
    ASSERT_NE(view, nullptr);
    D3D11_SAMPLER_DESC samplerDesc{};
    samplerDesc.Filter = D3D11_FILTER(0x80 | 0x15);
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.ComparisonFunc = D3D11_COMPARISON_LESS;
    samplerDesc.MaxLOD = 1000.0f;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
    auto* samplerCore = dynamic_cast<TvnD3D1xSamplerState*>(Keep(sampler));

    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, shader);
    context->OMSetRenderTarget(0, target);
    context->SetSRV(kPixel, 0, view);
    context->SetSRV(kPixel, 1, view);
    context->SetSampler(kPixel, 0, samplerCore);
    EXPECT_EQ(Vodir().GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0), samplerCore->GetVodir3DState(true));
    context->Draw(3, 0);
    ASSERT_FALSE(context->IsSkipped());
    EXPECT_TRUE(context->IsVariantBound(kPixel, 0));
    EXPECT_EQ(Vodir().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0),
              view->GetK3DResourceViewVariant(Vodir3D::ResourceType::Texture2DArray));
    EXPECT_TRUE(context->IsDummyBound(kPixel, 1));
    EXPECT_EQ(Vodir().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 1),
              Core().GetPlaceholderView(TvnD3D1xDevice::kPlaceholderCube));
    EXPECT_EQ(Vodir().GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0), samplerCore->GetVodir3DState(false));
    EXPECT_FALSE(context->IsComparisonSamplerBound(kPixel, 0));
}
TEST_F(D3D1xContextDraws, SwitchingBetweenCompiledShadersBindsEachShadersViews)
{
    Open();
    // Two pixel shaders reading t0, one as a 2D texture and one as a cube.
    auto make = [&](uint32_t dimension)
    {
        std::vector<B::Tokens> body = {Ins(88, {B::Reg(B::kResource, 0), {0x5555}}, dimension)};
        for (const B::Tokens& write : WriteOne(0))
            body.push_back(write);
        const auto ps = Program(kPixelProgram, {{"SV_Target", 0, 64, 3, 0, 0xF, 0}}, body);
        ID3D11PixelShader* p = nullptr;
        EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p), S_OK);
        return static_cast<TvnD3D11PixelShader*>(Keep(p));
    };
    TvnD3D11PixelShader* flat = make(3);
    TvnD3D11PixelShader* cube = make(6);
    TvnD3D1xShaderResourceView* view = SampledView();
    ASSERT_NE(view, nullptr);

    context->SetShader(kVertex, vertexShader);
    context->OMSetRenderTarget(0, target);
    context->SetSRV(kPixel, 0, view);
    Vodir3DResourceView* const placeholder = Core().GetPlaceholderView(TvnD3D1xDevice::kPlaceholderCube);
    // The first two draws compile; the last two switch between compiled shaders.
    for (TvnD3D11PixelShader* shader : {flat, cube, flat, cube})
    {
        context->SetShader(kPixel, shader);
        context->Draw(3, 0);
        ASSERT_FALSE(context->IsSkipped());
        EXPECT_EQ(Vodir().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0),
                  shader == flat ? view->GetK3DResourceView() : placeholder)
            << (shader == flat ? "2D" : "cube");
    }
}

TEST_F(D3D1xContextDraws, PixelShaderWritingOnlyAnUnorderedAccessViewDrawsAttachmentless)
{
    Open();
    const auto ps = Program(kPixelProgram, {}, {Ins(156, {B::Reg(B::kUAV, 1), {0x5555}}, 3)});
    ID3D11PixelShader* p = nullptr;
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p), S_OK);
    auto* shader = static_cast<TvnD3D11PixelShader*>(Keep(p));
    ASSERT_EQ(shader->GetUnorderedAccessSlots(), std::vector<uint32_t>{1});
    D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_UNORDERED_ACCESS, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(Keep(texture), nullptr, &uav), S_OK);

    // The rasterizer state forces four samples on the attachmentless pass.
    D3D11_RASTERIZER_DESC1 rasterizer{};
    rasterizer.FillMode = D3D11_FILL_SOLID;
    rasterizer.CullMode = D3D11_CULL_NONE;
    rasterizer.DepthClipEnable = TRUE;
    rasterizer.ForcedSampleCount = 4;
    ID3D11RasterizerState1* rasterizerState = nullptr;
    ASSERT_EQ(static_cast<ID3D11Device1*>(device)->CreateRasterizerState1(&rasterizer, &rasterizerState),
              S_OK);
    context->RSSetState(dynamic_cast<TvnD3D1xRasterizerState*>(Keep(rasterizerState)));

    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, shader);
    EXPECT_TRUE(shader->IsBound(context.get()));
    EXPECT_FALSE(vertexShader->IsBound(nullptr));
    context->Draw(3, 0);
    EXPECT_TRUE(context->IsSkipped());
    context->SetUAV(0, 1, dynamic_cast<TvnD3D1xUnorderedAccessView*>(Keep(uav)));
    context->Draw(3, 0);
    EXPECT_FALSE(context->IsSkipped());
    EXPECT_EQ(context->GetFailedDraws(), 1u);
    auto& metal = static_cast<CMetalDevice&>(Vodir());
    EXPECT_TRUE(metal.IsAttachmentlessPass());
    EXPECT_EQ(metal.GetRenderTargetWidth(), 16u); // viewport 0
    EXPECT_EQ(metal.GetRenderTargetHeight(), 16u);
    EXPECT_TRUE(metal.GetDummyRenderTarget(true));
    EXPECT_FALSE(metal.GetDummyRenderTarget(false));
    EXPECT_EQ(CountKind(Log(), {MTLCommandKind::Draw}), 1u);
}
TEST_F(D3D1xContextDraws, DrawsBindTheLayoutsVertexArrayForTheUnboundSlots)
{
    Open();
    const auto program = B::Container({{B::FourCC("ISGN"), B::Signature({{"POSITION", 0, 0, 3, 0, 0xF, 0xF},
                                                                          {"TEXCOORD", 0, 0, 3, 1, 0x3, 0x3}})}});
    const D3D11_INPUT_ELEMENT_DESC elements[2] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ID3D11InputLayout* created = nullptr;
    ASSERT_EQ(device->CreateInputLayout(elements, 2, program.data(), program.size(), &created), S_OK);
    auto* layout = static_cast<TvnD3D11InputLayout*>(Keep(created));
    ID3D11Buffer* b0 = Keep(MakeBuffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER));
    ID3D11Buffer* b1 = Keep(MakeBuffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER));

    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, pixelShader);
    context->OMSetRenderTarget(0, target);
    context->IASetInputLayout(layout);
    EXPECT_TRUE(layout->IsBound(context.get()));
    context->IASetVertexBuffer(0, &BufferCore(b0), 12, 0);
    context->IASetVertexBuffer(1, &BufferCore(b1), 8, 0);
    context->Draw(3, 0);
    ASSERT_FALSE(context->IsSkipped());
    Vodir3DVertexArray* both = Vodir().GetVertexArray();
    EXPECT_EQ(both, layout->GetCurrentVertexArray());

    context->IASetVertexBuffer(1, nullptr, 0, 0);
    context->Draw(3, 0);
    EXPECT_EQ(layout->GetCurrentDummyMask(), 2u);
    EXPECT_NE(Vodir().GetVertexArray(), both);
    context->IASetVertexBuffer(1, &BufferCore(b1), 8, 0);
    context->Draw(3, 0);
    EXPECT_EQ(Vodir().GetVertexArray(), both);
    EXPECT_EQ(layout->GetVertexArrayCount(), 2u);
    EXPECT_EQ(CountKind(Log(), {MTLCommandKind::Draw}), 3u);
    context->IASetInputLayout(nullptr);
    Vodir().SetVertexArray(nullptr);
}
TEST_F(D3D1xContextDraws, AnEmptyRegisterSampledWithComparisonGetsTheDepthPlaceholder)
{
    Open();
    std::vector<B::Tokens> body = {Ins(88, {B::Reg(B::kResource, 0), {0x5555}}, 3),
                                   Ins(88, {B::Reg(B::kResource, 1), {0x5555}}, 3)};
    for (const B::Tokens& write : WriteOne(0))
        body.push_back(write);
    const auto ps = Program(kPixelProgram, {{"SV_Target", 0, 64, 3, 0, 0xF, 0}}, body);
    ID3D11PixelShader* p = nullptr;
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p), S_OK);
    auto* shader = static_cast<TvnD3D11PixelShader*>(Keep(p));
    // As the translator's prepass marks a register that a comparison instruction samples.
    shader->GetReflection()->mComparisonSampled[0] |= 1;

    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, shader);
    context->OMSetRenderTarget(0, target);
    context->Draw(3, 0);
    ASSERT_FALSE(context->IsSkipped());
    EXPECT_EQ(Vodir().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0),
              Core().GetPlaceholderView(TvnD3D1xDevice::kPlaceholderDepth));
    EXPECT_EQ(Vodir().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 1),
              Core().GetPlaceholderView(TvnD3D1xDevice::kPlaceholder2DUnorm));
}

TEST_F(D3D1xContextDraws, BoundViewFormatsSelectThePixelVariant)
{
    Open();
    std::vector<B::Tokens> body = {Ins(88, {B::Reg(B::kResource, 0), {0x5555}}, 3)};
    for (const B::Tokens& write : WriteOne(0))
        body.push_back(write);
    const auto ps = Program(kPixelProgram, {{"SV_Target", 0, 64, 3, 0, 0xF, 0}}, body);
    ID3D11PixelShader* p = nullptr;
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p), S_OK);
    auto* shader = static_cast<TvnD3D11PixelShader*>(Keep(p));
    auto view = [&](DXGI_FORMAT format) {
        D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        ID3D11ShaderResourceView* srv = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(Keep(texture), nullptr, &srv), S_OK);
        return dynamic_cast<TvnD3D1xShaderResourceView*>(Keep(srv));
    };
    TvnD3D1xShaderResourceView* rgba = view(DXGI_FORMAT_R8G8B8A8_UNORM);
    TvnD3D1xShaderResourceView* bgrx = view(DXGI_FORMAT_B8G8R8X8_UNORM);
    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, shader);
    context->OMSetRenderTarget(0, target);
    context->SetSRV(kPixel, 0, rgba);
    context->Draw(3, 0);
    ASSERT_FALSE(context->IsSkipped());
    Vodir3DShader* plain = context->GetPipelineShader(kPixel);
    EXPECT_EQ(shader->GetVariantCount(), 1u);
    context->SetSRV(kPixel, 0, bgrx);
    context->Draw(3, 0);
    EXPECT_EQ(shader->GetVariantCount(), 2u);
    EXPECT_NE(context->GetPipelineShader(kPixel), plain);
    context->SetSRV(kPixel, 0, rgba);
    context->Draw(3, 0);
    EXPECT_EQ(context->GetPipelineShader(kPixel), plain);
    EXPECT_EQ(shader->GetVariantCount(), 2u);
}

TEST_F(D3D1xContextDraws, InterstageRegionsGrowByWhatIsAskedAndRetireTheOldBuffer)
{
    Open();
    struct Case
    {
        bool batching;
        uint32_t secondCapacity;
        uint32_t secondOffset;
    };
    for (const Case& c : {Case{true, 5376, 0}, Case{false, 5120, 0}})
    {
        TvnD3D1xDeviceContext fresh(Core());
        fresh.SetExplicitTracking(c.batching);
        TvnD3D1xBuffer* buffer = nullptr;
        uint32_t offset = 99;
        fresh.AllocateInterstageBufferRegion(TvnD3D1xDeviceContext::kInterstageVertex, 100, &buffer, &offset);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(buffer->GetDesc().ByteWidth, 4096u);
        EXPECT_EQ(buffer->GetDesc().BindFlags, 0x8Bu);
        TvnD3D1xBuffer* first = buffer;
        fresh.AllocateInterstageBufferRegion(TvnD3D1xDeviceContext::kInterstageVertex, 5000, &buffer, &offset);
        ASSERT_NE(buffer, nullptr);
        EXPECT_NE(buffer, first);
        EXPECT_EQ(offset, c.secondOffset);
        EXPECT_EQ(fresh.GetInterstageCapacity(TvnD3D1xDeviceContext::kInterstageVertex), c.secondCapacity);
        EXPECT_EQ(fresh.GetRetiredInterstageCount(), 1u);
        // Regions that cannot be described by a 32-bit byte width are refused.
        fresh.AllocateInterstageBufferRegion(TvnD3D1xDeviceContext::kInterstageGeometry, uint64_t(1) << 33, &buffer,
                                             &offset);
        EXPECT_EQ(buffer, nullptr);
        fresh.ResetInterstageBuffers();
        EXPECT_EQ(fresh.GetRetiredInterstageCount(), 0u);
    }
    // With batching a second small request follows the first.
    TvnD3D1xDeviceContext batched(Core());
    batched.SetExplicitTracking(true);
    TvnD3D1xBuffer* buffer = nullptr;
    uint32_t offset = 0;
    batched.AllocateInterstageBufferRegion(TvnD3D1xDeviceContext::kInterstageFactors, 100, &buffer, &offset);
    batched.AllocateInterstageBufferRegion(TvnD3D1xDeviceContext::kInterstageFactors, 300, &buffer, &offset);
    EXPECT_EQ(offset, 256u);
}

TEST(D3D1xContextEmulation, GeometryTopologiesGiveOutputPrimitivesAndInputSteps)
{
    struct Case
    {
        uint32_t output, maxVertices;
        bool drawn;
        uint32_t primitive, perPrimitive;
    };
    for (const Case& c : {Case{1, 4, true, 1, 4}, Case{3, 4, true, 2, 6}, Case{5, 4, true, 6, 6},
                          Case{2, 4, false, 0, 0}, Case{5, 1, true, 6, 0}})
    {
        Vodir3D::Primitive primitive{};
        uint32_t perPrimitive = 0;
        EXPECT_EQ(TvnD3D1xDeviceContext::GeometryOutput(c.output, c.maxVertices, primitive, perPrimitive), c.drawn);
        if (c.drawn)
        {
            EXPECT_EQ(uint32_t(primitive), c.primitive);
            EXPECT_EQ(perPrimitive, c.perPrimitive) << c.output << " " << c.maxVertices;
        }
    }
    uint32_t v = 0, s = 0;
    EXPECT_TRUE(TvnD3D1xDeviceContext::GeometryInput(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, v, s));
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(s, 1u);
    EXPECT_FALSE(TvnD3D1xDeviceContext::GeometryInput(D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, v, s));
}

TEST_F(D3D1xContextDraws, GeometryShaderDrawsRunAsComputeAndDrawTheirOutputs)
{
    Open();
    SetCap(58, true);
    SetCap(25, false); // the final draw reads no argument buffer
    const B::Element position{"SV_Position", 0, 1, 3, 0, 0xF, 0}, extra{"T", 0, 0, 3, 1, 0xF, 0};
    const auto gs = Program(2, {position, extra},
                            {Ins(93, {}, 3), Ins(92, {}, 5), Ins(94, {{4}}), Ins(103, {B::Dest(B::kOutput, 0), {1}}),
                             Ins(101, {B::Dest(B::kOutput, 1)}), Ins(19, {}), Ins(9, {})});
    ID3D11GeometryShader* g = nullptr;
    ASSERT_EQ(device->CreateGeometryShader(gs.data(), gs.size(), nullptr, &g), S_OK);
    auto* geometry = static_cast<TvnD3D11GeometryShader*>(Keep(g));
    EXPECT_EQ(geometry->GetGeometryOutputTopology(), 5u);
    EXPECT_EQ(geometry->GetGeometryMaxOutputVertices(), 4u);

    Vodir().LockContext();
    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, pixelShader);
    context->SetShader(3, geometry);
    context->OMSetRenderTarget(0, target);
    context->Draw(6, 0);
    Vodir().UnlockContext();
    const auto log = Log();
    size_t draws = 0;
    for (const MTLCommandRecord& record : log)
    {
        if (record.kind == MTLCommandKind::Draw)
        {
            ++draws;
            EXPECT_EQ(record.vertexCount, 12u);
            EXPECT_EQ(record.primitiveType, MTLPrimitiveTypeTriangle);
        }
    }
    EXPECT_EQ(draws, 1u);
    // The vertex and the geometry kernel.
    EXPECT_EQ(CountKind(log, {MTLCommandKind::DispatchThreads, MTLCommandKind::DispatchThreadgroups}), 2u);
    // The borrowed bindings are given back.
    EXPECT_EQ(context->GetInputLayout(), nullptr);

    // A vertex program that writes nothing: the geometry kernel runs without an input buffer.
    const auto silent = Program(kVertexProgram, {}, {});
    ID3D11VertexShader* v = nullptr;
    ASSERT_EQ(device->CreateVertexShader(silent.data(), silent.size(), nullptr, &v), S_OK);
    Vodir().LockContext();
    context->SetShader(kVertex, static_cast<TvnD3D11VertexShader*>(Keep(v)));
    context->Draw(6, 0);
    context->SetShader(kVertex, vertexShader);
    Vodir().UnlockContext();
    const auto silentLog = Log();
    EXPECT_EQ(CountKind(silentLog, {MTLCommandKind::Draw}), 1u);
    EXPECT_EQ(CountKind(silentLog, {MTLCommandKind::DispatchThreads, MTLCommandKind::DispatchThreadgroups}),
              2u);

    // Adjacency topologies are not emulated.
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ);
    Vodir().LockContext();
    context->Draw(6, 0);
    Vodir().UnlockContext();
    EXPECT_EQ(CountKind(Log(), {MTLCommandKind::Draw, MTLCommandKind::DispatchThreads,
                                MTLCommandKind::DispatchThreadgroups}),
              0u);
}

TEST_F(D3D1xContextDraws, PatchListsRunTheHullAsComputeAndDrawWholePatches)
{
    Open();
    SetCap(38, true);
    const B::Element a{"A", 0, 0, 3, 0, 0xF, 0};
    const auto hs = Program(3, {a},
                            {Ins(113, {}), Ins(147, {}, 3), Ins(148, {}, 3), Ins(149, {}, 2), Ins(150, {}, 1),
                             Ins(151, {}, 3), Ins(115, {}), Ins(153, {{1}})});
    ID3D11HullShader* h = nullptr;
    ASSERT_EQ(device->CreateHullShader(hs.data(), hs.size(), nullptr, &h), S_OK);
    auto* hull = static_cast<TvnD3D11HullShader*>(Keep(h));
    std::vector<B::Tokens> body = {Ins(149, {}, 2), Ins(147, {}, 3)};
    for (const B::Tokens& write : WriteOne(0))
        body.push_back(write);
    const auto ds = Program(4, {{"SV_Position", 0, 1, 3, 0, 0xF, 0}}, body);
    ID3D11DomainShader* d = nullptr;
    ASSERT_EQ(device->CreateDomainShader(ds.data(), ds.size(), nullptr, &d), S_OK);
    auto* domain = static_cast<TvnD3D11DomainShader*>(Keep(d));

    Vodir().LockContext();
    context->SetShader(kVertex, vertexShader);
    context->SetShader(kPixel, pixelShader);
    context->SetShader(1, hull);
    context->SetShader(2, domain);
    context->OMSetRenderTarget(0, target);
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY(35));
    context->Draw(10, 0);
    Vodir().UnlockContext();
    // 10 vertices make 3 patches; the last vertex is left over.
    auto patches = [&]() {
        std::vector<NSUInteger> counts;
        for (const MTLCommandRecord& record : Log())
            if (record.kind == MTLCommandKind::DrawPatches)
            {
                EXPECT_EQ(record.controlPoints, 3u);
                counts.push_back(record.patchCount);
            }
        return counts;
    };
    EXPECT_EQ(patches(), std::vector<NSUInteger>{3});

    // Indirect draws read their record on the CPU: a zero count or a record past the buffer's end draws nothing.
    const uint32_t record[6] = {6, 1, 0, 0, 0, 0};
    // A record the CPU can read (default buffers live where only the GPU reaches them).
    ID3D11Buffer* arguments = Keep(MakeBuffer(24, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0, record));
    Log(); // the upload lands
    Vodir().LockContext();
    context->DrawInstancedIndirect(&BufferCore(arguments), 0);
    Vodir().UnlockContext();
    EXPECT_EQ(patches(), std::vector<NSUInteger>{2});
    for (UINT offset : {16u, 12u, 0xFFFFFFFCu})
    {
        Vodir().LockContext();
        context->DrawInstancedIndirect(&BufferCore(arguments), offset);
        Vodir().UnlockContext();
        EXPECT_TRUE(patches().empty()) << offset;
    }
}

TEST_F(D3D1xContextDraws, StateDumpFormatsTheVertexValuesInsideTheBuffer)
{
    Open();
    const auto program = B::Container({{B::FourCC("ISGN"), B::Signature({{"POSITION", 0, 0, 3, 0, 0xF, 0xF}})}});
    const D3D11_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32_UINT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA,
                                              0};
    ID3D11InputLayout* created = nullptr;
    ASSERT_EQ(device->CreateInputLayout(&element, 1, program.data(), program.size(), &created), S_OK);
    auto* layout = static_cast<TvnD3D11InputLayout*>(Keep(created));
    const uint32_t values[3] = {0x11111111, 0x22222222, 0x33333333};
    ID3D11Buffer* buffer = Keep(MakeBuffer(12, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0, values));
    Log();
    // Four vertices asked for, three in the buffer.
    const std::string text = layout->DumpVertexBufferState(0, &BufferCore(buffer), 4, 0, 0, 0, 4);
    EXPECT_NE(text.find("POSITION0=11111111"), std::string::npos) << text;
    EXPECT_NE(text.find("POSITION0=33333333"), std::string::npos);
    EXPECT_NE(text.find("vertex 3: POSITION0=<outside>"), std::string::npos);
    EXPECT_TRUE(layout->DumpVertexBufferState(0, &BufferCore(buffer), 4, 0, -8, 0, 2).empty());

    context->IASetInputLayout(layout);
    context->IASetVertexBuffer(0, &BufferCore(buffer), 4, 4);
    context->SetShader(kVertex, vertexShader);
    context->DumpState();
    EXPECT_NE(context->GetLastStateDump().find("POSITION0=22222222"), std::string::npos);
    // A draw the device refuses (indices without an index buffer) writes the dump by itself.
    context->IASetInputLayout(nullptr);
    context->SetShader(kPixel, pixelShader);
    context->OMSetRenderTarget(0, target);
    context->DumpState();
    const std::string before = context->GetLastStateDump();
    EXPECT_EQ(before.find("POSITION0"), std::string::npos);
    context->IASetInputLayout(layout);
    context->DrawIndexed(3, 0, 0);
    EXPECT_FALSE(context->IsSkipped());
    EXPECT_NE(context->GetLastStateDump().find("POSITION0=22222222"), std::string::npos);
    EXPECT_NE(context->GetLastStateDump().find("stage 4"), std::string::npos);
    EXPECT_NE(context->GetLastStateDump().find("stage 0"), std::string::npos);
    // Each shader's reflection adds its tables.
    EXPECT_NE(context->GetLastStateDump().find("# Output Signatures:\n"), std::string::npos);
    EXPECT_NE(context->GetLastStateDump().find(" SV_Target[0]"), std::string::npos);
    context->IASetInputLayout(nullptr);
}
} // namespace D3D1xContextDrawTests
