#pragma once

// The 16-byte particle vertex and the codes the particle shaders decode: positions quantised against a box,
// texture coordinates with 180 meaning 1.0, corner size codes ±126 around 128, normal codes of 127.5 per unit.

#include <d3dx9math.h>

#include <cstdint>

namespace QV
{

struct ParVertex
{
    int16_t pos[4];  // SHORT4 POSITION0: quantised position; w the width code (or the normal z code)
    uint32_t color;  // D3DCOLOR COLOR0
    uint8_t tex[4];  // UBYTE4 TEXCOORD0: u, v, angle byte (or normal x code), height code (or normal y code)
};
static_assert(sizeof(ParVertex) == 16);

// A sort entry: key and particle index.
struct PartSort
{
    float key;
    int index;

    // Far particles first.
    static bool Less(const PartSort& a, const PartSort& b) { return a.key > b.key; }
};
static_assert(sizeof(PartSort) == 8);

namespace ParCodes
{
// trunc((value − centre) × 32767 ÷ half extent), 0 for an empty extent, kept inside the 16-bit range.
int16_t Quantise(float value, float centre, float halfExtent);
// trunc(size × s ÷ largest + 128), 128 when the largest size is 0.
uint8_t SizeCode(float size, float s, float largest);
// ((angle truncated) remainder 360) × 255 ÷ 360, stored as a byte.
uint8_t AngleByte(float degrees);
// trunc((component + 1) × 127.5).
uint8_t NormalCode(float component);
// Frame cell (fx, fy) of a grid with an inset; grids below one cell count as one.
struct FrameUV
{
    uint8_t umin, umax, vmin, vmax;
};
FrameUV FrameCoords(int fx, int fy, int framesX, int framesY, float shrink);
} // namespace ParCodes

} // namespace QV
