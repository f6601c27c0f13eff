// The baked terrain on the device: tiles baked from the splat layers through a small render target, copied
// into the 5-6-5 image in main memory and uploaded into the baked texture; the saved bake read and written as
// "%sbaked.dds".
#include "qvTerrainBaked.h"

#include "FileSystems/fsFacade.h"
#include "qvTerrainRenderer.h"
#include "reEngineLink.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reShaderCache.h"
#include "reTextureManager.h"
#include "World/zekTerrain.h"

#include <d3dx9tex.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV
{

namespace
{

// The parameter handles of the bake shader.
class BakingShaderData : public IShaderData
{
  public:
    // The order must match the names in OnShaderLoad, since the setters index handles by these
    // values.
    enum Param
    {
        DiffuseMap,
        SplatMap,
        PatchMapping,
        SplatMapping,
        DiffTransX,
        DiffTransY,
        Count
    };
    void OnShaderLoad(Shader* shader) override
    {
        static const char* const names[Count] = {"DiffuseMap", "SplatMap",   "PatchMapping",
                                                 "SplatMapping", "DiffTransX", "DiffTransY"};
        // Without a shader or effect every handle stays null, so the setters below do nothing for
        // it.
        ID3DXEffect* fx = shader != nullptr ? shader->GetEffect() : nullptr;
        for (int i = 0; i < Count; ++i)
            handles[i] = fx != nullptr ? fx->GetParameterByName(nullptr, names[i]) : nullptr;
    }
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE handles[Count] = {};
};

void BakedSetVector(Shader* shader, int p, const D3DXVECTOR4& v)
{
    // The cast relies on InitDevice having attached a BakingShaderData to this shader; a parameter
    // the effect lacks is skipped silently.
    auto* data = shader != nullptr ? static_cast<BakingShaderData*>(shader->GetShaderData()) : nullptr;
    if (data != nullptr && data->handles[p] != nullptr)
        shader->GetEffect()->SetVector(data->handles[p], &v);
}

void BakedSetTexture(Shader* shader, int p, IDirect3DBaseTexture9* texture)
{
    auto* data = shader != nullptr ? static_cast<BakingShaderData*>(shader->GetShaderData()) : nullptr;
    if (data != nullptr && data->handles[p] != nullptr)
        shader->GetEffect()->SetTexture(data->handles[p], texture);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    // Writes in native byte order; the caller keeps at + 4 within the buffer.
    std::memcpy(&bytes[at], &value, 4);
}

} // namespace

TerrainBaked::~TerrainBaked()
{
    ReleaseDevice();
}

bool TerrainBaked::InitDevice(TerrainRenderer* renderer, ZEK::Terrain* terrain)
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr)
        return false;
    m_renderer = renderer;
    m_terrain = terrain;
    RenderDevice::RTCreateInfo info;
    // The target is m_tile texels square; every bake tile is drawn into it and then read back.
    info.SetSize(m_tile);
    info.colorType = 1;
    info.colorFormat = D3DFMT_X8R8G8B8;
    info.depthType = 2;
    info.depthFormat = D3DFMT_D16;
    info.name = YOK::StrID("baked");
    m_target = RenderDevice::CreateRenderTarget(info);
    // A system-memory R5G6B5 surface of one tile: the loader converts the target's X8R8G8B8 texels
    // into it so they can be locked and copied into level 0.
    if (RenderDevice::__InternalCreateOffscreenPlainSurface(unsigned(m_tile), unsigned(m_tile), D3DFMT_R5G6B5,
                                                            D3DPOOL_SYSTEMMEM, &m_tileCopy, nullptr, __FILE__,
                                                            __LINE__) < 0)
        m_tileCopy = nullptr;
    // One texture level per image level; for DXT1 the R5G6B5 data is converted by the loader on
    // each upload.
    if (RenderDevice::__InternalCreateTexture(unsigned(m_width), unsigned(m_height), unsigned(m_levels.size()), 0,
                                              m_dxt1 ? D3DFMT_DXT1 : D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &m_texture,
                                              nullptr, __FILE__, __LINE__) < 0)
        m_texture = nullptr;
    // Positions are two shorts, matching the four corners of the unit quad written below and drawn
    // as a two-triangle strip.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    if (device->CreateVertexDeclaration(elements, &m_decl) < 0)
        m_decl = nullptr;
    if (GetEngineLink().CreateVertexBuffer(m_quad, 4, 4, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __FILE__, __LINE__))
    {
        if (auto* p = static_cast<int16_t*>(m_quad.Lock(0, 4, LockNoOverwrite)))
        {
            const int16_t quad[8] = {0, 0, 0, 1, 1, 0, 1, 1};
            std::memcpy(p, quad, sizeof(quad));
            m_quad.Unlock();
        }
    }
    if (IShaderCache* cache = GetEngineShaderCache())
    {
        m_shader = cache->GetShader(YOK::StrID("shaders/QV/TerrainBake.fx"), TShaderDef(), true);
        // Shader data is attached once; a cached shader that already carries data keeps it.
        if (m_shader && m_shader->GetShaderData() == nullptr)
        {
            auto* data = new BakingShaderData();
            data->OnShaderLoad(m_shader.Get());
            m_shader->SetShaderData(data);
        }
    }
    m_bakeIds.clear();
    // One texture id per layer type, in layer order, so BakeTerrainPatch can index m_bakeIds by
    // type; 0xFFFFFFFF marks a layer with no diffuse texture, and pre-drawn layers take the
    // realm's terrain.diff.tga.
    for (int type = 0; renderer != nullptr && type < renderer->GetLayerCount(); ++type)
    {
        const TerrainRenderer::Layer& layer = renderer->GetLayer(type);
        uint32_t id = 0xFFFFFFFF;
        if (g_pTextureManager != nullptr && layer.preDrawn)
            id = g_pTextureManager->GetTextureID((TerrainRenderer::RealmFolder() + "terrain.diff.tga").c_str(),
                                                 TextureManager::Mode(1));
        else if (g_pTextureManager != nullptr && !layer.props.diffuse.empty())
            id = g_pTextureManager->GetTextureID(layer.props.diffuse.c_str(), TextureManager::Mode(1));
        m_bakeIds.push_back(id);
    }
    // Only the target, the texture and the tile copy decide success; the declaration, quad and
    // shader are not checked here, and BakeTerrainPatch returns early without a shader.
    return m_target > 0 && m_texture != nullptr && m_tileCopy != nullptr;
}

