// The Direct3D 11 immediate context as programs use it: slot checks and filters, render targets with
// unordered-access views, maps, a whole draw with its clear and copy, references and annotation.
#include "Direct3D/D3D11/TvnD3D11DeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "MTLTestControls.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"

#include <array>
#include <cmath>

namespace D3D11ContextTests
{
namespace B = TvnDXBCBuilder;

// Adds the immediate context and a list of kept objects to the shared fixture; both are released
// in TearDown.
class D3D11Context : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // ASSERT_NE inside this helper only leaves the helper, so a test that calls Open carries on
    // even when no context was returned.
    void Open()
    {
        TvnD3D11ResourceFixture::Fixture::Open();
        device->GetImmediateContext(&context);
        ASSERT_NE(context, nullptr);
    }
    // ClearState first drops the bindings the test made, then the context and the kept objects are
    // released, and the base fixture tears down last.
    void TearDown() override
    {
        if (context != nullptr)
        {
            context->ClearState();
            context->Release();
        }
        for (IUnknown* object : objects)
            object->Release();
        TvnD3D11ResourceFixture::Fixture::TearDown();
    }
    // Keep takes over the caller's creation reference; TearDown calls Release once on every entry
    // with no null check.
    template <typename T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // A 16 x 16 texture with one mip, one array slice and one sample, in default usage.
    ID3D11Texture2D* Texture(UINT bind, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        D3D11_TEXTURE2D_DESC desc{16, 16, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return Keep(texture);
    }
    // A null description views the whole resource.
    ID3D11RenderTargetView* RTV(ID3D11Resource* resource)
    {
        ID3D11RenderTargetView* view = nullptr;
        EXPECT_EQ(device->CreateRenderTargetView(resource, nullptr, &view), S_OK);
        return Keep(view);
    }
    ID3D11UnorderedAccessView* UAV(ID3D11Resource* resource)
    {
        ID3D11UnorderedAccessView* view = nullptr;
        EXPECT_EQ(device->CreateUnorderedAccessView(resource, nullptr, &view), S_OK);
        return Keep(view);
    }
    // The bound render targets, their references given back.
    std::vector<ID3D11RenderTargetView*> Targets(UINT count = 4)
    {
        // OMGetRenderTargets adds a reference to each view it returns, so they are released at
        // once; the raw pointers are only compared while Keep still holds the views.
        std::vector<ID3D11RenderTargetView*> views(count);
        context->OMGetRenderTargets(count, views.data(), nullptr);
        for (ID3D11RenderTargetView* view : views)
            if (view != nullptr)
                view->Release();
        return views;
    }
    // Asks for no render targets and one UAV slot; the reference the getter adds is dropped at
    // once.
    ID3D11UnorderedAccessView* GraphicsUAV(UINT slot)
    {
        ID3D11UnorderedAccessView* view = nullptr;
        context->OMGetRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, slot, 1, &view);
        if (view != nullptr)
            view->Release();
        return view;
    }
    std::vector<MTLCommandRecord> Log()
    {
        // Settle runs before the log is taken, so the commands already issued are in it.
        Settle(Vodir());
        return MTLTestControls::TakeCommandLog(static_cast<CMetalDevice&>(Vodir()).GetMTLDevice());
    }

    ID3D11DeviceContext* context = nullptr;
    std::vector<IUnknown*> objects;
};

