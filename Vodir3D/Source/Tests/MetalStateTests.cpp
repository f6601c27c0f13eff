/*
 * Checks that the Metal backend turns sampler, depth-stencil, blend and rasterizer descriptions
 * into Metal state objects with the expected descriptors. Each test first makes a device through
 * the fixture's Create. It then casts the returned interface state to its Metal class and reads
 * back the Metal descriptor it holds.
 */
#include "Metal/CMetalStates.h"
#include "MetalTestDevice.h"

#include <gtest/gtest.h>

namespace MetalStateTests
{
// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class MetalStates : public MetalTestDevice::Fixture
{
};

TEST_F(MetalStates, SamplerDescriptorFromTheDescription)
{
    ASSERT_NE(Create(), nullptr);
    Vodir3DSamplerDesc desc;
    desc.minFilter = Vodir3D::Filter::Linear;
    desc.magFilter = Vodir3D::Filter::Point;
    desc.mipFilter = Vodir3D::Filter::None;
    desc.addressU = Vodir3D::Address::Border;
    desc.addressV = Vodir3D::Address::MirrorOnce;
    desc.addressW = Vodir3D::Address::Wrap;
    desc.maxAnisotropy = 2.9f;
    desc.minLOD = 1.0f;
    desc.maxLOD = 4.0f;
    desc.compareFunction = MTLCompareFunctionLess;
    auto state = device->CreateSamplerState(desc);
    // A dynamic_cast to a reference throws std::bad_cast if the device made some other class, so
    // the test fails instead of reading the wrong object.
    auto& metal = dynamic_cast<CMetalSamplerState&>(*state);
    const MTLSamplerDescriptor d = metal.GetMTLSamplerState().descriptor();
    EXPECT_EQ(d.minFilter, MTLSamplerMinMagFilterLinear);
    EXPECT_EQ(d.magFilter, MTLSamplerMinMagFilterNearest);
    EXPECT_EQ(d.mipFilter, MTLSamplerMipFilterNotMipmapped);
    EXPECT_EQ(d.sAddressMode, MTLSamplerAddressModeClampToZero); // no border colours here
    EXPECT_EQ(d.tAddressMode, MTLSamplerAddressModeMirrorRepeat); // mirror once: as programs sample it
    EXPECT_EQ(d.rAddressMode, MTLSamplerAddressModeRepeat);
    // 2.9 is expected to arrive as 2, so the anisotropy is truncated, not rounded.
    EXPECT_EQ(d.maxAnisotropy, 2u);
    EXPECT_EQ(d.lodMinClamp, 1.0f);
    EXPECT_EQ(d.lodMaxClamp, 4.0f);
    EXPECT_EQ(d.compareFunction, MTLCompareFunctionLess); // the stand-in has GPU family 3
}

TEST_F(MetalStates, DepthStencilStateHasAStencilFreeTwinOnlyWithStencil)
{
    ASSERT_NE(Create(), nullptr);
    Vodir3DDepthStencilDesc desc;
    desc.depthEnable = 1;
    desc.depthWriteEnable = 1;
    desc.depthCompare = MTLCompareFunctionLessEqual;
    // No stencil is enabled, so only the main state object is made and the stencil-free twin reads
    // as empty.
    auto plain = device->CreateDepthStencilState(desc);
    auto& noStencil = dynamic_cast<CMetalDepthStencilState&>(*plain);
    ASSERT_TRUE(noStencil.GetMTLDepthStencilState());
    EXPECT_FALSE(noStencil.GetMTLDepthStencilStateNoStencil());
    EXPECT_EQ(noStencil.GetMTLDepthStencilState().descriptor().depthCompareFunction, MTLCompareFunctionLessEqual);
    EXPECT_FALSE(noStencil.GetMTLDepthStencilState().descriptor().frontFaceStencil.has_value());

    // Depth testing is now off, so the depth compare is expected as Always even though
    // depthCompare still holds LessEqual from the first half.
    desc.depthEnable = 0;
    desc.stencilEnable = 1;
    // The checks below read the second operation as the depth-stencil pass operation, the fourth
    // value as the compare function and the first mask as the read mask.
    desc.frontFace = {MTLStencilOperationZero, MTLStencilOperationReplace, MTLStencilOperationKeep,
                      MTLCompareFunctionEqual, 0x0F, 0xF0};
    desc.backFace = desc.frontFace;
    // Only the back face's compare differs from the front, which shows the two faces are mapped
    // separately.
    desc.backFace.stencilCompare = MTLCompareFunctionNever;
    auto stencil = device->CreateDepthStencilState(desc);
    auto& withStencil = dynamic_cast<CMetalDepthStencilState&>(*stencil);
    const MTLDepthStencilDescriptor d = withStencil.GetMTLDepthStencilState().descriptor();
    EXPECT_EQ(d.depthCompareFunction, MTLCompareFunctionAlways);
    ASSERT_TRUE(d.frontFaceStencil && d.backFaceStencil);
    EXPECT_EQ(d.frontFaceStencil->depthStencilPassOperation, MTLStencilOperationReplace);
    EXPECT_EQ(d.frontFaceStencil->readMask, 0x0Fu);
    EXPECT_EQ(d.backFaceStencil->stencilCompareFunction, MTLCompareFunctionNever);
    // With stencil on, a twin is made that keeps both faces but uses stencil compare Always and
    // write mask 0xFF.
    ASSERT_TRUE(withStencil.GetMTLDepthStencilStateNoStencil());
    const MTLDepthStencilDescriptor off = withStencil.GetMTLDepthStencilStateNoStencil().descriptor();
    EXPECT_EQ(off.frontFaceStencil->stencilCompareFunction, MTLCompareFunctionAlways);
    EXPECT_EQ(off.backFaceStencil->writeMask, 0xFFu);
}

TEST_F(MetalStates, DefaultBlendDescriptionFollowsMetal)
{
    // The static defaults are checked for every render target before any device exists.
    const Vodir3DBlendDesc& defaults = CMetalBlendState::GetDefaultBlendStateDesc();
    for (const Vodir3DRenderTargetBlendDesc& target : defaults.renderTargets)
    {
        EXPECT_EQ(target.blendEnable, 0);
        EXPECT_EQ(target.sourceColor, Vodir3D::Blend::One);
        EXPECT_EQ(target.destinationAlpha, Vodir3D::Blend::Zero);
        EXPECT_EQ(target.writeMask, uint32_t(Vodir3D::kColorWriteAll));
    }
    ASSERT_NE(Create(), nullptr);
    EXPECT_NE(dynamic_cast<CMetalBlendState*>(device->CreateBlendState(defaults).get()), nullptr);
    // An empty rasterizer description must still yield a Metal rasterizer state.
    EXPECT_NE(dynamic_cast<CMetalRasterizerState*>(device->CreateRasterizerState({}).get()), nullptr);
}
} // namespace MetalStateTests
