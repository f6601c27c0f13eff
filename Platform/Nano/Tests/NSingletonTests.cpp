/*
 * Checks that NSingleton<Counter>::Get, called from eight threads at once, constructs Counter once
 * and gives every caller the same pointer.
 */
#include "NSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Counts constructor calls across all threads.
std::atomic<int> gConstructed{0};

class Counter : public NSingleton<Counter>
{
    // The constructor is private, so NSingleton is made a friend in order to create the instance.
    friend class NSingleton<Counter>;
    Counter() { gConstructed++; }

  public:
    int value = 0;
};
} // namespace

TEST(NSingleton, OneInstanceAcrossThreads)
{
    std::vector<Counter*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); i++)
        threads.emplace_back([&seen, i] { seen[i] = Counter::Get(); });
    for (std::thread& thread : threads)
        thread.join();
    for (Counter* instance : seen)
        EXPECT_EQ(instance, Counter::Get());
    EXPECT_EQ(gConstructed.load(), 1);
}
