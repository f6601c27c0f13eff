#pragma once

// The baked terrain image in main memory: an R5G6B5 mip chain (down to 4 texels a side for a DXT1 texture),
// the texel rectangle of a changed world box, the rounded 2 x 2 reductions and the per-level upload
// rectangles (widened to whole 4 x 4 blocks for DXT1).

#include "crBox.h"

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace QV
{

class TerrainBaked
{
  public:
    struct Rect
    {
        int x0, y0, x1, y1;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    static constexpr int MaxLevels = 12;

    TerrainBaked(int width, int height, int tile, bool dxt1);

    // The device texture drawn beyond the near radius; null without a device.
    IDirect3DTexture9* GetBakedTexture() const { return m_texture; }
    int GetLevelCount() const { return int(m_levels.size()); }
    int GetLevelWidth(int level) const { return m_width >> level; }
    int GetLevelHeight(int level) const { return m_height >> level; }
    std::vector<uint16_t>& GetLevel(int level) { return m_levels[size_t(level)]; }

    // The texels under a world box (world units of the given world size).
    Rect TexelRect(const YOK::Box& box, int worldWidth, int worldHeight) const;
    // Rebuilds levels 1... over the rectangle of level 0.
    void UpdateBakeMips(int x0, int y0, int x1, int y1);
    // The rectangle of every existing level that an upload of (x0, y0, x1, y1) copies.
    std::vector<Rect> UpdateTexture(int x0, int y0, int x1, int y1) const;

    // The first bake after creation covers the whole map unless a saved bake was loaded; a saved bake that
    // cannot be decoded counts as no load, so the bake runs.
    void OnLoaded(bool decoded) { m_skipNextBake = decoded; }
    // Whether this update bakes, and over which box (the whole world after creation).
    bool TakeBakeBox(const YOK::Box& changed, const YOK::Box& world, YOK::Box& out);

  private:
    int m_width;
    int m_height;
    int m_tile;
    bool m_dxt1;
    bool m_fullBakePending = true;
    bool m_skipNextBake = false;
    std::vector<std::vector<uint16_t>> m_levels;
    IDirect3DTexture9* m_texture = nullptr;
};

} // namespace QV
