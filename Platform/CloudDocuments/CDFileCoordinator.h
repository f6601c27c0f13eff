#pragma once

#include "NString.h"

#include <functional>

// Coordinated access to items of the cloud container. The stand-in has no other process to coordinate with:
// it runs the accessor at once on the calling thread with the paths as given (unless a test says not to).
class CDFileCoordinator
{
  public:
    using Accessor = std::function<void(const NString& path)>;
    using PairAccessor = std::function<void(const NString& readPath, const NString& writePath)>;

    // Reading `readPath` without changes while writing `writePath` for replacing.
    void CoordinateReadingAndWriting(const NString& readPath, const NString& writePath, const PairAccessor& accessor);
    // Writing `path` for deleting.
    void CoordinateWritingForDeleting(const NString& path, const Accessor& accessor);

    // Test surface: whether accessors run (true by default), and how many coordinations were asked for.
    static void SetRunsAccessors(bool runs);
    static uint64_t GetCoordinationCount();
};
