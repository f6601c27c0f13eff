// Context core lifecycle: state reset, one level of saved state, present and its batches, and what objects
// answer to IsBound.
#include "Device/Vodir3DBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xBlendState.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"
#include "Direct3D/D3D11/TvnD3D11Shader.h"
#include "MTLTestControls.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"

#include <memory>

namespace D3D1xContextLifecycleTests
{
namespace B = TvnDXBCBuilder;
// Stage indices passed to SetShader and SetSRV: 0 is used for the vertex stage and 4 for the pixel
// stage.
constexpr unsigned kVertex = 0, kPixel = 4;

// Gives each test a fresh device context on the fixture's core and releases every object handed to
// Keep when the test ends.
class D3D1xContextLifecycle : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // Each test calls this itself before doing anything else. ClearState runs right after
    // construction, so every test starts from reset bindings.
    void Open()
    {
        TvnD3D11ResourceFixture::Fixture::Open();
        context = std::make_unique<TvnD3D1xDeviceContext>(Core());
        context->ClearState();
    }
    // The context is destroyed before the kept objects are released, so the objects it still binds
    // outlive it.
    void TearDown() override
    {
        context.reset();
        for (IUnknown* object : objects)
            object->Release();
        TvnD3D11ResourceFixture::Fixture::TearDown();
    }
    // Takes over one reference to a COM object, which TearDown releases. It returns the same
    // pointer so creation calls can be wrapped in place.
    template <typename T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // Creates a 16x16 RGBA8 texture with one mip, one array slice, no multisampling and the given
    // bind flags. The caller owns the returned reference, and the tests pass it to Keep.
    ID3D11Texture2D* Texture(UINT bind)
    {
        D3D11_TEXTURE2D_DESC desc{16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return texture;
    }
    // A null description asks for a view of the whole resource. The view is kept for TearDown and
    // then cast down to the implementation class that the context binds.
    TvnD3D1xShaderResourceView* SRV(ID3D11Resource* resource)
    {
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(resource, nullptr, &view), S_OK);
        return dynamic_cast<TvnD3D1xShaderResourceView*>(Keep(view));
    }
    // Builds the smallest vertex shader the device accepts: a container with empty input and
    // output signatures and a body of one instruction with no operands.
    TvnD3D11VertexShader* VertexShader()
    {
        std::vector<uint8_t> shader = B::Shader(1, 5, 0, {B::Instruction(62, {})});
        const auto program = B::Container({{B::FourCC("ISGN"), B::Signature({})},
                                           {B::FourCC("OSGN"), B::Signature({})},
                                           {B::FourCC("SHEX"), shader}});
        ID3D11VertexShader* v = nullptr;
        EXPECT_EQ(device->CreateVertexShader(program.data(), program.size(), nullptr, &v), S_OK);
        // The result is not kept, so the caller decides who releases it. The restore test releases
        // one copy by hand.
        return static_cast<TvnD3D11VertexShader*>(v);
    }

    std::unique_ptr<TvnD3D1xDeviceContext> context;
    std::vector<IUnknown*> objects;
};

