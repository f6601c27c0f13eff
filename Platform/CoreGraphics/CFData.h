#pragma once

// Reference counting of every object of the stand-in, and byte blocks.

#include "CGBase.h"

// The default allocator: blocks are copied into, or freed with, the C heap.
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
// The allocator that frees nothing: a block made over caller bytes leaves them to the caller.
extern const CFAllocatorRef kCFAllocatorNull;

// Null is allowed for release, not for retain (which returns null then).
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);

// A copy of `length` bytes; null when `length` is negative or the bytes are missing.
CFDataRef CFDataCreate(CFAllocatorRef allocator, const uint8_t* bytes, CFIndex length);
// A block over the caller's bytes, which must outlive it; `deallocator` kCFAllocatorNull leaves them, the default
// allocator frees them with free() when the block goes.
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef allocator, const uint8_t* bytes, CFIndex length,
                                      CFAllocatorRef deallocator);
const uint8_t* CFDataGetBytePtr(CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
