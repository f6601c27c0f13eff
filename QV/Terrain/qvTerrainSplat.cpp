/*
 * Builds a smoothed weight mask for each terrain layer of each patch, stores it in CPU atlases
 * mirrored into R5G6B5 textures, and manages a pool of index-buffer slots that list the cells each
 * layer covers. RecreatePatchType rebuilds masks and frees slots when the types change.
 * AllocPatches, run near the camera, builds index lists and queues them as records in m_ops under
 * m_ibLock, taking free or distant slots. ExecuteDelayedOps later copies those records into the
 * slots and their device buffers. While the device is lost, a negative m_opOffset blocks queueing
 * until CreateIndexBuffers frees every slot again.
 */
#include "qvTerrainSplat.h"

#include "reEngineLink.h"
#include "reRenderDevice.h"
#include "World/zekTerrain.h"
#include "luaVars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QV
{

namespace
{

// Weights of the 5 x 5 window centred on a mask vertex. They add up to 32767, so a vertex whose
// whole window has the type gives (32767*255+0x4000)>>15 = 255 in BuildSplatMask.
constexpr uint16_t Kernel[25] = {977,  1206, 1293, 1206, 977,  1206, 1487, 1595, 1487, 1206, 1293, 1595, 1711,
                                 1595, 1293, 1206, 1487, 1595, 1487, 1206, 977,  1206, 1293, 1206, 977};

// Settable by scripts; nothing in the renderer reads them.
ZEK::LuaInt s_triggerSaveSplatmaps("qv.uiTriggerSaveSplatmaps", 0);
ZEK::LuaInt s_splatFullCoef("qv.SplatFullCoef", 80);
ZEK::LuaInt s_splatOptimize("qv.SplatOptimize", 1);

} // namespace

// Statistics counters, reset by each constructor and raised once per atlas created in
// GetSplatDesc.
int TerrainSplat::s_StatSplatTexSize = 0;
int TerrainSplat::s_StatSplatTexCount = 0;
// The instance served by the static device callbacks. Only an instance built while a device exists
// takes this, and the most recent one replaces any earlier one.
TerrainSplat* TerrainSplat::s_current = nullptr;

TerrainSplat::TerrainSplat(int types, ZEK::Terrain* terrain, int bakedBlendEnd)
    : m_terrain(terrain), m_types(std::max(1, types)), m_base(terrain->GetBaseLayer())
{
    // m_n is the number of type-map cells per patch along x. The mask has (m_n+1)^2 weights, and
    // m_tileSize rounds m_n+1 up to a multiple of 4: for m_n=16 the tile is 20, which gives
    // 1024/20 = 51 tiles per row.
    m_patchesX = std::max(1, terrain->GetWidth() / 16);
    m_patchesY = std::max(1, terrain->GetHeight() / 16);
    m_n = std::max(1, terrain->GetCellsX() / m_patchesX);
    m_tileSize = (m_n + 4) / 4 * 4;
    m_tilesPerRow = AtlasSize / m_tileSize;
    // Each flag and tile entry is indexed by Key, type + types*(px + patchesX*py). 0xFFFF marks a
    // key that has no atlas tile yet.
    const size_t keys = size_t(m_types) * m_patchesX * m_patchesY;
    m_tiles.assign(keys, 0xFFFF);
    m_toRender.assign(keys, false);
    m_toSplat.assign(keys, false);
    // c approximates how many 32 m patches fit in a circle of radius blendEnd+32. For
    // bakedBlendEnd=96, r=128 and c=int(51.47)=51, so class 0 gets 51*70/100 = 35 slots and class
    // 6 gets 127.
    const double r = bakedBlendEnd + 32;
    const int c = int(r * 3.1416 * r / 1024);
    static constexpr int percent[Classes] = {70, 80, 90, 110, 130, 135, 250};
    for (int k = 0; k < Classes; ++k)
    {
        m_classSlots[k] = c * percent[k] / 100;
        for (int s = 0; s < m_classSlots[k]; ++s)
        {
            Slot slot;
            slot.cls = k;
            m_slots.push_back(slot);
        }
    }
    // The queue stays blocked (m_opOffset -1) until CreateIndexBuffers at the end of construction
    // sets it to 0.
    m_ops.assign(OpBufferSize, 0);
    s_StatSplatTexSize = s_StatSplatTexCount = 0;
    m_device = RenderDevice::GetInterface() != nullptr;
    if (m_device)
    {
        s_current = this;
        RenderDevice::RegisterDeviceRestorer(&TerrainSplat::DeviceRestore);
        RenderDevice::RegisterDeviceCleaner(&TerrainSplat::DeviceClean);
    }
    CreateIndexBuffers();
}

TerrainSplat::~TerrainSplat()
{
    // Frees the texture only when this release drops its last reference.
    for (IDirect3DTexture9* texture : m_atlasTextures)
        if (texture != nullptr && texture->Release() == 0)
            RenderDevice::__InternalTextureDeleted(texture);
    m_atlasTextures.clear();
    if (m_device)
    {
        DestroyIndexBuffers();
        RenderDevice::UnregisterDeviceRestorer(&TerrainSplat::DeviceRestore);
        RenderDevice::UnregisterDeviceCleaner(&TerrainSplat::DeviceClean);
    }
    if (s_current == this)
        s_current = nullptr;
}

void TerrainSplat::DeviceClean()
{
    // Index buffers live in D3DPOOL_DEFAULT, so they are dropped on device loss and rebuilt on
    // restore.
    if (s_current != nullptr)
        s_current->DestroyIndexBuffers();
}

bool TerrainSplat::DeviceRestore()
{
    if (s_current != nullptr)
        s_current->CreateIndexBuffers();
    return true;
}

bool TerrainSplat::BuildSplatMask(int px, int py, int type, uint8_t* out, unsigned long stride) const
{
    const int cw = m_terrain->GetCellsX(), ch = m_terrain->GetCellsY();
    const uint8_t* types = m_terrain->GetVisibleTypeMap();
    if (types == nullptr || cw <= 0 || ch <= 0)
        return false;
    // The indicator covers cells -2..m_n+2 around the patch. Coordinates are clamped to the map,
    // so edge cells repeat outward and every 5 x 5 window has data.
    const int side = m_n + 5;
    std::vector<uint8_t> indicator(size_t(side) * side);
    bool any = false;
    for (int r = -2; r <= m_n + 2; ++r)
        for (int c = -2; c <= m_n + 2; ++c)
        {
            const int x = std::clamp(m_n * px + c, 0, cw - 1), y = std::clamp(m_n * py + r, 0, ch - 1);
            const bool hit = types[size_t(y) * cw + x] == type;
            indicator[size_t(r + 2) * side + (c + 2)] = hit;
            any |= hit;
        }
    if (!any)
        return false;
    // Weight (i, j) sums the kernel over cells i-2..i+2, j-2..j+2 that hold the type. The 0x4000
    // rounds the >>15 to the nearest value.
    for (int j = 0; j <= m_n; ++j)
        for (int i = 0; i <= m_n; ++i)
        {
            unsigned sum = 0;
            for (int dr = 0; dr < 5; ++dr)
                for (int dc = 0; dc < 5; ++dc)
                    if (indicator[size_t(j + dr) * side + (i + dc)])
                        sum += Kernel[dr * 5 + dc];
            out[size_t(j) * stride + i] = uint8_t((sum * 255 + 0x4000) >> 15);
        }
    return true;
}

void TerrainSplat::GetSplatDesc(int px, int py, int type, int* texture, int* x, int* y)
{
    // entry is a reference, so assigning it below stores the new tile number permanently for this
    // key.
    uint16_t& entry = m_tiles[size_t(Key(px, py, type))];
    const int perAtlas = m_tilesPerRow * m_tilesPerRow;
    if (entry == 0xFFFF)
    {
        const int t = m_tileCounter++;
        // A new CPU atlas starts every perAtlas tiles. Its texture is created only when a device
        // exists.
        if (t % perAtlas == 0)
        {
            m_atlases.emplace_back(size_t(AtlasSize) * AtlasSize, 0);
            IDirect3DTexture9* texture = nullptr;
            if (m_device && RenderDevice::__InternalCreateTexture(AtlasSize, AtlasSize, 1, 0, D3DFMT_R5G6B5,
                                                                  D3DPOOL_MANAGED, &texture, nullptr, __FILE__,
                                                                  __LINE__) < 0)
                texture = nullptr;
            // A texture that cannot be made stays a null entry: draws and writes on it are skipped.
            m_atlasTextures.push_back(texture);
            s_StatSplatTexSize += 0x80000;
            s_StatSplatTexCount += 1;
        }
        entry = uint16_t(t);
    }
    // Worked example: with 51 tiles per row, perAtlas=2601. Tile 2602 gives atlas 1, u=1, x=20,
    // y=0.
    const int t = entry, u = t % perAtlas;
    *texture = t / perAtlas;
    *x = (u % m_tilesPerRow) * m_tileSize;
    *y = (u / m_tilesPerRow) * m_tileSize;
}

void TerrainSplat::RecreatePatchType(int px, int py, bool rebuildMasks, bool resetIndexBuffers)
{
    if (px < 0 || py < 0 || px >= m_patchesX || py >= m_patchesY)
        return;
    // Frees the slot of every non-base layer and flags it for splatting again, so the next
    // AllocPatches builds fresh index lists for this patch.
    if (resetIndexBuffers)
    {
        std::lock_guard lock(m_ibLock);
        for (int type = 0; type < m_types; ++type)
        {
            if (type == m_base)
                continue;
            const int key = Key(px, py, type);
            m_toSplat[size_t(key)] = true;
            if (auto found = m_slotMap.find(key); found != m_slotMap.end())
            {
                m_slots[size_t(found->second)].key = -1;
                m_slotMap.erase(found);
            }
        }
    }
    if (!rebuildMasks)
        return;
    std::vector<uint8_t> mask(size_t(m_tileSize) * m_tileSize);
    for (int type = 0; type < m_types; ++type)
    {
        if (type == m_base)
            continue;
        const int key = Key(px, py, type);
        // A layer with no mask keeps any tile it already had; only its render flag is cleared.
        if (!BuildSplatMask(px, py, type, mask.data(), static_cast<unsigned long>(m_tileSize)))
        {
            m_toRender[size_t(key)] = false;
            continue;
        }
        m_toRender[size_t(key)] = true;
        int atlas, x, y;
        GetSplatDesc(px, py, type, &atlas, &x, &y);
        std::vector<uint16_t>& texels = m_atlases[size_t(atlas)];
        // The 8-bit weight keeps its top 6 bits in the green field of R5G6B5: 255 becomes 63<<5 =
        // 0x7E0. The padding beyond m_n+1 is written as 0.
        for (int j = 0; j < m_tileSize; ++j)
            for (int k = 0; k < m_tileSize; ++k)
                texels[size_t(y + j) * AtlasSize + x + k] =
                    (j <= m_n && k <= m_n) ? uint16_t((mask[size_t(j) * m_tileSize + k] >> 2) << 5) : 0;
        UploadTile(atlas, x, y);
    }
}

void TerrainSplat::UploadTile(int atlas, int x, int y)
{
    IDirect3DTexture9* texture = m_atlasTextures[size_t(atlas)];
    if (texture == nullptr)
        return;
    // Rows are copied one at a time because locked.Pitch need not equal AtlasSize*2. The CPU atlas
    // keeps the data even when the texture or lock is missing.
    const RECT rect{x, y, x + m_tileSize, y + m_tileSize};
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, &rect, 0) < 0)
        return;
    const std::vector<uint16_t>& texels = m_atlases[size_t(atlas)];
    for (int j = 0; j < m_tileSize; ++j)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(j) * size_t(locked.Pitch),
                    &texels[size_t(y + j) * AtlasSize + x], size_t(m_tileSize) * 2);
    texture->UnlockRect(0);
}

