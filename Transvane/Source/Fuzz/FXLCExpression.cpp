// Feeds arbitrary bytes to the preshader reader as a token stream and evaluates what it accepted twice.

#include "Direct3D/Legacy/D3DX/TvnFXLCObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<DWORD> tokens(size / 4);
    std::memcpy(tokens.data(), data, tokens.size() * 4);
    TvnFXLCObject expression;
    expression.ParseShaderExpression(tokens.data(), UINT(tokens.size() * 4), nullptr);
    expression.Calculate();
    expression.Calculate();
    return 0;
}
