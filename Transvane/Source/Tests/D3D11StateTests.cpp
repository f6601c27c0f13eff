// Blend, depth-stencil, rasterizer and sampler states: conversions to the 3D layer, the per-device cache
// and the Direct3D 11 facades.
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D1x/TvnD3D1xBlendState.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilState.h"
#include "Direct3D/D3D1x/TvnD3D1xRasterizerState.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "TvnD3D11DeviceFixture.h"
#include "TvnDXBCMetalFixture.h"
#include "TvnDXBCTranslatorFixture.h"
#include "Metal/CMetalStates.h"
#include "MTLInternal.h"

#include <atomic>
#include <thread>
#include <cstring>
#include <vector>

namespace D3D11StateTests
{
// The device is created per test. TearDown expects its release to reach 0, so any reference a test
// leaks fails it.
class D3D11States : public TvnD3D11DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        TvnD3D11DeviceFixture::Fixture::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            EXPECT_EQ(device->Release(), 0u);
        }
        TvnD3D11DeviceFixture::Fixture::TearDown();
    }

    // Varying only the depth bias gives as many distinct descriptions as needed for the cache
    // tests.
    static D3D11_RASTERIZER_DESC Rasterizer(INT depthBias = 0)
    {
        D3D11_RASTERIZER_DESC desc{};
        desc.FillMode = D3D11_FILL_SOLID;
        desc.CullMode = D3D11_CULL_BACK;
        desc.DepthClipEnable = TRUE;
        desc.DepthBias = depthBias;
        return desc;
    }

    ID3D11Device* device = nullptr;
};

// A test device whose winding convention is the opposite of Direct3D's.
class OppositeWindingDevice : public TvnDXBCTranslatorFixture::Device
{
  public:
    // Reporting 0 instead of the base device's system flips frontCounterClockwise in the
    // conversion.
    int GetCoordinateSystem() const override { return 0; }
};

