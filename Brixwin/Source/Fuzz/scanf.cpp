// Scans fuzzed input with a fuzzed format. Every destination is a buffer larger than the input, which bounds
// what any conversion can store (text fields take at most the input's bytes and a terminator).
#include "Text/BrixScanf.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte splits the rest into the format and the input.
    if (size < 1)
        return 0;
    const size_t formatSize = std::min<size_t>(data[0], size - 1);
    std::string format(reinterpret_cast<const char*>(data + 1), formatSize);
    std::string input(reinterpret_cast<const char*>(data + 1 + formatSize), size - 1 - formatSize);

    const size_t count = format.size() + 1; // at most one destination per format byte
    const size_t each = input.size() + 16;
    std::vector<std::vector<uint64_t>> storage(count, std::vector<uint64_t>(each / 8 + 1));
    std::vector<void*> destinations;
    for (auto& buffer : storage)
        destinations.push_back(buffer.data());

    Brixwin::CWScanfStringSource source(input.c_str());
    Brixwin::ScanfArguments arguments(destinations.data(), destinations.size());
    Brixwin::BrixScanfHelper(source, format.c_str(), Brixwin::ScanfVariant::Plain, arguments);
    return 0;
}