TEST_F(D3D1xContextLifecycle, ClearStateResetsBindingsButKeepsThePredicate)
{
    Open();
    D3D11_BLEND_DESC blendDesc{};
    blendDesc.RenderTarget[0].RenderTargetWriteMask = 0xF;
    blendDesc.RenderTarget[0].SrcBlend = blendDesc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    blendDesc.RenderTarget[0].DestBlend = blendDesc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    blendDesc.RenderTarget[0].BlendOp = blendDesc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blendDesc.AlphaToCoverageEnable = TRUE;
    ID3D11BlendState* blend = nullptr;
    ASSERT_EQ(device->CreateBlendState(&blendDesc, &blend), S_OK);
    auto* blendCore = dynamic_cast<TvnD3D1xBlendState*>(Keep(blend));
    const float factor[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // The mask is 3 and the factor is 0.5, so the checks after ClearState show that both went back
    // to their defaults rather than keeping these values.
    context->OMSetBlendState(blendCore, factor, 3);
    const D3D1x_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
    context->RSSetViewportsBase(1, &viewport);
    auto* predicate = reinterpret_cast<TvnD3D1xPredicate*>(0x1000);
    context->SetPredication(predicate, TRUE);
    EXPECT_TRUE(blendCore->IsBound(context.get()));

    // Only the predicate should survive this reset. The viewports, the blend state, the blend
    // factor and the sample mask all go back to their defaults.
    context->ClearState();
    UINT count = 16;
    D3D1x_VIEWPORT out[16];
    context->RSGetViewportsBase(&count, out);
    EXPECT_EQ(count, 0u);
    float gotFactor[4] = {};
    UINT mask = 0;
    EXPECT_EQ(context->OMGetBlendState(gotFactor, &mask), nullptr);
    // After reset the blend state is null, the sample mask is all ones and every factor component
    // is 1.
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    for (float f : gotFactor)
        EXPECT_EQ(f, 1.0f);
    EXPECT_FALSE(blendCore->IsBound(context.get()));
    int value = 0;
    // GetPredication returns the predicate object and writes its flag through the reference
    // argument.
    EXPECT_EQ(context->GetPredication(value), predicate);
    EXPECT_EQ(value, 1);
    // Clears the predicate before TearDown destroys the context.
    context->SetPredication(nullptr, FALSE);
}

TEST_F(D3D1xContextLifecycle, RestoreBringsBackTheLastSnapshotAndItsObjectsOutliveTheirRelease)
{
    Open();
    TvnD3D11VertexShader* first = VertexShader();
    TvnD3D11VertexShader* second = Keep(VertexShader());
    ID3D11Texture2D* texture = Keep(Texture(D3D11_BIND_SHADER_RESOURCE));
    TvnD3D1xShaderResourceView* view = SRV(texture);

    context->SetShader(kVertex, first);
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_LINELIST);
    // This first snapshot holds the first shader, no view in slot 3 and a line list.
    context->SaveState();
    context->SetSRV(kPixel, 3, view);
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    // The snapshot that will be restored holds the first shader, the view in slot 3 and a point
    // list.
    context->SaveState(); // replaces the first snapshot
    context->SetShader(kVertex, second);
    context->SetSRV(kPixel, 3, nullptr);
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // The application lets go of the saved shader: the snapshot keeps it.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_TRUE(context->HasSavedState());

    context->RestoreState();
    EXPECT_FALSE(context->HasSavedState());
    // This pointer comparison only means something because the snapshot still holds the shader
    // after the application's release above.
    EXPECT_EQ(context->GetShader(kVertex), first);
    EXPECT_EQ(context->GetSRV(kPixel, 3), view);
    EXPECT_EQ(context->GetPrimitiveTopology(), uint32_t(D3D_PRIMITIVE_TOPOLOGY_POINTLIST));
    // Restore also sends the view to the device itself, not just to the context's own table.
    EXPECT_EQ(Vodir().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 3), view->GetK3DResourceView());

    // A second restore binds nothing but applies the plain values again.
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // With no snapshot left, the shader and view bindings come back empty, while the topology
    // stays at the point list from the snapshot.
    context->RestoreState();
    EXPECT_EQ(context->GetShader(kVertex), nullptr);
    EXPECT_EQ(context->GetSRV(kPixel, 3), nullptr);
    EXPECT_EQ(context->GetPrimitiveTopology(), uint32_t(D3D_PRIMITIVE_TOPOLOGY_POINTLIST));
}

