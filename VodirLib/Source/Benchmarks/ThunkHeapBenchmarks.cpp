// The thunk heap against the system allocator on the same mixed-size workload, on one and on four threads.
#include "Memory/CVodirThunkAllocator.h"
#include "Memory/KThunkHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace
{
std::vector<size_t> MixedSizes()
{
    // The fixed seed gives every run and thread the same 4096 sizes: about nine in ten between 8
    // and 263 bytes, the rest between 256 and 16639.
    std::mt19937 random(42);
    std::vector<size_t> sizes(4096);
    for (size_t& size : sizes)
        size = random() % 100 < 90 ? 8 + random() % 256 : 256 + random() % 16384;
    return sizes;
}

template <void* (*Allocate)(size_t), void (*Release)(void*)>
void RunMixed(benchmark::State& state)
{
    const std::vector<size_t> sizes = MixedSizes();
    std::vector<void*> live(64, nullptr);
    size_t next = 0;
    for (auto _ : state)
    {
        // A ring of 64 slots: each iteration releases the block allocated 64 iterations earlier in
        // the same slot and allocates anew, e.g. iteration 70 reuses slot 6 with size sizes[70].
        const size_t slot = next % live.size();
        Release(live[slot]);
        live[slot] = Allocate(sizes[next % sizes.size()]);
        benchmark::DoNotOptimize(live[slot]);
        next++;
    }
    for (void* p : live)
        Release(p);
}

void* SystemMalloc(size_t size)
{
    return malloc(size);
}
void SystemFree(void* p)
{
    free(p);
}

void BM_ThunkHeapMixed(benchmark::State& state)
{
    RunMixed<KThunkMalloc, KThunkFree>(state);
}
void BM_SystemMallocMixed(benchmark::State& state)
{
    RunMixed<SystemMalloc, SystemFree>(state);
}

// The ownership test every free runs.
void BM_ThunkOwnershipTest(benchmark::State& state)
{
    CVodirThunkAllocator* allocator = CVodirThunkAllocator::GetInstance();
    // A stack address, so the test is asked about memory the heap never handed out.
    int local = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(allocator->IsAddressAllocated(&local));
}
} // namespace

// Each thread of Threads(4) runs RunMixed with its own sizes and ring, so the threads share only
// the allocator.
BENCHMARK(BM_ThunkHeapMixed)->Threads(1)->Threads(4);
BENCHMARK(BM_SystemMallocMixed)->Threads(1)->Threads(4);
BENCHMARK(BM_ThunkOwnershipTest);