// GetSplatDesc hands out a tile if the key has none, so this call can create an atlas. The mapping
// adds half a texel to the tile corner and scales by m_n/1024.
void TerrainSplat::GetPatchTexture(int px, int py, int type, IDirect3DTexture9** texture, D3DXVECTOR4* mapping)
{
    int atlas = 0, x = 0, y = 0;
    GetSplatDesc(px, py, type, &atlas, &x, &y);
    *texture = m_atlasTextures.empty() ? nullptr : m_atlasTextures[size_t(atlas)];
    *mapping = D3DXVECTOR4((float(x) + 0.5f) / AtlasSize, (float(y) + 0.5f) / AtlasSize, float(m_n) / AtlasSize,
                           float(m_n) / AtlasSize);
}

bool TerrainSplat::IsPatchToBeSplatted(int px, int py, int type) const
{
    std::lock_guard lock(m_ibLock);
    return m_toSplat[size_t(Key(px, py, type))];
}

bool TerrainSplat::GetPatchIB(int px, int py, int type, IndexBuffer** buffer, int* count)
{
    std::lock_guard lock(m_ibLock);
    auto found = m_slotMap.find(Key(px, py, type));
    if (found == m_slotMap.end())
        return false;
    Slot& slot = m_slots[size_t(found->second)];
    if (slot.ib.GetBuffer() == nullptr)
        return false;
    *buffer = &slot.ib;
    *count = slot.count;
    return true;
}

