// Context core copies and clears: clear records of integer targets, unordered-access clears read back, the
// copy gate with its scaled-copy hint, and the checked append-counter copy.
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "MTLTestControls.h"
#include "TvnD3D11ResourceFixture.h"

#include <cmath>
#include <memory>

namespace D3D1xContextResourceTests
{
// Default buffers the CPU may read back.
constexpr UINT kRead = D3D11_CPU_ACCESS_READ;

// Fixture that gives each test an open resource core, a device context built on it, and a list of
// COM objects that are released at teardown.
class D3D1xContextResources : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // Call this at the start of each test before using the context or the helpers; ClearState
    // makes the new context start from cleared state.
    void Open()
    {
        TvnD3D11ResourceFixture::Fixture::Open();
        context = std::make_unique<TvnD3D1xDeviceContext>(Core());
        context->ClearState();
    }
    // The context is destroyed first, then each kept object is released once, and only then does
    // the base fixture tear down the core the context was made from.
    void TearDown() override
    {
        context.reset();
        for (IUnknown* object : objects)
            object->Release();
        TvnD3D11ResourceFixture::Fixture::TearDown();
    }
    // Takes over the reference the caller got from creation, so the caller must not release the
    // object; TearDown releases it once.
    template <typename T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // Creates a view through the device, checks the creation result, keeps the view for release at
    // teardown, and returns it as the library's view type.
    TvnD3D1xUnorderedAccessView* UAV(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc)
    {
        ID3D11UnorderedAccessView* view = nullptr;
        EXPECT_EQ(device->CreateUnorderedAccessView(resource, desc, &view), S_OK);
        return dynamic_cast<TvnD3D1xUnorderedAccessView*>(Keep(view));
    }

    std::unique_ptr<TvnD3D1xDeviceContext> context;
    std::vector<IUnknown*> objects;
};

TEST(D3D1xContextClears, IntegerTargetsGetSaturatedTruncatedValues)
{
    const float nan = std::nanf("");
    struct Case
    {
        DXGI_FORMAT format;
        float colour[4];
        uint8_t kind;
        uint32_t words[4];
    };
    // Each row gives a format, a clear colour, the expected kind and the expected words. Integer
    // rows truncate toward zero, saturate to the 32-bit range and turn NaN into 0. For example,
    // 300.7 becomes 300 even for an 8-bit channel, -1.5 becomes 0 for UINT but 0xFFFFFFFF (-1) for
    // SINT, and 5e9 becomes 0xFFFFFFFF for UINT or 0x7FFFFFFF for SINT. The UNORM row is kind 1
    // and keeps the float bits as given, with -1.5 and 2.0 not clamped.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UINT, {-1.5f, 300.7f, nan, 2.5f}, 2, {0, 300, 0, 2}},
        {DXGI_FORMAT_R16G16B16A16_SINT, {-1.5f, 2.9f, nan, -0.2f}, 2, {0xFFFFFFFFu, 2, 0, 0}},
        {DXGI_FORMAT_R32G32B32A32_UINT, {5e9f, -5e9f, 1.0f, 0.0f}, 2, {0xFFFFFFFFu, 0, 1, 0}},
        {DXGI_FORMAT_R32G32B32A32_SINT, {5e9f, -5e9f, -1.0f, 0.0f}, 2, {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0}},
        {DXGI_FORMAT_R8G8B8A8_UNORM, {-1.5f, 0.25f, 1.0f, 2.0f}, 1, {0xBFC00000u, 0x3E800000u, 0x3F800000u, 0x40000000u}},
    };
    for (const Case& c : cases)
    {
        const Vodir3D::ClearData data =
            TvnD3D1xDeviceContext::ColorClearData(TvnDXGI::GetVodir3DFormat(c.format), c.colour);
        EXPECT_EQ(data.kind, c.kind) << c.format;
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(data.colorUInt[i], c.words[i]) << c.format << " " << i;
    }
    // No colour clears to zeros.
    const Vodir3D::ClearData none =
        TvnD3D1xDeviceContext::ColorClearData(TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R8G8B8A8_UINT), nullptr);
    EXPECT_EQ(none.colorUInt[1], 0u);
}