void TerrainBaked::ReleaseDevice()
{
    // Each handle is reset after release, so calling this twice, as the destructor does after an
    // explicit release, is harmless.
    if (m_target > 0)
        RenderDevice::ReleaseRenderTarget(m_target);
    m_target = -1;
    if (m_tileCopy != nullptr)
        m_tileCopy->Release();
    m_tileCopy = nullptr;
    // The device is told about the texture only when this was its last reference.
    if (m_texture != nullptr && m_texture->Release() == 0)
        RenderDevice::__InternalTextureDeleted(m_texture);
    m_texture = nullptr;
    if (m_decl != nullptr)
        m_decl->Release();
    m_decl = nullptr;
    m_quad.Free();
    m_shader = YOK::RCPtr<Shader>();
    m_bakeIds.clear();
}

bool TerrainBaked::RebuildNecessary()
{
    // Reports a lost target once: it is marked valid again at once, so the caller must re-bake on
    // this true. Without a target nothing is reported.
    if (m_target <= 0 || RenderDevice::IsRenderTargetValid(m_target))
        return false;
    RenderDevice::SetRenderTargetValid(m_target);
    return true;
}

void TerrainBaked::BeginTerrainBaking()
{
    // Sets the state every patch draw relies on; UpdateBakedTexture calls this and
    // EndTerrainBaking once per tile.
    if (IDirect3DDevice9* device = RenderDevice::GetInterface())
        device->SetVertexDeclaration(m_decl);
    m_quad.Activate(0, 0, true, 0);
    if (m_shader)
        m_shader->BeginShader();
}

void TerrainBaked::EndTerrainBaking()
{
    if (m_shader)
        m_shader->EndShader();
}