TEST(D3D11StateMappings, BlendFactorsAndOperations)
{
    struct Case
    {
        uint32_t value;
        uint32_t factor;
        uint32_t op;
    };
    // Each value is passed to both GetBlendFactor and GetBlendOp, so one table checks both
    // mappings.
    const Case cases[] = {
        {1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {5, 4, 4}, {6, 5, 0}, {7, 8, 0}, {9, 6, 0}, {11, 14, 0},
        {12, 0, 0}, {13, 0, 0}, {14, 10, 0}, {19, 18, 0}, {20, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TvnD3D1xBlendState::GetBlendFactor(c.value), c.factor) << c.value;
        EXPECT_EQ(TvnD3D1xBlendState::GetBlendOp(c.value), c.op) << c.value;
    }
    EXPECT_EQ(TvnD3D1xBlendState::GetLogicOp(D3D11_LOGIC_OP_NOOP), 0u);
    EXPECT_EQ(TvnD3D1xBlendState::GetLogicOp(D3D11_LOGIC_OP_EQUIV), 15u);
    // 16 lies past the logic-op enum and falls back to 0.
    EXPECT_EQ(TvnD3D1xBlendState::GetLogicOp(16), 0u);

    // Disabled blending keeps the write mask and uses one/zero/add; entry 0 serves all without independence.
    D3D1x_BLEND_DESC desc{};
    desc.RenderTarget[0].RenderTargetWriteMask = 0x7;
    // SrcBlend is set on a disabled entry to show that it is replaced by one/zero. Entry 3 enables
    // blending but is ignored, because independent blending is off.
    desc.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    desc.RenderTarget[3].BlendEnable = TRUE;
    const Vodir3DBlendDesc converted = TvnD3D1xBlendState::ConvertDesc(desc);
    for (const Vodir3DRenderTargetBlendDesc& target : converted.renderTargets)
    {
        EXPECT_EQ(target.blendEnable, 0);
        EXPECT_EQ(target.sourceColor, Vodir3D::Blend::One);
        EXPECT_EQ(target.destinationColor, Vodir3D::Blend::Zero);
        EXPECT_EQ(target.writeMask, 0x7u);
    }
}

TEST(D3D11StateMappings, DepthStencilConversion)
{
    D3D1x_DEPTH_STENCIL_DESC desc{};
    // Depth is off while DepthFunc is LESS and the stencil read mask is 0x0F. Both are overridden
    // while depth and stencil are disabled.
    desc.DepthEnable = FALSE;
    desc.DepthFunc = D3D11_COMPARISON_LESS;
    desc.StencilReadMask = 0x0F;
    Vodir3DDepthStencilDesc converted = TvnD3D1xDepthStencilState::ConvertDesc(desc);
    EXPECT_EQ(converted.depthCompare, 7u) << "depth off compares always";
    EXPECT_EQ(converted.depthWriteEnable, 0);
    for (const Vodir3DStencilFaceDesc* face : {&converted.frontFace, &converted.backFace})
    {
        EXPECT_EQ(face->readMask, 255u) << "stencil off: all masks 255";
        EXPECT_EQ(face->writeMask, 255u);
        EXPECT_EQ(face->stencilCompare, 7u);
        EXPECT_EQ(face->stencilFailOp, 0u);
    }

    desc.DepthEnable = TRUE;
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    desc.StencilEnable = TRUE;
    desc.StencilWriteMask = 0x3;
    desc.FrontFace = {D3D11_STENCIL_OP_REPLACE, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_INVERT,
                      D3D11_COMPARISON_GREATER_EQUAL};
    // Out-of-range operations and comparisons, 0 and 9, convert to 0, while KEEP converts to its
    // own value.
    desc.BackFace = {D3D11_STENCIL_OP(0), D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP(9), D3D11_COMPARISON_FUNC(9)};
    converted = TvnD3D1xDepthStencilState::ConvertDesc(desc);
    EXPECT_EQ(converted.depthCompare, 1u);
    EXPECT_EQ(converted.depthWriteEnable, 1);
    EXPECT_EQ(converted.frontFace.stencilFailOp, 2u);
    EXPECT_EQ(converted.frontFace.depthFailOp, 7u);
    EXPECT_EQ(converted.frontFace.depthStencilPassOp, 5u);
    EXPECT_EQ(converted.frontFace.stencilCompare, 6u);
    // With stencil enabled, the read mask 0x0F and write mask 0x3 reach both faces.
    EXPECT_EQ(converted.frontFace.readMask, 0x0Fu);
    EXPECT_EQ(converted.backFace.writeMask, 0x3u);
    EXPECT_EQ(converted.backFace.stencilFailOp, 0u);
    EXPECT_EQ(converted.backFace.depthStencilPassOp, 0u);
    EXPECT_EQ(converted.backFace.stencilCompare, 0u);
}

TEST(D3D11StateMappings, RasterizerConversion)
{
    // The same description converts against both devices, so only the winding convention differs.
    TvnDXBCTranslatorFixture::Device matching;
    OppositeWindingDevice opposite;
    D3D1x_RASTERIZER_DESC desc{};
    desc.FrontCounterClockwise = TRUE;
    desc.DepthBias = -5;
    desc.DepthClipEnable = FALSE;
    Vodir3DRasterizerDesc converted = TvnD3D1xRasterizerState::ConvertDesc(desc, matching, D3D_FEATURE_LEVEL_10_0);
    EXPECT_EQ(converted.frontCounterClockwise, 1);
    EXPECT_EQ(converted.fillMode, Vodir3D::FillMode::Solid) << "FillMode 0 is solid";
    EXPECT_EQ(converted.cullMode, 0u) << "CullMode 0 is none";
    EXPECT_EQ(converted.depthBias, -5.0f);
    // DepthClipEnable FALSE turns depth clamping on.
    EXPECT_EQ(converted.depthClampEnable, 1u);
    // At feature level 10_0, MultisampleEnable FALSE stays off; at 10_1 it is forced on.
    EXPECT_EQ(converted.multisampleEnable, 0);
    EXPECT_EQ(TvnD3D1xRasterizerState::ConvertDesc(desc, opposite, D3D_FEATURE_LEVEL_10_0).frontCounterClockwise, 0);
    EXPECT_EQ(TvnD3D1xRasterizerState::ConvertDesc(desc, matching, D3D_FEATURE_LEVEL_10_1).multisampleEnable, 1)
        << "10.1 and above always multisample";

    desc.FillMode = D3D11_FILL_WIREFRAME;
    desc.CullMode = D3D11_CULL_FRONT;
    converted = TvnD3D1xRasterizerState::ConvertDesc(desc, matching, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(converted.fillMode, Vodir3D::FillMode::Wireframe);
    // CullMode NONE converts to 0 and FRONT to 1.
    EXPECT_EQ(converted.cullMode, 1u);
}

TEST(D3D11StateMappings, SamplerConversion)
{
    struct Case
    {
        uint32_t filter;
        uint32_t anisotropy;
        Vodir3D::Filter min, mip, mag;
        float expectedAnisotropy;
    };
    using F = Vodir3D::Filter;
    // Only anisotropic filters keep MaxAnisotropy. The point and linear filters convert to 1.0
    // even when asked for 16.
    const Case cases[] = {
        {D3D11_FILTER_ANISOTROPIC, 8, F::Linear, F::Linear, F::Linear, 8.0f},
        {D3D11_FILTER_COMPARISON_ANISOTROPIC, 4, F::Linear, F::Linear, F::Linear, 4.0f},
        {D3D11_FILTER_MIN_MAG_MIP_POINT, 16, F::Point, F::Point, F::Point, 1.0f},
        {D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT, 16, F::Linear, F::Point, F::Linear, 1.0f},
        {D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT, 1, F::Point, F::Point, F::Linear, 1.0f},
    };
    for (const Case& c : cases)
    {
        D3D1x_SAMPLER_DESC desc{};
        desc.Filter = c.filter;
        desc.MaxAnisotropy = c.anisotropy;
        const Vodir3DSamplerDesc converted = TvnD3D1xSamplerState::ConvertDesc(desc, false);
        EXPECT_EQ(converted.minFilter, c.min) << c.filter;
        EXPECT_EQ(converted.mipFilter, c.mip) << c.filter;
        EXPECT_EQ(converted.magFilter, c.mag) << c.filter;
        EXPECT_EQ(converted.maxAnisotropy, c.expectedAnisotropy) << c.filter;
        EXPECT_EQ(converted.srgbTexture, 1);
    }

    D3D1x_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT;
    desc.ComparisonFunc = D3D11_COMPARISON_LESS_EQUAL;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.AddressV = 7;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
    // AddressV 7 lies outside the address enum and falls back to Wrap.
    const Vodir3DSamplerDesc converted = TvnD3D1xSamplerState::ConvertDesc(desc, true);
    EXPECT_EQ(converted.compareFunction, 3u);
    // The comparison filter turns comparison on, with LESS_EQUAL converted to 3.
    EXPECT_EQ(converted.compareEnable, 1);
    EXPECT_EQ(converted.addressU, Vodir3D::Address::Wrap);
    EXPECT_EQ(converted.addressV, Vodir3D::Address::Wrap);
    EXPECT_EQ(converted.addressW, Vodir3D::Address::MirrorOnce);
}

// A comparison sampler is a sampler state of the device, or a constant of the program when the device cannot
// give sampler states a compare function: both address the texture alike, mirror once included.
TEST_F(D3D11States, SamplerStatesAndProgramSamplersAddressAlike)
{
    namespace M = TvnDXBCMetalFixture;
    // Each case pairs a Direct3D address mode with the Metal mode expected in the descriptor and
    // the address name expected in the translated program text.
    struct Case
    {
        UINT address;
        MTLSamplerAddressMode mode;
        const char* name;
    };
    const Case cases[] = {
        {D3D11_TEXTURE_ADDRESS_WRAP, MTLSamplerAddressModeRepeat, "repeat"},
        {D3D11_TEXTURE_ADDRESS_MIRROR, MTLSamplerAddressModeMirrorRepeat, "mirrored_repeat"},
        {D3D11_TEXTURE_ADDRESS_CLAMP, MTLSamplerAddressModeClampToEdge, "clamp_to_edge"},
        // No border colours on this device.
        {D3D11_TEXTURE_ADDRESS_BORDER, MTLSamplerAddressModeClampToZero, "clamp_to_zero"},
        {D3D11_TEXTURE_ADDRESS_MIRROR_ONCE, MTLSamplerAddressModeMirrorRepeat, "mirrored_repeat"},
    };
    for (const Case& c : cases)
    {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT;
        // All three axes use the same mode, so the descriptor and the program text can be checked
        // axis by axis against a single value.
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_MODE(c.address);
        desc.ComparisonFunc = D3D11_COMPARISON_LESS_EQUAL;
        desc.MaxAnisotropy = 1;
        desc.MaxLOD = 1000.0f;
        ID3D11SamplerState* sampler = nullptr;
        ASSERT_EQ(device->CreateSamplerState(&desc, &sampler), S_OK);
        // Assumes that the device's sampler state and its 3D-layer state are the Metal classes; a
        // null result fails the test.
        auto* state = dynamic_cast<CMetalSamplerState*>(
            dynamic_cast<TvnD3D1xSamplerState*>(sampler)->GetVodir3DState(true));
        ASSERT_NE(state, nullptr);
        const MTLSamplerDescriptor descriptor = state->GetMTLSamplerState().descriptor();
        EXPECT_EQ(descriptor.sAddressMode, c.mode) << c.address;
        EXPECT_EQ(descriptor.tAddressMode, c.mode) << c.address;
        EXPECT_EQ(descriptor.rAddressMode, c.mode) << c.address;
        sampler->Release();

        // Builds the same sampler as a translation key, starting from the default description and
        // copying only the fields set above.
        D3D1x_SAMPLER_DESC keyed = kDefaultD3D1xSamplerDesc;
        keyed.Filter = desc.Filter;
        keyed.AddressU = keyed.AddressV = keyed.AddressW = c.address;
        keyed.ComparisonFunc = desc.ComparisonFunc;
        keyed.MaxAnisotropy = desc.MaxAnisotropy;
        keyed.MaxLOD = desc.MaxLOD;
        M::Translation program;
        program.key.SetSamplerState(2, keyed);
        // The program declares sampler register 2, which the key describes, so the translation
        // emits it as a constant sampler.
        program.Translate(M::kPixel, {M::Ins(90, {TvnDXBCBuilder::Reg(TvnDXBCBuilder::kSampler, 2)}, 1)});
        const std::string addresses =
            std::string("s_address::") + c.name + ", t_address::" + c.name + ", r_address::" + c.name + ",";
        // The translated sampler must use the same address names as the Metal descriptor above,
        // for mirror-once as well.
        EXPECT_TRUE(program.Has("constexpr sampler s2(coord::normalized, " + addresses)) << program.Text();
    }
}

TEST_F(D3D11States, EqualDescriptionsShareOneObject)
{
    const D3D11_RASTERIZER_DESC desc = Rasterizer();
    ID3D11RasterizerState* first = nullptr;
    ID3D11RasterizerState* second = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&desc, &first), S_OK);
    ASSERT_EQ(device->CreateRasterizerState(&desc, &second), S_OK);
    EXPECT_EQ(first, second);
    // The second creation returned the cached object with a second reference, so this release
    // leaves 1.
    EXPECT_EQ(second->Release(), 1u);
    // A null out-pointer with a valid description answers S_FALSE.
    EXPECT_EQ(device->CreateRasterizerState(&desc, nullptr), S_FALSE);
    // A null description is refused even with a valid out-pointer.
    EXPECT_EQ(device->CreateRasterizerState(nullptr, &second), E_INVALIDARG);

    // Blend entries beyond the first do not count without independent blending.
    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    blend.RenderTarget[0].RenderTargetWriteMask = 0xF;
    D3D11_BLEND_DESC other = blend;
    other.RenderTarget[3].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    other.RenderTarget[3].BlendEnable = TRUE;
    ID3D11BlendState* a = nullptr;
    ID3D11BlendState* b = nullptr;
    ASSERT_EQ(device->CreateBlendState(&blend, &a), S_OK);
    ASSERT_EQ(device->CreateBlendState(&other, &b), S_OK);
    // Entry 3 differs only in ways that independent blending would need, so both descriptions find
    // the same object.
    EXPECT_EQ(a, b);
    D3D11_BLEND_DESC back{};
    b->GetDesc(&back);
    for (const D3D11_RENDER_TARGET_BLEND_DESC& target : back.RenderTarget)
    {
        // Every entry, entry 3 included, comes back as a copy of entry 0: blending off and
        // SrcBlend ONE.
        EXPECT_EQ(target.BlendEnable, FALSE);
        EXPECT_EQ(target.SrcBlend, D3D11_BLEND_ONE);
    }

    // Only IUnknown is answered by a state.
    void* out = nullptr;
    EXPECT_EQ(a->QueryInterface(IID_ID3D11BlendState, &out), E_NOINTERFACE);
    // A refused QueryInterface nulls the out-pointer.
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(a->QueryInterface(IID_IUnknown, &out), S_OK);
    // Asking for IUnknown returns the same pointer with a new reference, released below.
    EXPECT_EQ(out, static_cast<void*>(a));
    ID3D11Device* parent = nullptr;
    a->GetDevice(&parent);
    EXPECT_EQ(parent, device);
    parent->Release();
    static_cast<IUnknown*>(out)->Release();
    b->Release();
    // a and b are one object. After b's release and the IUnknown release, this is the last
    // reference.
    EXPECT_EQ(a->Release(), 0u);
    // first still holds the reference from its own creation, since 878 released only the second.
    first->Release();
}

