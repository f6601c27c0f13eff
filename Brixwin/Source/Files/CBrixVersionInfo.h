#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Brixwin
{
// Looks a sub-block up in a version block whose first 16-bit word is its length. Reads only inside the smaller
// of that length and `held`, the bytes the block's buffer actually holds, and fails on a block that claims more
// than it holds or does not hold what the sub-block needs: false, or true with the value's address and length
// (bytes for the fixed record and the translation, characters with terminator for a string).
bool BrixVersionBlockQuery(const uint8_t* block, size_t held, const std::u16string& subBlock, const uint8_t*& value,
                           uint32_t& length);

// Copies a version resource into a caller's buffer as GetFileVersionInfoW does (the block's own length, at most
// the resource's and the buffer's bytes) and remembers how much the buffer holds, so that VerQueryValueW and
// VerQueryValueA on it stay inside what was copied.
void BrixVersionBlockFill(void* buffer, size_t bufferBytes, const uint8_t* resource, size_t resourceBytes);

// Remembers that a version block handed out in place (a locked resource) holds `bytes` bytes and has no room
// after them, so that queries on it stay inside and VerQueryValueA writes nothing there.
void BrixVersionBlockHeldInPlace(const uint8_t* block, size_t bytes);
} // namespace Brixwin
