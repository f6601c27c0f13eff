/*
 * Small integer and float rules for billboard quads: how many billboard patches span a terrain,
 * the distance scale for the view's pitch, the heading byte, the fade word's start, the index
 * pattern of quads and the atlas corners of a slot.
 */
#include "qvBillboardObjectRenderer.h"

#include <cmath>

namespace QV
{

int BillboardPatchCount(int samples, int patchesPerBbPatch)
{
    if (patchesPerBbPatch <= 0 || samples <= 0)
        return 0;
    // 16 samples to a terrain patch, rounded down, then P patches to a billboard patch, rounded
    // up: 100 samples with P = 4 give 6, then 2.
    const int across = samples / 16;
    return (across + patchesPerBbPatch - 1) / patchesPerBbPatch;
}

float BillboardDistanceModifier(float dx, float dy, float dz)
{
    const float len2 = dx * dx + dy * dy + dz * dz;
    const float s = len2 > 0.0f ? std::sqrt(std::fmax(0.0f, 1.0f - dz * dz / len2)) : 1.0f;
    const float b = 1.1f / (s + 0.1f);
    return 100.0f * b * b;
}

uint8_t BillboardHeadingByte(int angleDegrees)
{
    // 0 degrees gives (23062 / 45 - 112) & 0xFF = 144 and 45 degrees gives 176, 32 apart.
    return uint8_t(((angleDegrees * 32 + 23062) / 45 - 112) & 0xFF);
}

int BillboardFadeStart(uint16_t fadeWord)
{
    // Word 6500 gives end 101 and range 36, so the fade starts at 65.
    return fadeWord / 64 - fadeWord % 64;
}

bool BillboardHasQuad(uint16_t fadeWord)
{
    return fadeWord != 0 && BillboardFadeStart(fadeWord) >= 0;
}

void FillBillboardQuadIndices(uint16_t* out, int quads)
{
    static const uint16_t pattern[6] = {0, 1, 2, 1, 3, 2};
    for (int k = 0; k < quads; ++k)
        for (int i = 0; i < 6; ++i)
            out[k * 6 + i] = uint16_t(4 * k + pattern[i]);
}

void BillboardQuadUV(int slot, int16_t uv[4][2])
{
    // Four slots to an atlas row: slot 5 gives U 2048, V 256.
    const int u = (slot % 4) * 2048, v = (slot / 4) * 256;
    const int corners[4][2] = {{u, v + 256}, {u + 256, v + 256}, {u, v + 4}, {u + 256, v + 4}};
    for (int k = 0; k < 4; ++k)
    {
        uv[k][0] = int16_t(corners[k][0]);
        uv[k][1] = int16_t(corners[k][1]);
    }
}

} // namespace QV
