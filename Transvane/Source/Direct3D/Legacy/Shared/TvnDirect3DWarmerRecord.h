#pragma once

#include "Core/Vodir3DTypes.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A recorded Direct3D 9 shader variant as the warmer stores it: the object class, the bytecode ("dxbc") and the
// 16-byte variant key ("vrnt"). The store is a file, so a record read back is checked before it is used.
struct TvnDirect3DWarmerRecord
{
    static constexpr uint32_t kBytecodeState = 0x64786263; // "dxbc"
    static constexpr uint32_t kVariantState = 0x76726e74;  // "vrnt"
    static constexpr size_t kVariantSize = 16;

    Vodir3D::ShaderType stage = Vodir3D::ShaderType::Vertex;
    std::vector<unsigned int> tokens; // up to and including the end token
    TvnShaderVariantKey key;

    // "d3d9.vs", "d3d9.ps", or "d3d9.unknown" for other stages.
    static const char* ClassOf(Vodir3D::ShaderType stage);
    // The sampler-types word and the flags word of the key, each little-endian.
    static std::array<uint8_t, kVariantSize> EncodeKey(const TvnShaderVariantKey& key);
    // A key with every field of the flags word set through its setters; false unless exactly 16 bytes.
    static bool DecodeKey(const uint8_t* bytes, size_t size, TvnShaderVariantKey& key);
    // False for an unknown class, a key that is not 16 bytes, or bytecode that is not a shader of the class's
    // stage ending with its end token inside the record.
    static bool Read(const std::string& className, const uint8_t* bytecode, size_t bytecodeSize,
                     const uint8_t* variant, size_t variantSize, TvnDirect3DWarmerRecord& out);
};
