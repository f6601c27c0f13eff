// Reads a shader list from arbitrary bytes and turns every line into a cache key. Nothing may crash or read
// past the text.
#include "reShaderPrecompile.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::set<std::string> lines;
    QV::AddShaderListLines(std::string(reinterpret_cast<const char*>(data), size), lines);
    for (const std::string& line : lines)
        QV::ShaderListKey(line);
    return 0;
}
