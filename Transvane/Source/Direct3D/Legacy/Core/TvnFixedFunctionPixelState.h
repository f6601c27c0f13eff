#pragma once

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <type_traits>

// The key of the fixed-function pixel shaders: one record per texture stage and a global record. Padding is
// spelled out and kept zero, so that the key can be hashed and compared byte for byte.
struct TvnFixedFunctionPixelState
{
    static constexpr unsigned kStages = 8;

    struct StageRecord
    {
        uint32_t colorOp = 0;
        uint8_t colorArg1 = 0;
        uint8_t colorArg2 = 0;
        uint8_t colorArg0 = 0;
        uint8_t reserved0 = 0;
        uint32_t alphaOp = 0;
        uint8_t alphaArg1 = 0;
        uint8_t alphaArg2 = 0;
        uint8_t alphaArg0 = 0;
        uint8_t resultArg = 0;
        uint32_t textureType = 0; // D3DRESOURCETYPE of the texture read, 0 when none
        uint8_t yuv = 0;
        uint8_t bgrx = 0;
        uint8_t reserved1[2] = {};
    };

    struct GlobalRecord
    {
        uint32_t alphaTestFunction = 8; // D3DCMP_ALWAYS while the alpha test is off
        uint8_t flatShading = 0;
        uint8_t lodBiasEmulation = 0;
        uint8_t reserved0[2] = {};
        uint32_t pixelFogMode = 0; // 0 none, 1 EXP, 2 EXP2, 3 LINEAR
        uint8_t skipDraw = 0;
        uint8_t reserved1[3] = {};
    };

    uint32_t vertexOutputMask = 0xFFFF;
    StageRecord stages[kStages];
    GlobalRecord global;
};
static_assert(sizeof(TvnFixedFunctionPixelState::StageRecord) == 24);
static_assert(sizeof(TvnFixedFunctionPixelState) == 4 + 8 * 24 + 16);
static_assert(std::has_unique_object_representations_v<TvnFixedFunctionPixelState>);

// What the combine normalisation needs to know of the texture bound at a pixel slot.
struct TvnBoundTextureInfo
{
    bool bound = false;
    uint32_t resourceType = 0;
    bool yuv = false;  // "UYVY" or "YUY2"
    bool xrgb = false; // D3DFMT_X8R8G8B8
};

// Rewrites the stage records from the texture-stage states: arguments an operation does not read are dropped,
// and the first disabled stage, or the first whose colour operation reads a slot without a texture, ends the
// active stages. `stageState(stage, D3DTSS_...)` reads a state, `texture(stage)` the slot's texture. Returns the
// active stage count.
unsigned TvnNormalizeTextureCombine(TvnFixedFunctionPixelState& state, unsigned stageCount,
                                    const std::function<DWORD(unsigned, DWORD)>& stageState,
                                    const std::function<TvnBoundTextureInfo(unsigned)>& texture, bool needsBGRx);

// Fog modes of the two fixed-function keys from the fog render states.
struct TvnFogModes
{
    uint32_t vertex = 0; // 0 off, 1 on without a mode, 2 table or vertex fog, 3 range-based vertex fog
    uint32_t pixel = 0;  // 0 none, 1 EXP, 2 EXP2, 3 LINEAR
};
TvnFogModes TvnComputeFogModes(DWORD fogEnable, DWORD tableMode, DWORD vertexMode, DWORD rangeFogEnable);
