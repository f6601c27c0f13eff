// Reads arbitrary bytes as the shader pack's "binary.idx".

#include "reShaderIndex.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::ShaderIndex index;
    QV::ParseShaderIndex(reinterpret_cast<const char*>(data), size, index);
    return 0;
}
