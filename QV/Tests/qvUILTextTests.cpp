#include "qvFontFace.h"
#include "qvFontRegistry.h"
#include "qvUILFixture.h"
#include "luaViewExports.h"
#include "reCamera.h"
#include "reRenderDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qvUILTextTests
{

using qvUILFixture::Box;
using QV::UIL;

class UILText : public qvUILFixture::Fixture
{
  protected:
    void SetUp() override
    {
        qvUILFixture::Fixture::SetUp();
        font = UIL::GetFontID("DejaVu Sans, 24");
        ASSERT_NE(UIL::GetFontFace(font), nullptr);
    }
    void TearDown() override
    {
        qvUILFixture::Fixture::TearDown();
        QV::FontsDone();
    }
    std::vector<QV::UILItem> TextItems() const
    {
        std::vector<QV::UILItem> out;
        for (const QV::UILItem& item : UIL::s_items)
            if (item.kind == QV::UILItem::KindText)
                out.push_back(item);
        return out;
    }
    std::vector<uint32_t> Atlas()
    {
        IDirect3DSurface9* level = nullptr;
        if (UIL::s_atlasTexture == nullptr || UIL::s_atlasTexture->GetSurfaceLevel(0, &level) < 0)
            return {};
        std::vector<uint32_t> texels = ReadBack(level);
        level->Release();
        return texels;
    }
    unsigned font = 0;
};

TEST_F(UILText, WordsAreCachedOnceAndLaidOutWithOnePixelOverlap)
{
    Frame([this] { UIL::DrawTextA("ab cd", Box(10, 20, 10, 20), font, 0xFFFFFFFF, 0, 0, nullptr, 0, nullptr, {}); });
    std::vector<QV::UILItem> items = TextItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(UIL::s_clusters.empty());
    EXPECT_EQ(UIL::s_textDescs[items[1].index].text, " ");
    int x = 10;
    for (const QV::UILItem& item : items)
    {
        const UIL::TextDesc& desc = UIL::s_textDescs[item.index];
        EXPECT_EQ(item.dst.min.x, x);
        EXPECT_EQ(item.dst.max.x - item.dst.min.x, desc.advance);
        EXPECT_EQ(item.dst.max.y, 20 + desc.height); // a box without height gets the text's own
        x += desc.advance - 1;
    }
    // The same words again reuse their records; a rotated text is one piece.
    const size_t cached = UIL::s_textDescs.size();
    Frame([this] {
        UIL::DrawTextA("cd ab", Box(0, 0, 0, 0), font, 0xFFFFFFFF, 0, 0, nullptr, 0, nullptr, {});
        UIL::DrawTextA("ab cd", Box(0, 0, 0, 0), font, 0xFFFFFFFF, 0, 15.0f, nullptr, 0, nullptr, {});
    });
    EXPECT_EQ(TextItems().size(), 4u);
    EXPECT_EQ(UIL::s_textDescs.size(), cached + 1);

    // A shadow adds a displaced copy of each word, not of the space.
    YOK::Box shadow = Box(2, 3, 2, 3);
    Frame([&] { UIL::DrawTextA("ab cd", Box(0, 0, 0, 0), font, 0xFFFFFFFF, 0, 0, &shadow, 0xFF000000, nullptr, {}); });
    items = TextItems();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].color, 0xFF000000u);
    EXPECT_EQ(items[0].dst.min.x, items[1].dst.min.x + 2);
    EXPECT_EQ(items[0].dst.min.y, items[1].dst.min.y + 3);
}