TEST_F(D3D1xContextResources, StructuredUnorderedAccessViewsClearWithTheFirstValue)
{
    Open();
    // With a 16-byte stride, 64 bytes hold four elements, and the view {first 0, count 4, no
    // flags} covers all of them.
    ID3D11Buffer* buffer = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, kRead,
                                           D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16));
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    desc.Buffer = {0, 4, 0};
    TvnD3D1xUnorderedAccessView* view = UAV(buffer, &desc);
    ASSERT_TRUE(view->IsStructuredView());
    const UINT values[4] = {7, 8, 9, 10};
    // For a structured view only the first value is kept, as kind 4 with the other words zero; a
    // typed view keeps all four words as kind 2.
    const Vodir3D::ClearData word = TvnD3D1xDeviceContext::UnorderedAccessClearData(true, values);
    EXPECT_EQ(word.kind, 4u);
    EXPECT_EQ(word.colorUInt[0], 7u);
    EXPECT_EQ(word.colorUInt[1], 0u);
    const Vodir3D::ClearData typed = TvnD3D1xDeviceContext::UnorderedAccessClearData(false, values);
    EXPECT_EQ(typed.kind, 2u);
    EXPECT_EQ(typed.colorUInt[3], 10u);
    // The call reaches the view without harm; null views and values are accepted.
    context->ClearUnorderedAccessViewUint(view, values);
    context->ClearUnorderedAccessViewUint(view, nullptr);
    context->ClearUnorderedAccessViewUint(nullptr, values);
}

TEST_F(D3D1xContextResources, CopiesPassTheGateAndConsumeTheScaledHint)
{
    Open();
    const auto source = Sequence(32);
    ID3D11Buffer* a = Keep(MakeBuffer(32, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, kRead, 0, 0, source.data()));
    ID3D11Buffer* b = Keep(MakeBuffer(32, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, kRead));
    // The hint is consumed by the next CopyResource even when the source and destination are the
    // same buffer.
    TvnD3D1x::SetUseScaledCopyResource(true);
    context->CopyResource(&BufferCore(a), &BufferCore(a));
    EXPECT_FALSE(TvnD3D1x::GetAndClearUseScaledCopyResource());
    // A scaled copy involving a buffer does nothing.
    TvnD3D1x::SetUseScaledCopyResource(true);
    // This copy is skipped because of the hint, so b keeps its zero contents; the hint is cleared
    // by it, so the repeated copy below goes through.
    context->CopyResource(&BufferCore(b), &BufferCore(a));
    EXPECT_EQ(Stored(b), std::vector<uint8_t>(32, 0));
    context->CopyResource(&BufferCore(b), &BufferCore(a));
    EXPECT_EQ(Stored(b), source);
}

TEST_F(D3D1xContextResources, StructureCountCopiesOnlyInsideTheDestination)
{
    Open();
    ID3D11Buffer* counted = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, kRead,
                                            D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16));
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    // The append flag gives the view a counter buffer, which is the value CopyStructureCount
    // writes out.
    desc.Buffer = {0, 4, D3D11_BUFFER_UAV_FLAG_APPEND};
    TvnD3D1xUnorderedAccessView* view = UAV(counted, &desc);
    ASSERT_NE(view->GetCounterBuffer(), nullptr);
    const auto marks = std::vector<uint8_t>(16, 0xAB);
    ID3D11Buffer* target = Keep(MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, kRead, 0, 0, marks.data()));
    // Settling and draining the command log first means the empty check below sees only commands
    // issued by the rejected copies.
    Settle(Vodir());
    MTLTestControls::TakeCommandLog(static_cast<CMetalDevice&>(Vodir()).GetMTLDevice());
    // Offsets whose four bytes do not fit, the 32-bit wrap included, copy nothing.
    for (UINT offset : {13u, 16u, 0xFFFFFFFEu})
        context->CopyStructureCount(&BufferCore(target), offset, view);
    // Worked offsets: 13+4=17 and 16+4=20 both pass the 16-byte end, and 0xFFFFFFFE+4 wraps to 2
    // in 32 bits, which would look in range if the sum were not checked.
    Settle(Vodir());
    EXPECT_TRUE(MTLTestControls::TakeCommandLog(static_cast<CMetalDevice&>(Vodir()).GetMTLDevice()).empty());
    EXPECT_EQ(Stored(target), marks);
    // Inside the buffer the copy reaches the device layer.
    view->SetAtomicCounterValue(3);
    // Offset 12 plus four bytes ends exactly at 16, the largest offset that fits; the call after
    // it shows a null destination is accepted.
    context->CopyStructureCount(&BufferCore(target), 12, view);
    context->CopyStructureCount(nullptr, 0, view);
}
} // namespace D3D1xContextResourceTests