TEST_F(D3D11Context, ContextReferencesAreDeviceReferences)
{
    Open();
    // The fixture's device reference and the context's.
    EXPECT_EQ(device->AddRef(), 3u);
    EXPECT_EQ(device->Release(), 2u);
    ID3D11DeviceContext* again = nullptr;
    // Gives back the same context and adds a device reference, which the count of 4 below shows.
    device->GetImmediateContext(&again);
    EXPECT_EQ(again, context);
    EXPECT_EQ(device->AddRef(), 4u);
    device->Release();
    again->Release();
    // With the second context pointer released the count returns to 3, that is 2 plus this AddRef.
    EXPECT_EQ(device->AddRef(), 3u);
    device->Release();
    ID3D11Device* owner = nullptr;
    // GetDevice adds a reference, given back below.
    context->GetDevice(&owner);
    EXPECT_EQ(owner, device);
    owner->Release();

    void* out = nullptr;
    // The ID3D11DeviceContext4 query returns the immediate-context front held by the device's
    // front object.
    EXPECT_EQ(context->QueryInterface(IID_ID3D11DeviceContext4, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(static_cast<ID3D11DeviceContext4*>(Front(device)->GetImmediateContextFront())));
    static_cast<IUnknown*>(out)->Release();
    // A context does not hand out the device interface.
    EXPECT_EQ(context->QueryInterface(IID_ID3D11Device, &out), E_NOINTERFACE);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(context->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(context->GetType(), D3D11_DEVICE_CONTEXT_IMMEDIATE);
    ID3D11DeviceContext* deferred = nullptr;
    // A deferred context reports the deferred type.
    ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
    EXPECT_EQ(deferred->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
    deferred->Release();

    // Annotation: one object, which captures nothing.
    ID3DUserDefinedAnnotation* first = nullptr;
    ID3DUserDefinedAnnotation* second = nullptr;
    ASSERT_EQ(context->QueryInterface(IID_ID3DUserDefinedAnnotation, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(context->QueryInterface(IID_ID3DUserDefinedAnnotation, reinterpret_cast<void**>(&second)), S_OK);
    // Both queries return the same annotation object.
    EXPECT_EQ(first, second);
    // BeginEvent and EndEvent give -1 at every depth, and GetStatus reports FALSE.
    EXPECT_EQ(first->BeginEvent(u"outer"), -1);
    EXPECT_EQ(first->BeginEvent(u"inner"), -1);
    EXPECT_EQ(first->EndEvent(), -1);
    EXPECT_EQ(first->EndEvent(), -1);
    EXPECT_EQ(first->GetStatus(), FALSE);
    // One release for each successful query.
    first->Release();
    second->Release();
}

TEST_F(D3D11Context, SlotRangesAndRedundantBindings)
{
    Open();
    ID3D11Texture2D* texture = Texture(D3D11_BIND_SHADER_RESOURCE);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    Keep(view);
    // Nine copies of one view for the range checks.
    ID3D11ShaderResourceView* views[9] = {view, view, view, view, view, view, view, view, view};
    // 120 + 9 is past the 128 slots: nothing changes.
    context->PSSetShaderResources(120, 9, views);
    // Primed with a non-null value, so the getter must write the null itself.
    ID3D11ShaderResourceView* got = reinterpret_cast<ID3D11ShaderResourceView*>(1);
    context->PSGetShaderResources(120, 1, &got);
    EXPECT_EQ(got, nullptr);
    // 119 + 9 = 128 fits exactly, so slots 119 to 127 are bound; slot 127 is checked.
    context->PSSetShaderResources(119, 9, views);
    context->PSGetShaderResources(127, 1, &got);
    EXPECT_EQ(got, view);
    // The getter added a reference.
    got->Release();

    // Constant-buffer ranges: multiples of 16 up to 4096, both arrays or none.
    ID3D11Buffer* constants = Keep(MakeBuffer(65536, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER));
    auto* context1 = static_cast<ID3D11DeviceContext1*>(context);
    struct Case
    {
        const UINT* first;
        const UINT* count;
        bool accepted;
    };
    const UINT f8 = 8, f16 = 16, n4112 = 4112, n4096 = 4096;
    // Refused: first 8 is not a multiple of 16; count 4112 is over 4096; a first array with no
    // count array. Accepted: first 16 with count 4096.
    for (const Case& c : {Case{&f8, &n4096, false}, Case{&f16, &n4112, false}, Case{&f16, nullptr, false},
                          Case{&f16, &n4096, true}})
    {
        // Slot 0 is cleared before each case, so a refused call leaves null there and not the
        // previous case's buffer.
        context->VSSetConstantBuffers(0, 1, std::array<ID3D11Buffer*, 1>{nullptr}.data());
        context1->VSSetConstantBuffers1(0, 1, &constants, c.first, c.count);
        ID3D11Buffer* bound = nullptr;
        UINT first = 0, count = 0;
        context1->VSGetConstantBuffers1(0, 1, &bound, &first, &count);
        EXPECT_EQ(bound != nullptr, c.accepted);
        if (bound != nullptr)
        {
            EXPECT_EQ(first, 16u);
            EXPECT_EQ(count, 4096u);
            bound->Release();
        }
    }
    // The static check gives 0 for 4112 buffers from slot 0 with no range arrays.
    EXPECT_EQ(TvnD3D1xDeviceContext::ValidateSetConstantBuffersParams(0, 4112, nullptr, nullptr), 0u);
    context->VSSetConstantBuffers(0, 1, std::array<ID3D11Buffer*, 1>{nullptr}.data());
}

TEST_F(D3D11Context, RenderTargetsAndUnorderedAccessViews)
{
    Open();
    ID3D11RenderTargetView* a = RTV(Texture(D3D11_BIND_RENDER_TARGET));
    ID3D11RenderTargetView* b = RTV(Texture(D3D11_BIND_RENDER_TARGET));
    // R32_FLOAT textures for the unordered-access views.
    ID3D11UnorderedAccessView* u = UAV(Texture(D3D11_BIND_UNORDERED_ACCESS, DXGI_FORMAT_R32_FLOAT));
    ID3D11UnorderedAccessView* v = UAV(Texture(D3D11_BIND_UNORDERED_ACCESS, DXGI_FORMAT_R32_FLOAT));

    ID3D11RenderTargetView* two[2] = {a, b};
    context->OMSetRenderTargets(2, two, nullptr);
    // Targets() reads four slots; the unused ones are null.
    EXPECT_EQ(Targets(), (std::vector<ID3D11RenderTargetView*>{a, b, nullptr, nullptr}));
    // The same view twice: the whole call is ignored.
    ID3D11RenderTargetView* twice[2] = {a, a};
    context->OMSetRenderTargets(2, twice, nullptr);
    EXPECT_EQ(Targets(), (std::vector<ID3D11RenderTargetView*>{a, b, nullptr, nullptr}));
    // A null array stands for null views.
    context->OMSetRenderTargets(2, nullptr, nullptr);
    EXPECT_EQ(Targets(), (std::vector<ID3D11RenderTargetView*>(4, nullptr)));

    // Targets in slots 0-1, UAVs from slot 2.
    ID3D11UnorderedAccessView* uavs[2] = {u, v};
    // UAVs start at slot 2, right after the two targets, so u lands in 2 and v in 3.
    context->OMSetRenderTargetsAndUnorderedAccessViews(2, two, nullptr, 2, 2, uavs, nullptr);
    EXPECT_EQ(Targets(), (std::vector<ID3D11RenderTargetView*>{a, b, nullptr, nullptr}));
    EXPECT_EQ(GraphicsUAV(2), u);
    EXPECT_EQ(GraphicsUAV(3), v);
    // Keeping the UAVs unbinds the ones below the render-target count only.
    context->OMSetRenderTargetsAndUnorderedAccessViews(1, two, nullptr, 0, D3D11_KEEP_UNORDERED_ACCESS_VIEWS, nullptr,
                                                       nullptr);
    // Only one target is given, so b's slot is cleared.
    EXPECT_EQ(Targets(), (std::vector<ID3D11RenderTargetView*>{a, nullptr, nullptr, nullptr}));
    EXPECT_EQ(GraphicsUAV(2), u);
    // Keeping the targets unbinds those from the UAV start slot up.
    context->OMSetRenderTargets(2, two, nullptr);
    // Keeping the targets while placing a UAV at slot 1 clears b from slot 1 and the old UAVs in
    // slots 2 and 3.
    context->OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr, 1,
                                                       1, &v, nullptr);
    EXPECT_EQ(Targets(), (std::vector<ID3D11RenderTargetView*>{a, nullptr, nullptr, nullptr}));
    EXPECT_EQ(GraphicsUAV(1), v);
    EXPECT_EQ(GraphicsUAV(2), nullptr); // the old ones above are unbound
    // UAVs from slot 0 leave no room for targets.
    context->OMSetRenderTargetsAndUnorderedAccessViews(2, two, nullptr, 0, 1, &u, nullptr);
    EXPECT_EQ(Targets(), (std::vector<ID3D11RenderTargetView*>(4, nullptr)));
    EXPECT_EQ(GraphicsUAV(0), u);
    // Past slot 63 the UAV part is dropped.
    context->OMSetRenderTargetsAndUnorderedAccessViews(1, two, nullptr, 63, 2, uavs, nullptr);
    EXPECT_EQ(Targets(), (std::vector<ID3D11RenderTargetView*>{a, nullptr, nullptr, nullptr}));
    EXPECT_EQ(GraphicsUAV(0), u);
    // Both kept: nothing changes.
    context->OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr,
                                                       0, D3D11_KEEP_UNORDERED_ACCESS_VIEWS, nullptr, nullptr);
    EXPECT_EQ(GraphicsUAV(0), u);
}

TEST_F(D3D11Context, MapsRefuseWritesToDynamicResources)
{
    Open();
    ID3D11Buffer* dynamic =
        Keep(MakeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A plain WRITE map of a dynamic buffer is refused; the discard map below succeeds.
    EXPECT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
    // A null resource is refused.
    EXPECT_EQ(context->Map(nullptr, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
    // A null out structure is refused.
    EXPECT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, nullptr), E_INVALIDARG);
    ASSERT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    ASSERT_NE(mapped.pData, nullptr);
    // The whole 64 bytes are written through the discard map.
    std::memset(mapped.pData, 0x42, 64);
    context->Unmap(dynamic, 0);

    // Copies through the context: a buffer onto itself does nothing, onto another copies the bytes.
    const auto bytes = Sequence(64);
    // Made readable by the CPU so that Stored can read it back.
    ID3D11Buffer* from = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ,
                                         0, 0, bytes.data()));
    ID3D11Buffer* to = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ));
    // A copy onto itself leaves the bytes as they were.
    context->CopyResource(from, from);
    EXPECT_EQ(Stored(from), bytes);
    context->CopyResource(to, from);
    EXPECT_EQ(Stored(to), bytes);
}

