/*
 * Fills the CPU-side contents of the terrain buffers: the shared 17 x 17 patch grid and its strip,
 * the constant 4 x 4 block of water grids, the LOD grid with its skirt ring, per-patch height
 * records, water vertices and wet water triangles. Height records live in a fixed pool of slots
 * that AllocPatches hands to patches near the eye, taking unused slots first and then slots whose
 * patch has left the radius; m_slotOfPatch maps each patch to its slot. Water vertices sit in one
 * array ordered by CalcWaterPatchIndex. Wet triangles go into a heap whose main-memory copy
 * mirrors the device index buffer, and each builder ends with the matching Upload call.
 */
#include "qvTerrainVb.h"

#include "reRenderConfig.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <bit>

namespace QV
{

namespace
{

int SparseBits(unsigned v)
{
    // Spreads the two low bits of v apart: bit 0 stays at bit 0 and bit 1 moves to bit 2, so 3
    // becomes 5; interleaving x and y this way gives a 4 x 4 Morton order.
    static constexpr int spread[4] = {0, 1, 4, 5};
    return spread[v & 3];
}

float InvSqrt(float s)
{
    // Approximate 1 / sqrt(s): an initial guess from the float's bit pattern, then one Newton step
    // on the next line; the result is only approximate, and VertexNormal clamps each encoded
    // channel to 0..255.
    const float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(s) >> 1));
    return y * (1.5f - 0.5f * s * y * y);
}

int HeightAt(const ZEK::Terrain& t, int x, int y)
{
    // Coordinates off the map clamp to the nearest edge sample, so border vertices and normals
    // repeat the edge heights instead of reading out of range.
    x = std::clamp(x, 0, t.GetWidth() - 1);
    y = std::clamp(y, 0, t.GetHeight() - 1);
    return t.GetVisibleHeightMap()[size_t(y) * t.GetWidth() + x];
}

int WaterSampleAt(const ZEK::Terrain& t, int i, int j)
{
    // Same clamping on the water grid, whose size (GetWaterW x GetWaterH) is separate from the
    // height map's.
    i = std::clamp(i, 0, t.GetWaterW() - 1);
    j = std::clamp(j, 0, t.GetWaterH() - 1);
    return t.GetWaterMap()[size_t(j) * t.GetWaterW() + i];
}

} // namespace

std::vector<uint16_t> TerrainVb::BuildStripIndices()
{
    std::vector<uint16_t> out;
    // 16 rows of vertex pairs, 34 indices each, joined by two repeated indices (the end of one
    // row, the start of the next) that form degenerate triangles: 16 x 34 + 15 + 15 = 574 indices
    // in one strip.
    for (int r = 0; r < 16; ++r)
    {
        if (r > 0)
            out.push_back(uint16_t((r + 1) * 17));
        for (int k = 0; k <= 16; ++k)
        {
            // Vertex (r, c) is r * 17 + c; each pair takes the next row's vertex before this
            // row's.
            out.push_back(uint16_t((r + 1) * 17 + k));
            out.push_back(uint16_t(r * 17 + k));
        }
        if (r < 15)
            out.push_back(uint16_t(r * 17 + 16));
    }
    return out;
}

std::vector<float> TerrainVb::BuildConstVertices()
{
    std::vector<float> out;
    // Row-major (x, y, u, v): positions step 2 units per sample so a patch spans 32, and u, v run
    // 0..1; vertex 17 is (0, 2, 0, 0.0625).
    for (int r = 0; r <= 16; ++r)
        for (int c = 0; c <= 16; ++c)
            out.insert(out.end(), {float(c) * 2, float(r) * 2, float(c) / 16, float(r) / 16});
    return out;
}

std::vector<float> TerrainVb::BuildConstWaterVertices()
{
    std::vector<float> out;
    for (int j = 0; j < 16; ++j)
    {
        // Sub-grid j sits at cell (ox, oy) of a 4 x 4 block, decoded from j's bits as the inverse
        // of CalcWaterPatchIndex: j = 7 gives ox = 3, oy = 1. Each sub-grid is 5 x 5 vertices 8
        // units apart, covering 32 x 32.
        const int ox = (j & 1) + 2 * ((j >> 2) & 1), oy = ((j >> 1) & 1) + 2 * ((j >> 3) & 1);
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 5; ++k)
                out.insert(out.end(), {float(ox * 32 + k * 8), float(oy * 32 + r * 8), 0.0f, 0.0f});
    }
    return out;
}

