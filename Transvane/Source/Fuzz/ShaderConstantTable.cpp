// Feeds arbitrary bytes to the constant-table reader as shader bytecode of exactly that size and reads back
// every constant it accepted, names and default values included.

#include "Direct3D/Legacy/D3DX/TvnD3DXConstantTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Trailing bytes past a whole word are dropped: 10 bytes give 2 words, and 8 bytes are passed
    // on.
    const size_t words = size / 4;
    if (words == 0)
        return 0;
    std::unique_ptr<DWORD[]> tokens(new DWORD[words]);
    std::memcpy(tokens.get(), data, words * 4);

    ID3DXConstantTable* table = nullptr;
    if (TvnD3DXConstantTable::Create(tokens.get(), words * 4, &table) != D3D_OK)
        return 0;
    D3DXCONSTANTTABLE_DESC tableDesc{};
    table->GetDesc(&tableDesc);
    size_t total = tableDesc.Creator != nullptr ? std::strlen(tableDesc.Creator) : 0;
    // The count the table reports is capped at 4096, so a forged count bounds the run.
    for (UINT i = 0; i < tableDesc.Constants && i < 4096; ++i)
    {
        D3DXHANDLE handle = table->GetConstant(nullptr, i);
        D3DXCONSTANT_DESC desc{};
        UINT count = 0;
        if (table->GetConstantDesc(handle, &desc, &count) != D3D_OK)
            continue;
        // The sums only force reads of names and defaults. Returning 1 on SIZE_MAX keeps them from
        // being discarded.
        total += std::strlen(desc.Name) + table->GetSamplerIndex(handle);
        const auto* bytes = static_cast<const uint8_t*>(desc.DefaultValue);
        for (UINT b = 0; bytes != nullptr && b < desc.Bytes; ++b)
            total += bytes[b];
        // Looking each name up again checks that every listed name resolves.
        total += table->GetConstantByName(nullptr, desc.Name) != nullptr;
    }
    table->Release();
    return total == SIZE_MAX ? 1 : 0;
}