float TerrainSplat::PatchDistanceSq(int px, int py, float cx, float cy) const
{
    // Distance along one axis to the 32-unit span starting at lo; 0 inside the span. Example:
    // c=100, lo=64 gives 100-96 = 4.
    auto axis = [](float c, float lo) { return c < lo ? lo - c : c > lo + 32 ? c - lo - 32 : 0.0f; };
    const float dx = axis(cx, float(32 * px)), dy = axis(cy, float(32 * py));
    return dx * dx + dy * dy;
}

void TerrainSplat::AllocPatches(const D3DXVECTOR3& camera, int blendEnd)
{
    if (blendEnd == 0)
        return;
    const float R = float(blendEnd + 32), R2 = R * R;
    // Clamped bounds of the patches the radius can reach, one extra on each side. Example:
    // blendEnd 96 and x=500 give R=128, columns 10..20.
    int x0 = int((camera.x - R) / 32) - 1, y0 = int((camera.y - R) / 32) - 1;
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    const int x1 = std::min(int((camera.x + R) / 32) + 1, m_patchesX - 1);
    const int y1 = std::min(int((camera.y + R) / 32) + 1, m_patchesY - 1);
    if (x0 > x1 || y0 > y1)
        return;
    std::lock_guard lock(m_ibLock);
    // Queueing is refused while the device is lost (negative offset) or when a record of the
    // largest size would no longer fit.
    if (m_opOffset < 0 || OpBufferSize - m_opOffset < LargestRecord)
        return;
    std::vector<std::vector<std::pair<float, int>>> candidates;
    std::vector<int> top(Classes, -1);
    bool listed = false;
    std::vector<uint8_t> mask(size_t(m_n + 1) * (m_n + 1));
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px)
        {
            if (PatchDistanceSq(px, py, camera.x, camera.y) > R2)
                continue;
            for (int type = 0; type < m_types; ++type)
            {
                const int key = Key(px, py, type);
                // Only flagged keys with no slot yet are built. A key already queued but not yet
                // executed is still unmapped, so a second call before ExecuteDelayedOps can queue
                // it again.
                if (!m_toSplat[size_t(key)] || m_slotMap.count(key) != 0)
                    continue;
                if (!BuildSplatMask(px, py, type, mask.data(), static_cast<unsigned long>(m_n + 1)))
                {
                    m_toSplat[size_t(key)] = false;
                    continue;
                }
                std::vector<uint16_t> indices;
                const int w = m_n + 1;
                // Vertices form a 17-wide grid, so a cell's corners are v, v+1, v+17 and v+18,
                // split into two triangles. A cell is skipped when all four corner weights are 0.
                for (int j = 0; j < 16 && j < m_n; ++j)
                    for (int k = 0; k < 16 && k < m_n; ++k)
                    {
                        if ((mask[size_t(j) * w + k] | mask[size_t(j) * w + k + 1] | mask[size_t(j + 1) * w + k] |
                             mask[size_t(j + 1) * w + k + 1]) == 0)
                            continue;
                        const int v = j * 17 + k;
                        indices.insert(indices.end(), {uint16_t(v + 17), uint16_t(v), uint16_t(v + 18),
                                                       uint16_t(v + 18), uint16_t(v), uint16_t(v + 1)});
                    }
                // A list longer than the largest class has no slot that could hold it. Its flag is
                // cleared, so it is not tried again until RecreatePatchType.
                if (indices.empty() || int(indices.size()) > Capacity[0])
                {
                    m_toSplat[size_t(key)] = false;
                    continue;
                }
                // Candidates are listed once per call, on the first key that needs a slot, so a
                // slot handed out here is never handed out twice in the same call.
                if (!listed)
                {
                    listed = true;
                    candidates.assign(Classes, {});
                    for (int s = 0; s < int(m_slots.size()); ++s)
                    {
                        const Slot& slot = m_slots[size_t(s)];
                        if (slot.key == -1)
                        {
                            // Free slots get distance 1e10 so they sort to the end of their list,
                            // and top, which pops from the end, takes them before any far slot.
                            candidates[size_t(slot.cls)].emplace_back(1e10f, s);
                            continue;
                        }
                        const int patch = slot.key / m_types;
                        const float d = PatchDistanceSq(patch % m_patchesX, patch / m_patchesX, camera.x, camera.y);
                        // Occupied slots whose patch lies inside the radius are kept. Only patches
                        // beyond R can be evicted, farthest first.
                        if (d > R2)
                            candidates[size_t(slot.cls)].emplace_back(d, s);
                    }
                    for (int k = 0; k < Classes; ++k)
                    {
                        // Pairwise exchange: ties end up in the order that decides which free slot goes first.
                        std::vector<std::pair<float, int>>& list = candidates[size_t(k)];
                        for (size_t i = 0; i < list.size(); ++i)
                            for (size_t j = i + 1; j < list.size(); ++j)
                                if (list[j].first < list[i].first)
                                    std::swap(list[i], list[j]);
                        top[size_t(k)] = int(list.size()) - 1;
                    }
                }
                int cls = -1;
                // Classes are scanned from the smallest capacity (153) upward, so a list takes the
                // smallest class that can hold it and still has a candidate.
                for (int k = Classes - 1; k >= 0; --k)
                    if (Capacity[k] >= int(indices.size()) && top[size_t(k)] >= 0)
                    {
                        cls = k;
                        break;
                    }
                // With no slot left in any fitting class, allocation for this frame stops.
                if (cls < 0)
                    return;
                const int slot = candidates[size_t(cls)][size_t(top[size_t(cls)]--)].second;
                // Record layout: key, slot and index count as three int32 values, then the
                // indices, padded to a 4-byte boundary. ExecuteDelayedOps reads records in the
                // same layout.
                const int32_t header[3] = {key, slot, int32_t(indices.size())};
                std::memcpy(&m_ops[size_t(m_opOffset)], header, 12);
                std::memcpy(&m_ops[size_t(m_opOffset) + 12], indices.data(), indices.size() * 2);
                m_opOffset += 12 + int(indices.size()) * 2;
                m_opOffset = (m_opOffset + 3) & ~3;
                if (OpBufferSize - m_opOffset < LargestRecord)
                    return;
            }
        }
}