void TerrainBaked::BakeTerrainPatch(int x, int y, const D3DXVECTOR4& mapping)
{
    Shader* shader = m_shader.Get();
    if (shader == nullptr || m_renderer == nullptr || m_terrain == nullptr)
        return;
    BakedSetVector(shader, BakingShaderData::PatchMapping, mapping);
    TerrainSplat& splat = m_renderer->GetSplat();
    // The base layer index is clamped into the renderer's layer range before it selects pass 0's
    // layer.
    const int base = std::clamp(m_terrain->GetBaseLayer(), 0, m_renderer->GetLayerCount() - 1);
    auto draw = [&](int type) {
        const TerrainRenderer::Layer& layer = m_renderer->GetLayer(type);
        // A pre-drawn layer covers the whole terrain once: with a 1024-sample width e is 16 / 1024
        // = 1 / 64, so patch 10 starts at 10 / 64 of the image. Other layers repeat layer.tiles
        // times per patch.
        const float e = layer.preDrawn ? 16.0f / float(m_terrain->GetWidth()) : layer.tiles;
        const float f = layer.preDrawn ? 16.0f / float(m_terrain->GetHeight()) : layer.tiles;
        const float a = float(layer.angle) * float(M_PI) / 180.0f;
        // The two rows rotate patch coordinates by the layer angle, scale them by e and f, and add
        // the patch's own offset.
        BakedSetVector(shader, BakingShaderData::DiffTransX,
                       D3DXVECTOR4(e * std::cos(a), -e * std::sin(a), 0.0f, e * float(x)));
        BakedSetVector(shader, BakingShaderData::DiffTransY,
                       D3DXVECTOR4(f * std::sin(a), f * std::cos(a), 0.0f, f * float(y)));
        const uint32_t id = size_t(type) < m_bakeIds.size() ? m_bakeIds[size_t(type)] : 0xFFFFFFFF;
        // A layer without a texture id binds null rather than keeping the previous layer's
        // texture.
        BakedSetTexture(shader, BakingShaderData::DiffuseMap,
                        id != 0xFFFFFFFF && g_pTextureManager != nullptr
                            ? g_pTextureManager->GetTexturePtr(id)
                            : nullptr);
        shader->CommitChanges();
        if (IDirect3DDevice9* device = RenderDevice::GetInterface())
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    };
    // Pass 0 lays down the base layer over the whole patch; pass 1 blends each other layer the
    // splat marks for this patch through its mask.
    shader->BeginPass(0);
    draw(base);
    shader->EndPass();
    shader->BeginPass(1);
    for (int type = 0; type < m_renderer->GetLayerCount(); ++type)
    {
        if (type == base || !splat.IsPatchToBeRendered(x, y, type))
            continue;
        IDirect3DTexture9* mask = nullptr;
        D3DXVECTOR4 splatMapping;
        splat.GetPatchTexture(x, y, type, &mask, &splatMapping);
        BakedSetTexture(shader, BakingShaderData::SplatMap, mask);
        BakedSetVector(shader, BakingShaderData::SplatMapping, splatMapping);
        draw(type);
    }
    shader->EndPass();
}