std::vector<uint16_t> TerrainVb::BuildWaterIndicesFull()
{
    std::vector<uint16_t> out;
    for (int j = 0; j < 16; ++j)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
            {
                // v + 5 is the same column in the next row and v + 6 its diagonal neighbour,
                // giving two triangles per cell: 16 x 16 x 6 = 1536 indices.
                const int v = 25 * j + row * 5 + column;
                out.insert(out.end(), {uint16_t(v + 5), uint16_t(v), uint16_t(v + 6), uint16_t(v + 6), uint16_t(v),
                                       uint16_t(v + 1)});
            }
    return out;
}

std::vector<uint16_t> TerrainVb::BuildLodIndices()
{
    std::vector<uint16_t> out;
    for (int f = 0; f < 18; ++f)
        for (int k = 0; k < 18; ++k)
        {
            // The LOD grid is 19 x 19 (361 vertices: the 17 x 17 patch plus a skirt ring), so 18 x
            // 18 cells x 6 = 1944 indices.
            const int v = f * 19 + k;
            out.insert(out.end(), {uint16_t(v), uint16_t(v + 1), uint16_t(v + 19), uint16_t(v + 19), uint16_t(v + 1),
                                   uint16_t(v + 20)});
        }
    return out;
}

void TerrainVb::VertexNormal(const ZEK::Terrain& t, int X, int Y, int& nx, int& ny, int& nz)
{
    // Central differences of the neighbouring heights, scaled by 0.01; the unnormalised normal is
    // (dx, dy, 2).
    const float dx = float(HeightAt(t, X - 1, Y) - HeightAt(t, X + 1, Y)) * 0.01f;
    const float dy = float(HeightAt(t, X, Y - 1) - HeightAt(t, X, Y + 1)) * 0.01f;
    const float r = InvSqrt(dx * dx + dy * dy + 4);
    // Each component maps -1..1 to 0..255; a flat spot gives r of about 0.5, so nx = ny = 127 and
    // nz = 255.
    nx = std::clamp(int((dx * r + 1) * 127.5f), 0, 255);
    ny = std::clamp(int((dy * r + 1) * 127.5f), 0, 255);
    nz = std::clamp(int((2 * r + 1) * 127.5f), 0, 255);
}

TerrainVb::TerrainVb(int patchesX, int patchesY, int radius) : m_patchesX(patchesX), m_patchesY(patchesY), m_radius(radius)
{
    // n is twice the radius in 32-unit patches, rounded up, minus one, and the pool holds one and
    // a half times n * n slots: radius 100 gives n = 7 and 73 slots.
    const int n = (radius + 31) / 32 * 2 - 1;
    m_slots.resize(size_t(std::max(0, n * n * 3 / 2)));
    // Water vertices cover the patch grid rounded up to whole 4 x 4 blocks, 25 per patch: 10 x 10
    // patches give 12 x 12 x 25 = 3600.
    const int gx = (patchesX + 3) / 4 * 4, gy = (patchesY + 3) / 4 * 4;
    m_waterVertices.assign(size_t(gx) * gy * 25, 0);
}

int TerrainVb::CalcWaterPatchIndex(unsigned x, unsigned y) const
{
    // Morton position (0..15) inside the 4 x 4 block plus 16 times the block number, blocks
    // counted row-major. Patch (5, 1) with 10 patches across: 1 + 2 + (0 * 3 + 1) * 16 = 19.
    return SparseBits(x % 4) + 2 * SparseBits(y % 4) + int((y / 4) * unsigned((m_patchesX + 3) / 4) + x / 4) * 16;
}

