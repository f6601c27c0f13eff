// Reads arbitrary text as a shader definition string and writes it back in both forms.

#include "reShaderDef.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QV::TShaderDef def;
    if (!QV::StringToShaderDef(text.c_str(), def))
        return 0;
    char buffer[4096];
    QV::ShaderDefToString(def, buffer, sizeof(buffer), false);
    D3DXMACRO macros[64];
    QV::ShaderDefToMacro(def, macros, 64);
    return 0;
}