TEST_F(UILText, EffectModes)
{
    Frame([this] {
        UIL::DrawTextExA("Hi", Box(50, 50, 50, 50), font, 0xFFFFFFFF, QV::ETextDrawMode(0), 0xFF000000, 2, {0, 0},
                         0, 0, nullptr);
    });
    EXPECT_TRUE(TextItems().empty());

    Frame([this] {
        UIL::DrawTextExA("Hi", Box(50, 50, 50, 50), font, 0xFFFFFFFF, QV::ETextDrawMode::Outline, 0xFF000000, 2,
                         {0, 0}, 0, 0, nullptr);
    });
    std::vector<QV::UILItem> items = TextItems();
    ASSERT_EQ(items.size(), 2u);
    const UIL::TextDesc& outline = UIL::s_textDescs[items[0].index];
    const UIL::TextDesc& plain = UIL::s_textDescs[items[1].index];
    EXPECT_EQ(outline.width, plain.width + 4);
    EXPECT_EQ(outline.height, plain.height + 4);
    EXPECT_EQ(items[0].dst.min.x, 48);
    EXPECT_EQ(items[0].dst.min.y, 48);
    EXPECT_EQ(items[1].dst.min.x, 50);
    EXPECT_EQ(items[0].color, 0xFF000000u);
    EXPECT_EQ(outline.mode, QV::ETextDrawMode::Outline);

    // Drop shadow: the plain text drawn twice, the shadow moved by param along the direction.
    Frame([this] {
        UIL::DrawTextExA("Hi", Box(50, 50, 50, 50), font, 0xFFFFFFFF, QV::ETextDrawMode::DropShadow, 0xFF000000, 3,
                         {1, -1}, 0, 0, nullptr);
    });
    items = TextItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].dst.min.x - items[1].dst.min.x, 3);
    EXPECT_EQ(items[0].dst.min.y - items[1].dst.min.y, -3);
}

bool ShiftedProjection(const YOK::Point& point, YOK::Point& out, bool)
{
    out = {point.x + 100, point.y + 50, 0};
    return true;
}

TEST_F(UILText, AnchoredTextsCentreOnTheOffsetPointOrSpanTheirScreenSizeInGameSpace)
{
    auto& links = ZEK::GetLuaViewLinks();
    const auto saved = links.gameToScreen;
    links.gameToScreen = &ShiftedProjection;
    // A camera whose up axis is the world's -y, so that screen rows grow with game y.
    QV::Camera camera;
    D3DXMATRIX flip;
    D3DXMatrixRotationX(&flip, float(M_PI));
    camera.m_Frame.SetRotation(flip);
    const QV::Camera* previous = QV::RenderDevice::GetCamera();
    QV::RenderDevice::SetCamera(&camera);

    RenderSyncData offset;
    offset.valid = true;
    offset.posGameSpace = {0, 0, 0};
    offset.hasOffset = true;
    offset.offsetScreenSpace = {5, 5, YOK::kUnsetZ};
    RenderSyncData zoom;
    zoom.valid = true;
    zoom.posGameSpace = {500, 0, 0};
    zoom.zoom = true;
    zoom.sizeScreenSpace = {100, 10, YOK::kUnsetZ};
    Frame([&] {
        UIL::DrawTextA("ab", Box(0, 0, 0, 0), font, 0xFFFFFFFF, 0, 0, nullptr, 0, nullptr, offset);
        UIL::DrawTextA("ab", Box(0, 0, 0, 0), font, 0xFFFFFFFF, 0, 0, nullptr, 0, nullptr, zoom);
    });
    QV::RenderDevice::SetCamera(previous);
    links.gameToScreen = saved;

    ASSERT_EQ(UIL::s_clusters.size(), 2u);
    const UIL::TextDesc& desc = UIL::s_textDescs[TextItems()[0].index];
    const int a = desc.advance, w = desc.width, h = desc.height;
    // Centred by its own size on the projected point less the offset, (95, 45); the quad shows the whole
    // bitmap, overhang included.
    EXPECT_EQ(UIL::s_clusters[0].dst, Box(95 - a / 2, 45 - h / 2, 95 - a / 2 + w, 45 - h / 2 + h));
    // The whole text spans 100 x 10 pixels as 1000 x 100 game units from the anchor, centred: the word starts
    // at the anchor's projection less half of that span and reaches ten game units per pixel.
    EXPECT_EQ(UIL::s_clusters[1].dst, Box(600 - 500, 50 - 50, 600 - 500 + 10 * w, 50 - 50 + 10 * h));
}

