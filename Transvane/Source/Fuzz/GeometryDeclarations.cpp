// Feeds arbitrary bytes to the shader reflection as a DXBC container and reads the geometry declarations the
// draw emulation takes from the instruction stream.

#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* reflection = new TvnD3D11ShaderReflection(nullptr, data, static_cast<unsigned long>(size));
    reflection->AddRef();
    reflection->InitReflectionData();
    uint32_t topology = 0, maxVertices = 0;
    TvnD3D1xShader::ReadGeometryDeclarations(*reflection, topology, maxVertices);
    if (topology > 0x3F)
        __builtin_trap();
    reflection->Release();
    return 0;
}
