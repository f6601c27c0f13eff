// Decompress on fuzz bytes, with and without the header prefixed; a success never gives more than the stored
// length.
#include "luaNetSerialize.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> out;
    ZEK::DecompressString(data, size, out);

    std::vector<unsigned char> framed = {'T', 'S', 'C', 'L', 'G', 'L', '-', 'J'};
    framed.insert(framed.end(), data, data + size);
    if (ZEK::DecompressString(framed.data(), framed.size(), out))
    {
        const size_t stored = size >= 4 ? (size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 |
                                           size_t(data[3]) << 24)
                                        : 0;
        if (out.size() > stored)
            std::abort();
    }
    return 0;
}
