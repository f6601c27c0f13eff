#pragma once

// The terrain's ambient-occlusion map: a 2048 x 2048 grey DXT1 texture over the whole realm, loaded from
// "ao.dds" in the realm folder or computed offline from the heights and the buildings standing on the map.

#include "reHeightfieldAO.h"
#include "reRenderConfig.h"

#include <d3d9.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ZEK
{
class Terrain;
}

namespace QV
{

class RenderDevice;

class TerrainAO
{
  public:
    static constexpr int Size = 2048;
    static constexpr int Levels = 12;

    static CfgInt MapAOContrast; // "qv.MapAOContrast"
    static CfgInt MapMinAO;      // "qv.MapMinAO"
    static CfgInt ObjMinAO;      // "qv.ObjMinAO"

    static void Init(RenderDevice* device);
    static bool RestoreHWResources();
    static void ClearHWResources();
    static void Release();
    // Reads prefix + "ao.dds" into the AO texture; the prefix is remembered for device restores.
    static void Load(const char* prefix);
    // The AO texture, the white texture when none is loaded, null when AO is forced off.
    static IDirect3DTexture9* GetTexture();
    // Computes the map from the terrain and the current realm's buildings and saves it as DDS at path.
    static int Save(const char* path, ZEK::Terrain* terrain);

    static bool IsLoaded() { return s_loaded; }
    static const std::string& GetPrefix() { return s_prefix; }

    // The pieces of Save, over plain grids.
    // 2 x 2 averages of a w x h height grid (hw = w / 2, hh = h / 2; empty below 2 x 2).
    static std::vector<uint16_t> HalfHeights(const uint16_t* heights, int w, int h, int& hw, int& hh);
    // A building's dark disc on the Size x Size object map spanning a mapW x mapH realm box. centre is relative
    // to the box origin, radius already scaled by the class's modifier; height(x, y) gives the ground at a world
    // position relative to the box origin.
    struct Disc
    {
        int cx = 0, cy = 0, radius = 0, z = 0;
    };
    template <class HeightFn>
    static void DrawDisc(uint8_t* obj, int mapW, int mapH, const Disc& disc, HeightFn&& height);
    // The final X8R8G8B8 level 0 from the stretched height AO and the object map.
    static void Combine(const uint16_t* heightAO, const uint8_t* obj, uint32_t* out, size_t count);
    // Level 0 followed by every 2 x 2 averaged level down to 1 x 1.
    static std::vector<std::vector<uint32_t>> BuildMips(std::vector<uint32_t> level0, int size);
    // The whole computation: heights (w x h samples) and discs on a mapW x mapH box into the levels.
    template <class HeightFn>
    static std::vector<std::vector<uint32_t>> Compute(const uint16_t* heights, int w, int h, int mapW, int mapH,
                                                      const std::vector<Disc>& discs, HeightFn&& height);

  private:
    static bool CreateTexture();

    static IDirect3DDevice9* s_device;
    static IDirect3DTexture9* s_texture;
    static bool s_loaded;
    static std::string s_prefix;
};

template <class HeightFn>
void TerrainAO::DrawDisc(uint8_t* obj, int mapW, int mapH, const Disc& disc, HeightFn&& height)
{
    if (mapW <= 0 || mapH <= 0)
        return;
    const int rp = std::max(1, int(int64_t(disc.radius) * Size / mapW));
    const int bx0 = std::max(0, disc.cx - disc.radius), bx1 = std::min(mapW, disc.cx + disc.radius + 1);
    const int by0 = std::max(0, disc.cy - disc.radius), by1 = std::min(mapH, disc.cy + disc.radius + 1);
    const int px0 = int(int64_t(bx0) * Size / mapW), px1 = int(int64_t(bx1) * Size / mapW);
    const int py0 = int(int64_t(by0) * Size / mapH), py1 = int(int64_t(by1) * Size / mapH);
    if (px0 >= px1 || py0 >= py1)
        return;
    const int cpx = int(int64_t(disc.cx) * Size / mapW), cpy = int(int64_t(disc.cy) * Size / mapH);
    const int minAO = int(ObjMinAO);
    for (int y = std::max(0, py0); y < std::min(Size, py1); ++y)
        for (int x = std::max(0, px0); x < std::min(Size, px1); ++x)
        {
            const int wx = int((int64_t(x) * mapW) >> 11) + 100, wy = int((int64_t(y) * mapH) >> 11) + 100;
            const int64_t dz = (int64_t(disc.z) - height(wx, wy)) * Size / mapW;
            const double dx = x - cpx, dy = y - cpy;
            const double dist = std::sqrt(dx * dx + dy * dy + double(dz) * double(dz));
            const int v = int((255 - minAO) * dist / rp) + minAO;
            const int dark = v > 254 ? 0 : 255 - v;
            uint8_t& o = obj[size_t(y) * Size + size_t(x)];
            o = uint8_t(std::max<int>(o, std::clamp(dark, 0, 255)));
        }
}

template <class HeightFn>
std::vector<std::vector<uint32_t>> TerrainAO::Compute(const uint16_t* heights, int w, int h, int mapW, int mapH,
                                                      const std::vector<Disc>& discs, HeightFn&& height)
{
    int hw = 0, hh = 0;
    const std::vector<uint16_t> half = HalfHeights(heights, w, h, hw, hh);
    std::vector<uint16_t> ao(half.size());
    TAOParams params;
    params.heights = half.data();
    params.output = ao.data();
    params.width = hw;
    params.height = hh;
    params.step = 2.0f;
    params.heightScale = 0.001f;
    params.range = 70;
    HFAO_Compute(params);
    std::vector<uint8_t> obj(size_t(Size) * Size);
    for (const Disc& disc : discs)
        DrawDisc(obj.data(), mapW, mapH, disc, height);
    std::vector<uint16_t> big(size_t(Size) * Size);
    if (hw > 0 && hh > 0)
    {
        Grid_Blur<uint16_t, int, 2>(ao.data(), ao.data(), hw, hh, hw);
        Grid_Resize<uint16_t, int>(ao.data(), big.data(), hw, hh, hw, Size, Size, Size);
    }
    std::vector<uint32_t> level0(size_t(Size) * Size);
    Combine(big.data(), obj.data(), level0.data(), level0.size());
    return BuildMips(std::move(level0), Size);
}

} // namespace QV
