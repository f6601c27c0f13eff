#include "blkLZIS.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Decodes arbitrary input into a room taken from its first two bytes, once into a separate buffer and once
// in place from the end of a page buffer; both must agree and stay in bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t room = (uint32_t(data[0]) << 8 | data[1]) & 0x7FFF;
    const auto* stream = data + 2;
    const uint32_t len = static_cast<uint32_t>(size - 2);

    std::vector<unsigned char> out(room);
    uint32_t outLen = room;
    const char* err = YOK::LZIS::Decompress(stream, len, out.data(), outLen);
    if (!err && outLen > room)
        __builtin_trap();

    const uint64_t maxc = YOK::LZIS::GetMaxCompressedSize(room);
    if (len <= room && len <= maxc)
    {
        std::vector<unsigned char> page(maxc + 1);
        std::memcpy(page.data() + maxc - len, stream, len);
        uint32_t inPlaceLen = room;
        const char* err2 = YOK::LZIS::Decompress(page.data() + maxc - len, len, page.data(), inPlaceLen);
        if ((err == nullptr) != (err2 == nullptr))
            __builtin_trap();
        if (!err && (inPlaceLen != outLen || std::memcmp(page.data(), out.data(), outLen) != 0))
            __builtin_trap();
    }
    return 0;
}
