#pragma once

// The SuperFastHash string hash, the hash of the SSV tables. Tail bytes are taken unsigned, which stored
// tables depend on.

#include <cstdint>

namespace YOK
{

uint32_t SuperFastHash(const void* data, unsigned long length);
// Over strlen(text) bytes; 0 for null.
uint32_t SuperFastHash(const char* text);

} // namespace YOK
