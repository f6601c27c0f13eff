#pragma once

// Splat masks of the terrain layers: 17 x 17 weights smoothed by a 5 x 5 kernel, kept as R5G6B5 tiles of
// 1024 x 1024 atlases, and partial index lists of the cells a layer touches, built near the camera on the
// build thread and handed to the render thread as queued records; slots come in seven size classes.

#include "reIndexBuffer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZEK
{
class Terrain;
}

namespace QV
{

class TerrainSplat
{
  public:
    static constexpr int AtlasSize = 1024;
    static constexpr int Classes = 7;
    static constexpr int Capacity[Classes] = {1228, 952, 721, 522, 368, 245, 153};
    static constexpr int OpBufferSize = 9872;
    static constexpr int LargestRecord = 12 + 2 * 1228;

    // bakedBlendEnd is "qv.BakedBlendEnd" (metres) at creation; it sizes the slot classes.
    TerrainSplat(int types, ZEK::Terrain* terrain, int bakedBlendEnd);
    ~TerrainSplat();
    TerrainSplat(const TerrainSplat&) = delete;
    TerrainSplat& operator=(const TerrainSplat&) = delete;

    // The layer drawing holds "splatmap" while it reads masks and index buffers.
    void Lock() { m_splatLock.lock(); }
    void Unlock() { m_splatLock.unlock(); }
    // The atlas texture and mask mapping of a key (null texture when the atlas could not be made).
    void GetPatchTexture(int px, int py, int type, IDirect3DTexture9** texture, D3DXVECTOR4* mapping);
    // The slot's device buffer and index count; false when the key owns no slot or there is no buffer.
    bool GetPatchIB(int px, int py, int type, IndexBuffer** buffer, int* count);
    IDirect3DTexture9* GetAtlasTexture(int i) const { return m_atlasTextures[size_t(i)]; }
    static int s_StatSplatTexSize;
    static int s_StatSplatTexCount;

    // The mask of one layer; false (out untouched) when the type is nowhere within two cells of the patch.
    bool BuildSplatMask(int px, int py, int type, uint8_t* out, unsigned long stride) const;
    // The key's atlas and tile corner; hands out a tile first when it has none.
    void GetSplatDesc(int px, int py, int type, int* texture, int* x, int* y);
    void RecreatePatchType(int px, int py, bool rebuildMasks, bool resetIndexBuffers);

    // Build thread: queue index lists for layers near the camera. blendEnd is "qv.BakedBlendEnd".
    void AllocPatches(const D3DXVECTOR3& camera, int blendEnd);
    // Render thread: queued lists move into their slots.
    void ExecuteDelayedOps();
    // Device loss and restore: no queueing while lost; afterwards every slot is free.
    void DestroyIndexBuffers();
    void CreateIndexBuffers();

    bool IsPatchToBeRendered(int px, int py, int type) const { return m_toRender[size_t(Key(px, py, type))]; }
    // Any thread: the build thread's slot allocation updates these flags under the index lock.
    bool IsPatchToBeSplatted(int px, int py, int type) const;
    // The slot's indices, or false when the key owns no slot.
    bool GetPatchIB(int px, int py, int type, std::vector<uint16_t>* indices) const;

    // The index-buffer statistics: memory and slot counts per size class; a slot is used when its owner patch
    // lies within blendEnd + 32 of the eye (ex, ey).
    std::string GetInfo(float ex, float ey, int blendEnd) const;

    int GetTileSize() const { return m_tileSize; }
    int GetSlotCount(int cls) const { return m_classSlots[cls]; }
    int GetAtlasCount() const { return int(m_atlases.size()); }
    const std::vector<uint16_t>& GetAtlas(int i) const { return m_atlases[size_t(i)]; }
    int GetQueuedBytes() const { return m_opOffset; }

  private:
    struct Slot
    {
        int key = -1;
        int count = 0;
        int cls = 0;
        std::vector<uint16_t> indices;
        IndexBuffer ib;
    };
    void UploadTile(int atlas, int x, int y);
    static void DeviceClean();
    static bool DeviceRestore();
    int Key(int px, int py, int type) const { return type + m_types * (px + m_patchesX * py); }
    float PatchDistanceSq(int px, int py, float cx, float cy) const;

    ZEK::Terrain* m_terrain;
    int m_types;
    int m_base;
    int m_patchesX;
    int m_patchesY;
    int m_n;
    int m_tileSize;
    int m_tilesPerRow;
    std::vector<uint16_t> m_tiles;
    int m_tileCounter = 0;
    std::vector<std::vector<uint16_t>> m_atlases;
    std::vector<bool> m_toRender;
    std::vector<bool> m_toSplat;
    int m_classSlots[Classes] = {};
    std::vector<Slot> m_slots;
    std::unordered_map<int, int> m_slotMap;
    std::vector<uint8_t> m_ops;
    int m_opOffset = -1;
    mutable std::mutex m_ibLock;
    std::mutex m_splatLock;
    std::vector<IDirect3DTexture9*> m_atlasTextures;
    bool m_device = false;
    static TerrainSplat* s_current;
};

} // namespace QV
