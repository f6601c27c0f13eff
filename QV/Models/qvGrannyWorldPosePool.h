#pragma once

// Recycles the runtime's world poses by bone count, so skinned objects coming and going do not allocate each
// time. Poses are destroyed instead of kept once the pool has handed out more than 128 KiB and already holds a
// free pose of the same size.

#include <utility>
#include <vector>

#include "crSync.h"
#include "granny.h"

namespace QV
{

class GrannyWorldPosePool
{
  public:
    static granny_world_pose* Allocate(int bones);
    // Null does nothing.
    static void Free(granny_world_pose* pose);
    // Destroys every free pose (at exit).
    static void FreeAll();

    // Bytes of the poses made so far and not destroyed (bones x 64).
    static long long GetByteCount();
    static size_t GetFreeCount();

    static constexpr long long kKeepLimit = 0x20000;

  private:
    static YOK::CCriticalSection s_cs;
    static std::vector<std::pair<int, granny_world_pose*>> s_free;
    static long long s_bytes;
};

} // namespace QV
