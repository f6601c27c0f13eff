#pragma once

// Two-level segregated-fit allocator over caller-supplied memory: constant-time allocation and release, free
// blocks kept in size-class lists found through two bitmaps, neighbours merged at once. No locks and no memory
// of its own: the control structure and the pools live in the memory given to it.

#include <cstddef>

using tlsf_t = void*;
using pool_t = void*;

// Called for every block of a pool in address order.
using tlsf_walker = void (*)(void* ptr, size_t size, int used, void* user);

inline constexpr size_t kTlsfAlignSize = 8;
inline constexpr size_t kTlsfControlSize = 6536;
inline constexpr size_t kTlsfPoolOverhead = 16;
inline constexpr size_t kTlsfBlockSizeMin = 24;
inline constexpr size_t kTlsfBlockSizeMax = size_t(1) << 32;

tlsf_t tlsf_create(void* mem);
tlsf_t tlsf_create_with_pool(void* mem, size_t bytes);
void tlsf_destroy(tlsf_t tlsf);
pool_t tlsf_get_pool(tlsf_t tlsf);

pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes);

void* tlsf_malloc(tlsf_t tlsf, size_t size);
void tlsf_free(tlsf_t tlsf, void* ptr);
// Usable bytes of an allocated block.
size_t tlsf_block_size(void* ptr);

// Without a walker every block is printed.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user);