void TerrainVb::BuildUniqueVertexBuffer(int x, int y, const ZEK::Terrain& terrain, uint32_t* out)
{
    for (int r = 0; r <= 16; ++r)
        for (int c = 0; c <= 16; ++c)
        {
            // 17 x 17 samples from sample (16x, 16y); the last row and column are the neighbour's
            // first, so adjacent patches share their edge heights.
            const int X = x * 16 + c, Y = y * 16 + r;
            // Each record packs the height's high byte in bits 0..7, ny in 8..15, nx in 16..23 and
            // the height's low byte in 24..31, treating the height as 16 bits.
            const unsigned h = unsigned(HeightAt(terrain, X, Y));
            int nx, ny, nz;
            VertexNormal(terrain, X, Y, nx, ny, nz);
            *out++ = (h >> 8) | unsigned(ny) << 8 | unsigned(nx) << 16 | (h & 0xFF) << 24;
        }
}

float TerrainVb::BlockDistanceSq(int patch, const D3DXVECTOR3& eye) const
{
    const int x = patch % m_patchesX, y = patch / m_patchesX;
    // Distance to the aligned 2 x 2 block of patches (64 units square) holding the patch, so both
    // patches of a pair get the same value, and zero inside; patch x = 3 uses the block spanning
    // 64..128.
    const float bx = float((x & ~1) * 32), by = float((y & ~1) * 32);
    auto axis = [](float e, float lo) { return e < lo ? lo - e : e > lo + 64 ? e - lo - 64 : 0.0f; };
    const float dx = axis(eye.x, bx), dy = axis(eye.y, by);
    return dx * dx + dy * dy;
}

void TerrainVb::AllocPatches(const D3DXVECTOR3& eye, const ZEK::Terrain& terrain)
{
    const float r = float(m_radius), r2 = r * r;
    // Scan window: patches within the radius of the eye plus one patch of margin, clamped to the
    // map.
    const int x0 = std::clamp(int((eye.x - r) / 32) - 1, 0, m_patchesX - 1);
    const int x1 = std::clamp(int((eye.x + r) / 32) + 1, 0, m_patchesX - 1);
    const int y0 = std::clamp(int((eye.y - r) / 32) - 1, 0, m_patchesY - 1);
    const int y1 = std::clamp(int((eye.y + r) / 32) + 1, 0, m_patchesY - 1);
    std::vector<std::pair<float, int>> candidates;
    bool listed = false;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            const int patch = x + y * m_patchesX;
            // Patches whose block lies beyond the radius get no slot.
            if (r2 < BlockDistanceSq(patch, eye))
                continue;
            auto found = m_slotOfPatch.find(patch);
            if (found != m_slotOfPatch.end())
            {
                Slot& slot = m_slots[size_t(found->second)];
                // A slot marked stale by RecreatePatchHeight is rebuilt in place and uploaded.
                if (!slot.valid)
                {
                    BuildUniqueVertexBuffer(x, y, terrain, slot.vertices.data());
                    slot.valid = true;
                    UploadSlot(found->second);
                }
                continue;
            }
            // The eviction list is built once per call, on the first patch that needs a new slot:
            // unused slots (key 1e10) and slots whose patch is now out of range, sorted ascending
            // so popping the back takes the largest key first.
            if (!listed)
            {
                listed = true;
                for (int s = 0; s < int(m_slots.size()); ++s)
                {
                    if (m_slots[size_t(s)].patch == -1)
                        candidates.emplace_back(1e10f, s);
                    else if (const float d = BlockDistanceSq(m_slots[size_t(s)].patch, eye); d > r2)
                        candidates.emplace_back(d, s);
                }
                std::stable_sort(candidates.begin(), candidates.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            }
            // With no slot left, the rest of the window gets no records this call.
            if (candidates.empty())
                return;
            const int s = candidates.back().second;
            candidates.pop_back();
            Slot& slot = m_slots[size_t(s)];
            // The previous owner loses its mapping, so GetPatchUniqueVB returns null for it
            // afterwards.
            if (slot.patch != -1)
                m_slotOfPatch.erase(slot.patch);
            slot.patch = patch;
            m_slotOfPatch[patch] = s;
            BuildUniqueVertexBuffer(x, y, terrain, slot.vertices.data());
            slot.valid = true;
            UploadSlot(s);
        }
}

