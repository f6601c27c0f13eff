/*
 * Manages the terrain ambient-occlusion texture, a Size x Size DXT1 texture in the default pool.
 * Init creates it unless AO is forced off; the device cleaner drops it and the restorer recreates
 * it and reloads "ao.dds" from the last prefix given to Load. Load decodes the file into a
 * system-memory texture and copies that onto the device texture. GetTexture returns the
 * disabled-texture substitute, the loaded AO or white, in that order. Save builds the AO offline
 * from the height map and building discs, fills an X8R8G8B8 mip chain, converts it to DXT1 and
 * writes a DDS file.
 */
#include "qvTerrainAO.h"

#include "FileSystems/fsFacade.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reShader.h"
#include "reTextureManager.h"
#include "World/zekGameObject.h"
#include "World/zekGameSession.h"
#include "World/zekMap.h"
#include "World/zekRealm.h"
#include "World/zekStaticClass.h"
#include "World/zekTerrain.h"

#include <d3dx9tex.h>

#include <chrono>
#include <cstring>

namespace QV
{

// Combine reads MapAOContrast and MapMinAO. ObjMinAO is not read anywhere in this file.
CfgInt TerrainAO::MapAOContrast("qv.MapAOContrast", 500);
CfgInt TerrainAO::MapMinAO("qv.MapMinAO", 180);
CfgInt TerrainAO::ObjMinAO("qv.ObjMinAO", 180);

// s_prefix keeps the folder of the last Load so RestoreHWResources can reload it. s_loaded tells
// GetTexture whether s_texture holds file data.
IDirect3DDevice9* TerrainAO::s_device = nullptr;
IDirect3DTexture9* TerrainAO::s_texture = nullptr;
bool TerrainAO::s_loaded = false;
std::string TerrainAO::s_prefix;

namespace
{

// A nonzero setting turns AO off everywhere here: no texture, no load, no save, and GetTexture
// returns null.
bool ForcedOff()
{
    return int(RenderConfig::ForceTerrainAmbientOcclusionOff) != 0;
}

unsigned ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return unsigned(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

} // namespace

// Zero levels asks for the full mip chain. On failure s_texture is set back to null, so later null
// checks treat it as absent.
bool TerrainAO::CreateTexture()
{
    if (RenderDevice::__InternalCreateTexture(Size, Size, 0, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &s_texture, nullptr,
                                              __FILE__, __LINE__) < 0)
    {
        s_texture = nullptr;
        QV_ERROR(DbgCat_QV, "Terrain: creation of Ambient Occlusion DEFAULT texture FAILED!\n");
        return false;
    }
    return true;
}

// Clearing the prefix stops a device restore from reloading an earlier map's file. The cleaner and
// restorer are registered even when AO is forced off; each of them checks on its own.
void TerrainAO::Init(RenderDevice*)
{
    s_device = RenderDevice::GetInterface();
    s_prefix.clear();
    if (!ForcedOff())
        CreateTexture();
    RenderDevice::RegisterDeviceCleaner(&TerrainAO::ClearHWResources);
    RenderDevice::RegisterDeviceRestorer(&TerrainAO::RestoreHWResources);
}

// Only a failed recreation returns false. The prefix is copied first because Load assigns s_prefix
// while it runs.
bool TerrainAO::RestoreHWResources()
{
    if (ForcedOff())
        return true;
    if (!CreateTexture())
        return false;
    if (!s_prefix.empty())
    {
        const std::string prefix = s_prefix;
        Load(prefix.c_str());
    }
    return true;
}

// Clearing s_loaded makes GetTexture fall back to white until the restore reloads the file.
void TerrainAO::ClearHWResources()
{
    if (s_texture != nullptr && s_texture->Release() == 0)
        s_texture = nullptr;
    s_loaded = false;
}

void TerrainAO::Release()
{
    if (s_texture != nullptr)
        s_texture->Release();
    s_texture = nullptr;
    s_loaded = false;
    s_device = nullptr;
    RenderDevice::UnregisterDeviceCleaner(&TerrainAO::ClearHWResources);
    RenderDevice::UnregisterDeviceRestorer(&TerrainAO::RestoreHWResources);
}

// A null prefix reads "ao.dds" with no folder. Open and read failures return before s_prefix is
// set. Once the bytes are read, s_prefix is stored even if decoding or UpdateTexture fails. The
// file is decoded into SYSTEMMEM because UpdateTexture copies from system memory into the
// default-pool s_texture.
void TerrainAO::Load(const char* prefix)
{
    if (ForcedOff())
        return;
    s_loaded = false;
    const std::string folder = prefix != nullptr ? prefix : "";
    const std::string path = folder + "ao.dds";
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* error = YOK::FS::Open(block, path.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead); error || !block)
    {
        QV_LOG(DbgCat_QV, "%s: %s\n", path.c_str(), error != nullptr ? error : "cannot open");
        return;
    }
    std::vector<uint8_t> bytes(block->GetSize());
    if (block->Read(0, bytes.data(), uint32_t(bytes.size())) != nullptr)
        return;
    IDirect3DDevice9* device = s_device != nullptr ? s_device : RenderDevice::GetInterface();
    IDirect3DTexture9* loaded = nullptr;
    if (device != nullptr &&
        Transvane_D3DXCreateTextureFromFileInMemoryEx_9(device, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT,
                                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                        D3DPOOL_SYSTEMMEM, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                        nullptr, &loaded) >= 0 &&
        loaded != nullptr)
    {
        if (s_texture != nullptr && device->UpdateTexture(loaded, s_texture) >= 0)
            s_loaded = true;
        loaded->Release();
    }
    s_prefix = folder;
}

// The disabled-texture state wins over loaded AO. The white texture stands for "no occlusion".
IDirect3DTexture9* TerrainAO::GetTexture()
{
    if (ForcedOff())
        return nullptr;
    TextureManager* tm = g_pTextureManager;
    if (Shader::GetDisabledTextureState(Shader::EDisabledTexture(0)))
        return tm != nullptr ? static_cast<IDirect3DTexture9*>(
                                   tm->GetTexturePtr(Shader::GetDisabledTexture(Shader::EDisabledTexture(0))))
                             : nullptr;
    if (s_loaded && s_texture != nullptr)
        return s_texture;
    return tm != nullptr ? static_cast<IDirect3DTexture9*>(tm->GetTexturePtr(Shader::GetWhiteTexture())) : nullptr;
}

// Averages each 2x2 block; an odd last row or column is dropped, so 5 x 3 becomes 2 x 1. Summing
// in unsigned keeps 4 x 65535 from overflowing. Null input or a side under 2 gives an empty result
// with hw = hh = 0.
std::vector<uint16_t> TerrainAO::HalfHeights(const uint16_t* heights, int w, int h, int& hw, int& hh)
{
    hw = w / 2;
    hh = h / 2;
    if (heights == nullptr || hw <= 0 || hh <= 0)
    {
        hw = hh = 0;
        return {};
    }
    std::vector<uint16_t> out(size_t(hw) * size_t(hh));
    for (int r = 0; r < hh; ++r)
        for (int c = 0; c < hw; ++c)
        {
            const size_t a = size_t(2 * r) * size_t(w) + size_t(2 * c), b = a + size_t(w);
            out[size_t(r) * size_t(hw) + size_t(c)] =
                uint16_t((unsigned(heights[a]) + heights[a + 1] + heights[b] + heights[b + 1]) >> 2);
        }
    return out;
}

// Example with contrast 500 and MapMinAO 180, so range is 75: heightAO 250 gives t = 250*255/500 =
// 127, then 127*75/255 = 37. An object value of 100 is larger, so v = 100 and g = 155*155/255 =
// 94. That grey goes into the low three bytes. A contrast of 0 removes the height part.
void TerrainAO::Combine(const uint16_t* heightAO, const uint8_t* obj, uint32_t* out, size_t count)
{
    const int contrast = int(MapAOContrast);
    const int range = std::max(255 - int(MapMinAO), 0);
    for (size_t i = 0; i < count; ++i)
    {
        int t = contrast != 0 ? int(std::min<int64_t>(int64_t(heightAO[i]) * 255 / contrast, 255)) : 0;
        t = std::max(t, 0) * range / 255;
        const int v = std::min(std::max(t, int(obj[i])), 255);
        const uint32_t g = uint32_t((255 - v) * (255 - v) / 255);
        out[i] = g | g << 8 | g << 16;
    }
}

// Each level halves the last one down to 1 x 1, so size 4 gives levels 4, 2 and 1. Only the low
// byte is averaged, since every pixel holds the same grey in its three channels. level0 must hold
// size*size values.
std::vector<std::vector<uint32_t>> TerrainAO::BuildMips(std::vector<uint32_t> level0, int size)
{
    std::vector<std::vector<uint32_t>> levels;
    levels.push_back(std::move(level0));
    for (int s = size / 2; s >= 1; s /= 2)
    {
        const std::vector<uint32_t>& up = levels.back();
        const int us = s * 2;
        std::vector<uint32_t> level(size_t(s) * size_t(s));
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
            {
                const size_t a = size_t(2 * y) * size_t(us) + size_t(2 * x), b = a + size_t(us);
                const uint32_t g = ((up[a] & 0xFF) + (up[a + 1] & 0xFF) + (up[b] & 0xFF) + (up[b + 1] & 0xFF)) / 4;
                level[size_t(y) * size_t(s) + size_t(x)] = g | g << 8 | g << 16;
            }
        levels.push_back(std::move(level));
    }
    return levels;
}

// Returns 0 on every path, success included. Texture a is the uncompressed X8R8G8B8 staging
// texture; b is the DXT1 copy that gets saved.
int TerrainAO::Save(const char* path, ZEK::Terrain* terrain)
{
    if (ForcedOff())
    {
        QV_ERROR(DbgCat_QV, "You should not save terrain data with forced terrain AO off!\n");
        return 0;
    }
    if (terrain == nullptr)
        return 0;
    IDirect3DTexture9* a = nullptr;
    IDirect3DTexture9* b = nullptr;
    const auto release = [&] {
        if (a != nullptr)
            a->Release();
        if (b != nullptr)
            b->Release();
        a = b = nullptr;
    };
    if (RenderDevice::__InternalCreateTexture(Size, Size, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &a, nullptr,
                                              __FILE__, __LINE__) < 0 ||
        RenderDevice::__InternalCreateTexture(Size, Size, 0, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &b, nullptr,
                                              __FILE__, __LINE__) < 0 ||
        a == nullptr || b == nullptr)
    {
        QV_ERROR(DbgCat_QV, "Terrain: failed to create off-screen texture for ambient occlusion!\n");
        release();
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();

    // Buildings as dark discs.
    std::vector<Disc> discs;
    // Without a realm or map, box stays default, the map size stays 0 and no discs are gathered.
    int mapW = 0, mapH = 0;
    YOK::Box box;
    const ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    if (realm != nullptr && realm->GetMap() != nullptr)
    {
        box = realm->GetBox();
        mapW = box.max.x - box.min.x;
        mapH = box.max.y - box.min.y;
        std::vector<ZEK::GameObject*> objects;
        objects.reserve(16384);
        realm->GetMap()->GetObjects(box, objects, ZEK::efVisible, ZEK::efBuilding | ZEK::efHasBillboard);
        for (ZEK::GameObject* obj : objects)
        {
            const ZEK::CStaticClass* cls = obj != nullptr ? obj->GetClass() : nullptr;
            // The modifier is a percentage of the bounding-sphere radius: r = 1000 with p = 150
            // gives a disc radius of 1500. Objects with a modifier of 0 are skipped. Disc centres
            // are stored relative to the realm box's minimum corner.
            const int p = cls != nullptr ? cls->m_nTerrainAOModifier : 0;
            if (p == 0)
                continue;
            YOK::Point centre;
            int r = 0;
            obj->GetBSphere(centre, r);
            Disc disc;
            disc.radius = int(int64_t(r) * p / 100);
            disc.cx = centre.x - box.min.x;
            disc.cy = centre.y - box.min.y;
            disc.z = obj->GetVisualPos(obj->GetTime(), false).z;
            discs.push_back(disc);
        }
    }
    const int tw = terrain->GetWidth(), th = terrain->GetHeight();
    const uint16_t* heights = terrain->GetHeightMap();
    // Turns box-relative coordinates into height-map cells by dividing by 200, clamped to the map
    // edges. For example, x + box.min.x = 1050 gives cell 5. An empty height map yields 0.
    const auto height = [&](int x, int y) -> int {
        const int sx = std::clamp((x + box.min.x) / 200, 0, std::max(0, tw - 1));
        const int sy = std::clamp((y + box.min.y) / 200, 0, std::max(0, th - 1));
        return tw > 0 && th > 0 ? heights[size_t(sy) * size_t(tw) + size_t(sx)] : 0;
    };
    // Both timings count from before the disc gathering, so the second one includes the first.
    QV_LOG(DbgCat_QV, "Billboard AO took %u ms for %d objects.\n", ElapsedMs(start), int(discs.size()));
    const std::vector<std::vector<uint32_t>> levels = Compute(heights, tw, th, mapW, mapH, discs, height);
    QV_LOG(DbgCat_QV, "AO computed in %u ms!\n", ElapsedMs(start));

    // Rows are copied one by one because the locked pitch can exceed side*4. Each Compute level
    // must be square with side Size >> level.
    for (int level = 0; level < int(levels.size()); ++level)
    {
        const int side = Size >> level;
        IDirect3DSurface9* surface = nullptr;
        if (a->GetSurfaceLevel(UINT(level), &surface) < 0 || surface == nullptr)
        {
            QV_ERROR(DbgCat_QV, "TerrainAO: failed to retrieve surface for mip %d for AO off-screen texture!\n",
                     level);
            release();
            return 0;
        }
        D3DLOCKED_RECT locked{};
        if (surface->LockRect(&locked, nullptr, 0) < 0)
        {
            surface->Release();
            QV_ERROR(DbgCat_QV, "TerrainAO: can not lock mip %d of the offscreen AO texture!\n", level);
            release();
            return 0;
        }
        for (int y = 0; y < side; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                        &levels[size_t(level)][size_t(y) * size_t(side)], size_t(side) * 4);
        surface->UnlockRect();
        surface->Release();
    }
    // Each level is compressed to DXT1 with no filtering. A level whose surfaces cannot be fetched
    // is skipped without a message.
    for (int level = 0; level < int(levels.size()); ++level)
    {
        IDirect3DSurface9* src = nullptr;
        IDirect3DSurface9* dst = nullptr;
        if (a->GetSurfaceLevel(UINT(level), &src) >= 0 && b->GetSurfaceLevel(UINT(level), &dst) >= 0)
            Transvane_D3DXLoadSurfaceFromSurface_9(dst, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE,
                                                   0);
        if (src != nullptr)
            src->Release();
        if (dst != nullptr)
            dst->Release();
    }
    // a is released early and nulled, so the closing release() frees only b.
    a->Release();
    a = nullptr;
    if (Transvane_D3DXSaveTextureToFileA_9(path, D3DXIFF_DDS, b, nullptr) < 0)
        QV_ERROR(DbgCat_QV, "TerrainAO: failed to save DDS file!\n");
    release();
    return 0;
}

} // namespace QV
