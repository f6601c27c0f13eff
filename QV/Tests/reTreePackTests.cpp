/*
 * Tests the tree rectangle packer over a square area. It checks that the root is one less than the
 * box on each side, that exact fits add no node, and how an insert splits a node into a strip
 * below and a strip to the right. It also checks that the right strip is tried first and that
 * CanInsert probes without changing the count or the used area.
 */
#include "reTreePack.h"

#include <gtest/gtest.h>

namespace reTreePackTests
{

// The area spans corners (0,0) and (w,h), with z left unset.
YOK::Box Area(int w, int h)
{
    return {{0, 0, YOK::kUnsetZ}, {w, h, YOK::kUnsetZ}};
}

TEST(TreePack, RootIsOneLessThanTheBoxAndFitsExactly)
{
    QV::TreePack pack(Area(1024, 1024));
    // A 1024 box gives a 1023 by 1023 root, so the capacity is 1023 × 1023 = 1046529.
    EXPECT_EQ(pack.GetCapacity(), 1023 * 1023);
    // A width of 1024 exceeds the 1023 root, so the insert fails and only the root node exists.
    EXPECT_EQ(pack.Insert(1024, 1, 7), QV::TreePack::kNone);
    EXPECT_EQ(pack.GetCount(), 1u);
    const uint64_t node = pack.Insert(1023, 1023, 7);
    ASSERT_EQ(node, 0u);
    // An exact fit fills the root itself, so no child is split off.
    EXPECT_EQ(pack.GetCount(), 1u); // exact fit: no free remainder
    EXPECT_EQ(pack.GetRect(node), (YOK::Box{{0, 0, INT_MAX}, {1023, 1023, INT_MAX}}));
    EXPECT_EQ(pack.Insert(1, 1, 8), QV::TreePack::kNone);
    EXPECT_EQ(pack.GetUsed(), 1023 * 1023);
}

TEST(TreePack, SplitsAndSearchesTheRightPartFirst)
{
    QV::TreePack pack(Area(1024, 1024));
    const uint64_t a = pack.Insert(512, 256, 1);
    EXPECT_EQ(pack.GetPos(a), (YOK::Point{0, 0, INT_MAX}));
    const QV::TreePack::Node& root = pack.GetNode(0);
    // The 512 by 256 insert leaves two free parts: child 0 below it and child 1 to its right.
    ASSERT_EQ(root.children, 2);
    EXPECT_EQ(pack.GetRect(root.child[0]), (YOK::Box{{0, 256, INT_MAX}, {1023, 1023, INT_MAX}}));
    EXPECT_EQ(pack.GetRect(root.child[1]), (YOK::Box{{512, 0, INT_MAX}, {1023, 256, INT_MAX}}));
    // The right strip is only 1023 - 512 = 511 wide, so the second 512-wide item goes below the
    // first.
    const uint64_t b = pack.Insert(512, 256, 2);
    EXPECT_EQ(pack.GetPos(b), (YOK::Point{0, 256, INT_MAX}));
    // The right-hand strip is searched first when something fits there.
    EXPECT_EQ(pack.GetPos(pack.Insert(511, 10, 3)), (YOK::Point{512, 0, INT_MAX}));
}

TEST(TreePack, CanInsertLeavesTheTreeAlone)
{
    QV::TreePack pack(Area(100, 100));
    EXPECT_TRUE(pack.CanInsert({}));
    pack.Insert(10, 10, 1);
    const uint64_t count = pack.GetCount();
    const int64_t used = pack.GetUsed();
    // A probe at (89,10) to (99,89) fits in the free space, while (50,50) to (99,99) does not.
    // Neither probe may change the count or the used area.
    EXPECT_TRUE(pack.CanInsert({{89, 10}, {99, 89}}));
    EXPECT_FALSE(pack.CanInsert({{50, 50}, {99, 99}}));
    EXPECT_EQ(pack.GetCount(), count);
    EXPECT_EQ(pack.GetUsed(), used);
    // What CanInsert tried is still free.
    EXPECT_NE(pack.Insert(89, 10, 2), QV::TreePack::kNone);
    pack.Reset();
    // Reset returns the tree to its single root with nothing used.
    EXPECT_EQ(pack.GetCount(), 1u);
    EXPECT_EQ(pack.GetUsed(), 0);
}

} // namespace reTreePackTests
