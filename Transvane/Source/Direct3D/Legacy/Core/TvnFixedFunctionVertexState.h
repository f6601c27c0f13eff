#pragma once

#include <cstdint>
#include <type_traits>

// The key of the fixed-function vertex shaders, written by the draw preparation. Padding is spelled out and
// kept zero, so that the key can be hashed and compared byte for byte.
struct TvnFixedFunctionVertexState
{
    static constexpr unsigned kStages = 8;
    static constexpr unsigned kLights = 8;

    uint64_t inputWord = 0;                       // bit i: the declaration feeds fixed-function attribute i
    uint32_t textureTransformFlags[kStages] = {}; // D3DTSS_TEXTURETRANSFORMFLAGS without D3DTTFF_PROJECTED
    uint32_t texCoordIndices[kStages] = {};       // D3DTSS_TEXCOORDINDEX
    uint8_t lighting = 0;
    uint8_t normalizeNormals = 0;
    uint8_t localViewer = 0;
    uint8_t flatShading = 0;
    uint32_t lightTypes[kLights] = {}; // D3DLIGHTTYPE of an enabled light, 0 otherwise
    uint32_t diffuseSource = 0;        // D3DMCS values
    uint32_t specularSource = 0;
    uint32_t ambientSource = 0;
    uint32_t emissiveSource = 0;
    uint32_t fogMode = 0; // 0 off, 1 on without a mode, 2 table or vertex fog, 3 range-based vertex fog
    uint8_t clipPlaneMask = 0;
    uint8_t vertexBlendCount = 0;
    uint8_t reserved[6] = {};
};
static_assert(sizeof(TvnFixedFunctionVertexState) == 136);
static_assert(std::has_unique_object_representations_v<TvnFixedFunctionVertexState>);