bool TerrainBaked::UpdateBakedTexture(const YOK::Box& box)
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr || m_terrain == nullptr || m_target <= 0)
        return false;
    const int worldW = m_terrain->GetSizeX(), worldH = m_terrain->GetSizeY();
    YOK::Box bake;
    const YOK::Box world(YOK::Point(0, 0, 0), YOK::Point(worldW, worldH, 0));
    // TakeBakeBox may widen the box to the whole world or refuse it; a refusal or an empty texel
    // rectangle returns before any render state changes.
    if (!TakeBakeBox(box, world, bake))
        return false;
    const Rect r = TexelRect(bake, worldW, worldH);
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return false;
    // Remembered so the frame's target can be set back after the bake.
    const int frameTarget = RenderDevice::GetRenderTarget();
    RenderDevice::SetRenderTarget(m_target, false, RenderDevice::RTBufferColor);
    RenderDevice::BeginScene();
    // A patch covers 16 terrain samples a side, with at least one patch in each direction; patchW
    // and patchH are its size in world units.
    const int patchesX = std::max(1, m_terrain->GetWidth() / 16), patchesY = std::max(1, m_terrain->GetHeight() / 16);
    const int patchW = std::max(1, worldW / patchesX), patchH = std::max(1, worldH / patchesY);
    // sx is one patch's width in the tile's clip space, which spans 2 over m_tile texels: 2048
    // texels, 64 patches and a 256 tile give 2 * 2048 / 256 / 64 = 0.25, eight patches across. sy
    // is negative because clip y rises while texel rows go down.
    const float sx = 2.0f * float(m_width) / float(m_tile) / float(patchesX);
    const float sy = -2.0f * float(m_height) / float(m_tile) / float(patchesY);
    // Tiles step over the texel rectangle; the last column and row are cut to what remains, and
    // only that part is copied back.
    for (int ty = r.y0; ty < r.y1; ty += m_tile)
    {
        const int h = std::min(m_tile, r.y1 - ty);
        for (int tx = r.x0; tx < r.x1; tx += m_tile)
        {
            const int w = std::min(m_tile, r.x1 - tx);
            BeginTerrainBaking();
            // Texels no patch covers keep this clear colour.
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FFFF, 1.0f, 0);
            // gx1 and gy1 are the last world units under the tile, inclusive, so px1 and py1 name
            // the last patch it touches, capped to the patch grid.
            const int gx0 = int(int64_t(tx) * worldW / m_width), gx1 = int(int64_t(tx + w) * worldW / m_width) - 1;
            const int gy0 = int(int64_t(ty) * worldH / m_height), gy1 = int(int64_t(ty + h) * worldH / m_height) - 1;
            const int px0 = gx0 / patchW, px1 = std::min(patchesX - 1, gx1 / patchW);
            const int py0 = gy0 / patchH, py1 = std::min(patchesY - 1, gy1 / patchH);
            // The first patch starts left of the tile by the part of it before gx0; 1 / m_tile is
            // half a texel in clip units, the Direct3D 9 texel-centre offset. y mirrors this
            // downward.
            const float x0 = -1.0f - 1.0f / float(m_tile) - float(gx0 % patchW) / float(patchW) * sx;
            float y = 1.0f + 1.0f / float(m_tile) - float(gy0 % patchH) / float(patchH) * sy;
            for (int py = py0; py <= py1; ++py, y += sy)
            {
                float x = x0;
                for (int px = px0; px <= px1; ++px, x += sx)
                    BakeTerrainPatch(px, py, D3DXVECTOR4(x, y, sx, sy));
            }
            EndTerrainBaking();
            // The target is resolved before its texture is read; the copy converts X8R8G8B8 to
            // R5G6B5 without filtering.
            RenderDevice::ResolveRenderTarget(m_target, RenderDevice::RTBufferColor);
            IDirect3DSurface9* source = nullptr;
            IDirect3DTexture9* texture = RenderDevice::GetRenderTargetTexture(m_target);
            if (texture != nullptr && texture->GetSurfaceLevel(0, &source) >= 0)
            {
                Transvane_D3DXLoadSurfaceFromSurface_9(m_tileCopy, nullptr, nullptr, source, nullptr, nullptr,
                                                       D3DX_FILTER_NONE, 0);
                source->Release();
            }
            D3DLOCKED_RECT locked{};
            if (m_tileCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0)
            {
                std::vector<uint16_t>& level = m_levels[0];
                // Only the tile's h rows of w texels reach level 0, at (tx, ty), stepping the
                // source by the locked pitch.
                for (int j = 0; j < h; ++j)
                    std::memcpy(&level[size_t(ty + j) * m_width + tx],
                                static_cast<const uint8_t*>(locked.pBits) + size_t(j) * size_t(locked.Pitch),
                                size_t(w) * 2);
                m_tileCopy->UnlockRect();
            }
        }
    }
    // The bake always ends: mips, upload, the scene, and the frame's own target again.
    UpdateBakeMips(r.x0, r.y0, r.x1, r.y1);
    UploadTexture(r.x0, r.y0, r.x1, r.y1);
    RenderDevice::EndScene();
    RenderDevice::SetRenderTarget(frameTarget, false);
    // A requested save is written only after a bake that ran, and the prefix is cleared even when
    // writing fails, so a failed save is not retried.
    if (!m_savePrefix.empty())
    {
        const std::string path = m_savePrefix + "baked.dds";
        const std::vector<uint8_t> file = EncodeDDS();
        YOK::RCPtr<YOK::IBlock> block;
        // The file is created or truncated, sized, then written; the first error skips the rest
        // and is logged.
        const char* error = YOK::FS::Open(block, path.c_str(),
                                          YOK::FS::OpenWrite | YOK::FS::OpenCreate | YOK::FS::OpenTruncate);
        if (error == nullptr && block)
            error = block->SetSize(uint32_t(file.size()));
        if (error == nullptr && block)
            error = block->Write(0, file.data(), uint32_t(file.size()));
        if (error != nullptr)
            QV_ERROR(DbgCat_QV, "failed to save baked terrain texture %s: %s\n", path.c_str(), error);
        m_savePrefix.clear();
    }
    return true;
}

void TerrainBaked::UploadTexture(int x0, int y0, int x1, int y1)
{
    if (m_texture == nullptr)
        return;
    // Each rectangle's index is its level; empty ones, and levels whose surface cannot be fetched,
    // are skipped.
    const std::vector<Rect> rects = UpdateTexture(x0, y0, x1, y1);
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const Rect& r = rects[i];
        if (r.x0 >= r.x1 || r.y0 >= r.y1)
            continue;
        IDirect3DSurface9* surface = nullptr;
        if (m_texture->GetSurfaceLevel(unsigned(i), &surface) < 0)
            continue;
        const RECT rect{r.x0, r.y0, r.x1, r.y1};
        const RECT source{0, 0, r.x1 - r.x0, r.y1 - r.y0};
        // The pitch is the level's full row, w texels of 2 bytes.
        const int w = m_width >> i;
        // The source pointer starts at the rectangle: the loader's source rectangle stays at the origin.
        Transvane_D3DXLoadSurfaceFromMemory_9(
            surface, nullptr, &rect, &m_levels[i][size_t(r.y0) * w + r.x0], D3DFMT_R5G6B5, unsigned(w) * 2, nullptr,
            &source, D3DX_FILTER_NONE, 0);
        surface->Release();
    }
}

