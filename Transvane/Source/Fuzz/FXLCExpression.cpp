// Feeds arbitrary bytes to the preshader reader as a token stream and evaluates what it accepted twice; then
// reads the same bytes as a preshader record of an effect (usage word, size word, payload).

#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/D3DX/TvnFXLCObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<DWORD> tokens(size / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    TvnFXLCObject expression;
    expression.ParseShaderExpression(tokens.data(), UINT(tokens.size() * 4), nullptr);
    expression.Calculate();
    expression.Calculate();

    // An effect without parameters to resolve names against.
    auto* effect = new TvnD3DXEffect(nullptr, data, UINT(size), nullptr, nullptr, 0);
    effect->ExternalAddRef();
    TvnFXLCObject record;
    size_t consumed = 0;
    if (record.SetType(data, size, effect, consumed))
    {
        if (consumed > size)
            __builtin_trap();
        record.Calculate();
    }
    effect->ExternalRelease();
    return 0;
}
