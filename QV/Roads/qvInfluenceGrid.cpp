/*
 * Uploads script-supplied influence grids to the GPU. RequestUpdate copies a grid into a fixed
 * slot under s_lock. Process later turns each pending slot's floats into bytes, checksums them,
 * and writes the texture only when the sum differs from the one stored. Process also looks up the
 * palette and publishes the committed overlay flag. The getters take the same lock and read the
 * committed slot state. Free releases the textures and zeroes the checksums, so the next Process
 * call recreates and rewrites them.
 */
#include "qvInfluenceGrid.h"

#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reTextureManager.h"
#include "zekGrid.h"

#include <cstring>

namespace QV
{

// Side of every slot's square texture; a grid whose side exceeds it is not uploaded.
CfgInt InfluenceGrid::TextureSize("qv.TerrainInfluenceTextureSize", 256);
std::mutex InfluenceGrid::s_lock;
int InfluenceGrid::s_count = 0;
InfluenceGrid::Slot InfluenceGrid::s_slots[InfluenceGrid::MaxGrids];

// Returns true after queueing, even when grid is null; a null grid clears the slot's pending flag
// and side.
bool InfluenceGrid::RequestUpdate(void* grid, const char* palette, int minimum, int maximum, bool overlayFlag,
                                  int gridCount, int index, bool showOnMinimap)
{
    if (index < 1 || index > MaxGrids)
        return false;
    // The handle's first word is read as the ZEK::Grid pointer; a null handle gives no grid.
    const ZEK::Grid* g = grid != nullptr ? *static_cast<const ZEK::Grid* const*>(grid) : nullptr;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // Each request overwrites the shared count, so the latest call decides how many slots
        // Process visits.
        s_count = gridCount;
        Slot& s = s_slots[index - 1];
        s.pending = g != nullptr;
        s.side = g != nullptr ? std::max(0, g->side) : 0;
        // side x side, computed in size_t so a large side cannot overflow int.
        const size_t cells = size_t(s.side) * size_t(s.side);
        // Copies only when the grid holds at least side x side values; otherwise the slot gets
        // that many zeros.
        if (g != nullptr && g->cells != nullptr && g->count >= cells)
            s.values.assign(g->cells, g->cells + cells);
        else
            s.values.assign(cells, 0.0f);
        s.minimum = minimum;
        s.maximum = maximum;
        s.palette = palette != nullptr ? palette : "";
        s.pendingOverlay = overlayFlag;
        s.minimap = showOnMinimap;
    }
    // With the overlay display off, GridReady drops to 0 until the next Process sets it again.
    if (int(RenderConfig::ShowInfluenceGrid) == 0)
        RenderConfig::GridReady = 0;
    return true;
}

uint8_t InfluenceGrid::Quantise(float value, int minimum, int maximum)
{
    // minimum and maximum are in 1/1024 units and value is in whole units, so t = (value*1024 -
    // minimum) / (maximum - minimum). With minimum 0, maximum 1024 and value 0.5: t = 0.5, giving
    // int(127.5 + 0.5) = 128.
    const double t = (double(value) - double(minimum) / 1024.0) * 1024.0 / double(maximum - minimum);
    if (t >= 1.0)
        return 255;
    if (t > 0.0)
        return uint8_t(int(t * 255.0 + 0.5));
    return 0;
}

int InfluenceGrid::Checksum(const uint8_t* bytes, size_t count)
{
    // Byte e adds e x factor x value, wrapping modulo 2^32; equal byte arrays always give equal
    // sums.
    uint32_t sum = 31416950u;
    for (size_t e = 0; e < count; ++e)
        sum += uint32_t(e) * 16990497u * bytes[e];
    return int(sum);
}

