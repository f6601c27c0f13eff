// The movie alpha side-file reader over arbitrary bytes: frame number and plane shape from the first bytes.
#include "BinkAVF.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
struct Memory
{
    const uint8_t* data;
    size_t size;
};
bool Read(void* context, uint64_t offset, void* buffer, size_t size)
{
    const Memory& file = *static_cast<Memory*>(context);
    if (offset > file.size || size > file.size - offset)
        return false;
    std::memcpy(buffer, file.data + offset, size);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t frame = data[0] % 8 + 1, pitch = data[1] % 64 + 1, rows = data[2] % 64 + 1;
    Memory file{data + 3, size - 3};
    std::vector<uint8_t> plane(size_t(pitch) * rows);
    BinkReadAlphaFrame(&Read, &file, frame, plane.data(), pitch, rows);
    return 0;
}
