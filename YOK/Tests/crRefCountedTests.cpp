/*
 * Checks the single shared counter behind an object reached through two interfaces: RCPtr holders
 * of either interface raise and lower one count, and the object is destroyed exactly when the last
 * holder lets go. A destructor that increments a caller's integer makes each destruction visible.
 * The cases cover self-assignment, moves, raw-pointer assignment, null resets and concurrent
 * copies.
 */
#include "crRefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace crRefCountedTests
{

// Virtual inheritance from IRefCounted, here and in ISecond, lets Both have one counter for both
// interfaces.
struct IFirst : public virtual YOK::IRefCounted
{
    virtual int First() = 0;
};
struct ISecond : public virtual YOK::IRefCounted
{
    virtual int Second() = 0;
};

// Counts its destructions in a caller's integer.
class Both : public IFirst, public ISecond, public virtual YOK::CRefCounted
{
  public:
    explicit Both(int& deaths) : m_deaths(deaths) {}
    ~Both() override { ++m_deaths; }
    int First() override { return 1; }
    int Second() override { return 2; }

  private:
    // Held by reference, so the caller's integer must outlive the object.
    int& m_deaths;
};

TEST(RefCounting, CountsAndDeletesAtTheLastRelease)
{
    int deaths = 0;
    auto* object = new Both(deaths);
    // Construction takes no reference; the count stays 0 until an RCPtr holds the object.
    EXPECT_EQ(object->GetRC(), 0u);
    {
        YOK::RCPtr<IFirst> first(object);
        EXPECT_EQ(object->GetRC(), 1u);
        {
            // One counter for both interfaces: the object lives until the second holder goes.
            YOK::RCPtr<ISecond> second(object);
            EXPECT_EQ(second->GetRC(), 2u);
            first.Reset();
            EXPECT_EQ(deaths, 0);
            EXPECT_EQ(second->Second(), 2);
        }
        EXPECT_EQ(deaths, 1);
    }
    YOK::RCPtr<IFirst> empty;
    YOK::RCPtr<IFirst> copy(empty);
    EXPECT_FALSE(copy);
}

TEST(RefCounting, SelfAssignmentAndMovesKeepTheObject)
{
    int deaths = 0;
    YOK::RCPtr<IFirst> p(new Both(deaths));
    YOK::RCPtr<IFirst>& alias = p;
    p = alias;
    EXPECT_EQ(p->GetRC(), 1u);
    YOK::RCPtr<IFirst> moved(std::move(p));
    EXPECT_FALSE(p);
    EXPECT_EQ(moved->GetRC(), 1u);
    // Assigning the raw pointer adds a second reference beside moved.
    p = moved.Get();
    EXPECT_EQ(moved->GetRC(), 2u);
    moved = YOK::RCPtr<IFirst>();
    p = nullptr;
    EXPECT_EQ(deaths, 1);
}

TEST(RefCounting, CountsCorrectlyAcrossThreads)
{
    int deaths = 0;
    YOK::RCPtr<IFirst> shared(new Both(deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i)
            {
                YOK::RCPtr<IFirst> copy(shared);
                // This copy plus shared make at least two; once every thread has joined, only
                // shared remains.
                EXPECT_GE(copy->GetRC(), 2u);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->GetRC(), 1u);
    shared.Reset();
    EXPECT_EQ(deaths, 1);
}

} // namespace crRefCountedTests
