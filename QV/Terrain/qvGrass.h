#pragma once

// The build-time arithmetic of baked grass: descriptor thinning, the per-patch quantisation cube, terrain
// shade, per-object tint and wind bytes, the render object's fade coefficients and wind phase, and the
// least-recently-used choice of a slot.

#include "reRenderConfig.h"

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

namespace QV
{

class Grass
{
  public:
    static CfgInt ColorPercentMin; // "qv.GrassColorPercentMin"
    static CfgInt ColorPercentMax; // "qv.GrassColorPercentMax"
    static CfgInt MaxPerZone;      // "qv.GrassMaxPerZone"

    // The 12-bit hash of a descriptor and whether it survives the density (percent).
    static uint32_t DescriptorHash(uint32_t d);
    static bool KeepDescriptor(uint32_t d, int density);

    // The cube the patch's grass is quantised in: anchored at the minimum, at least 1,000 units a side.
    struct Cube
    {
        int range = 0;
        D3DXVECTOR3 centre{0, 0, 0}; // metres
        float scale = 0.0f;
        D3DXMATRIX quantise; // Translation(-centre) x Scaling(scale)
        D3DXMATRIX inverse;
    };
    static Cube QuantisationCube(const int minimum[3], const int maximum[3]);

    // Slope light over flat-ground light, 300 = 1.0; flat ground (300) with the sun at or below the horizon.
    static uint16_t TerrainShade(const D3DXVECTOR3& normal, const D3DXVECTOR3& toSun);
    // Red, green, blue percentages of the object at position p (metres), from the bounds of the two settings.
    struct Tint
    {
        uint8_t red = 0, green = 0, blue = 0;
    };
    static Tint ObjectTint(const D3DXVECTOR3& p, uint32_t lo, uint32_t hi);
    // Wind offset bytes (stored + 128) of a mesh vertex v of an object at p (metres).
    static void WindBytes(const D3DXVECTOR3& p, const D3DXVECTOR3& v, uint8_t& wx, uint8_t& wy);

    // "GrassCoef": squared distance x y + x runs from 0 at a to 1 at b; a hard cut at a when a = b.
    static D3DXVECTOR4 FadeCoef(int a, int b, int deviation, float w11);
    // "WindPhase" for the time (ms) and the three wind settings.
    static D3DXVECTOR4 WindPhase(int period, int timeMs, int coefX, int coefY);

    // The slot to take: the first free one, else the stalest used before the current frame; -1 for none.
    struct SlotAge
    {
        bool free = true;
        int lastUsedFrame = 0;
    };
    static int PickSlot(const std::vector<SlotAge>& slots, int currentFrame);
};

} // namespace QV