TEST_F(D3D11Context, AProgramClearsAndDraws)
{
    Open();
    // Both shader programs are built in memory by the DXBC builder.
    const auto vs = B::ConstantProgram(1, 5, "SV_Position", 1);
    const auto ps = B::ConstantProgram(0, 5, "SV_Target", 64);
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixel), S_OK);
    Keep(vertex);
    Keep(pixel);
    ID3D11RenderTargetView* target = RTV(Texture(D3D11_BIND_RENDER_TARGET, DXGI_FORMAT_R8G8B8A8_UINT));
    // The clear value has negative, over-range and NaN parts for an 8-bit UINT target; nothing
    // below reads the texture, so only the calls going through is tested.
    const float colour[4] = {-1.5f, 300.7f, std::nanf(""), 2.5f};
    context->ClearRenderTargetView(target, colour);
    context->ClearRenderTargetView(target, nullptr); // ignored

    context->VSSetShader(vertex, nullptr, 0);
    context->PSSetShader(pixel, nullptr, 0);
    context->OMSetRenderTargets(1, &target, nullptr);
    // The viewport covers the whole 16 x 16 target.
    const D3D11_VIEWPORT viewport{0, 0, 16, 16, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(3, 0);
    size_t draws = 0;
    // Log settles the device first; exactly one draw record must appear, with 3 vertices.
    for (const MTLCommandRecord& record : Log())
        if (record.kind == MTLCommandKind::Draw)
        {
            ++draws;
            EXPECT_EQ(record.vertexCount, 3u);
        }
    EXPECT_EQ(draws, 1u);
    ID3D11VertexShader* bound = nullptr;
    // Primed with 7, so the getter has to write 0: no class instances were bound.
    UINT instances = 7;
    context->VSGetShader(&bound, nullptr, &instances);
    EXPECT_EQ(bound, vertex);
    EXPECT_EQ(instances, 0u);
    bound->Release();

    // Flush ends the batch: released objects no longer bound go.
    context->Flush();
    // Flush leaves the topology in place; only ClearState below resets it to UNDEFINED.
    D3D11_PRIMITIVE_TOPOLOGY topology{};
    context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->ClearState();
    context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
}
} // namespace D3D11ContextTests
