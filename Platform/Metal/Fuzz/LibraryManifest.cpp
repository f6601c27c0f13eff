// Feeds arbitrary bytes to the precompiled-library manifest reader and to the shader source scanner.

#include "MTLLibrary.h"

#include <cstddef>
#include <cstdint>
#include <string>

// After a successful parse, each declared function must have a name of 1 to 255 characters, and
// each scanned function a non-empty one. A breach traps so that the fuzzer keeps the input as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes are copied as they are, embedded zeros included.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<MetalStandIn::FunctionDeclaration> functions;
    std::string error;
    if (MetalStandIn::ParseLibraryManifest(text, functions, error))
        for (const MetalStandIn::FunctionDeclaration& function : functions)
            if (function.name.empty() || function.name.size() > 255)
                __builtin_trap();
    for (const MetalStandIn::FunctionDeclaration& function : MetalStandIn::ScanShaderSource(text))
        if (function.name.empty())
            __builtin_trap();
    return 0;
}
