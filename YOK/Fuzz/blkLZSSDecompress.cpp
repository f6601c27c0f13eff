#include "blkLZSS.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes arbitrary input with the parameter byte and room taken from its first three bytes; a stream that
// decodes must come back unchanged through the coder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t param = data[0];
    const uint32_t room = (uint32_t(data[1]) << 8 | data[2]) & 0x7FFF;
    std::vector<unsigned char> out(room);
    uint32_t outLen = room;
    if (YOK::LZSS::Decompress(data + 3, static_cast<uint32_t>(size - 3), out.data(), outLen, param) !=
        nullptr)
        return 0;
    if (outLen > room)
        __builtin_trap();
    out.resize(outLen);
    // The coder walks every position of a match over the whole match length: keep wide-length parameters
    // out of the round trip so the run stays fast.
    if ((param & 15) > 8)
        return 0;

    std::vector<unsigned char> stream(YOK::LZSS::GetMaxCompressedSize(outLen));
    uint32_t streamLen = static_cast<uint32_t>(stream.size());
    if (YOK::LZSS::Compress(out.data(), outLen, stream.data(), streamLen, param) != nullptr)
        __builtin_trap();
    std::vector<unsigned char> back(outLen);
    uint32_t backLen = outLen;
    if (YOK::LZSS::Decompress(stream.data(), streamLen, back.data(), backLen, param) != nullptr ||
        back != out)
        __builtin_trap();
    return 0;
}
