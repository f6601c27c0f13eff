#pragma once

#include <cstddef>

// Blocks handed to Windows callers that free them with LocalFree (split command lines, formatted messages):
// fixed local memory blocks.
void* BrixAllocateLocalBlock(size_t size, bool zeroed);
void BrixFreeLocalBlock(void* block);