TEST_F(D3D1xContextLifecycle, PresentBlitsResendsBindingsAndEndsTheBatch)
{
    Open();
    // A null back buffer is rejected and does not end a batch, so the batch number is still the 1
    // it had after Open.
    EXPECT_EQ(context->Present(0, 0, nullptr, nullptr), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(context->GetBatchNumber().load(), 1u);

    ID3D11Texture2D* backBuffer = Keep(Texture(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
    // The cross-cast through the resource base reaches the texture class that Present takes.
    auto* back = static_cast<TvnD3D1xTexture2D*>(dynamic_cast<TvnD3D1xResource*>(backBuffer));
    ID3D11Texture2D* texture = Keep(Texture(D3D11_BIND_SHADER_RESOURCE));
    TvnD3D1xShaderResourceView* view = SRV(texture);
    context->SetSRV(kPixel, 0, view);
    // The device dropped its binding, as it may after a frame.
    Vodir().SetShaderStageResource(Vodir3D::ShaderType::Pixel, 0, nullptr);

    // Settles the device, then drains the Metal command log, so each call returns only what was
    // recorded since the previous one.
    auto log = [&] {
        Settle(Vodir());
        return MTLTestControls::TakeCommandLog(static_cast<CMetalDevice&>(Vodir()).GetMTLDevice());
    };
    // Throws away commands recorded by the setup, so the next check sees only what the rejected
    // Present records.
    log();
    EXPECT_EQ(context->Present(0, 0, nullptr, nullptr), DXGI_ERROR_INVALID_CALL);
    EXPECT_TRUE(log().empty());
    // A successful Present records its sync interval, ends the batch and sends the pixel-slot 0
    // view to the device again.
    EXPECT_EQ(context->Present(1, 0, nullptr, back), S_OK);
    // The blit into the device's back buffer.
    EXPECT_FALSE(log().empty());
    EXPECT_EQ(context->GetSyncInterval(), 1u);
    EXPECT_EQ(context->GetBatchNumber().load(), 2u);
    EXPECT_EQ(Vodir().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0), view->GetK3DResourceView());
    // Each Present and each EndBatch adds one to the batch number: 2 becomes 3, and then 3 becomes
    // 4.
    EXPECT_EQ(context->Present(1, 0, nullptr, back), S_OK);
    EXPECT_EQ(context->GetBatchNumber().load(), 3u);
    context->EndBatch();
    EXPECT_EQ(context->GetBatchNumber().load(), 4u);
}

TEST_F(D3D1xContextLifecycle, ObjectsAnswerWhetherTheContextBindsThem)
{
    Open();
    ID3D11Buffer* vertices = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER));
    ID3D11Buffer* constants = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER));
    ID3D11Texture2D* texture = Keep(Texture(D3D11_BIND_SHADER_RESOURCE));
    TvnD3D1xShaderResourceView* view = SRV(texture);
    D3D11_SAMPLER_DESC samplerDesc{};
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    samplerDesc.MaxLOD = 1000.0f;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
    auto* samplerCore = dynamic_cast<TvnD3D1xSamplerState*>(Keep(sampler));

    EXPECT_FALSE(BufferCore(vertices).IsBound(context.get()));
    context->IASetVertexBuffer(7, &BufferCore(vertices), 16, 0);
    TvnD3D1xBuffer* const constantCore = &BufferCore(constants);
    // Binds the constant buffer once through the pointer array form. Both callbacks are null.
    context->SetConstantBuffers(2, 13, 1, &constantCore, nullptr, nullptr);
    // Slot 100 shows that IsBound finds views beyond the low slots.
    context->SetSRV(kPixel, 100, view);
    context->SetSampler(5, 15, samplerCore);
    EXPECT_TRUE(BufferCore(vertices).IsBound(context.get()));
    EXPECT_TRUE(BufferCore(constants).IsBound(context.get()));
    EXPECT_TRUE(view->IsBound(context.get()));
    EXPECT_TRUE(samplerCore->IsBound(context.get()));
    // A null context never counts as binding anything.
    EXPECT_FALSE(view->IsBound(nullptr));
    // A vertex buffer bound where only constant buffers are looked for does not count.
    context->IASetVertexBuffer(0, constantCore, 16, 0);
    // Clears the constant slot. The buffer is still bound at vertex slot 0.
    context->SetConstantBuffers(2, 13, 1, std::array<TvnD3D1xBuffer*, 1>{nullptr}.data(), nullptr, nullptr);
    EXPECT_FALSE(BufferCore(constants).IsBound(context.get()));
    // ClearState unbinds every kind of object checked above, so IsBound turns false for each of
    // them.
    context->ClearState();
    EXPECT_FALSE(BufferCore(vertices).IsBound(context.get()));
    EXPECT_FALSE(view->IsBound(context.get()));
    EXPECT_FALSE(samplerCore->IsBound(context.get()));
}

