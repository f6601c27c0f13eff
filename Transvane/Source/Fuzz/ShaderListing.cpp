// Prints arbitrary bytes as a bytecode listing: every token offset as an instruction start, reading no more
// than the bytes given, plus the binding and signature tables of whatever container the bytes make.

#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* reflection = new TvnD3D11ShaderReflection(nullptr, data, static_cast<unsigned long>(size));
    reflection->AddRef();
    reflection->InitReflectionData();
    reflection->GetResourceBindingsAsString("//");
    reflection->GetInputSignaturesAsString("//");
    reflection->GetOutputSignaturesAsString("//");
    reflection->GetPatchConstantSignaturesAsString("//");

    std::vector<unsigned int> tokens(size / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    for (size_t i = 0; i < tokens.size() && i < 64; ++i)
    {
        reflection->GetOpcodeString(tokens.data() + i, uint32_t(tokens.size() - i));
        reflection->GetRegularOperandString(tokens[0], uint32_t(i % 5), tokens.data() + i, uint32_t(tokens.size() - i));
    }
    if (!tokens.empty())
        TvnD3DShaderReflection::GetVersionString(tokens[0]);
    reflection->Release();
    return 0;
}
