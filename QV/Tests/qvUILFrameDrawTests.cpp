/*
 * Checks how the interface layer turns frame, tile, image, text and minimap calls into items: tile
 * and nine-slice layouts, cut edge tiles, marker images that give a centre rectangle or hot spot,
 * colour conversions, clip and colour state, and how a second texture attaches to the items of one
 * call. Each test draws through the fixture's Frame and inspects a copy of s_items, together with
 * s_blendItems, s_clusters and s_vertices where vertices matter. TearDown resets the font and clip
 * rectangle because they are global layer state that would otherwise carry into the next test.
 */
#include "qvUILFixture.h"
#include "qvFontRegistry.h"
#include "qvUILFrames.h"

#include <gtest/gtest.h>

namespace qvUILFrameDrawTests
{

using qvUILFixture::Box;
using QV::UIL;

class UILFrames : public qvUILFixture::Fixture
{
  protected:
    void TearDown() override
    {
        UIL::SetFont(0u);
        UIL::SetClipRect(Box(0, 0, 0, 0));
        qvUILFixture::Fixture::TearDown();
    }
    std::vector<QV::UILItem> Draw(std::function<void()> body)
    {
        Frame(std::move(body));
        // Returns a copy, so later frames do not change items a test holds.
        return UIL::s_items;
    }
    // A marker image: black except for the given pixels.
    static std::string Markers(int w, int h, std::vector<std::pair<int, int>> marked)
    {
        // Marked pixels are 0xFF204060; all others are opaque black.
        return qvUILFixture::MakeTGA(w, h, [&](int x, int y) {
            for (auto [mx, my] : marked)
                if (mx == x && my == y)
                    return 0xFF204060u;
            return 0xFF000000u;
        });
    }
};

TEST_F(UILFrames, FrameTSPicksTilesKeepingTheAspect)
{
    AddFile("tile.tga", qvUILFixture::SolidTGA(64, 32, 0xFFFFFFFF));
    // A 64x32 tile into 200x50 with no fixed columns gives 4 columns by 2 rows of 50x25, keeping
    // the 2:1 aspect; item 7 sits at (150, 25).
    const auto items = Draw([] { UIL::DrawFrameTS("tile.tga", Box(0, 0, 200, 50), Box(0, 0, 0, 0), 0, 0); });
    ASSERT_EQ(items.size(), 8u);
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].dst.max.x - items[i].dst.min.x, 50) << i;
        EXPECT_EQ(items[i].dst.max.y - items[i].dst.min.y, 25) << i;
        EXPECT_EQ(items[i].src.max.x, 64);
    }
    EXPECT_EQ(items[7].dst.min.x, 150);
    EXPECT_EQ(items[7].dst.min.y, 25);
    // Fixed columns: the rows follow.
    EXPECT_EQ(Draw([] { UIL::DrawFrameTS("tile.tga", Box(0, 0, 200, 50), Box(0, 0, 0, 0), 0, 2); }).size(), 2u);
    // A file that does not exist produces no items.
    EXPECT_TRUE(Draw([] { UIL::DrawFrameTS("missing.tga", Box(0, 0, 200, 50), Box(0, 0, 0, 0), 0, 0); }).empty());
}

