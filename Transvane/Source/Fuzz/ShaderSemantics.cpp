// Feeds arbitrary bytes, as a token stream of exactly that size, to the readers of declared semantics and
// comment blocks, and its first word to the FVF declaration.

#include "Direct3D/Legacy/D3DX/TvnD3DXFVF.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXShaderTokens.h"

#include <d3dx9shader.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t words = size / 4;
    if (words == 0)
        return 0;
    std::unique_ptr<unsigned[]> tokens(new unsigned[words]);
    std::memcpy(tokens.get(), data, words * 4);

    TvnShaderSemantics semantics;
    TvnGetShaderSemantics(tokens.get(), semantics, words * 4);
    const void* comment = nullptr;
    unsigned commentSize = 0;
    size_t total = semantics.inputRegisters.size() + semantics.outputRegisters.size();
    if (TvnFindShaderComment(tokens.get(), words * 4, 0x42415443, &comment, &commentSize) == D3D_OK)
    {
        const auto* bytes = static_cast<const uint8_t*>(comment);
        for (unsigned b = 0; b < commentSize; ++b)
            total += bytes[b];
    }
    D3DVERTEXELEMENT9 elements[MAX_FVF_DECL_SIZE];
    TvnDeclaratorFromFVF(tokens[0], elements);
    total += CalcVertexSize(tokens[0]);
    return total == SIZE_MAX ? 1 : 0;
}
