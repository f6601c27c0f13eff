/*
 * Tests TvnD3D1xShaderVariantKey, which stores each fact as a tag that is created only when a
 * non-default value is written. An empty key has hash 0, and the hash does not depend on the order
 * of the setters. A tag once created stays after its value is set back, so that key is neither
 * empty nor hashed to 0. Array-valued facts have fixed entry counts: reading past them gives the
 * default, and writing past them leaves the key and its hash unchanged.
 */
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TvnShaderVariantKeyTests
{
TEST(TvnD3D1xShaderVariantKey, EmptyKeyAndHashes)
{
    TvnD3D1xShaderVariantKey empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetHash(), 0u);

    TvnD3D1xShaderVariantKey a;
    a.SetVertexUsingPoint(true);
    a.SetDepthResource(3, true);
    a.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY(4));
    TvnD3D1xShaderVariantKey b;
    b.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY(4));
    b.SetDepthResource(3, true);
    b.SetVertexUsingPoint(true);
    EXPECT_NE(a.GetHash(), 0u);
    // The same facts set in opposite orders give equal hashes.
    EXPECT_EQ(a.GetHash(), b.GetHash());

    // A fact set and then set back keeps its tag.
    TvnD3D1xShaderVariantKey back;
    back.SetDepthResource(5, true);
    back.SetDepthResource(5, false);
    EXPECT_FALSE(back.IsEmpty());
    EXPECT_NE(back.GetHash(), 0u);
    // The tag remains but holds false, so the key differs from an empty one while reading back the
    // default.
    EXPECT_FALSE(back.IsDepthResource(5));

    // Setting a default on an empty key stores nothing.
    TvnD3D1xShaderVariantKey defaults;
    defaults.SetVertexUsingPoint(false);
    defaults.SetTessPartitioningPrimitive({4, 2});
    // {0x95, 0} is the value an unset comparison entry reads back, so writing it creates no tag.
    defaults.SetPixelColorComparison(2, {0x95, 0});
    defaults.SetSamplerState(1, kDefaultD3D1xSamplerDesc);
    defaults.SetPixelInputInterpolation(0, D3D_INTERPOLATION_LINEAR);
    EXPECT_TRUE(defaults.IsEmpty());
}

TEST(TvnD3D1xShaderVariantKey, FactsAndTheirDefaults)
{
    TvnD3D1xShaderVariantKey key;
    // Entries that were never set read as linear interpolation.
    EXPECT_EQ(key.GetPixelInputInterpolation(7), D3D_INTERPOLATION_LINEAR);
    key.SetPixelInputInterpolation(3, D3D_INTERPOLATION_CONSTANT);
    EXPECT_EQ(key.GetPixelInputInterpolation(3), D3D_INTERPOLATION_CONSTANT);
    for (unsigned i : {0u, 2u, 4u, 31u})
        EXPECT_EQ(key.GetPixelInputInterpolation(i), D3D_INTERPOLATION_LINEAR) << i;

    // A register past the mask creates an all-clear tag.
    TvnD3D1xShaderVariantKey far;
    // 200 lies outside the mask, so the tag is created with no bit set, and the loop confirms that
    // registers 0 to 127 all stay clear.
    far.SetDepthResource(200, true);
    EXPECT_FALSE(far.IsEmpty());
    EXPECT_FALSE(far.IsDepthResource(200));
    for (unsigned r = 0; r < 128; ++r)
        ASSERT_FALSE(far.IsDepthResource(r)) << r;

    TvnD3D1xShaderVariantKey index;
    bool added = false;
    *static_cast<uint8_t*>(index.GetMutableTag(TvnD3D1xShaderVariantKey::kTagIndexFormat, 1, added)) = 8;
    EXPECT_EQ(index.GetVertexIndexFormat(), Vodir3D::Index::None);
    index.SetVertexIndexFormat(Vodir3D::Index::UInt32);
    EXPECT_EQ(index.GetVertexIndexFormat(), Vodir3D::Index::UInt32);

    TvnD3D1xShaderVariantKey mask;
    // Asked with ~0ul, the key answers false while nothing is set and true once entry 100 is set.
    EXPECT_FALSE(mask.IsPixelForcingNonArrayTexture(~0ul));
    mask.SetPixelForcingNonArrayTexture(100, true);
    EXPECT_TRUE(mask.IsPixelForcingNonArrayTexture(100));
    EXPECT_TRUE(mask.IsPixelForcingNonArrayTexture(~0ul));
    EXPECT_FALSE(mask.IsPixelForcingNonArrayTexture(99));

    TvnD3D1xShaderVariantKey formats;
    // 127 and 63 are the last SRV and UAV entries; 128 and 64 lie past the end.
    formats.SetSRVBufferFormat(127, Vodir3D::Format(42));
    formats.SetUAVBufferFormat(63, Vodir3D::Format(31));
    EXPECT_EQ(uint32_t(formats.GetSRVBufferFormat(127)), 42u);
    EXPECT_EQ(uint32_t(formats.GetUAVBufferFormat(63)), 31u);
    EXPECT_EQ(uint32_t(formats.GetSRVBufferFormat(0)), 0u);
    // With no tag, the tessellation fact reads the default {4, 2}.
    EXPECT_EQ(formats.GetTessPartitioningPrimitive(), (TvnD3DTessPartitioningPrimitive{4, 2}));
}