TEST_F(UILFrames, NineSliceStretchedAndTiled)
{
    AddFile("frame.tga", qvUILFixture::SolidTGA(30, 30, 0xFFFFFFFF));
    // On a 30x30 image this centre leaves borders of 10 on every side.
    const YOK::Box centre = Box(10, 10, 20, 20);
    auto items = Draw([&] { UIL::DrawFrame("frame.tga", Box(0, 0, 100, 60), centre, true, false); });
    ASSERT_EQ(items.size(), 9u); // 4 corners, centre, 4 edges
    // 100 - 10 = 90 for the right corner's position; its source starts at the centre's right edge,
    // 20.
    EXPECT_EQ(items[1].dst.min.x, 90); // top-right corner anchored right
    EXPECT_EQ(items[1].src.min.x, 20);
    EXPECT_EQ(items[4].dst.min.x, 10); // centre stretched over the inner rectangle
    EXPECT_EQ(items[4].dst.max.x, 90);
    EXPECT_EQ(items[4].dst.max.y, 50);

    // Tiled: inner 80 x 40 holds 8 x 4 centre tiles of 10 x 10; the edges 2 x 4 + 2 x 8.
    items = Draw([&] { UIL::DrawFrame("frame.tga", Box(0, 0, 100, 60), centre, false, false); });
    EXPECT_EQ(items.size(), 4u + 32u + 8u + 16u);
    // The last tile is cut to the space left.
    items = Draw([&] { UIL::DrawFrame("frame.tga", Box(0, 0, 45, 30), centre, false, true); });
    ASSERT_EQ(items.size(), 4u + 2u + 6u);
    const QV::UILItem& lastTop = items[4 + 2 + 4];
    // The cut tile is 25 - 10 - 10 = 5 wide in both destination and source.
    EXPECT_EQ(lastTop.dst.max.x - lastTop.dst.min.x, 5);
    EXPECT_EQ(lastTop.src.max.x - lastTop.src.min.x, 5);

    // Invalid centre, stretched: the whole image over the destination.
    items = Draw([&] { UIL::DrawFrame("frame.tga", Box(0, 0, 100, 60), Box(5, 5, 1, 1), true, false); });
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].dst.max.x, 100);
    EXPECT_EQ(items[0].src.max.x, 30);
    // Narrower than the two side borders, hollow and tiled: corners only.
    items = Draw([&] { UIL::DrawFrame("frame.tga", Box(0, 0, 15, 15), centre, false, true); });
    EXPECT_EQ(items.size(), 4u);
}

TEST_F(UILFrames, MarkerImages)
{
    struct Case
    {
        const char* name;
        int w, h;
        std::vector<std::pair<int, int>> marked;
        YOK::Box box;
    } cases[] = {
        {"two markers each", 12, 10, {{3, 0}, {8, 0}, {0, 2}, {0, 7}}, Box(3, 2, 8, 7)},
        {"one top marker", 12, 10, {{3, 0}}, Box(3, 0, 11, 9)},
        {"none", 5, 4, {}, Box(0, 0, 4, 3)},
    };
    for (const Case& c : cases)
    {
        const std::string file = Markers(c.w, c.h, c.marked);
        YOK::Box box;
        ASSERT_TRUE(QV::ReadCenterRectangle(reinterpret_cast<const uint8_t*>(file.data()), file.size(), box));
        EXPECT_EQ(box.min, c.box.min) << c.name;
        EXPECT_EQ(box.max, c.box.max) << c.name;
    }
    YOK::Box box;
    // Four bytes of junk are not a readable image, so it fails.
    EXPECT_FALSE(QV::ReadCenterRectangle(reinterpret_cast<const uint8_t*>("junk"), 4, box));

    unsigned x = 7, y = 7;
    const std::string two = Markers(10, 10, {{0, 0}, {9, 9}});
    ASSERT_TRUE(QV::ReadHotSpot(reinterpret_cast<const uint8_t*>(two.data()), two.size(), x, y));
    // With two markers the hot spot is their midpoint, (0 + 9) / 2 = 4 in integers.
    EXPECT_EQ(x, 4u);
    EXPECT_EQ(y, 4u);
    const std::string one = Markers(10, 10, {{3, 5}});
    ASSERT_TRUE(QV::ReadHotSpot(reinterpret_cast<const uint8_t*>(one.data()), one.size(), x, y));
    EXPECT_EQ(x, 3u);
    EXPECT_EQ(y, 5u);

    // Through the layer: cached by name without case; once loaded, unknown names are not read.
    UIL::ResetCenterRectangles();
    AddFile("ui/a.rect.tga", Markers(12, 10, {{3, 0}}));
    AddFile("ui/b.rect.tga", Markers(12, 10, {{3, 0}}));
    EXPECT_EQ(UIL::GetCenterRectangle("ui/a.rect.tga").max.x, 11);
    UIL::SetCenterRectanglesLoaded();
    // Lookup ignores case, so the cached "ui/a.rect.tga" answers.
    EXPECT_EQ(UIL::GetCenterRectangle("UI/A.rect.tga").max.x, 11);
    // After SetCenterRectanglesLoaded a name not read before returns a box with negative max
    // instead of reading the file.
    EXPECT_LT(UIL::GetCenterRectangle("ui/b.rect.tga").max.x, 0);
    UIL::ResetCenterRectangles();
}