std::vector<uint8_t> TerrainBaked::EncodeDDS() const
{
    // A 4-byte magic and a 124-byte header come first, so pixel data starts at byte 128.
    std::vector<uint8_t> file(128, 0);
    Put32(file, 0, 0x20534444);            // "DDS "
    Put32(file, 4, 124);
    Put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8);  // caps, height, width, pixel format, pitch
    Put32(file, 12, uint32_t(m_height));
    Put32(file, 16, uint32_t(m_width));
    Put32(file, 20, uint32_t(m_width) * 2);
    // The pixel format block: its size here, then its flags, 16 bits per texel and the 5-6-5
    // channel masks; 108 holds the texture caps flag.
    Put32(file, 76, 32);
    Put32(file, 80, 0x40);                 // RGB
    Put32(file, 88, 16);
    Put32(file, 92, 0xF800);
    Put32(file, 96, 0x07E0);
    Put32(file, 100, 0x001F);
    Put32(file, 108, 0x1000);
    // Only level 0 is written, in native byte order; loading rebuilds the mips.
    const std::vector<uint16_t>& level = m_levels[0];
    const size_t at = file.size();
    file.resize(at + level.size() * 2);
    std::memcpy(&file[at], level.data(), level.size() * 2);
    return file;
}

const char* TerrainBaked::LoadBakedTexture(const char* prefix)
{
    const std::string path = std::string(prefix != nullptr ? prefix : "") + "baked.dds";
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* error = YOK::FS::Open(block, path.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead))
        return error;
    if (!block)
        return "cannot open baked terrain texture";
    // A saved bake of this size is at most a few times its 16-bit level 0 (mips, wider formats).
    if (uint64_t(block->GetSize()) > 256 + uint64_t(m_width) * uint64_t(m_height) * 8)
        return "baked terrain texture too large";
    // The size was bounded just before: at 2048 x 2048 the limit is 256 + 2048 * 2048 * 8 bytes,
    // 32 MiB and 256 bytes.
    std::vector<uint8_t> bytes(block->GetSize());
    if (const char* error = block->Read(0, bytes.data(), uint32_t(bytes.size())))
        return error;
    IDirect3DSurface9* surface = nullptr;
    // The surface has the image's own size and 5-6-5 format, so the loader converts whatever
    // format the file holds into level 0's layout.
    if (RenderDevice::__InternalCreateOffscreenPlainSurface(unsigned(m_width), unsigned(m_height), D3DFMT_R5G6B5,
                                                            D3DPOOL_SYSTEMMEM, &surface, nullptr, __FILE__,
                                                            __LINE__) < 0)
        return "cannot create baked terrain surface";
    const HRESULT hr = Transvane_D3DXLoadSurfaceFromFileInMemory_9(surface, nullptr, nullptr, bytes.data(),
                                                                 UINT(bytes.size()), nullptr, D3DX_FILTER_NONE, 0,
                                                                 nullptr);
    // The early returns above leave the image and the skip flag untouched, so the first bake still
    // covers the world.
    const char* result = nullptr;
    D3DLOCKED_RECT locked{};
    if (FAILED(hr))
    {
        // The image keeps its contents and the first bake runs.
        QV_LOG(DbgCat_QV, "failed to load baked terrain texture!\n");
        result = "failed to load baked terrain texture";
    }
    else if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0)
    {
        for (int j = 0; j < m_height; ++j)
            std::memcpy(&m_levels[0][size_t(j) * m_width],
                        static_cast<const uint8_t*>(locked.pBits) + size_t(j) * size_t(locked.Pitch),
                        size_t(m_width) * 2);
        surface->UnlockRect();
    }
    surface->Release();
    // The mips and upload run on success and failure alike; after a failure they republish the
    // image as it was.
    UpdateBakeMips(0, 0, m_width, m_height);
    UploadTexture(0, 0, m_width, m_height);
    // Only a decoded file skips the first full bake.
    OnLoaded(result == nullptr);
    return result;
}

} // namespace QV
