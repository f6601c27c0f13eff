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

// The thunk heap as a malloc zone: its name, version and functions, each taking the zone first. A pointer that
// is not the heap's is served by the C allocator, which stands in for the fallback zone. This platform keeps no
// list of zones, so the zone is never registered nor made the process's default; callers reach it by pointer.
struct KThunkZone
{
    const char* zoneName;
    unsigned version;
    size_t (*size)(KThunkZone* zone, const void* pointer);
    void* (*zoneMalloc)(KThunkZone* zone, size_t size);
    void* (*zoneCalloc)(KThunkZone* zone, size_t count, size_t size);
    // Page-aligned and zero-filled.
    void* (*zoneValloc)(KThunkZone* zone, size_t size);
    void (*zoneFree)(KThunkZone* zone, void* pointer);
    void* (*zoneRealloc)(KThunkZone* zone, void* pointer, size_t size);
    // Does nothing: the zone is never destroyed.
    void (*destroy)(KThunkZone* zone);
    // Stops at the first failure; the number of blocks obtained.
    unsigned (*batchMalloc)(KThunkZone* zone, size_t size, void** results, unsigned count);
    // Frees each entry and sets it to null.
    void (*batchFree)(KThunkZone* zone, void** pointers, unsigned count);
    void* (*zoneMemalign)(KThunkZone* zone, size_t alignment, size_t size);
    void (*freeDefiniteSize)(KThunkZone* zone, void* pointer, size_t size);
    // Releases nothing: 0.
    size_t (*pressureRelief)(KThunkZone* zone, size_t goal);
    bool (*claimedAddress)(KThunkZone* zone, void* pointer);
};

// The zone "CVodirThunkZone" (version 10), set up on the first call with the heap behind it; never null.
KThunkZone* GetThunkZone();
