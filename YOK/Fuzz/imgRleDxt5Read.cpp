#include "Images/imgRleDxt5.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Decodes every row of arbitrary data; the header's size is capped so that a row buffer stays small.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<YOK::RleDxt5Reader> reader(YOK::OpenRleDxt5(data, size));
    if (!reader || reader->GetBlocksPerRow() > 4096)
        return 0;
    std::vector<unsigned char> blocks(size_t(reader->GetBlocksPerRow()) * 16), empty(reader->GetBlocksPerRow());
    for (uint32_t row = 0; row < reader->GetBlockRows() && row < 4096; ++row)
        if (reader->GetNextRow(blocks.data(), empty.data()) != nullptr)
            break;
    return 0;
}