TEST_F(D3D1xContextLifecycle, DevicesThatNeedAVertexBufferGetAZeroOne)
{
    Open();
    // A context made without driver bug 15 set still gets a fallback vertex array, but it gets no
    // fallback buffer.
    EXPECT_NE(context->GetFallbackVertexArray(), nullptr);
    EXPECT_EQ(context->GetFallbackVertexBuffer(), nullptr);
    auto& metal = static_cast<CMetalDevice&>(Vodir());
    // The bug flag is read when the context is built. Turning it off again afterwards leaves the
    // 16-byte buffer in place.
    metal.SetDriverBug(15, true);
    TvnD3D1xDeviceContext needing(Core());
    metal.SetDriverBug(15, false);
    ASSERT_NE(needing.GetFallbackVertexArray(), nullptr);
    ASSERT_NE(needing.GetFallbackVertexBuffer(), nullptr);
    EXPECT_EQ(needing.GetFallbackVertexBuffer()->GetSize(), 16u);
    // A draw without an input layout binds it.
    needing.ClearState();
    // The draw runs with the device context locked, and then the test checks which vertex array
    // the device ended up with.
    Vodir().LockContext();
    needing.Draw(3, 0);
    Vodir().UnlockContext();
    EXPECT_EQ(Vodir().GetVertexArray(), needing.GetFallbackVertexArray());
}
// A core with an immediate context of its own, made before Initialize as the fronts make theirs. Its last
// reference deletes it.
class ContextCore : public TvnD3D1xDevice
{
  public:
    // Builds the immediate context before Initialize has made any default states, so the context
    // starts out pointing at none of them.
    ContextCore() : TvnD3D1xDevice(0, D3D_DRIVER_TYPE_HARDWARE, nullptr, kVersionD3D11)
    {
        mImmediateContext = new TvnD3D1xDeviceContext(*this);
    }
    // The core owns its immediate context and deletes it here. The pointer is set to null
    // afterwards.
    ~ContextCore() override
    {
        delete mImmediateContext;
        mImmediateContext = nullptr;
    }
    ULONG AddRef() override { return ExternalAddRef(); }
    ULONG Release() override { return ExternalRelease(); }
    // Does nothing.
    void FinishDrawing() override {}
};

TEST_F(D3D1xContextLifecycle, InitializeClearsTheImmediateContextOntoTheDefaultsItMade)
{
    Open();
    auto* core = new ContextCore();
    core->AddRef();
    // The reference is taken before Initialize and is still used after it, so Initialize keeps the
    // same immediate context object.
    const TvnD3D1xDeviceContext& immediate = *core->GetImmediateContextCore();
    EXPECT_EQ(core->GetDefaultBlendState(), nullptr);
    core->Initialize();
    EXPECT_NE(core->GetDefaultBlendState(), nullptr);
    EXPECT_EQ(immediate.GetBlendStateCore(), core->GetDefaultBlendState());
    EXPECT_EQ(immediate.GetDepthStencilStateCore(), core->GetDefaultDepthStencilState());
    // This final external release reports zero and deletes the core together with its immediate
    // context.
    EXPECT_EQ(core->Release(), 0u);
}
} // namespace D3D1xContextLifecycleTests
