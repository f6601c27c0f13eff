#pragma once

// Up to two gameplay overlays: float grids from the scripts quantised into L8 textures, each with a palette
// texture, drawn over the terrain and on the minimap. Scripts request, the render thread uploads.

#include "reRenderConfig.h"

#include <d3d9.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace QV
{

class InfluenceGrid
{
  public:
    static constexpr int MaxGrids = 2;

    static CfgInt TextureSize; // "qv.TerrainInfluenceTextureSize"

    // grid is a script grid handle: its first word points to a ZEK::Grid (side, then side x side row-major
    // values). index is 1-based (1 or 2); false, nothing queued, for another index. The grid's values and the
    // palette name are copied now, so the handle may go away at once.
    static bool RequestUpdate(void* grid, const char* palette, int minimum, int maximum, bool overlayFlag,
                              int gridCount, int index, bool showOnMinimap);
    // Render thread, frame start: uploads pending grids slot by slot, stopping at the first that has none.
    static void Process();

    static int GetGridNum();
    static IDirect3DTexture9* GetTexture(float* scale, int i);
    static IDirect3DTexture9* GetPalette(bool* overlayFlag, int i);
    static bool GetShowOnMinimap(int i);
    static bool IsLandBasedOverlay(int i);
    static bool HasPending(int i);
    static int GetChecksum(int i);
    static void Free();

    // The byte of a value for the range [minimum, maximum] (1/1024 units); maximum != minimum.
    static uint8_t Quantise(float value, int minimum, int maximum);
    static int Checksum(const uint8_t* bytes, size_t count);

  private:
    struct Slot
    {
        bool pending = false;
        int side = 0;
        std::vector<float> values;
        int minimum = 0, maximum = 0;
        std::string palette;
        bool pendingOverlay = false;
        bool committedOverlay = false;
        bool minimap = false;
        IDirect3DTexture9* texture = nullptr;
        int size = 0;
        int checksum = 0;
        int paletteId = -1;
    };
    static std::mutex s_lock;
    static int s_count;
    static Slot s_slots[MaxGrids];
};

} // namespace QV
