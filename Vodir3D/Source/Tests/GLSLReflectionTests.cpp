/*
 * Tests the per-stage shader reflection tables that the Vulkan and OpenGL backends fill while
 * translating shaders. The Vulkan reflection places push constants at aligned offsets inside a
 * range fixed per stage. It hands out binding numbers from one counter shared by every resource
 * kind and records each number in a slot-indexed vector for that kind. The OpenGL reflection grows
 * its constant-buffer table on demand and treats reads past its end as false. Name helpers build
 * the GLSL block names for a slot and stage.
 */
#include "OpenGL/COpenGLReflection.h"
#include "Vulkan/CVulkanReflection.h"

#include <gtest/gtest.h>

namespace GLSLReflectionTests
{
using Vodir3D::ShaderType;

TEST(CVulkanReflection, PixelPushConstantsFillTheirRangeThenRefuse)
{
    CVulkanReflection reflection(ShaderType::Pixel);
    // A pixel reflection starts its push constants at offset 48, not 0 as the vertex test below
    // shows, so each stage gets its own range.
    EXPECT_EQ(reflection.pushConstantBase, 48u);
    unsigned offset = 0;
    EXPECT_TRUE(reflection.AddPushConstant("a", 16, offset));
    EXPECT_EQ(offset, 48u);
    EXPECT_TRUE(reflection.AddPushConstant("b", 16, offset));
    EXPECT_EQ(offset, 64u);
    // The third 16-byte constant would start at 80, where the pixel range ends. It is refused and
    // not recorded, yet the offset still reports 80 and pushConstantEnd stays 80.
    EXPECT_FALSE(reflection.AddPushConstant("c", 16, offset));
    EXPECT_EQ(offset, 80u);
    EXPECT_EQ(reflection.pushConstantEnd, 80u);
    ASSERT_EQ(reflection.pushConstants.size(), 2u);
    EXPECT_EQ(reflection.pushConstants[1].name, "b");
}

TEST(CVulkanReflection, PushConstantsAreAlignedToTheirSize)
{
    CVulkanReflection reflection(ShaderType::Vertex);
    // The starting value 99 is overwritten, so the offset is purely an output.
    unsigned offset = 99;
    EXPECT_TRUE(reflection.AddPushConstant("a", 4, offset));
    EXPECT_EQ(offset, 0u);
    // An 8-byte constant placed after a 4-byte one at 0 is rounded up from 4 to 8, so the range
    // ends at 16.
    EXPECT_TRUE(reflection.AddPushConstant("b", 8, offset));
    EXPECT_EQ(offset, 8u);
    EXPECT_EQ(reflection.pushConstantEnd, 16u);
}

TEST(CVulkanReflection, AllKindsShareOneBindingCounterAndSlotVectorsGrow)
{
    CVulkanReflection reflection(ShaderType::Pixel);
    // Sampler slot 5 takes binding 0 and grows samplerBindings to slot plus one, 6 entries. Each
    // later call of any kind takes the next number, from 1 through 5.
    EXPECT_EQ(reflection.AllocateSamplerResourceBinding(5), 0);
    ASSERT_EQ(reflection.samplerBindings.size(), 6u);
    EXPECT_EQ(reflection.samplerBindings[5], 0);
    EXPECT_EQ(reflection.AllocateSRVResourceBinding(2, kVulkanSampledImage), 1);
    EXPECT_EQ(reflection.AllocateConstantBufferResourceBinding(0), 2);
    EXPECT_EQ(reflection.AllocateIcbBufferResourceBinding(), 3);
    EXPECT_EQ(reflection.AllocateUAVResourceBinding(1, kVulkanStorageBuffer), 4);
    EXPECT_EQ(reflection.AllocateAtomicCounterResourceBinding(1), 5);
    // SRV slot 2 grows resourceViewBindings to 3 entries, and the entries for slots not yet set
    // read 0. The second map grows to the same length.
    EXPECT_EQ(reflection.resourceViewBindings, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(reflection.resourceViewSecondMap.size(), 3u);
    EXPECT_EQ(reflection.icbBinding, 3);
    EXPECT_EQ(reflection.unorderedAccessBindings[1], 4);
    EXPECT_EQ(reflection.atomicCounterBindings[1], 5);
    ASSERT_EQ(reflection.bindings.size(), 6u);
    EXPECT_EQ(reflection.bindings[0].type, kVulkanSampler);
    EXPECT_EQ(reflection.bindings[4].type, kVulkanStorageBuffer);
    EXPECT_EQ(reflection.bindings[5].type, kVulkanAtomicCounterBuffer);
    // Each allocation also appends a binding record with its kind; the atomic counter's record
    // carries 255 in extra.
    EXPECT_EQ(reflection.bindings[5].extra, 255);

    // A hostile slot number allocates a binding but does not grow a slot vector to billions of entries.
    reflection.AllocateSamplerResourceBinding(0xFFFFFFFFu);
    // The binding counter still advances for this call, but the sampler vector keeps its 6
    // entries.
    EXPECT_EQ(reflection.samplerBindings.size(), 6u);
}

TEST(COpenGLReflection, ConstantBufferEntriesGrowAndReadBeyondIsFalse)
{
    COpenGLReflection reflection(ShaderType::Pixel);
    // Setting slot 2 grows the table to 3 entries, even though slot 1's UBO flag was set on its
    // own.
    reflection.SetConstantBufferName(2, "cb2");
    reflection.SetConstantBufferUBO(1, true);
    ASSERT_EQ(reflection.constantBuffers.size(), 3u);
    EXPECT_TRUE(reflection.IsConstantBufferUBO(1));
    EXPECT_FALSE(reflection.IsConstantBufferUBO(2));
    // Slot 7 is past the table, so the read returns false and the table does not grow.
    EXPECT_FALSE(reflection.IsConstantBufferUBO(7));
    EXPECT_EQ(reflection.constantBuffers[2].name, "cb2");
    // Passing the reflection's own input list back in checks that a self-assignment leaves it
    // usable; output registers keep their given order, 3 then 1.
    reflection.SetInputRegisters(reflection.inputRegisters);
    reflection.SetOutputRegisters({3, 1});
    EXPECT_EQ(reflection.outputRegisters, (std::vector<uint32_t>{3, 1}));
}

TEST(COpenGLReflection, NamesAndResourceTypes)
{
    // The third field picks the form: with 1 or 2 the name is "u" plus slot and stage suffix, and
    // with 0 it is "res_block" plus slot.
    EXPECT_EQ((COpenGLSLSSBOName{3, ShaderType::Pixel, 1}.GetName()), "u3_ps");
    EXPECT_EQ((COpenGLSLSSBOName{3, ShaderType::Pixel, 0}.GetName()), "res_block3_ps");
    EXPECT_EQ((COpenGLSLSSBOName{0, ShaderType::Compute, 2}.GetName()), "u0_cs");
    using RT = Vodir3D::ResourceType;
    // Several codes map to one type (1 and 12 both give Buffer), and code 13 is past the table, so
    // it gives None.
    EXPECT_EQ(GetOpenGLSamplerResourceType(1), RT::Buffer);
    EXPECT_EQ(GetOpenGLSamplerResourceType(3), RT::Texture2D);
    EXPECT_EQ(GetOpenGLSamplerResourceType(10), RT::TextureCubeArray);
    EXPECT_EQ(GetOpenGLSamplerResourceType(12), RT::Buffer);
    EXPECT_EQ(GetOpenGLSamplerResourceType(13), RT::None);
}
} // namespace GLSLReflectionTests
