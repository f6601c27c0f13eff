/*
 * Exercises the Direct3D 9 shader objects and their helpers on a device made by the test fixture:
 * the packed variant key, the deduplicator that shares objects for identical token streams,
 * rejection of streams that are not shaders, GetFunction's buffer handling, and the vertex
 * shader's input map and name. The ShaderObjects fixture creates a TvnDirect3D9 and a front-end
 * device in SetUp and releases both in TearDown. Its Vertex helper routes vertex shader creation
 * through TvnCreateVertexShader9, with or without a deduplicator. Shaders obtained in a test are
 * released before it ends, and one test checks that this leaves the device's internal count at
 * zero.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderDeduplicator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "TvnTestEnvironment.h"

#include <array>
#include <vector>

namespace shader_object_tests
{
using TvnTestEnvironment::FrontEndDevice;

// vs_3_0: dcl_position v0, dcl_texcoord1 v3, mov oPos, v0.
const std::vector<DWORD> kVertexTokens = {0xFFFE0300, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F,
                                          0x80010005, 0x900F0003, 0x02000001, 0xC00F0000, 0x90E40000,
                                          kTvnOpEnd};

class ShaderObjects : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        direct3d = new TvnDirect3D9(nullptr);
        // The device is created through the front end with no window and hardware vertex
        // processing. From then yields the core device that the shader creation functions take,
        // and the assertion stops the test if it is null.
        d3dDevice = FrontEndDevice::Create(*direct3d, 0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING);
        core = FrontEndDevice::From(d3dDevice);
        ASSERT_NE(core, nullptr);
    }
    void TearDown() override
    {
        // Creation can fail before d3dDevice is set, so it is released only when present. direct3d
        // is released after the device it created.
        if (d3dDevice != nullptr)
            d3dDevice->Release();
        direct3d->Release();
        Fixture::TearDown();
    }

    // A creation failure is reported with a non-fatal check, and the pointer is returned as the
    // call left it, so callers assert that it is non-null before use.
    IDirect3DVertexShader9* Vertex(TvnDirect3DShaderDeduplicator* deduplicator, const std::vector<DWORD>& tokens)
    {
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(TvnCreateVertexShader9(*core, d3dDevice, deduplicator, tokens.data(), &shader), D3D_OK);
        return shader;
    }

    TvnDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* d3dDevice = nullptr;
    TvnDirect3DDevice* core = nullptr;
};
} // namespace shader_object_tests

using namespace shader_object_tests;

TEST(ShaderVariantKey, PacksStateIntoTwoWords)
{
    TvnShaderVariantKey key;
    // These are the expected bytes of a default-constructed key. The test pins this layout
    // exactly, so any change to the key's default state or packing must update them.
    const std::array<uint8_t, 16> fresh = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0x0E, 0, 0, 0, 0};
    EXPECT_EQ(key.GetHashedBytes(), fresh);
    EXPECT_EQ(key.GetAlphaTestComparison(), unsigned(D3DCMP_ALWAYS));

    key.SetAlphaTestComparison(D3DCMP_LESS);
    // D3DCMP_LESS, whose enum value is 2, is stored as 1 in the three bits starting at bit 25.
    EXPECT_EQ((key.mFlags >> 25) & 7, 1u);
    EXPECT_EQ(key.GetAlphaTestComparison(), unsigned(D3DCMP_LESS));

    const uint64_t flags = key.mFlags;
    // Clip plane 6 and sampler 16 lie beyond the ranges the key holds, so these setters leave
    // mFlags unchanged instead of writing into other fields.
    key.SetClip(6, true);
    key.SetBGRA(16, true);
    key.SetBGRxSample(16, true);
    EXPECT_EQ(key.mFlags, flags);
    EXPECT_FALSE(key.GetClip(6));
    EXPECT_FALSE(key.HaveClipPlanes());
    key.SetClip(5, true);
    key.SetBGRxSample(15, true);
    key.SetFog(3);
    key.SetUsesSamplerStateLODBias(true);
    EXPECT_TRUE(key.HaveClipPlanes());
    // Each of the four settings above lands in its own bits. The fog value 3 fills the two bits
    // from bit 16, and the three boolean settings set bits 23, 43 and 45.
    EXPECT_EQ(key.mFlags & ((1ull << 23) | (1ull << 43) | (3ull << 16) | (1ull << 45)),
              (1ull << 23) | (1ull << 43) | (3ull << 16) | (1ull << 45));

    // The hash is cached: later changes do not reach it, equal keys hash equally.
    const uint64_t hash = key.GetHash();
    key.SetFlatShading(true);
    EXPECT_EQ(key.GetHash(), hash);
    // CalculateHash recomputes from the current state, so it differs from the cached value once
    // flat shading has changed the key.
    EXPECT_NE(key.CalculateHash(), hash);
    EXPECT_NE(TvnShaderVariantKey().CalculateHash(), hash);
    EXPECT_EQ(TvnShaderVariantKey().CalculateHash(), TvnShaderVariantKey().CalculateHash());
}

TEST_F(ShaderObjects, DeduplicatorSharesIdenticalTokensPerStage)
{
    // The same sequence runs with the deduplicator enabled and disabled. The setting is in place
    // before the deduplicator is constructed, and IsEnabled confirms it took effect.
    for (bool enabled : {true, false})
    {
        SetBool("EnableShaderDeduplicator", enabled);
        auto deduplicator = std::make_unique<TvnDirect3DShaderDeduplicator>();
        ASSERT_EQ(deduplicator->IsEnabled(), enabled);
        IDirect3DVertexShader9* first = Vertex(deduplicator.get(), kVertexTokens);
        IDirect3DVertexShader9* second = Vertex(deduplicator.get(), kVertexTokens);
        ASSERT_NE(first, nullptr);
        // With deduplication the second creation hands back the first object; without it each call
        // makes a new one.
        EXPECT_EQ(first == second, enabled);
        IDirect3DPixelShader9* pixel = nullptr;
        // The same tokens given to the pixel stage still yield a distinct object, so entries are
        // kept per stage. When enabled, the deduplicator then holds two entries, one vertex and
        // one pixel.
        ASSERT_EQ(TvnCreatePixelShader9(*core, d3dDevice, deduplicator.get(), kVertexTokens.data(), &pixel), D3D_OK);
        EXPECT_NE(static_cast<void*>(pixel), static_cast<void*>(first));
        EXPECT_EQ(deduplicator->GetCount(), enabled ? 2u : 0u);

        // The deduplicator keeps its shaders alive until it goes.
        first->Release();
        second->Release();
        pixel->Release();
        deduplicator.reset();
    }
    // Every shader dropped its internal reference on the device.
    EXPECT_EQ(core->GetCountWordForTesting() >> 32, 0u);
}

TEST_F(ShaderObjects, RefusesStreamsThatAreNotShaders)
{
    TvnDirect3DShaderDeduplicator deduplicator(true);
    // Preset to a non-null value so the check below proves that a failed creation writes null.
    IDirect3DVertexShader9* shader = reinterpret_cast<IDirect3DVertexShader9*>(1);
    const DWORD notShader[] = {0x12345678, kTvnOpEnd};
    const DWORD container[] = {0x43425844, kTvnOpEnd};
    EXPECT_EQ(TvnCreateVertexShader9(*core, d3dDevice, &deduplicator, notShader, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(TvnCreateVertexShader9(*core, d3dDevice, &deduplicator, container, &shader), D3DERR_INVALIDCALL);
    // A null token pointer is refused as well, and none of the three failures leaves an entry in
    // the deduplicator.
    EXPECT_EQ(TvnCreateVertexShader9(*core, d3dDevice, &deduplicator, nullptr, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(deduplicator.GetCount(), 0u);
}

TEST_F(ShaderObjects, GetFunctionChecksTheCallersBuffer)
{
    IDirect3DVertexShader9* shader = Vertex(nullptr, kVertexTokens);
    ASSERT_NE(shader, nullptr);
    UINT size = 0;
    // A null buffer asks only for the size: eleven tokens, end token included, give 44 bytes.
    ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, kVertexTokens.size() * 4);

    // One spare word, with every word filled with a marker value, lets the test see that a short
    // buffer is left untouched.
    std::vector<DWORD> copy(kVertexTokens.size() + 1, 0xCDCDCDCD);
    UINT shortSize = size - 4;
    // A size four bytes short fails before anything is written.
    EXPECT_EQ(shader->GetFunction(copy.data(), &shortSize), D3DERR_INVALIDCALL);
    EXPECT_EQ(copy[0], 0xCDCDCDCDu);
    EXPECT_EQ(shader->GetFunction(copy.data(), nullptr), D3DERR_INVALIDCALL);
    UINT roomy = UINT(copy.size() * 4);
    // A larger buffer succeeds, and its size is rewritten to the bytes actually copied.
    ASSERT_EQ(shader->GetFunction(copy.data(), &roomy), D3D_OK);
    EXPECT_EQ(roomy, size);
    EXPECT_EQ(std::vector<DWORD>(copy.begin(), copy.end() - 1), kVertexTokens);

    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference to the returned device, which is released below.
    ASSERT_EQ(shader->GetDevice(&device), D3D_OK);
    EXPECT_EQ(device, d3dDevice);
    device->Release();
    EXPECT_EQ(shader->GetDevice(nullptr), D3DERR_INVALIDCALL);
    IUnknown* unknown = nullptr;
    // QueryInterface for IUnknown returns the shader's own pointer with an added reference,
    // released below.
    ASSERT_EQ(shader->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(shader));
    unknown->Release();
    shader->Release();
}

TEST_F(ShaderObjects, VertexShaderReadsItsInputsAndName)
{
    // The name hints are set just before the creation and cleared right after it, so only this
    // shader takes them. The shader's name joins the two hints with an underscore.
    TvnSetShaderNameHint("water");
    TvnSetShaderEffectNameHint("terrain");
    IDirect3DVertexShader9* interface = Vertex(nullptr, kVertexTokens);
    TvnSetShaderNameHint(nullptr);
    TvnSetShaderEffectNameHint(nullptr);
    ASSERT_NE(interface, nullptr);
    auto* shader = static_cast<TvnDirect3DVertexShader9*>(interface);
    EXPECT_EQ(shader->GetName(), "water_terrain");
    // Inputs are keyed by usage times 256 plus usage index. TEXCOORD (usage 5) index 1 gives 1281,
    // which maps to register 3; POSITION index 0 gives 0, which maps to register 0.
    EXPECT_EQ(shader->GetInputMap().size(), 2u);
    EXPECT_EQ(shader->GetInputMap().at(5 * 256 + 1), 3u);
    EXPECT_EQ(shader->GetInputMap().at(0), 0u);
    EXPECT_TRUE(shader->GetBinary()->mShaderModel3);

    // The same inputs give the same signature id.
    IDirect3DVertexShader9* other = Vertex(nullptr, kVertexTokens);
    EXPECT_EQ(static_cast<TvnDirect3DVertexShader9*>(other)->GetInputSignatureId(), shader->GetInputSignatureId());

    // No translator yet: a variant is null and nothing is stored.
    EXPECT_EQ(shader->GetVariant(TvnShaderVariantKey()), nullptr);
    EXPECT_EQ(shader->GetVariantCount(), 0u);
    other->Release();
    interface->Release();
}