TEST(TvnD3D1xShaderVariantKey, SamplerRecordsKeepLowBytes)
{
    TvnD3D1xShaderVariantKey key;
    D3D1x_SAMPLER_DESC desc = kDefaultD3D1xSamplerDesc;
    // Only the low byte of Filter is kept, so 0x195 reads back as 0x95; the float fields are kept
    // whole.
    desc.Filter = 0x195;
    desc.ComparisonFunc = 4;
    desc.MaxLOD = 3.5f;
    desc.BorderColor[2] = 0.25f;
    key.SetSamplerState(2, desc);
    const D3D1x_SAMPLER_DESC read = key.GetSamplerState(2);
    EXPECT_EQ(read.Filter, 0x95u);
    EXPECT_EQ(read.ComparisonFunc, 4u);
    EXPECT_EQ(read.AddressU, 3u);
    EXPECT_EQ(read.MaxLOD, 3.5f);
    EXPECT_EQ(read.BorderColor[2], 0.25f);
    // The default description does not replace a stored one.
    key.SetSamplerState(2, kDefaultD3D1xSamplerDesc);
    EXPECT_EQ(key.GetSamplerState(2).ComparisonFunc, 4u);
    EXPECT_EQ(key.GetSamplerState(3).Filter, 0u);

    // The first field keeps its low byte: 0x180 reads back as 0x80, and the second field keeps 2.
    key.SetPixelColorComparison(1, {0x180, 2});
    EXPECT_EQ(key.GetPixelColorComparison(1), (TvnD3DColorComparison{0x80, 2}));
    EXPECT_EQ(key.GetPixelColorComparison(0), (TvnD3DColorComparison{0x95, 0}));
}

TEST(TvnD3D1xShaderVariantKey, ArrayEntriesPastTheTagAnswerDefaults)
{
    TvnD3D1xShaderVariantKey key;
    key.SetPixelInputInterpolation(1, D3D_INTERPOLATION_CONSTANT);
    key.SetVertexBGRAInput(1, true);
    key.SetSRVBufferFormat(1, Vodir3D::Format(42));
    key.SetUAVBufferFormat(1, Vodir3D::Format(42));
    D3D1x_SAMPLER_DESC desc = kDefaultD3D1xSamplerDesc;
    desc.Filter = 0x80;
    key.SetSamplerState(1, desc);
    key.SetPixelColorComparison(1, {0x80, 3});
    // The hash is taken before the out-of-range writes, which must leave it unchanged.
    const uint64_t hash = key.GetHash();

    // Index 32 is past the interpolation entries, as are 128 for SRVs, 64 for UAVs and 16 for
    // samplers and comparisons, so each read gives its default.
    EXPECT_EQ(key.GetPixelInputInterpolation(32), D3D_INTERPOLATION_LINEAR);
    EXPECT_FALSE(key.IsVertexBGRAInput(32));
    EXPECT_EQ(uint32_t(key.GetSRVBufferFormat(128)), 0u);
    EXPECT_EQ(uint32_t(key.GetUAVBufferFormat(64)), 0u);
    EXPECT_EQ(key.GetSamplerState(16).Filter, 0u);
    // A sampler that was never set reads Filter 0 and AddressW 3.
    EXPECT_EQ(key.GetSamplerState(16).AddressW, 3u);
    EXPECT_EQ(key.GetPixelColorComparison(16), (TvnD3DColorComparison{0x95, 0}));

    // Writes past the entries change nothing.
    key.SetPixelInputInterpolation(40, D3D_INTERPOLATION_CONSTANT);
    key.SetVertexBGRAInput(40, true);
    key.SetSRVBufferFormat(1000, Vodir3D::Format(42));
    key.SetUAVBufferFormat(64, Vodir3D::Format(42));
    key.SetSamplerState(16, desc);
    key.SetPixelColorComparison(16, {0x80, 3});
    EXPECT_EQ(key.GetHash(), hash);
}
} // namespace TvnShaderVariantKeyTests
