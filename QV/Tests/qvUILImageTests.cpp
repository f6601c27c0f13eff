/*
 * Tests UI images: reading TGA and DDS sizes from their headers, case-blind lookup that rejects
 * unreadable files, and how images get placed. Small images are packed by s_treePack into one 2048
 * x 1024 atlas, while wider ones and every DDS get textures of their own. Placing images can purge
 * records that nothing draws, which renumbers them, so the tests look indices up again after each
 * Draw. The tests also check that a device reset rebuilds the atlas from the files and that a
 * refetch keeps an index while swapping in the new pixels.
 */
#include "qvUILFixture.h"
#include "qvUILImageSize.h"

#include <gtest/gtest.h>

namespace qvUILImageTests
{

using qvUILFixture::Box;
using QV::UIL;

// Atlas reads the texels of level 0 of the atlas texture, PosOf maps a record index to its packer
// position, and Draw queues each index as a 10 x 10 image within one frame.
class UILImages : public qvUILFixture::Fixture
{
  protected:
    // The atlas texels, read back from the device.
    std::vector<uint32_t> Atlas()
    {
        IDirect3DSurface9* level = nullptr;
        // Returns an empty vector when there is no atlas or the surface cannot be fetched, so
        // callers can test for emptiness.
        if (UIL::s_atlasTexture == nullptr || UIL::s_atlasTexture->GetSurfaceLevel(0, &level) < 0)
            return {};
        std::vector<uint32_t> texels = ReadBack(level);
        // GetSurfaceLevel adds a reference, which must be released here.
        level->Release();
        return texels;
    }
    static YOK::Point PosOf(int64_t index)
    {
        // Meaningful only for atlas images, whose slot is a packer node; images with their own
        // texture have slot -1.
        return UIL::s_treePack->GetPos(uint64_t(UIL::s_imageDescs[size_t(index)].slot));
    }
    void Draw(std::vector<int64_t> images)
    {
        Frame([images] {
            for (int64_t index : images)
                UIL::DrawImage(uint64_t(index), Box(0, 0, 10, 10), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr,
                               RenderSyncData());
        });
    }
};

// Each case states the expected result and what the size must hold afterwards. On refusal, width
// and height stay 0, while dds is still set for input shaped like a DDS.
TEST(UILImageSize, ReadsStbAndDDSHeadsAndRefusesBrokenOnes)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool ok;
        int w, h;
        bool dds;
    };
    // An 8 x 8 DDS cut to 100 bytes, short enough that the reader must refuse it.
    std::string truncatedDDS = qvUILFixture::MakeDDS(8, 8).substr(0, 100);
    std::string hugeDDS = qvUILFixture::MakeDDS(4, 4);
    // Bytes 16..19, the DDS header's width field, become 0x7FFFFFFF in little-endian order; the
    // reader must refuse it as too large.
    hugeDDS[16] = char(0xFF), hugeDDS[17] = char(0xFF), hugeDDS[18] = char(0xFF), hugeDDS[19] = char(0x7F);
    const Case cases[] = {
        {"tga", qvUILFixture::SolidTGA(3, 5, 0xFF000000), true, 3, 5, false},
        {"dds", qvUILFixture::MakeDDS(64, 32), true, 64, 32, true},
        {"short dds", truncatedDDS, false, 0, 0, true},
        {"dds too large", hugeDDS, false, 0, 0, true},
        {"garbage", std::string("not an image at all"), false, 0, 0, false},
        {"empty", std::string(), false, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        // A fresh size for each case, so the zero checks show that a refusal leaves it unfilled.
        QV::UILImageSize size;
        EXPECT_EQ(QV::ReadUILImageSize(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), size), c.ok)
            << c.name;
        EXPECT_EQ(size.width, c.w) << c.name;
        EXPECT_EQ(size.height, c.h) << c.name;
        EXPECT_EQ(size.dds, c.dds) << c.name;
    }
}

TEST_F(UILImages, LookupIsCaseBlindAndUnknownFilesQueueNothing)
{
    // Paths that differ only in case give the same index.
    EXPECT_EQ(UIL::FindImageIdx("common/UI/system/white4x4.tga"), UIL::FindImageIdx("common/ui/system/white4x4.tga"));
    EXPECT_EQ(UIL::FindImageIdx("missing.tga"), -1);
    // A file that exists but is not a readable image gets no index and counts as absent.
    AddFile("broken.tga", "garbage");
    EXPECT_EQ(UIL::FindImageIdx("broken.tga"), -1);
    EXPECT_FALSE(UIL::IsImagePresent("broken.tga"));
    // Drawing by an unknown name queues nothing; measuring it gives an empty box and refetching it
    // fails.
    UIL::DrawImage("missing.tga", Box(0, 0, 1, 1), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr, RenderSyncData());
    EXPECT_TRUE(UIL::s_items.empty());
    EXPECT_EQ(UIL::MeasureImage("missing.tga"), Box(0, 0, 0, 0));
    EXPECT_FALSE(UIL::RefetchImage("missing.tga", "other.tga"));
}

