#pragma once

#include <cstddef>

// Blocks handed to Windows callers that free them with LocalFree (split command lines, formatted messages).
// They come from the C heap until the emulation's local memory takes them over; the one place to change is
// here.
void* BrixAllocateLocalBlock(size_t size, bool zeroed);
void BrixFreeLocalBlock(void* block);