void TerrainSplat::ExecuteDelayedOps()
{
    std::lock_guard lock(m_ibLock);
    if (m_opOffset < 0)
        return;
    int at = 0;
    while (at + 12 <= m_opOffset)
    {
        int32_t header[3];
        std::memcpy(header, &m_ops[size_t(at)], 12);
        Slot& slot = m_slots[size_t(header[1])];
        // The slot's previous owner loses its map entry, so GetPatchIB stops finding it.
        if (slot.key != -1)
            m_slotMap.erase(slot.key);
        m_slotMap[header[0]] = header[1];
        slot.key = header[0];
        slot.count = header[2];
        slot.indices.resize(size_t(header[2]));
        std::memcpy(slot.indices.data(), &m_ops[size_t(at) + 12], size_t(header[2]) * 2);
        // The buffer is filled with a discard lock when it exists. The CPU copy in slot.indices
        // still serves the vector overload of GetPatchIB.
        if (void* p = slot.ib.GetBuffer() != nullptr ? slot.ib.Lock(0, unsigned(header[2]), LockDiscard) : nullptr)
        {
            std::memcpy(p, slot.indices.data(), size_t(header[2]) * 2);
            slot.ib.Unlock();
        }
        at = (at + 12 + header[2] * 2 + 3) & ~3;
    }
    m_opOffset = 0;
}

