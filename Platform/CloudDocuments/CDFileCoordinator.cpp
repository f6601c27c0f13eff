/*
 * Runs each coordination's accessor at once on the calling thread. Two process-wide atomics,
 * shared by every instance, let tests turn accessors off and count requests.
 */
#include "CDFileCoordinator.h"

#include <atomic>

namespace
{
std::atomic<bool> gRunsAccessors{true};
std::atomic<uint64_t> gCoordinations{0};
} // namespace

void CDFileCoordinator::CoordinateReadingAndWriting(const NString& readPath, const NString& writePath,
                                                    const PairAccessor& accessor)
{
    // Counted before the check, so a request whose accessor is skipped or empty still adds to the
    // count.
    ++gCoordinations;
    if (gRunsAccessors && accessor)
        accessor(readPath, writePath);
}

void CDFileCoordinator::CoordinateWritingForDeleting(const NString& path, const Accessor& accessor)
{
    ++gCoordinations;
    if (gRunsAccessors && accessor)
        accessor(path);
}

void CDFileCoordinator::SetRunsAccessors(bool runs)
{
    gRunsAccessors = runs;
}

uint64_t CDFileCoordinator::GetCoordinationCount()
{
    return gCoordinations;
}