const uint32_t* TerrainVb::GetPatchUniqueVB(int x, int y) const
{
    auto found = m_slotOfPatch.find(x + y * m_patchesX);
    return found == m_slotOfPatch.end() ? nullptr : m_slots[size_t(found->second)].vertices.data();
}

void TerrainVb::RecreatePatchHeight(int x, int y)
{
    // Only marks the slot stale; the next AllocPatches that finds the patch still in range
    // rebuilds it. A patch with no slot is ignored.
    auto found = m_slotOfPatch.find(x + y * m_patchesX);
    if (found != m_slotOfPatch.end())
        m_slots[size_t(found->second)].valid = false;
}

void TerrainVb::FreeSlots()
{
    // Drops every assignment but leaves the records and device buffers; AllocPatches then rebuilds
    // each patch it needs.
    for (Slot& slot : m_slots)
    {
        slot.patch = -1;
        slot.valid = false;
    }
    m_slotOfPatch.clear();
}

void TerrainVb::RecreatePatchLod(int x, int y, int size, const ZEK::Terrain& terrain, LodVertex* out) const
{
    // i and j run -1..17 and are clamped to 0..16, so the outer ring repeats the edge positions
    // but is lowered by the skirt depth.
    for (int i = -1; i <= 17; ++i)
        for (int j = -1; j <= 17; ++j)
        {
            const int g = std::clamp(i, 0, 16), o = std::clamp(j, 0, 16);
            // size is the sample step: the block covers size patches per side, and size 2 reads
            // every second sample and places vertices 4 units apart.
            const int X = x * 16 + o * size, Y = y * 16 + g * size;
            const bool ring = i == -1 || i == 17 || j == -1 || j == 17;
            const float depth = ring ? float(int(RenderConfig::LODSkirts)) * 100.0f : 0.0f;
            // z is the height minus the skirt depth, over 255; the normal is packed in D3DCOLOR
            // order with nx as red, ny as green, nz as blue and alpha zero.
            int nx, ny, nz;
            VertexNormal(terrain, X, Y, nx, ny, nz);
            *out++ = LodVertex{float(o * 2 * size), float(g * 2 * size), (float(HeightAt(terrain, X, Y)) - depth) / 255.0f,
                               unsigned(nx) << 16 | unsigned(ny) << 8 | unsigned(nz)};
        }
}

void TerrainVb::RecreatePatchWater(int x, int y, const ZEK::Terrain& t)
{
    // Patches outside the grid are ignored.
    if (x < 0 || y < 0 || x >= m_patchesX || y >= m_patchesY)
        return;
    uint32_t* out = &m_waterVertices[size_t(CalcWaterPatchIndex(unsigned(x), unsigned(y))) * 25];
    const int sizeX = t.GetSizeX(), sizeY = t.GetSizeY();
    auto hash = [](int n) { return int((unsigned(n) * 1664525u) & 0x1FFF); };
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 5; ++k)
        {
            // Water samples are 4 height samples (800 world units) apart; the patch's 5 x 5
            // vertices share their outer row and column with the neighbours.
            const int wi = x * 4 + k, wj = y * 4 + i;
            const int wx = x * 3200 + k * 800, wy = wj * 800;
            // The water level is the largest of this sample and the samples just before and after
            // it in j.
            int W = WaterSampleAt(t, wi, wj);
            W = std::max(W, WaterSampleAt(t, wi, std::clamp(wj - 1, 0, m_patchesY * 4 - 1)));
            W = std::max(W, WaterSampleAt(t, wi, std::clamp(wj + 1, 0, m_patchesY * 4 - 1)));
            const int G = t.GetGroundHeight(YOK::Point(std::clamp(wx, 0, sizeX - 1), std::clamp(wy, 0, sizeY - 1)));
            // D is the depth of water over the ground, never negative.
            const int D = std::max(0, W - G);
            int d = 100000, a = 0;
            // d becomes the distance to the nearest map edge (capped at 100000), and a the
            // coordinate along that edge, which feeds the noise.
            const int edges[4] = {wx, wy, sizeX - wx, sizeY - wy};
            for (int e = 0; e < 4; ++e)
                if (edges[e] < d)
                {
                    d = edges[e];
                    a = (e == 0 || e == 2) ? wy : wx;
                }
            const int q = a / 8192, f = a % 8192;
            // Hash values (0..8191) every 8192 units along the edge, interpolated linearly by f,
            // so s lies in 2000..10191.
            const int noise = hash(q) + ((hash(q + 1) - hash(q)) * f) / 8192;
            const int s = noise + 2000;
            const int m = std::min(d, s);
            // Far from an edge (d >= s) m = s and S equals D; nearer, the depth term shrinks with
            // m / s, and within 800 units the offset is 18944 instead of 2560. For D = 1000 and d
            // = 50000, S = 1000.
            const int S = (D - 2560) * m / s + (m <= 800 ? 18944 : 2560);
            // Both values are cut to 16 bits and packed, from bit 0 up, as water high byte, shore
            // high byte, shore low byte, water low byte.
            const unsigned w = unsigned(W) & 0xFFFF, shore = unsigned(S) & 0xFFFF;
            out[i * 5 + k] = (w >> 8) | (shore >> 8) << 8 | (shore & 0xFF) << 16 | (w & 0xFF) << 24;
        }
    UploadWater(x, y);
}

