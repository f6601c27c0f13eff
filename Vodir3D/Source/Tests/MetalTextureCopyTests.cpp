#include "MetalDrawFixture.h"

#include <gtest/gtest.h>

namespace MetalTextureCopyTests
{
using Vodir3D::Format;

class MetalTextureCopy : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        ASSERT_NE(Create(DrawConfig()), nullptr);
        Run();
    }
};

TEST_F(MetalTextureCopy, LaterClearsReplaceOnlyTheClearsTheyCover)
{
    struct Case
    {
        Vodir3D::Rect first, second;
        size_t queued;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 16, 16}, 1}, // two full clears: only the second
        {{0, 0, 0, 0}, {4, 4, 8, 8}, 2},   // a full clear then a partial one: both
        {{4, 4, 8, 8}, {0, 0, 0, 0}, 1},   // the full clear covers the partial one
        {{0, 0, 8, 8}, {4, 4, 16, 16}, 2}, // overlapping rectangles: both
    };
    for (const Case& c : cases)
    {
        CMetalResourceView* view = BindTarget(16, 16);
        CMetalTexture& texture = *view->GetMetalTexture();
        texture.ApplyAllDeferredClears();
        view->Clear(Vodir3D::ClearData::Color(1, 0, 0, 1), c.first);
        view->Clear(Vodir3D::ClearData::Color(0, 1, 0, 1), c.second);
        ASSERT_EQ(texture.GetDeferredClears().size(), c.queued) << c.second.left;
        EXPECT_EQ(texture.GetDeferredClears().back().data.color[1], 1.0f);
        texture.DropDeferredClears();
    }
}

TEST_F(MetalTextureCopy, DepthAndStencilClearCoversAnEarlierDepthClear)
{
    CMetalTexture* texture = MakeTexture(TargetDesc(8, 8, Format::D24_UNORM_S8_UINT));
    Vodir3DResourceViewDesc viewDesc = TargetViewDesc(Format::D24_UNORM_S8_UINT);
    viewDesc.binding = Vodir3D::kBindDepthStencil;
    views.push_back(texture->CreateResourceView(viewDesc));
    auto* view = static_cast<CMetalResourceView*>(views.back().get());
    Bind(nullptr, view);
    Vodir3D::ClearData depth;
    depth.kind = Vodir3D::ClearData::kDepth;
    depth.depthStencil.depth = 0.5f;
    Vodir3D::ClearData both = depth;
    both.kind = Vodir3D::ClearData::kDepthStencil;
    view->Clear(depth, {});
    view->Clear(both, {});
    ASSERT_EQ(texture->GetDeferredClears().size(), 1u);
    EXPECT_EQ(texture->GetDeferredClears().front().data.kind, Vodir3D::ClearData::kDepthStencil);
    // Depth alone after depth and stencil keeps both.
    view->Clear(depth, {});
    EXPECT_EQ(texture->GetDeferredClears().size(), 2u);
}

TEST_F(MetalTextureCopy, AClearEqualToTheLastAppliedOneIsSkippedUntilTheTextureIsWritten)
{
    CMetalResourceView* view = BindTarget(8, 8);
    CMetalTexture& texture = *view->GetMetalTexture();
    texture.ApplyAllDeferredClears();
    Run();
    const auto passesAfter = [&](const Vodir3D::ClearData& clear)
    {
        view->Clear(clear, {});
        texture.PrepareForAccess(false);
        return OfKind(Run(), MTLCommandKind::RenderPass).size();
    };
    EXPECT_EQ(passesAfter(Vodir3D::ClearData::Color(1, 0, 0, 1)), 1u);
    EXPECT_EQ(passesAfter(Vodir3D::ClearData::Color(1, 0, 0, 1)), 0u); // same clear, nothing written between
    EXPECT_EQ(passesAfter(Vodir3D::ClearData::Color(0, 0, 1, 1)), 1u); // other values
    texture.PrepareForAccess(true);                                    // a write drops the memo
    EXPECT_EQ(passesAfter(Vodir3D::ClearData::Color(0, 0, 1, 1)), 1u);
}
} // namespace MetalTextureCopyTests
