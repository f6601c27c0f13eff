#pragma once

#include <cstdint>
#include <type_traits>

class TvnDirect3DDevice;
class TvnDirect3DVertexDeclaration;

// The key of the fixed-function vertex shaders. Compared and hashed byte for byte, so it has no padding and
// every field is set from the state it describes.
struct TvnFixedFunctionVertexState
{
    static constexpr unsigned kLights = 8;
    static constexpr unsigned kStages = 8;

    uint64_t declarationHash = 0; // the elements of the current declaration
    int32_t color0Element = -1;
    int32_t color1Element = -1;
    uint32_t lightTypes[kLights] = {}; // D3DLIGHTTYPE of enabled lights, 0 when disabled
    uint32_t diffuseSource = 0;        // D3DMCS_*, all 0 while D3DRS_COLORVERTEX is off
    uint32_t specularSource = 0;
    uint32_t ambientSource = 0;
    uint32_t emissiveSource = 0;
    uint32_t fogSource = 0; // 0 none, 1 specular alpha, 2 camera-space depth, 3 range
    uint32_t texCoordIndex[kStages] = {};
    uint32_t textureTransformCount[kStages] = {}; // projection flag removed
    uint32_t vertexOutputMask = 0xFFFF;
    uint8_t preTransformed = 0;
    uint8_t hasNormal = 0;
    uint8_t lighting = 0;
    uint8_t normalizeNormals = 0;
    uint8_t flatShading = 0;
    uint8_t clipPlaneMask = 0;
    uint8_t blendWeightCount = 0;
    uint8_t reserved = 0;

    // From the device's render, texture-stage and light state and the declaration the draw reads.
    static TvnFixedFunctionVertexState FromDevice(const TvnDirect3DDevice& device,
                                                  const TvnDirect3DVertexDeclaration* declaration,
                                                  bool programmableVertexShader);
};
static_assert(std::has_unique_object_representations_v<TvnFixedFunctionVertexState>);
static_assert(sizeof(TvnFixedFunctionVertexState) == 144);
