// Shared by the runtime's fuzz programs: a reader over the fuzz input and an allocator that refuses huge
// sizes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "granny.h"
#include "granny_memory.h"

namespace granny_fuzz
{

struct FuzzReader
{
    granny::file_reader Base;
    const uint8_t* Data;
    size_t Size;
};

inline void CloseReader(granny::file_reader*) {}

inline granny::int32 ReadAtMost(granny::file_reader* reader, granny::int32 position, granny::int32 count,
                                void* dest)
{
    const FuzzReader* self = reinterpret_cast<const FuzzReader*>(reader);
    if (position < 0 || count < 0 || size_t(position) >= self->Size)
        return 0;
    size_t taken = self->Size - size_t(position);
    if (size_t(count) < taken)
        taken = size_t(count);
    memcpy(dest, self->Data + position, taken);
    return granny::int32(taken);
}

// Keeps forged sizes from exhausting the host: allocations above 64 MiB fail.
inline void* CappedAllocate(const char* file, granny::int32 line, granny::uint64 alignment,
                            granny::uint64 size, granny::int32 intent)
{
    if (size > (granny::uint64(64) << 20) || alignment > (granny::uint64(1) << 20))
        return nullptr;
    return granny::BasicTrackedAllocate(file, line, alignment, size, intent);
}

// Loads the input with the capped allocator in place; null when it is not a readable file.
inline granny_file* ReadFuzzFile(const uint8_t* data, size_t size)
{
    granny::SetAllocator(CappedAllocate, granny::BasicTrackedDeallocate);
    FuzzReader reader = {{CloseReader, ReadAtMost}, data, size};
    return GrannyReadEntireFileFromReader(&reader.Base);
}

} // namespace granny_fuzz
