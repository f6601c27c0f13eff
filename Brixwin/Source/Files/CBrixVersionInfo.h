#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Brixwin
{
// Looks a sub-block up in a version block whose first 16-bit word is its length. Reads only inside that length
// and fails on a block that does not hold what the sub-block needs: false, or true with the value's address
// and length (bytes for the fixed record and the translation, characters with terminator for a string).
bool BrixVersionBlockQuery(const uint8_t* block, const std::u16string& subBlock, const uint8_t*& value,
                           uint32_t& length);
} // namespace Brixwin
