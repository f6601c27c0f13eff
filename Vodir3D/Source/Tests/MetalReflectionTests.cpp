/*
 * Checks how CMetalReflection keeps track of Metal binding locations. Buffer and texture locations
 * are held in separate used masks, and an assignment fails, rather than overwriting, on a clash or
 * past capacity. Type overrides move an existing binding from one space to the other. The tests
 * also cover per-stage entry-point defaults, the thread-group buffer list, and the lists of views
 * that need bounds.
 */
#include "Metal/CMetalReflection.h"

#include <gtest/gtest.h>

namespace MetalReflectionTests
{
using Vodir3D::ShaderType;

TEST(CMetalReflection, BufferAndTextureSpacesAreSeparate)
{
    CMetalReflection reflection(ShaderType::Pixel);
    EXPECT_TRUE(reflection.TryAssignConstantBufferLocation(0, 4));
    // Buffer location 4 is already held by constant buffer 0, so the refusal leaves the entry at
    // its initial 0.
    EXPECT_FALSE(reflection.TryAssignResourceViewLocation(2, true, 4));
    EXPECT_EQ(reflection.resourceViewLocations[2], 0);
    // The same number 4 is free in the texture space, which is tracked separately.
    EXPECT_TRUE(reflection.TryAssignResourceViewLocation(2, false, 4));
    // Tvn uniforms take a buffer location, so 4 clashes here too and the 255 default stays.
    EXPECT_FALSE(reflection.TryAssignTvnUniformsLocation(4));
    EXPECT_EQ(reflection.tvnUniformsLocation, 255);

    bool isBuffer = true;
    EXPECT_EQ(reflection.GetResourceViewLocation(2, isBuffer), 4u);
    EXPECT_FALSE(isBuffer);
    EXPECT_TRUE(reflection.TryAssignResourceViewLocation(3, true, 5));
    EXPECT_EQ(reflection.GetResourceViewLocation(3, isBuffer), 5u);
    EXPECT_TRUE(isBuffer);
    EXPECT_EQ(reflection.GetConstantBufferLocation(0), 4u);
    // The buffer mask holds bit 4 from the constant buffer and bit 5 from resource view 3, 0x10 |
    // 0x20 = 0x30. View 2 appears only in the texture mask.
    EXPECT_EQ(reflection.usedBufferLocations, (1u << 4) | (1u << 5));
    EXPECT_EQ(reflection.usedTextureLocations[0], uint64_t{1} << 4);
}

TEST(CMetalReflection, SlotsAndIndicesPastCapacityAreRefused)
{
    CMetalReflection reflection(ShaderType::Compute);
    // The copy lets the checks below show that the refusals leave the masks untouched.
    const CMetalReflection before = reflection;
    EXPECT_FALSE(reflection.TryAssignConstantBufferLocation(16, 1));
    EXPECT_FALSE(reflection.TryAssignAtomicCounterLocation(64, 1));
    EXPECT_FALSE(reflection.TryAssignResourceViewLocation(128, false, 1));
    EXPECT_FALSE(reflection.TryAssignUnorderedAccessViewLocation(64, true, 1));
    // This refusal comes from the location, not the slot, since slot 0 is in range.
    EXPECT_FALSE(reflection.TryAssignConstantBufferLocation(0, 31));
    EXPECT_FALSE(reflection.TryAssignResourceViewLocation(0, false, 128));
    EXPECT_FALSE(reflection.TryAssignInputBufferLocation(200));
    EXPECT_EQ(reflection.usedBufferLocations, before.usedBufferLocations);
    EXPECT_EQ(reflection.usedTextureLocations[1], 0u);
    // 127 is accepted where 128 was refused above, and it shows up as used.
    EXPECT_TRUE(reflection.TryAssignResourceViewLocation(0, false, 127));
    EXPECT_TRUE(reflection.IsTextureLocationUsed(127));

    unsigned index = 99;
    for (unsigned i = 0; i < CMetalReflection::kThreadGroupBuffers; ++i)
    {
        // Sizes run 16, 32, and so on, so buffer 31 has 16 × 32 = 512 bytes, as checked below.
        // Each call returns the next index in order.
        ASSERT_TRUE(reflection.AssignThreadGroupBufferLocation(16 * (i + 1), index));
        EXPECT_EQ(index, i);
    }
    // Once all kThreadGroupBuffers entries (32) are taken, a further request fails.
    EXPECT_FALSE(reflection.AssignThreadGroupBufferLocation(4, index));
    EXPECT_EQ(reflection.GetNumThreadGroupBuffers(), 32u);
    EXPECT_EQ(reflection.GetThreadGroupBufferSize(31), 512u);
}

TEST(CMetalReflection, EntryPointsDefaultsAndSizeLists)
{
    CMetalReflection fragment(ShaderType::Pixel);
    EXPECT_EQ(fragment.GetEntryPoint(), "fragment_main");
    fragment.SetEntryPoint("VODIR_fill_depth_vs");
    EXPECT_EQ(fragment.GetEntryPoint(), "VODIR_fill_depth_vs");
    EXPECT_EQ(CMetalReflection(ShaderType::Hull).GetEntryPoint(), "tessControl_main");
    // A value outside the named stages falls back to the generic entry name.
    EXPECT_EQ(CMetalReflection(static_cast<ShaderType>(9)).GetEntryPoint(), "shader_main");
    EXPECT_EQ(fragment.tvnUniformsLocation, 255);
    EXPECT_EQ(fragment.indirectGsArgumentBufferLocation, 0);
    EXPECT_EQ(fragment.shaderLanguage, Vodir3D::ShaderLanguage::Metal);

    fragment.AddUnorderedAccessViewsRequiringBounds(3);
    // The duplicate call adds nothing, so the list stays {3}.
    fragment.AddUnorderedAccessViewsRequiringBounds(3);
    fragment.AddResourceViewsRequiringBounds(2, 2);
    fragment.AddResourceViewsRequiringBounds(1, 2);
    fragment.AddResourceViewsRequiringBounds(1, 4);
    // Adding views that need bounds also marks the tvn uniforms as required.
    EXPECT_TRUE(fragment.requiresTvnUniforms);
    EXPECT_EQ(fragment.unorderedAccessViewsRequiringBounds, std::vector<uint8_t>{3});
    // Both calls with second argument 2 land in list 1, in call order. The call with 4 lands
    // elsewhere, and list 0 stays empty.
    EXPECT_EQ(fragment.resourceViewsRequiringBounds[1], (std::vector<uint8_t>{2, 1}));
    EXPECT_TRUE(fragment.resourceViewsRequiringBounds[0].empty());
}

TEST(CMetalReflection, KindOverridesMoveTheIndexBetweenSpaces)
{
    CMetalReflection reflection(ShaderType::Pixel);
    ASSERT_TRUE(reflection.TryAssignResourceViewLocation(1, false, 6));
    // Switching to a texture kind keeps the stored entry at 6.
    reflection.OverrideSRVType(1, Vodir3D::ResourceType::Texture2D);
    EXPECT_EQ(reflection.resourceViewLocations[1], 6);
    reflection.OverrideSRVType(1, Vodir3D::ResourceType::Buffer);
    // The stored entry changes to 0x86 while the location stays 6, and the usage moves from the
    // texture mask to the buffer mask.
    EXPECT_EQ(reflection.resourceViewLocations[1], 0x86);
    EXPECT_TRUE(reflection.IsBufferLocationUsed(6));
    EXPECT_FALSE(reflection.IsTextureLocationUsed(6));

    ASSERT_TRUE(reflection.TryAssignUnorderedAccessViewLocation(0, true, 7));
    // The reverse move for a UAV: buffer location 7 becomes texture location 7, and the getter
    // reports isBuffer false.
    reflection.OverrideUAVType(0, Vodir3D::ResourceType::Texture3D);
    bool isBuffer = true;
    EXPECT_EQ(reflection.GetUnorderedAccessViewLocation(0, isBuffer), 7u);
    EXPECT_FALSE(isBuffer);
    EXPECT_TRUE(reflection.IsTextureLocationUsed(7));
    EXPECT_FALSE(reflection.IsBufferLocationUsed(7));
}
} // namespace MetalReflectionTests