// The rasterizer cache holds at most 4096 distinct descriptions. Each bias from 0 to 4095 is one
// kind, and a 4097th kind is refused until entries leave.
TEST_F(D3D11States, RasterizerCacheRefusesThe4097thKind)
{
    std::vector<ID3D11RasterizerState*> states;
    for (INT bias = 0; bias < 4096; ++bias)
    {
        const D3D11_RASTERIZER_DESC desc = Rasterizer(bias);
        ID3D11RasterizerState* state = nullptr;
        ASSERT_EQ(device->CreateRasterizerState(&desc, &state), S_OK) << bias;
        states.push_back(state);
    }
    const D3D11_RASTERIZER_DESC extra = Rasterizer(4096);
    // The sentinel 1 proves that a refused creation leaves the out-pointer untouched.
    ID3D11RasterizerState* refused = reinterpret_cast<ID3D11RasterizerState*>(1);
    EXPECT_EQ(device->CreateRasterizerState(&extra, &refused), E_OUTOFMEMORY);
    EXPECT_EQ(refused, reinterpret_cast<ID3D11RasterizerState*>(1));
    const D3D11_RASTERIZER_DESC known = Rasterizer(17);
    ID3D11RasterizerState* again = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&known, &again), S_OK);
    // A full cache still serves a description it already holds; bias 17 finds states[17].
    EXPECT_EQ(again, states[17]);
    again->Release();

    // Released states leave the cache, which makes room again.
    for (ID3D11RasterizerState* state : states)
        state->Release();
    // Every state has been released, including the extra reference from the lookup, so the cache
    // is empty.
    EXPECT_EQ(Front(device)->GetRasterizerStateCache().GetSize(), 0u);
    // With room again, the bias that was refused now succeeds.
    EXPECT_EQ(device->CreateRasterizerState(&extra, &refused), S_OK);
    refused->Release();
}

