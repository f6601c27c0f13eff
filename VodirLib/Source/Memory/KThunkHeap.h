#pragma once

// The thunk heap: a general-purpose allocator whose only memory is the runs of the file-backed span allocator.
// Plain C entry points, any thread; each thread's cache is handed back when the thread ends.

#include <cstddef>

extern "C" {
void* KThunkMalloc(size_t size);
void* KThunkCalloc(size_t count, size_t size);
void* KThunkRealloc(void* pointer, size_t size);
// Alignments are powers of two up to 32 KiB; others give null.
void* KThunkAlignedAlloc(size_t alignment, size_t size);
size_t KThunkUsableSize(void* pointer);
// Null does nothing; a pointer outside the thunk heap goes to free().
void KThunkFree(void* pointer);
}

// Sets the heap up once per process and the calling thread's cache once per thread.
void RPInitialise();
// The heap's memory source: 64 KiB-aligned runs, so the offset is always 0.
void* RPAllocate(size_t size, size_t& offset);
void RPDeallocate(void* address, size_t size, size_t offset, size_t release);

// There are no malloc zones on this platform: always null.
struct KThunkZone;
KThunkZone* GetThunkZone();