void TerrainSplat::DestroyIndexBuffers()
{
    // The splat lock is taken first, so no layer drawing holding "splatmap" reads buffers while
    // they are freed. The same order must hold anywhere both locks are taken.
    std::lock_guard splat(m_splatLock);
    std::lock_guard lock(m_ibLock);
    // -1 blocks AllocPatches and ExecuteDelayedOps until CreateIndexBuffers runs.
    m_opOffset = -1;
    for (Slot& slot : m_slots)
        slot.ib.Free();
    m_slotMap.clear();
}

void TerrainSplat::CreateIndexBuffers()
{
    std::lock_guard lock(m_ibLock);
    for (Slot& slot : m_slots)
    {
        slot.key = -1;
        slot.count = 0;
        // Each slot's CPU list is sized to its class capacity, and a device buffer is made only
        // when a device exists.
        slot.indices.assign(size_t(Capacity[slot.cls]), 0);
        if (m_device)
            GetEngineLink().CreateIndexBuffer(slot.ib, unsigned(Capacity[slot.cls]),
                                              D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, __FILE__,
                                              __LINE__);
    }
    m_opOffset = 0;
}

std::string TerrainSplat::GetInfo(float ex, float ey, int blendEnd) const
{
    std::lock_guard lock(m_ibLock);
    const float R = float(blendEnd + 32), R2 = R * R;
    int used[Classes] = {}, total = 0;
    double bytes = 0.0;
    for (const Slot& slot : m_slots)
    {
        // A free slot counts toward the total but never as used.
        if (slot.key == -1)
            continue;
        const int patch = slot.key / m_types;
        if (PatchDistanceSq(patch % m_patchesX, patch / m_patchesX, ex, ey) <= R2)
            ++used[slot.cls];
    }
    for (int k = 0; k < Classes; ++k)
    {
        // Two bytes per 16-bit index, summed over the capacity of every slot in each class.
        bytes += double(m_classSlots[k]) * Capacity[k] * 2;
        total += m_classSlots[k];
    }
    char line[96];
    std::snprintf(line, sizeof(line), "allocated %.3f megabytes in %i index buffers", bytes / 1048576.0, total);
    std::string text = line;
    for (int k = 0; k < Classes; ++k)
    {
        std::snprintf(line, sizeof(line), "\n       slots of size %i: used %i of %i", Capacity[k], used[k],
                      m_classSlots[k]);
        text += line;
    }
    return text;
}

bool TerrainSplat::GetPatchIB(int px, int py, int type, std::vector<uint16_t>* indices) const
{
    std::lock_guard lock(m_ibLock);
    auto found = m_slotMap.find(Key(px, py, type));
    if (found == m_slotMap.end())
        return false;
    const Slot& slot = m_slots[size_t(found->second)];
    // Only the first count entries are copied; the rest of the list, up to the class capacity, is
    // left out.
    indices->assign(slot.indices.begin(), slot.indices.begin() + slot.count);
    return true;
}

} // namespace QV