TEST_F(D3D11States, QueuedStateIsFoundAgainBeforeItDies)
{
    // A counted batch: released states wait in the queue.
    CBrixIUnknownMTNoCS* context = new CBrixIUnknownMTNoCS;
    context->ExternalAddRef();
    std::atomic<uint64_t> batch{3};
    TvnD3D11Device* core = Front(device);
    // Registering a context and a batch counter makes released states wait in the destruction
    // queue instead of dying at once.
    core->SetImmediateContextBatch(context, &batch);

    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_ANISOTROPIC;
    desc.MaxAnisotropy = 8;
    ID3D11SamplerState* first = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&desc, &first), S_OK);
    // The count reaches 0, but the state waits in the queue.
    EXPECT_EQ(first->Release(), 0u);
    ID3D11SamplerState* second = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&desc, &second), S_OK);
    // Creation finds the queued object again instead of making a new one.
    EXPECT_EQ(second, first);
    // A queue pass does not destroy the state, since it was found again. Reading its description
    // shows it is alive.
    core->ProcessDestructionQueue(&batch);
    D3D11_SAMPLER_DESC back{};
    second->GetDesc(&back);
    EXPECT_EQ(back.MaxAnisotropy, 8u);

    EXPECT_EQ(second->Release(), 0u);
    core->ProcessDestructionQueue(&batch);
    // Released and passed once more, the state leaves the cache.
    EXPECT_EQ(core->GetSamplerStateCache().GetSize(), 0u);
    // The batch is unregistered before the context loses its last reference.
    core->SetImmediateContextBatch(nullptr, nullptr);
    context->ExternalRelease();
}

