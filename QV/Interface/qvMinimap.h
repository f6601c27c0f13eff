#pragma once

// The minimap of the interface layer: the terrain layer, the influence overlays, the objects rasterised as
// coloured squares into the render target "minimap_objects" wherever the map changed, and the camera's
// footprint on top. The interface build step reports changed areas; the render half redraws them.

#include "crBox.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <vector>

namespace QV
{

struct TMinimapObject
{
    int priority = 0;
    int x = 0, y = 0, z = 0;
    int half = 0;           // half size, game units
    unsigned colour = 0;    // 0xRRGGBB
};

// One vertex of the footprint: x, y in minimap space (0..1), colour, texture coordinate.
struct MinimapFootprintVertex
{
    float x, y;
    D3DCOLOR colour;
    float u, v;
};

class Minimap
{
  public:
    static void Init(int size);
    static void Done();

    static bool GetInvalidBox(YOK::Box& out, bool full);
    // Interface build step, under UIL::s_csUil.
    static void Invalidate(const YOK::Box& box);
    // Render thread: redraws the objects inside the invalid area.
    static void UpdateObjectsTexture();

    static void SetParams(const YOK::Box& destination, const YOK::Box& clip, unsigned maskTexture, float angle);
    static void RenderTerrain();
    static void RenderObjects();

    // State for tests.
    static const std::vector<TMinimapObject>& GetObjectList() { return s_objects; }
    static const YOK::Box& GetObjectsInvalidBox() { return s_invalid; }
    static int GetObjectsTarget() { return s_target; }
    static const YOK::Box& GetDestination() { return s_destination; }
    static float GetAngle() { return s_angle; }
    static void ResetForTesting();

    // The objects target's scissor rectangle for an invalid box of the realm box R.
    static RECT Scissor(const YOK::Box& invalid, const YOK::Box& realm, int size);
    // "scale_rot" and "trans" for the destination box on a W × H target at angle degrees.
    static void Transform(int width, int height, const YOK::Box& destination, float angle, D3DXVECTOR4& scaleRot,
                          D3DXVECTOR4& trans);
    // "mask_map" for the destination inside the clip box.
    static D3DXVECTOR4 MaskMap(const YOK::Box& destination, const YOK::Box& clip);
    // The twelve footprint vertices from the four side planes (left, right, lower, upper) at ground height t in
    // metres, the far limit r and the terrain width in game units; false when two planes do not meet.
    static bool Footprint(const D3DXPLANE planes[4], float t, float farLimit, float terrainWidth,
                          MinimapFootprintVertex out[12]);
    // The ortho camera's footprint corners.
    static void OrthoFootprint(const D3DXVECTOR3& pos, const D3DXVECTOR3& axisX, const D3DXVECTOR3& axisY,
                               float width, float height, float terrainWidth, MinimapFootprintVertex out[4]);
    static const uint16_t kFootprintIndices[42];

  private:
    static int s_size;
    static int s_target;
    static YOK::Box s_invalid;
    static std::vector<TMinimapObject> s_objects;
    static YOK::Box s_destination;
    static YOK::Box s_clip;
    static int s_mask;
    static float s_angle;
    static uint32_t s_resetStamp;
};

// Sets "scale_rot" and "trans" of the minimap shader from the current parameters.
void SetTransform();

} // namespace QV
