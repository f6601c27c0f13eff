#include "granny_animation_binding.h"

namespace granny
{

void FlushBindingsInMemoryRange(const void*, uint64)
{
    // No binding is cached yet, so nothing can point into released memory.
}

} // namespace granny