TEST_F(D3D11States, ThreadsSharingOneStateNeverSeeItDie)
{
    // A released state dies at once without a counted batch, and in queue passes with one; a thread finding
    // it in the cache meanwhile must get a live object or a new one.
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    desc.MaxAnisotropy = 3;
    TvnD3D11Device* core = Front(device);
    auto* context = new CBrixIUnknownMTNoCS;
    context->ExternalAddRef();
    std::atomic<uint64_t> batch{1};
    // The first round uses no counted batch, so releases destroy at once; the second queues them
    // and has a thread processing the queue.
    for (bool counted : {false, true})
    {
        core->SetImmediateContextBatch(counted ? context : nullptr, counted ? &batch : nullptr);
        std::atomic<int> failures{0};
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        // Four threads each create, read and release the same description 300 times. A failed
        // creation, or a description other than the one created, counts as a failure.
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back(
                [&]
                {
                    for (int i = 0; i < 300; ++i)
                    {
                        ID3D11SamplerState* state = nullptr;
                        if (device->CreateSamplerState(&desc, &state) != S_OK || state == nullptr)
                        {
                            ++failures;
                            continue;
                        }
                        D3D11_SAMPLER_DESC back{};
                        state->GetDesc(&back);
                        // MaxAnisotropy 3 marks this description, so a wrong or dead object reads
                        // differently.
                        if (back.MaxAnisotropy != 3)
                            ++failures;
                        state->Release();
                    }
                });
        }
        std::thread passes(
            [&]
            {
                // Queue passes run only in the counted round, and only while the workers run.
                while (counted && !done.load())
                    core->ProcessDestructionQueue(&batch);
            });
        for (std::thread& thread : threads)
            thread.join();
        // done is set only after every worker has joined, so passes continue for the whole run.
        done = true;
        passes.join();
        EXPECT_EQ(failures.load(), 0) << counted;
    }
    // A state found again in the last batch waits one more.
    core->ProcessDestructionQueue(&batch);
    // Two passes are needed to empty the cache, because of the one-batch wait.
    core->ProcessDestructionQueue(&batch);
    EXPECT_EQ(core->GetSamplerStateCache().GetSize(), 0u);
    core->SetImmediateContextBatch(nullptr, nullptr);
    context->ExternalRelease();
}

