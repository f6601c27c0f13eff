#pragma once

#include <windows.h>

#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// What a shader declares: (usage, usage index) pairs with their register numbers for inputs, outputs and
// samplers. The lists are cleared, not freed, by each walk.
struct TvnShaderSemantics
{
    using Semantic = std::pair<uint32_t, uint32_t>;
    std::vector<Semantic> inputSemantics;
    std::vector<uint32_t> inputRegisters;
    std::vector<Semantic> outputSemantics;
    std::vector<uint32_t> outputRegisters;
    std::vector<Semantic> samplerSemantics;
    std::vector<uint32_t> samplerRegisters;

    void Clear();
};

// The comment block whose first data word is `fourCC`, reading no word past `byteLimit` bytes: D3D_OK with the
// data after the FourCC and its size, S_FALSE when there is none (data and size untouched).
HRESULT TvnFindShaderComment(const unsigned* tokens, size_t byteLimit, unsigned fourCC, const void** data,
                             unsigned* size);
// D3D_OK when at least one semantic was recorded, else D3DERR_INVALIDCALL. Reads nothing past `byteLimit`.
HRESULT TvnGetShaderSemantics(const unsigned* tokens, TvnShaderSemantics& out,
                              size_t byteLimit = kTvnUnknownShaderSize);
