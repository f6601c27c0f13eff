// Grass descriptors: packing one object and back, class remapping, patch boxes.
#include "blkMemBlock.h"
#include "psStream.h"
#include "zekBakedGrass.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

namespace BG = ZEK::BakedGrass;

namespace zekBakedGrassTests
{

// A flat 12800-unit terrain (4 x 4 grass patches) and the grass classes A, C, T.
struct Meadow
{
    ZEK::Terrain t;
    Meadow()
    {
        t.Reset(65, 65);
        t.ResetGrids();
        // Given out of order; the list is kept sorted by name, so GrassA is 0, GrassC 1 and GrassT
        // 2.
        BG::SetClassList({YOK::StrID("GrassT"), YOK::StrID("GrassA"), YOK::StrID("GrassC")});
    }
    // Clears the global class list so other tests start with none.
    ~Meadow() { BG::SetClassList({}); }
    BG::TData Tuft(int x, int y, int scale = 100, int angle = 0) const
    {
        BG::TData o;
        // Placed on the ground so IsPackingAccurate can succeed.
        o.position = YOK::Point(x, y, t.GetGroundHeight(YOK::Point(x, y)));
        o.cls = YOK::StrID("GrassT");
        o.scale = scale;
        o.angle = angle;
        return o;
    }
};

} // namespace zekBakedGrassTests

TEST(BakedGrass, DescriptorsPackAndUnpack)
{
    zekBakedGrassTests::Meadow m;
    ASSERT_EQ(BG::GetClassList().size(), 3u);
    EXPECT_EQ(BG::GetClassList()[2], YOK::StrID("GrassT")); // name order

    unsigned d = 0;
    int px = -1, py = -1;
    // x 4800 lies in patch 1 at offset 1600, and y 800 in patch 0.
    BG::BuildDescriptor(d, px, py, m.Tuft(3200 + 1600, 800, 100, 90), &m.t);
    EXPECT_EQ(px, 1);
    EXPECT_EQ(py, 0);
    // Offsets are 256ths of a 3200-unit patch: 1600 x 256 / 3200 = 128 and 800 gives 64; bits 11
    // to 15 hold class index 2 (GrassT), bits 6 to 10 the scale, bits 0 to 4 the angle in 32nds of
    // a turn, 90 / 11.25 = 8.
    EXPECT_EQ(d >> 24, 128u);
    EXPECT_EQ((d >> 16) & 255, 64u);
    EXPECT_EQ((d >> 11) & 31, 2u);
    EXPECT_EQ((d >> 6) & 31, 15u);
    EXPECT_EQ((d >> 5) & 1, 1u);
    EXPECT_EQ(d & 31, 8u);
    BG::TData r;
    BG::ResolveDescriptor(d, px, py, r, &m.t);
    // Unpacked x and y are offsets within the patch, 128 x 3200 / 256 = 1600, with height 0 from
    // the flat ground and a vertical axis.
    EXPECT_EQ(r.position, YOK::Point(1600, 800, 0));
    EXPECT_EQ(r.cls, YOK::StrID("GrassT"));
    EXPECT_EQ(r.scale, 100);
    EXPECT_EQ(r.angle, 90);
    EXPECT_EQ(r.axis, YOK::Point(0, 0, 4096));
    EXPECT_TRUE(BG::IsPackingAccurate(d, px, py, m.Tuft(3200 + 1600, 800, 100, 90), &m.t));
    BG::TData floating = m.Tuft(3200 + 1600, 800);
    floating.position.z += 11;
    // Eleven units off the ground no longer matches what the descriptor gives back.
    EXPECT_FALSE(BG::IsPackingAccurate(d, px, py, floating, &m.t));

    struct Case
    {
        int scale, angle;
        unsigned S, A;
        int unpackedScale;
    };
    // The scales fit S = scale / 6.25 - 1, held to 0..31, and back (S + 1) x 6.25: 150 packs to
    // 23, 3 to 0 and unpacks as 6, 300 to 31 and unpacks as 200; -90 is 270 degrees, 24 steps, and
    // 355 rounds to 32 steps, a full turn, so 0.
    const Case cases[] = {{150, 0, 23, 0, 150}, {3, 0, 0, 0, 6}, {300, 0, 31, 0, 200}, {100, -90, 15, 24, 100},
                          {100, 355, 15, 0, 100}};
    for (const Case& c : cases)
    {
        BG::BuildDescriptor(d, px, py, m.Tuft(500, 500, c.scale, c.angle), &m.t);
        EXPECT_EQ((d >> 6) & 31, c.S) << c.scale;
        EXPECT_EQ(d & 31, c.A) << c.angle;
        BG::ResolveDescriptor(d, px, py, r, &m.t);
        EXPECT_EQ(r.scale, c.unpackedScale) << c.scale;
    }

    // Three units from the far edge: the offset stays in its patch instead of wrapping to the near edge.
    BG::BuildDescriptor(d, px, py, m.Tuft(3197, 6400 + 3199), &m.t);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 2);
    // 3197 x 256 / 3200 is 255.76 and 3199 is higher still; both are held at 255.
    EXPECT_EQ(d >> 24, 255u);
    EXPECT_EQ((d >> 16) & 255, 255u);
    BG::ResolveDescriptor(d, px, py, r, &m.t);
    // 255 x 3200 / 256 = 3187.5, read back as 3187.
    EXPECT_EQ(r.position.x, 3187);

    BG::TData other = m.Tuft(500, 500);
    other.cls = YOK::StrID("Tree");
    BG::BuildDescriptor(d, px, py, other, &m.t);
    // A class not in the list packs to 0.
    EXPECT_EQ(d, 0u);
}