TEST_F(D3D11States, DescriptionsComeBackNormalised)
{
    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = FALSE;
    depth.DepthFunc = D3D11_COMPARISON_LESS;
    depth.StencilReadMask = 0x7;
    ID3D11DepthStencilState* depthState = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&depth, &depthState), S_OK);
    D3D11_DEPTH_STENCIL_DESC back{};
    // ALWAYS is prefilled so that the normalised 0 below is shown to be written.
    back.DepthFunc = D3D11_COMPARISON_ALWAYS;
    depthState->GetDesc(&back);
    // With depth off, the function and the stencil read mask come back as 0, not as they were
    // given.
    EXPECT_EQ(back.DepthFunc, 0);
    EXPECT_EQ(back.StencilReadMask, 0);
    // A null destination is accepted without a write.
    depthState->GetDesc(nullptr);
    depthState->Release();

    D3D11_RASTERIZER_DESC1 raster1{};
    // DESC1 starts with the same fields as D3D11_RASTERIZER_DESC, so copying that prefix leaves
    // only ForcedSampleCount to set.
    std::memcpy(&raster1, &static_cast<const D3D11_RASTERIZER_DESC&>(Rasterizer()), sizeof(D3D11_RASTERIZER_DESC));
    raster1.ForcedSampleCount = 4;
    ID3D11RasterizerState1* rasterState = nullptr;
    ASSERT_EQ(static_cast<ID3D11Device1*>(Front(device))->CreateRasterizerState1(&raster1, &rasterState), S_OK);
    D3D11_RASTERIZER_DESC1 back1{};
    rasterState->GetDesc1(&back1);
    EXPECT_EQ(back1.ForcedSampleCount, 4u);
    D3D11_RASTERIZER_DESC2 back2{};
    // ON is prefilled so that the OFF written by GetDesc2 is proved.
    back2.ConservativeRaster = D3D11_CONSERVATIVE_RASTERIZATION_MODE_ON;
    static_cast<ID3D11RasterizerState2*>(rasterState)->GetDesc2(&back2);
    EXPECT_EQ(back2.ConservativeRaster, D3D11_CONSERVATIVE_RASTERIZATION_MODE_OFF);
    rasterState->Release();

    ID3D11ClassLinkage* linkage = nullptr;
    // A null out-pointer for a class linkage answers S_FALSE.
    EXPECT_EQ(device->CreateClassLinkage(nullptr), S_FALSE);
    ASSERT_EQ(device->CreateClassLinkage(&linkage), S_OK);
    ID3D11ClassInstance* instance = reinterpret_cast<ID3D11ClassInstance*>(1);
    EXPECT_EQ(linkage->CreateClassInstance("T", 0, 0, 0, 0, &instance), E_NOTIMPL);
    // A refused class instance leaves the sentinel out-pointer untouched.
    EXPECT_EQ(instance, reinterpret_cast<ID3D11ClassInstance*>(1));
    // 0 shows that the linkage was the test's only reference.
    EXPECT_EQ(linkage->Release(), 0u);
}
} // namespace D3D11StateTests
