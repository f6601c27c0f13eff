/*
 * Checks the built-in programs a Metal device makes when it is created. These are the blit shaders
 * with their entry points, the swap blit pipeline, layered blit shaders per texture type, the
 * library source of the compute helpers, and the resolve pass store action. The second test shows
 * that without the resolve-and-store feature the resolve only resolves, and that a
 * capabilities-only device makes none of these and cannot draw.
 */
#include "Metal/CMetalFutureShader.h"
#include "MetalDrawFixture.h"

#include <gtest/gtest.h>

namespace MetalBuiltinProgramTests
{
using Vodir3D::ResourceType;

class MetalBuiltinPrograms : public MetalDrawFixture::Fixture
{
};

TEST_F(MetalBuiltinPrograms, MadeOnceWithTheDevice)
{
    ASSERT_NE(Create(DrawConfig()), nullptr);
    // GetBlitShader's index follows the order of this table.
    const char* const blits[7] = {"VODIR_blit_vs",
                                  "VODIR_blit_subrect_vs",
                                  "VODIR_blit_linear_fs",
                                  "VODIR_blit_linear_nonpreserved_alpha_fs",
                                  "VODIR_blit_nearest_fs",
                                  "VODIR_depthcolourblit_fs",
                                  "VODIR_colourdepthblit_fs"};
    for (unsigned i = 0; i < 7; ++i)
    {
        CMetalShader* shader = Metal().GetBlitShader(i);
        ASSERT_NE(shader, nullptr) << i;
        EXPECT_EQ(shader->GetMetalReflection().GetEntryPoint(), blits[i]);
        CMetalFutureShader* future = shader->GetFutureShader(0, nullptr);
        ASSERT_NE(future, nullptr);
        // Forces compilation to finish so the Metal function can be checked right away.
        future->CompleteImmediately();
        EXPECT_TRUE(future->GetMTLFunction()) << blits[i];
    }
    EXPECT_EQ(Metal().GetSwapBlitPipelineDescriptor().fragmentFunction->name(),
              "VODIR_blit_linear_nonpreserved_alpha_fs");
    EXPECT_EQ(Metal().GetSwapBlitPipelineDescriptor().vertexFunction->name(), "VODIR_blit_vs");

    // Layered blits exist for 1D arrays, 2D arrays, cubes and 3D textures only.
    for (unsigned type = 0; type < 12; ++type)
    {
        const bool made = type == unsigned(ResourceType::Texture1DArray) ||
                          type == unsigned(ResourceType::Texture2DArray) ||
                          type == unsigned(ResourceType::TextureCube) || type == unsigned(ResourceType::Texture3D);
        for (bool integer : {false, true})
        {
            CMetalShader* shader = Metal().GetLayeredBlitShader(integer, ResourceType(type));
            EXPECT_EQ(shader != nullptr, made) << type;
            if (shader != nullptr)
            {
                // 1D arrays use a z group size of 1; the other layered types use 4.
                EXPECT_EQ(shader->GetMetalReflection().threadGroupSize.z,
                          type == unsigned(ResourceType::Texture1DArray) ? 1u : 4u);
            }
        }
    }
    EXPECT_EQ(Metal().GetComputeHelperShader(4)->GetLibrarySource(), uint32_t(CMetalFutureShader::kLibraryFromFile));
    EXPECT_EQ(Metal().GetComputeHelperShader(1)->GetLibrarySource(),
              uint32_t(CMetalFutureShader::kLibraryFromSource));
    // The stand-in's every feature set includes family 3 v2: resolves store as well.
    EXPECT_EQ(Metal().GetResolvePassDescriptor().colorAttachments[0].storeAction,
              MTLStoreActionStoreAndMultisampleResolve);
}

TEST_F(MetalBuiltinPrograms, ResolveOnlyWithoutTheFeatureAndNoneForCapabilitiesOnly)
{
    MTLDeviceSettings settings = MTLTestControls::GetDeviceSettings();
    settings.featureSets = 0x3; // family 1 and 2 v1 only
    MTLTestControls::SetDeviceSettings(settings);
    ASSERT_NE(Create(DrawConfig()), nullptr);
    ASSERT_FALSE(Metal().HasMetalFeature(CMetalDevice::kFeatureResolveAndStore));
    // Resolve-only is expected only when the later resolve-and-store feature is also missing.
    if (!Metal().HasMetalFeature(CMetalDevice::kFeatureResolveAndStoreLater))
    {
        EXPECT_EQ(Metal().GetResolvePassDescriptor().depthAttachment.storeAction, MTLStoreActionMultisampleResolve);
    }

    Vodir3DConfig config = DrawConfig();
    config.SetOption<K3DConfig::Core::CapabilitiesOnly>(true);
    ASSERT_NE(Create(config), nullptr);
    // A capabilities-only device creates no command queue and no built-in shaders, and draws fail.
    EXPECT_FALSE(Queue().GetMTLCommandQueue());
    EXPECT_EQ(Metal().GetBlitShader(0), nullptr);
    EXPECT_EQ(Metal().GetComputeHelperShader(5), nullptr);
    EXPECT_EQ(Metal().GetLayeredBlitShader(false, ResourceType::Texture2DArray), nullptr);
    EXPECT_FALSE(device->DrawPrimitives(0, 3));
}
} // namespace MetalBuiltinProgramTests