TEST_F(UILFrames, ColourSpacesAndState)
{
    struct Case
    {
        int h, s, v, r, g, b;
    } toRGB[] = {{255, 255, 255, 255, 0, 0}, {0, 255, 255, 255, 0, 0}, {85, 255, 255, 0, 255, 0}, {0, 0, 0, 0, 0, 0}};
    for (const Case& c : toRGB)
    {
        int r, g, b;
        QV::HSV2RGB(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ(r, c.r) << c.h;
        EXPECT_EQ(g, c.g) << c.h;
        EXPECT_EQ(b, c.b) << c.h;
    }
    int h, s, v;
    QV::RGB2HSV(0, 0, 0, h, s, v);
    EXPECT_EQ(h + s + v, 0);
    QV::RGB2HSV(0, 0, 255, h, s, v);
    // Pure blue comes back as hue 170 with full saturation and value.
    EXPECT_EQ(h, 170);
    EXPECT_EQ(s, 255);
    EXPECT_EQ(v, 255);

    // A max.x below min.x reads back with both max values at 10000000, not the given ones.
    UIL::SetClipRect(Box(1, 2, -1, 5));
    EXPECT_EQ(UIL::GetClipRect().max.x, 10000000);
    EXPECT_EQ(UIL::GetClipRect().max.y, 10000000);
    UIL::SetDesaturation(7);
    EXPECT_EQ(UIL::GetDesaturation(), 7);
    UIL::SetColor(0x12345678);
    EXPECT_EQ(UIL::GetColor(), 0x12345678u);
    UIL::SetFont("DejaVu Sans, 9, bold");
    EXPECT_EQ(UIL::GetFont(), "DejaVu Sans, 9, bold");
    // Releases the fonts SetFont created.
    QV::FontsDone();

    // The minimap item carries the mask (none here) and the angle.
    UIL::SetMinimapMask(nullptr);
    const auto items = Draw([] { UIL::DrawMinimap(Box(1, 2, 50, 60), 90.0f); });
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, QV::UILItem::KindMinimap);
    // No mask was set, so the minimap item has texture id -1.
    EXPECT_EQ(items[0].textureId, -1);
    EXPECT_EQ(items[0].angle, 90.0f);
}

TEST_F(UILFrames, SecondTextureAndMinimapMaskTakeTextureManagerTextures)
{
    // The link's table gives "mask.dds" texture-manager id 7.
    link.textureIds["mask.dds"] = 7;
    UIL::SetMinimapMask("mask.dds");
    EXPECT_EQ(UIL::s_minimapMaskTex, 7);
    UIL::SetMinimapMask("none.dds");
    // An unknown name leaves the mask at -1.
    EXPECT_EQ(UIL::s_minimapMaskTex, -1);

    AddFile("img.tga", qvUILFixture::SolidTGA(16, 16, 0xFFFFFFFF));
    const auto items = Draw([] {
        UIL::SetSecondTexture("mask.dds", Box(0, 0, 0, 0), true, true, 0, nullptr);
        UIL::DrawImage("img.tga", Box(0, 0, 16, 16), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr, {});
    });
    ASSERT_EQ(items.size(), 1u);
    ASSERT_GE(items[0].blendItem, 0);
    const QV::UILBlendItem& blend = UIL::s_blendItems[size_t(items[0].blendItem)];
    // A second texture found through the texture manager is recorded with kind 1 and its manager
    // id.
    EXPECT_EQ(blend.kind, 1);
    EXPECT_EQ(blend.textureId, 7);
}