TEST_F(UILImages, HalfTheAtlasWidthFitsOneMoreIsBigAndDDSIsAlwaysBig)
{
    // 1024 is half the 2048 atlas width and still fits the atlas; 1025 is marked big, and a DDS is
    // big whatever its size.
    AddFile("half.tga", qvUILFixture::SolidTGA(1024, 10, 0xFF0000FF));
    AddFile("wide.tga", qvUILFixture::SolidTGA(1025, 10, 0xFF00FF00));
    AddFile("small.dds", qvUILFixture::MakeDDS(8, 8));
    int64_t half = UIL::FindImageIdx("half.tga");
    int64_t wide = UIL::FindImageIdx("wide.tga");
    int64_t dds = UIL::FindImageIdx("small.dds");
    ASSERT_GE(half, 0);
    ASSERT_GE(wide, 0);
    ASSERT_GE(dds, 0);
    EXPECT_FALSE(UIL::s_imageDescs[size_t(half)].big);
    EXPECT_TRUE(UIL::s_imageDescs[size_t(wide)].big);
    EXPECT_TRUE(UIL::s_imageDescs[size_t(dds)].big);
    Draw({half, wide, dds});
    // The first placement purges what nothing draws, which renumbers the records.
    half = UIL::FindImageIdx("half.tga");
    wide = UIL::FindImageIdx("wide.tga");
    dds = UIL::FindImageIdx("small.dds");
    EXPECT_GE(UIL::s_imageDescs[size_t(half)].slot, 0);
    // An atlas image has a slot but no texture of its own.
    EXPECT_EQ(UIL::s_imageDescs[size_t(half)].texture, nullptr);
    // Each big image has slot -1 and a texture whose level-0 width matches its record. The format
    // follows the source: DXT1 for the DDS and A8R8G8B8 for the TGA.
    for (int64_t own : {wide, dds})
    {
        const UIL::ImageDesc& image = UIL::s_imageDescs[size_t(own)];
        EXPECT_EQ(image.slot, -1);
        ASSERT_NE(image.texture, nullptr);
        D3DSURFACE_DESC desc{};
        image.texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(int(desc.Width), image.width);
        EXPECT_EQ(desc.Format, own == dds ? D3DFMT_DXT1 : D3DFMT_A8R8G8B8);
    }
}

TEST_F(UILImages, AtlasHoldsTheWhiteBlockAndEachImageAtItsRectangleLargestFirst)
{
    // Each texel carries x in its green byte and y in its blue byte, so a misplaced copy shows up.
    AddFile("a.tga", qvUILFixture::MakeTGA(6, 3, [](int x, int y) { return 0xFF000000u | uint32_t(x << 8 | y); }));
    AddFile("b.tga", qvUILFixture::SolidTGA(20, 20, 0xFF123456));
    const int64_t a = UIL::FindImageIdx("a.tga");
    const int64_t b = UIL::FindImageIdx("b.tga");
    Draw({a, b});
    ASSERT_NE(UIL::s_atlasTexture, nullptr);
    const std::vector<uint32_t> atlas = Atlas();
    // 2048 x 1024 texels, read back as rows of 2048.
    ASSERT_EQ(atlas.size(), size_t(2048 * 1024));
    auto at = [&](int x, int y) { return atlas[size_t(y) * 2048 + size_t(x)]; };
    // The 2 x 2 corner at the origin is the white block.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(at(x, y), 0xFFFFFFFFu);
    // The larger image was placed first, next to the white block.
    const YOK::Point pa = PosOf(UIL::FindImageIdx("a.tga")), pb = PosOf(UIL::FindImageIdx("b.tga"));
    // The 20 x 20 image sits at x 2, right after the 2-pixel-wide white block.
    EXPECT_EQ(pb, (YOK::Point{2, 0, INT_MAX}));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(at(pa.x + x, pa.y + y), 0xFF000000u | uint32_t(x << 8 | y)) << x << "," << y;
    // Checks the far corner of b, at (19, 19).
    EXPECT_EQ(at(pb.x + 19, pb.y + 19), 0xFF123456u);
    EXPECT_GT(UIL::GetImageCacheUsage(), -1);
}

