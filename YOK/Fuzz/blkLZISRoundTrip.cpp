#include "blkLZIS.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <vector>

// Any page, with the method from its first byte, must compress within the room and decode unchanged,
// also in place.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0x10001)
        return 0;
    const auto method = static_cast<YOK::LZISCompressionMethod>(1 + data[0] % 3);
    const uint32_t n = static_cast<uint32_t>(size - 1);
    std::vector<unsigned char> stream(YOK::LZIS::GetMaxCompressedSize(n));
    uint32_t streamLen = static_cast<uint32_t>(stream.size());
    if (YOK::LZIS::Compress(data + 1, n, stream.data(), streamLen, method) != nullptr)
        __builtin_trap();
    std::vector<unsigned char> back(n);
    uint32_t backLen = n;
    if (YOK::LZIS::Decompress(stream.data(), streamLen, back.data(), backLen) != nullptr || backLen != n ||
        !std::equal(back.begin(), back.end(), data + 1))
        __builtin_trap();

    // Streams shorter than the page decode in place from the end of the page buffer.
    const uint64_t maxc = YOK::LZIS::GetMaxCompressedSize(n);
    if (streamLen < n)
    {
        std::vector<unsigned char> page(maxc + 1);
        std::memcpy(page.data() + maxc - streamLen, stream.data(), streamLen);
        uint32_t len = n;
        if (YOK::LZIS::Decompress(page.data() + maxc - streamLen, streamLen, page.data(), len) != nullptr ||
            len != n || !std::equal(page.begin(), page.begin() + n, data + 1))
            __builtin_trap();
    }
    return 0;
}
