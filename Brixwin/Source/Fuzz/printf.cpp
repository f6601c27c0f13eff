// Formats fuzzed narrow and wide formats into small buffers of fuzzed sizes. Only "s", "S" and "Z" follow an
// argument as a pointer: formats with any of those letters get every argument pointing at a valid
// counted-string record (which also reads as terminated narrow and wide text); other formats get fuzzed words.
#include "Text/MSVCStylePrintf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
struct FuzzCounted
{
    uint16_t length;
    uint16_t maximumLength;
    const void* buffer;
};

const char16_t gText[] = u"fuzz text \u00E9\u20AC\xD800";
const FuzzCounted gRecord{8, 40, gText};

template <typename Unit>
bool ReadsText(const std::vector<Unit>& format)
{
    return std::any_of(format.begin(), format.end(), [](Unit c) { return c == 's' || c == 'S' || c == 'Z'; });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t bufferSize = data[0] % 48;
    const bool wide = (data[1] & 1) != 0;
    const NStringEncoding encoding = (data[1] & 2) != 0 ? NStringEncoding::UTF8 : NStringEncoding::WindowsLatin1;
    const bool smallNumbers = (data[1] & 4) != 0;
    data += 2;
    size -= 2;

    std::vector<char> narrowFormat(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    narrowFormat.push_back(0);
    std::vector<char16_t> wideFormat(size / 2 + 1, 0);
    std::memcpy(wideFormat.data(), data, size / 2 * 2);
    const bool text = wide ? ReadsText(wideFormat) : ReadsText(narrowFormat);

    // The words come from the end of the input, so the format's own bytes double as numbers.
    std::vector<uint64_t> slots(24, reinterpret_cast<uintptr_t>(&gRecord));
    if (!text)
    {
        for (size_t i = 0; i < slots.size(); ++i)
        {
            uint64_t word = 0;
            if ((i + 1) * 8 <= size)
                std::memcpy(&word, data + size - (i + 1) * 8, 8);
            slots[i] = smallNumbers ? word % 400 : word;
        }
    }
    Brixwin::VAListMSWrapper cursor(slots.data(), slots.size());
    if (wide)
    {
        std::vector<char16_t> buffer(bufferSize);
        Brixwin::MSVCStylePrintfHelperW(bufferSize != 0 ? buffer.data() : nullptr, bufferSize, wideFormat.data(),
                                        cursor, NStringEncoding::UTF16);
    }
    else
    {
        std::vector<char> buffer(bufferSize);
        Brixwin::MSVCStylePrintfHelper(bufferSize != 0 ? buffer.data() : nullptr, bufferSize, narrowFormat.data(),
                                       cursor, encoding);
    }
    return 0;
}