const uint32_t* TerrainVb::GetWaterVertices(int x, int y) const
{
    return &m_waterVertices[size_t(CalcWaterPatchIndex(unsigned(x), unsigned(y))) * 25];
}

void TerrainVb::RecreatePatchWaterIndices(int x, int y, const ZEK::Terrain& t, LayerInfoRGBA* info)
{
    // Out-of-grid patches and a null info are ignored.
    if (x < 0 || y < 0 || x >= m_patchesX || y >= m_patchesY || info == nullptr)
        return;
    std::vector<uint16_t> indices;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // m is the cell's first vertex within the patch's own 25; the indices are relative to
            // that run.
            const int m = row * 5 + column;
            const int wi = x * 4 + column, wj = y * 4 + row;
            const int w00 = WaterSampleAt(t, wi, wj), w10 = WaterSampleAt(t, wi + 1, wj);
            const int w01 = WaterSampleAt(t, wi, wj + 1), w11 = WaterSampleAt(t, wi + 1, wj + 1);
            // A triangle is wet when some height sample in its half of the cell's 5 x 5 samples (c
            // <= r for the first, c >= r for the second, diagonal in both) lies below the highest
            // water at its three corners.
            auto wet = [&](int level, bool lower) {
                for (int r = 0; r <= 4; ++r)
                    for (int c = 0; c <= 4; ++c)
                        if ((lower ? c <= r : c >= r) && HeightAt(t, wi * 4 + c, wj * 4 + r) < level)
                            return true;
                return false;
            };
            if (wet(std::max({w01, w00, w11}), true))
                indices.insert(indices.end(), {uint16_t(m + 5), uint16_t(m), uint16_t(m + 6)});
            if (wet(std::max({w11, w00, w10}), false))
                indices.insert(indices.end(), {uint16_t(m + 6), uint16_t(m), uint16_t(m + 1)});
        }
    // The old range is released first; an empty result leaves count at 0 and holds no range.
    if (info->count != 0)
        m_waterHeap.Free(info->first);
    info->count = uint32_t(indices.size());
    if (indices.empty())
        return;
    unsigned start = 0;
    bool grown = false;
    // On a full heap, grow by at least HeapGrowStep indices and retry; if that also fails the
    // patch keeps no water triangles.
    if (!m_waterHeap.Allocate(unsigned(indices.size()), start))
    {
        grown = true;
        m_waterHeap.Grow(std::max(unsigned(indices.size()), HeapGrowStep), false);
        if (!m_waterHeap.Allocate(unsigned(indices.size()), start))
        {
            info->count = 0;
            return;
        }
        // The main-memory copy grows with the heap so every heap offset has a place; grown tells
        // UploadWaterIndices to remake the whole device buffer.
        m_waterHeapCopy.resize(m_waterHeap.GetTotal(), 0);
    }
    info->first = start;
    std::copy(indices.begin(), indices.end(), m_waterHeapCopy.begin() + start);
    UploadWaterIndices(start, unsigned(indices.size()), grown);
}

} // namespace QV