TEST_F(UILFrames, SecondTextureServesOneFrame)
{
    AddFile("frame.tga", qvUILFixture::SolidTGA(30, 30, 0xFFFFFFFF));
    AddFile("overlay.tga", qvUILFixture::SolidTGA(60, 60, 0xFF00FF00));
    const auto items = Draw([] {
        UIL::SetSecondTexture("overlay.tga", Box(0, 0, 0, 0), true, true, 0, nullptr);
        UIL::DrawFrame("frame.tga", Box(0, 0, 30, 30), Box(10, 10, 20, 20), true, false);
        UIL::DrawImage("frame.tga", Box(0, 0, 30, 30), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr, {});
    });
    ASSERT_EQ(items.size(), 10u);
    // The frame's nine items all take the second texture; the image drawn after it gets none, so
    // one call uses it up.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_GE(items[i].blendItem, 0) << i;
    EXPECT_EQ(items[9].blendItem, -1);
    // Stretched: the centre (10..20 of a 30-pixel image) maps to 20..40 of the 60-pixel overlay.
    const QV::UILBlendItem& centre = UIL::s_blendItems[size_t(items[4].blendItem)];
    // The overlay is twice the frame image's size, so source 10..20 scales to 20..40.
    EXPECT_EQ(centre.src.min.x, 20);
    EXPECT_EQ(centre.src.max.x, 40);
    // Its vertices sample the overlay's atlas slot over that rectangle.
    const int64_t overlay = UIL::FindImageIdx("overlay.tga");
    ASSERT_GE(overlay, 0);
    const YOK::Point slot = UIL::s_treePack->GetPos(uint64_t(UIL::s_imageDescs[size_t(overlay)].slot));
    bool found = false;
    for (const QV::UILCluster& cluster : UIL::s_clusters)
        if (cluster.item == 4)
        {
            found = true;
            EXPECT_EQ(cluster.texture2, UIL::s_atlasTexture);
            const QV::UILVertex& first = UIL::s_vertices[cluster.start];
            // u2 is the overlay's atlas slot x plus the mapped offset 20, over the atlas width; v2
            // likewise over its height.
            EXPECT_FLOAT_EQ(first.u2, float(slot.x + 20) / float(UIL::s_uiTextureWidth));
            EXPECT_FLOAT_EQ(first.v2, float(slot.y + 20) / float(UIL::s_uiTextureHeight));
        }
    EXPECT_TRUE(found);
    // An overlay of zero height maps any box to a zero max.y.
    EXPECT_EQ(UIL::DefaultMap(Box(10, 10, 20, 20), {30, 30}, {60, 0}).max.y, 0);

    // Text maps the second texture over its own box and switches it off after the call.
    const unsigned font = UIL::GetFontID("DejaVu Sans, 12");
    const auto text = Draw([font] {
        UIL::SetSecondTexture("overlay.tga", Box(0, 0, 0, 0), true, true, 0, nullptr);
        UIL::DrawTextA("ab", Box(100, 50, 130, 60), font, 0xFFFFFFFF, 0, 0, nullptr, 0, nullptr, {});
        UIL::DrawTextA("ab", Box(100, 50, 130, 60), font, 0xFFFFFFFF, 0, 0, nullptr, 0, nullptr, {});
    });
    ASSERT_EQ(text.size(), 2u);
    ASSERT_GE(text[0].blendItem, 0);
    EXPECT_EQ(UIL::s_blendItems[size_t(text[0].blendItem)].src.min.x, 0); // 100 - 100, scaled
    // Text maps over the whole overlay height, 60, rather than a scaled sub-range.
    EXPECT_EQ(UIL::s_blendItems[size_t(text[0].blendItem)].src.max.y, 60); // the whole overlay height
    // The second text call gets no blend item because the first switched it off.
    EXPECT_EQ(text[1].blendItem, -1);
    QV::FontsDone();
}

} // namespace qvUILFrameDrawTests