void InfluenceGrid::Process()
{
    std::lock_guard<std::mutex> lock(s_lock);
    // Only the first s_count slots are visited, capped at MaxGrids.
    const int count = std::min(s_count, int(MaxGrids));
    for (int i = 0; i < count; ++i)
    {
        Slot& s = s_slots[i];
        // Slots are consumed in order; the first one without a request ends the pass.
        if (!s.pending)
            break;
        s.pending = false;
        // The values are moved out, so a request arriving later refills the vector rather than
        // appending to it.
        std::vector<float> values = std::move(s.values);
        s.values.clear();
        const int m = s.side;
        const int S = int(TextureSize);
        // The request is already consumed here, so an empty range or an oversized grid is dropped,
        // and later slots wait for the next pass.
        if (s.minimum == s.maximum || m > S)
            break;
        if (s.texture == nullptr)
        {
            if (S <= 0)
                break;
            // One mip level of 8-bit luminance, sized TextureSize x TextureSize.
            if (RenderDevice::__InternalCreateTexture(unsigned(S), unsigned(S), 1, 0, D3DFMT_L8, D3DPOOL_MANAGED,
                                                      &s.texture, nullptr, __FILE__, __LINE__) < 0)
                s.texture = nullptr;
            // Shifts the stored sum so that a freshly made texture is written even when the data
            // matches the last upload.
            s.checksum += 1;
        }
        // Recorded before the upload; GetTexture derives its scale from it.
        s.size = m;
        std::vector<uint8_t> bytes(values.size());
        for (size_t e = 0; e < values.size(); ++e)
            bytes[e] = Quantise(values[e], s.minimum, s.maximum);
        const int checksum = Checksum(bytes.data(), bytes.size());
        if (checksum != s.checksum)
        {
            s.checksum = checksum;
            D3DLOCKED_RECT locked{};
            // Only the top-left side x side block is locked and written.
            RECT rect{0, 0, m, m};
            if (s.texture != nullptr && m > 0 && s.texture->LockRect(0, &locked, &rect, 0) >= 0)
            {
                // Copies row by row, because the locked pitch can be wider than side bytes.
                for (int r = 0; r < m; ++r)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(r) * size_t(locked.Pitch),
                                &bytes[size_t(r) * size_t(m)], size_t(m));
                s.texture->UnlockRect(0);
            }
        }
        // Resolved on every upload, including when the bytes are unchanged, so a palette name
        // change takes effect.
        s.paletteId = g_pTextureManager != nullptr
                          ? int(g_pTextureManager->GetTextureID(s.palette.c_str(), TextureManager::Mode(0)))
                          : -1;
        // The requested overlay flag only becomes visible to GetPalette here, after a successful
        // pass.
        s.committedOverlay = s.pendingOverlay;
        RenderConfig::GridReady = 1;
    }
}

int InfluenceGrid::GetGridNum()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return std::clamp(s_count, 0, int(MaxGrids));
}

IDirect3DTexture9* InfluenceGrid::GetTexture(float* scale, int i)
{
    // An out-of-range index returns null and leaves scale untouched.
    if (i < 0 || i >= MaxGrids)
        return nullptr;
    std::lock_guard<std::mutex> lock(s_lock);
    const int S = int(TextureSize);
    if (scale != nullptr)
        *scale = S > 0 ? float(s_slots[i].size) / float(S) : 0.0f;
    return s_slots[i].texture;
}

IDirect3DTexture9* InfluenceGrid::GetPalette(bool* overlayFlag, int i)
{
    if (i < 0 || i >= MaxGrids)
        return nullptr;
    int id = -1;
    {
        // The lock is released before the texture manager call; only the palette id is read under
        // it.
        std::lock_guard<std::mutex> lock(s_lock);
        if (overlayFlag != nullptr)
            *overlayFlag = s_slots[i].committedOverlay;
        id = s_slots[i].paletteId;
    }
    return g_pTextureManager != nullptr
               ? static_cast<IDirect3DTexture9*>(g_pTextureManager->GetTexturePtr(uint32_t(id)))
               : nullptr;
}

bool InfluenceGrid::GetShowOnMinimap(int i)
{
    std::lock_guard<std::mutex> lock(s_lock);
    return i >= 0 && i < MaxGrids && s_slots[i].minimap;
}

bool InfluenceGrid::IsLandBasedOverlay(int i)
{
    std::lock_guard<std::mutex> lock(s_lock);
    // Reads the requested flag, not the committed one, so it reflects a request that Process has
    // not yet handled.
    return i >= 0 && i < MaxGrids && !s_slots[i].pendingOverlay;
}

bool InfluenceGrid::HasPending(int i)
{
    std::lock_guard<std::mutex> lock(s_lock);
    return i >= 0 && i < MaxGrids && s_slots[i].pending;
}

int InfluenceGrid::GetChecksum(int i)
{
    std::lock_guard<std::mutex> lock(s_lock);
    return i >= 0 && i < MaxGrids ? s_slots[i].checksum : 0;
}

void InfluenceGrid::Free()
{
    std::lock_guard<std::mutex> lock(s_lock);
    // Releases the textures and zeroes the checksums, but leaves pending requests and palette ids
    // in place.
    for (Slot& s : s_slots)
    {
        if (s.texture != nullptr)
            s.texture->Release();
        s.texture = nullptr;
        s.checksum = 0;
    }
}

} // namespace QV