TEST_F(UILText, StampsKeepTheLargerValue)
{
    // One pixel stamped with radius 1 fills a 3 x 3 square; the extrusion leaves the origin itself out.
    const uint32_t src[1] = {0x80FFFFFF};
    std::vector<uint32_t> dst(9, 0);
    dst[0] = 0xFFFFFFFF;
    QV::StampOutline(src, 1, 1, 1, dst.data(), 3, 3);
    EXPECT_EQ(dst[0], 0xFFFFFFFFu);
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0x80FFFFFFu), 8);
    std::vector<uint32_t> line(4, 0);
    QV::StampExtrusion(src, 1, 1, 3, -1, 0, line.data(), 4, 1);
    EXPECT_EQ(line, (std::vector<uint32_t>{0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0}));
    EXPECT_EQ(QV::SplitTextStrips(2500, 1024), (std::vector<int>{1024, 1024, 452}));
}

TEST_F(UILText, WideTextIsStoredInBorderedStripsWithoutLosingColumns)
{
    const std::string text(90, 'W');
    Frame([&] { UIL::DrawTextA(text.c_str(), Box(0, 0, 0, 0), font, 0xFFFFFFFF, 0, 5.0f, nullptr, 0, nullptr, {}); });
    ASSERT_EQ(TextItems().size(), 1u);
    const UIL::TextDesc& desc = UIL::s_textDescs[TextItems()[0].index];
    ASSERT_GT(desc.width, UIL::s_uiTextureWidth / 2);
    ASSERT_GE(desc.rects.size(), 2u);
    EXPECT_EQ(desc.texture, nullptr);

    std::vector<uint32_t> expected(size_t(desc.width) * desc.height, 0);
    UIL::GetFontFace(font)->Draw(text.c_str(), expected.data(), unsigned(desc.width) * 4, unsigned(desc.height));
    const std::vector<uint32_t> atlas = Atlas();
    ASSERT_FALSE(atlas.empty());
    const int pitch = UIL::s_uiTextureWidth;
    int column = 0;
    for (uint64_t node : desc.rects)
    {
        const YOK::Box rect = UIL::s_treePack->GetRect(node);
        const int w = rect.max.x - rect.min.x, h = rect.max.y - rect.min.y;
        ASSERT_EQ(h, desc.height + 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const uint32_t got = atlas[size_t(rect.min.y + y) * pitch + rect.min.x + x];
                const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                const uint32_t want = border ? 0u : expected[size_t(y - 1) * desc.width + column + x - 1];
                ASSERT_EQ(got, want) << "strip at " << rect.min.x << " x " << x << " y " << y;
            }
        column += w - 2;
    }
    EXPECT_EQ(column, desc.width);

    // The first strip's quad (the only one on screen) is its glyph columns wide: the box is the advance wide,
    // so nothing is scaled, and the strips are not squeezed into the advance.
    ASSERT_FALSE(UIL::s_clusters.empty());
    const YOK::Box first = UIL::s_treePack->GetRect(desc.rects[0]);
    EXPECT_EQ(UIL::s_clusters[0].dst.min.x, 0);
    EXPECT_EQ(UIL::s_clusters[0].dst.max.x, first.max.x - first.min.x - 2);
}

