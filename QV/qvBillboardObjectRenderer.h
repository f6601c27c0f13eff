#pragma once

// Distant objects of billboard classes as camera-facing quads from the billboard atlas, grouped by billboard
// patches of P x P terrain patches.

#include "crPoint.h"

#include <cstdint>

namespace QV
{

struct BillboardVertex
{
    int16_t pos[4];     // centre minus patch origin; w: fade start squared / 100
    int16_t half[4];    // half-height vector; w: +- half width
    int16_t uv[2];      // atlas coordinates, 1/8192 of the atlas
    uint8_t extra[4];   // colour modifier R, G, B; heading byte
};
static_assert(sizeof(BillboardVertex) == 24);

// Billboard patch columns (or rows) over a terrain of `samples` sample columns with P terrain patches each.
int BillboardPatchCount(int samples, int patchesPerBbPatch);
// 100 x b^2 with b = 1.1 / (sqrt(1 - dz^2 / |d|^2) + 0.1) for the camera view direction d.
float BillboardDistanceModifier(float dx, float dy, float dz);
// 32 steps per 45-degree view.
uint8_t BillboardHeadingByte(int angleDegrees);
// Fade start from a fade word (end = word / 64, range = word mod 64); no quad when negative or the word is 0.
int BillboardFadeStart(uint16_t fadeWord);
bool BillboardHasQuad(uint16_t fadeWord);
// Indices of quad k: 4k, 4k+1, 4k+2, 4k+1, 4k+3, 4k+2.
void FillBillboardQuadIndices(uint16_t* out, int quads);
// The four vertices' atlas coordinates of slot: (U, V + 256), (U + 256, V + 256), (U, V + 4), (U + 256, V + 4).
void BillboardQuadUV(int slot, int16_t uv[4][2]);

} // namespace QV
