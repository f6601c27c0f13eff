// Feeds arbitrary bytes to the shader-model 1-3 parser as a token stream of exactly that size: measures it,
// copies it and disassembles every instruction and every token position of the copy.

#include "Direct3D/Legacy/Shared/TvnDirect3DShaderBinary.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderParser.h"
#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t words = size / 4;
    if (words == 0)
        return 0;
    // Exactly the bytes given, so that a read past them is caught.
    std::unique_ptr<unsigned[]> tokens(new unsigned[words]);
    std::memcpy(tokens.get(), data, words * 4);
    const size_t limit = words * 4;

    (void)TvnGetShaderSize(tokens.get(), limit);
    TvnDirect3DShaderBinary binary(tokens.get(), limit);
    TvnDirect3DShaderParser parser;
    parser.SetBinary(tokens.get(), limit);
    size_t total = 0;
    for (const std::string& line : parser.Disassemble())
        total += line.size();
    const std::vector<unsigned>& copy = parser.GetTokens();
    for (size_t i = 0; i < copy.size(); ++i)
        total += parser.GetOpcodeString(copy.data() + i).size();
    return total == SIZE_MAX ? 1 : 0;
}