TEST_F(UILImages, DeviceResetRebuildsTheAtlasFromTheFiles)
{
    AddFile("b.tga", qvUILFixture::SolidTGA(20, 20, 0xFF654321));
    const int64_t b = UIL::FindImageIdx("b.tga");
    Draw({b});
    ASSERT_NE(UIL::s_atlasTexture, nullptr);
    // The cleaners run even where the reset itself fails for want of state blocks.
    device->Reset();
    // The reset releases the atlas texture.
    EXPECT_EQ(UIL::s_atlasTexture, nullptr);
    ++link.frame;
    // A new engine frame's build and render recreate the atlas and upload b again from its file.
    UIL::Build();
    UIL::Render();
    ASSERT_NE(UIL::s_atlasTexture, nullptr);
    const YOK::Point pb = PosOf(UIL::FindImageIdx("b.tga"));
    EXPECT_EQ(Atlas()[size_t(pb.y + 5) * 2048 + size_t(pb.x + 5)], 0xFF654321u);
}

TEST_F(UILImages, AFullAtlasPurgesUnusedSmallImagesAndKeepsPixelsOfTheOthers)
{
    // Four 1000 x 500 images cannot share the 2047 x 1023 packer area with a fifth.
    std::vector<int64_t> images;
    // Five 1000 x 500 solids whose colours differ only in the low byte.
    for (int i = 0; i < 5; ++i)
    {
        const std::string name = "big" + std::to_string(i) + ".tga";
        AddFile(name, qvUILFixture::SolidTGA(1000, 500, 0xFF000000u | uint32_t(i + 1)));
    }
    AddFile("keep.tga", qvUILFixture::SolidTGA(16, 16, 0xFFABCDEF));
    const int64_t keep = UIL::FindImageIdx("keep.tga");
    const int64_t first = UIL::FindImageIdx("big0.tga");
    Draw({keep, first});
    // Indices are looked up again because the first placement may have renumbered the records.
    std::vector<int64_t> next{UIL::FindImageIdx("keep.tga")};
    for (int i = 1; i < 5; ++i)
        next.push_back(UIL::FindImageIdx(("big" + std::to_string(i) + ".tga").c_str()));
    // The second frame needs keep plus big1 to big4, which do not fit while big0 holds atlas
    // space, so the undrawn big0 is purged.
    Draw(next);
    // big0 was unused and is gone; a new lookup makes a new record at the end.
    EXPECT_FALSE(UIL::IsImagePresent("big0.tga"));
    const YOK::Point after = PosOf(UIL::FindImageIdx("keep.tga"));
    const std::vector<uint32_t> atlas = Atlas();
    // keep's pixels survive the repack at its new position.
    EXPECT_EQ(atlas[size_t(after.y + 3) * 2048 + size_t(after.x + 3)], 0xFFABCDEFu);
    // Every image drawn is either in the atlas or has its own texture.
    for (const QV::UILItem& item : UIL::s_items)
    {
        // For image items, item.index indexes s_imageDescs.
        const UIL::ImageDesc& image = UIL::s_imageDescs[item.index];
        EXPECT_TRUE(image.slot >= 0 || image.texture != nullptr) << image.name;
    }
}

TEST_F(UILImages, RefetchKeepsTheIndexAndPlacesTheNewPixels)
{
    AddFile("old.tga", qvUILFixture::SolidTGA(8, 8, 0xFF111111));
    AddFile("new.tga", qvUILFixture::SolidTGA(6, 4, 0xFF222222));
    Draw({UIL::FindImageIdx("old.tga")});
    // Fetched after the draw, because placement can renumber records.
    const int64_t index = UIL::FindImageIdx("old.tga");
    // The names differ in case from the stored ones; lookup ignores case.
    ASSERT_TRUE(UIL::RefetchImage("OLD.tga", "New.tga"));
    EXPECT_FALSE(UIL::IsImagePresent("old.tga"));
    // The new name takes over the old index, and measuring it gives the new 6 x 4 size.
    EXPECT_EQ(UIL::FindImageIdx("new.tga"), index);
    EXPECT_EQ(UIL::MeasureImage("new.tga"), Box(0, 0, 6, 4));
    Draw({index});
    const YOK::Point pos = PosOf(UIL::FindImageIdx("new.tga"));
    // (5, 3) is the far corner of the 6 x 4 image, so the whole new image was uploaded.
    EXPECT_EQ(Atlas()[size_t(pos.y + 3) * 2048 + size_t(pos.x + 5)], 0xFF222222u);
}

} // namespace qvUILImageTests
