/*
 * Checks that an NRefCounted object starts with one retain and is destroyed only by the release
 * that brings the count to zero. Also checks that TryRetain adds a retain while the object is
 * alive.
 */
#include "NRefCounted.h"

#include <gtest/gtest.h>

namespace
{
// Sets the flag it is given when destroyed, so the test can see the moment of deletion.
struct Probe : NRefCounted
{
    explicit Probe(bool* dead) : mDead(dead) {}
    ~Probe() override { *mDead = true; }
    bool* mDead;
};
} // namespace

TEST(NRefCounted, LastReleaseDestroys)
{
    bool dead = false;
    auto* p = new Probe(&dead);
    EXPECT_EQ(p->GetRetainCount(), 1);
    p->Retain();
    EXPECT_EQ(p->GetRetainCount(), 2);
    p->Release();
    EXPECT_FALSE(dead);
    p->Release();
    EXPECT_TRUE(dead);
}

TEST(NRefCounted, TryRetainOnlyWhileAlive)
{
    bool dead = false;
    auto* p = new Probe(&dead);
    EXPECT_TRUE(p->TryRetain());
    EXPECT_EQ(p->GetRetainCount(), 2);
    // Two releases balance the initial retain and the one added by TryRetain.
    p->Release();
    p->Release();
    EXPECT_TRUE(dead);
}
