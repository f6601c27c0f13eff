#include "blkZlib.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes arbitrary input into a room taken from its first two bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t room = (uint32_t(data[0]) << 8 | data[1]) & 0x7FFF;
    std::vector<unsigned char> out(room);
    uint32_t outLen = room;
    if (YOK::Zlib::Decompress(data + 2, static_cast<uint32_t>(size - 2), out.data(), outLen) == nullptr &&
        outLen > room)
        __builtin_trap();
    return 0;
}
