// Version blocks: every query reads only inside the length the block gives itself.

#include "Files/CBrixVersionInfo.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the query; the rest is the block, held in a buffer of exactly its own length.
    static const std::u16string kQueries[] = {
        u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\FileVersion",
        u"\\StringFileInfo\\040904b0\\", u"\\StringFileInfo\\x\\y\\z",
    };
    const std::u16string& query = kQueries[data[0] % 5];
    ++data;
    --size;
    uint16_t length = 0;
    std::memcpy(&length, data, std::min<size_t>(size, 2));
    if (length < 2)
        return 0;
    std::vector<uint8_t> block(length, 0);
    std::memcpy(block.data(), data, std::min<size_t>(size, length));
    std::memcpy(block.data(), &length, 2);
    const uint8_t* value = nullptr;
    uint32_t valueLength = 0;
    if (Brixwin::BrixVersionBlockQuery(block.data(), query, value, valueLength))
    {
        // What is handed out lies inside the block.
        const size_t bytes = query == u"\\" || query[1] == u'V' ? valueLength : size_t(valueLength) * 2;
        if (value < block.data() || value + bytes > block.data() + block.size())
            __builtin_trap();
    }
    return 0;
}