TEST(BakedGrass, SavedClassesAreRemapped)
{
    zekBakedGrassTests::Meadow m;
    BG::SetClassList({YOK::StrID("GrassA"), YOK::StrID("GrassC")});
    const std::vector<uint8_t> table =
        BG::CreateClassRemapTable({YOK::StrID("GrassA"), YOK::StrID("GrassB"), YOK::StrID("GrassC")});
    // Each saved index maps to its class's current index, or 255 where the class is gone.
    EXPECT_EQ(table, (std::vector<uint8_t>{0, 255, 1}));
    std::vector<unsigned> list{0x01000000u | (0u << 11), 0x02000000u | (1u << 11), 0x03000000u | (2u << 11),
                               0x04000000u | (7u << 11)};
    BG::RemapClassesForVector(list, table);
    // Class 0 stays, class 1 (GrassB) is dropped, class 2 becomes 1, and class 7, beyond the
    // table, is dropped; the other bits are kept.
    EXPECT_EQ(list, (std::vector<unsigned>{0x01000000u, 0x03000000u | (1u << 11)}));
}

TEST(BakedGrass, PackingWidensTheBoxToWholePatches)
{
    zekBakedGrassTests::Meadow m;
    YOK::Box box(YOK::Point(100, 100, 7), YOK::Point(200, 200, 9));
    m.t.PackGrass(box);
    // x and y widen to the whole of patch (0, 0); z stays as given.
    EXPECT_EQ(box, YOK::Box(YOK::Point(0, 0, 7), YOK::Point(3200, 3200, 9)));
    m.t.PlaceGrassVector(1, 1, {0x80401000u | (2u << 11)});
    YOK::Box unpack(YOK::Point(3300, 3300, 0), YOK::Point(3400, 3400, 0));
    m.t.UnpackGrass(unpack); // no session: no object, the list is emptied all the same
    EXPECT_TRUE(m.t.GetGrassVector(1, 1).empty());
}

// A saved game's descriptors follow their class names into the current list; a class that is gone drops.
TEST(BakedGrass, SavedListsFollowTheCurrentClasses)
{
    // No Meadow here: the class list starts empty while the terrain's own names are written.
    BG::SetClassList({});
    ZEK::Terrain t;
    t.Reset(65, 65);
    t.ResetGrids();
    t.GetGrassClasses() = {"GrassA", "GrassB", "GrassC"};
    t.PlaceGrassVector(0, 0, {0x01000000u | (0u << 11), 0x02000000u | (1u << 11), 0x03000000u | (2u << 11)});
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(1 << 16);
    {
        // The writer lives in its own scope, so it is released before the block is read back.
        auto w = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        // A null result means the write succeeded.
        ASSERT_EQ(t.Persist(*w), nullptr);
    }
    // The current list changes between writing and reading, so reading has to remap.
    BG::SetClassList({YOK::StrID("GrassA"), YOK::StrID("GrassC")});
    ZEK::Terrain r;
    {
        auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
        ASSERT_EQ(r.Persist(*in), nullptr);
    }
    EXPECT_EQ(r.GetGrassVector(0, 0), (std::vector<uint32_t>{0x01000000u, 0x03000000u | (1u << 11)}));
    EXPECT_EQ(r.GetGrassClasses(), (std::vector<std::string>{"GrassA", "GrassC"}));
    BG::SetClassList({});
}