// A full rebuild gives the texts it keeps their pixels from their old rectangles instead of drawing them anew, also
// after a device reset (the master copy outlives it). The kept text's pixels are marked in the master copy: a copy
// carries the mark, a new drawing would not.
TEST_F(UILText, ARebuildCopiesTheKeptTextsPixels)
{
    for (int i = 0; i < 5; ++i)
        AddFile("big" + std::to_string(i) + ".tga", qvUILFixture::SolidTGA(1000, 400, 0xFF000000u | uint32_t(i + 1)));
    auto drawKept = [&] {
        UIL::DrawTextA("Kept", Box(0, 0, 0, 0), font, 0xFFFFFFFF, 0, 0.0f, nullptr, 0, nullptr, {});
    };
    auto drawImage = [](const char* name) {
        UIL::DrawImage(uint64_t(UIL::FindImageIdx(name)), Box(0, 0, 10, 10), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0,
                       nullptr, RenderSyncData());
    };
    const uint32_t mark = 0xFF00FF00u;
    auto markKept = [&]() -> YOK::Box {
        const UIL::TextDesc& kept = UIL::s_textDescs[TextItems()[0].index];
        EXPECT_EQ(kept.rects.size(), 1u);
        const YOK::Box rect = UIL::s_treePack->GetRect(kept.rects[0]);
        const RECT area{rect.min.x, rect.min.y, rect.max.x, rect.max.y};
        D3DLOCKED_RECT locked{};
        EXPECT_GE(UIL::s_stagingTexture->LockRect(0, &locked, &area, 0), 0);
        for (int y = 0; y < rect.max.y - rect.min.y; ++y)
            for (int x = 0; x < rect.max.x - rect.min.x; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch + size_t(x) * 4, &mark, 4);
        UIL::s_stagingTexture->UnlockRect(0);
        return rect;
    };
    auto keptIsMarked = [&] {
        const std::vector<QV::UILItem> items = TextItems();
        EXPECT_EQ(items.size(), 1u);
        const UIL::TextDesc& kept = UIL::s_textDescs[items[0].index];
        EXPECT_EQ(kept.text, "Kept");
        EXPECT_EQ(kept.rects.size(), 1u);
        const YOK::Box rect = UIL::s_treePack->GetRect(kept.rects[0]);
        const std::vector<uint32_t> atlas = Atlas();
        size_t marked = 0;
        for (int y = rect.min.y; y < rect.max.y; ++y)
            for (int x = rect.min.x; x < rect.max.x; ++x)
                marked += atlas[size_t(y) * UIL::s_uiTextureWidth + x] == mark;
        return marked == size_t((rect.max.x - rect.min.x) * (rect.max.y - rect.min.y));
    };

    // The atlas runs full: four images of 1000 x 400 do not fit beside the first one.
    Frame([&] {
        drawKept();
        UIL::DrawTextA("Dropped", Box(0, 0, 0, 0), font, 0xFFFFFFFF, 0, 0.0f, nullptr, 0, nullptr, {});
        drawImage("big0.tga");
    });
    markKept();
    Frame([&] {
        drawKept();
        for (const char* name : {"big1.tga", "big2.tga", "big3.tga", "big4.tga"})
            drawImage(name);
    });
    const int64_t fetchedAgain = UIL::FindImageIdx("big0.tga");
    EXPECT_EQ(fetchedAgain, int64_t(UIL::s_imageDescs.size()) - 1) << "the full rebuild drops the unused image";
    EXPECT_TRUE(keptIsMarked()) << "a full rebuild";

    // A device reset loses the atlas; the master copy keeps the texts.
    Frame([&] { drawKept(); });
    markKept();
    device->Reset();
    ASSERT_EQ(UIL::s_atlasTexture, nullptr);
    Frame([&] { drawKept(); });
    EXPECT_TRUE(keptIsMarked()) << "after a device reset";
}

TEST_F(UILText, MeasureWithoutFaceIsEmpty)
{
    unsigned extra = 5;
    const YOK::Box box = UIL::MeasureText("Hi", 42, &extra);
    EXPECT_EQ(extra, 0u);
    EXPECT_EQ(box.max.x, 0);
    EXPECT_EQ(box.max.y, 0);
}

} // namespace qvUILTextTests
