#pragma once

// The baked terrain image in main memory: an R5G6B5 mip chain (down to 4 texels a side for a DXT1 texture),
// the texel rectangle of a changed world box, the rounded 2 x 2 reductions and the per-level upload
// rectangles (widened to whole 4 x 4 blocks for DXT1).

#include "crBox.h"
#include "crRefCounted.h"
#include "reShader.h"
#include "reVertexBuffer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

#include <cstdint>
#include <vector>

namespace ZEK
{
class Terrain;
}

namespace QV
{

class TerrainRenderer;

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
    ~TerrainBaked();
    TerrainBaked(const TerrainBaked&) = delete;
    TerrainBaked& operator=(const TerrainBaked&) = delete;

    // Device side: the T x T "baked" target, the tile copy surface, the baked texture with all its levels, the
    // bake declaration, quad and shader. The layers and masks come from the renderer. False when the target or
    // the texture cannot be made.
    bool InitDevice(TerrainRenderer* renderer, ZEK::Terrain* terrain);
    void ReleaseDevice();
    // True once after the bake target lost its contents.
    bool RebuildNecessary();
    // Re-bakes the texels under the box (the whole world after creation, nothing after a loaded bake); ends
    // the scene and restores the frame's target in every case; then writes a pending save.
    bool UpdateBakedTexture(const YOK::Box& box);
    void BeginTerrainBaking();
    void BakeTerrainPatch(int x, int y, const D3DXVECTOR4& mapping);
    void EndTerrainBaking();
    // "%sbaked.dds": null on success; a file that cannot be decoded is an error too, so the bake runs.
    const char* LoadBakedTexture(const char* prefix);
    // The next bake writes "%sbaked.dds" with the prefix.
    void SaveBakedTexture(const char* prefix) { m_savePrefix = prefix != nullptr ? prefix : ""; }
    const std::string& GetSavePrefix() const { return m_savePrefix; }
    // Level 0 as an R5G6B5 DDS file.
    std::vector<uint8_t> EncodeDDS() const;
    // Copies the rectangles of UpdateTexture from the image levels into the baked texture.
    void UploadTexture(int x0, int y0, int x1, int y1);
    int GetBakeTarget() const { return m_target; }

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
    TerrainRenderer* m_renderer = nullptr;
    ZEK::Terrain* m_terrain = nullptr;
    int m_target = -1;
    IDirect3DSurface9* m_tileCopy = nullptr;
    IDirect3DVertexDeclaration9* m_decl = nullptr;
    VertexBuffer m_quad{"TerrainBaked quad"};
    YOK::RCPtr<Shader> m_shader;
    std::vector<uint32_t> m_bakeIds;
    std::string m_savePrefix;
    bool m_targetValid = true;
};

} // namespace QV
