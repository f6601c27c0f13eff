// Interface image records and their placement in the atlas.
#include "qvUIL.h"

#include "qvUILImageSize.h"
#include "reDX9Error.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"

#include "FileSystems/fsFacade.h"
#include "blkBlock.h"

#include <d3dx9tex.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <numeric>

namespace QV
{

// Every image record looked up so far, in order of first lookup. Items and s_imageIndex store
// indexes into it, so entries are only removed by the rebuild in BuildImagePlacement, which
// renumbers every holder of an index.
std::vector<UIL::ImageDesc> UIL::s_imageDescs;
// Lower-cased file name mapped to its index in s_imageDescs.
std::unordered_map<std::string, uint64_t> UIL::s_imageIndex;
// Atlas size in pixels: BuildImagePlacement creates the atlas at this size and copies this many
// rows out of the staging texture.
int UIL::s_uiTextureWidth = 2048;
int UIL::s_uiTextureHeight = 1024;
// An image wider or taller than this never takes an atlas slot (see FitsAtlas).
int UIL::s_bigImageWidth = 1024;
int UIL::s_bigImageHeight = 512;
IDirect3DTexture9* UIL::s_atlasTexture = nullptr;
IDirect3DTexture9* UIL::s_stagingTexture = nullptr;
IDirect3DTexture9* UIL::s_decodeTexture = nullptr;
std::unique_ptr<TreePack> UIL::s_treePack;
// Images at indexes below this were drawn into the staging texture by the last
// BuildImagePlacement; later ones are placed and drawn on the next call. Setting it to 0 also
// makes earlier pixels unusable for copying during a rebuild.
uint64_t UIL::s_placedImages = 0;
// Index of the white 4x4 image as looked up after the last rebuild, -1 before any rebuild.
int64_t UIL::s_idxWhite4x4 = -1;

namespace
{

// Tree pack ids for images are the record index plus this base.
constexpr uint64_t kImageIdBase = 0x7FFFFFFFFFFFFFFFull;
// Id of the 2x2 block the rebuild reserves first; the rebuild also writes 2x2 white pixels at the
// staging texture's origin.
constexpr uint64_t kWhiteBlockId = 0x12345678;

// Names are keyed lower-cased so lookups ignore case; the cast to unsigned char keeps tolower
// defined for bytes above 127.
std::string LowerName(const char* name)
{
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsDDS(const std::vector<uint8_t>& bytes)
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "DDS ", 4) == 0;
}

// Tests only the size limit; the big flag is checked separately by every caller.
bool FitsAtlas(const UIL::ImageDesc& image)
{
    return image.width <= UIL::s_bigImageWidth && image.height <= UIL::s_bigImageHeight;
}

// Returns the indexes from `from` to the end, largest area first, and stable_sort keeps equal
// areas in lookup order. Callers clamp `from` to the vector size, since a larger value would wrap
// the unsigned count.
std::vector<uint64_t> ByAreaDescending(uint64_t from)
{
    std::vector<uint64_t> order(UIL::s_imageDescs.size() - from);
    std::iota(order.begin(), order.end(), from);
    std::stable_sort(order.begin(), order.end(), [](uint64_t a, uint64_t b) {
        return UIL::s_imageDescs[a].area > UIL::s_imageDescs[b].area;
    });
    return order;
}

// Copies a rectangle of 32-bit rows between two locked buffers.
void CopyRows(uint8_t* to, int toPitch, const uint8_t* from, int fromPitch, int width, int height)
{
    // The two pitches may differ, so each row is copied on its own; width is in pixels, four bytes
    // each.
    for (int y = 0; y < height; ++y)
        std::memcpy(to + size_t(y) * toPitch, from + size_t(y) * fromPitch, size_t(width) * 4);
}

} // namespace

// Reads a whole file through the file system, whose Open and Read report failure with a non-null
// result. On failure data is left empty and false is returned; an empty file succeeds with empty
// data.
bool UIL::LoadFile(const char* path, std::vector<uint8_t>& data)
{
    data.clear();
    YOK::RCPtr<YOK::IBlock> block;
    if (path == nullptr || YOK::FS::Open(block, path, 17) != nullptr || !block)
        return false;
    data.resize(block->GetSize());
    if (!data.empty() && block->Read(0, data.data(), uint32_t(data.size())) != nullptr)
    {
        data.clear();
        return false;
    }
    return true;
}

// Returns the index of an image by case-insensitive name, registering it on first use: the file's
// bytes stay in fileData until they are drawn, and the size comes from ReadUILImageSize. Failures
// are not cached, so every call for a missing or unreadable file tries the file system again; null
// or empty names give -1 at once.
int64_t UIL::FindImageIdx(const char* name)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (name == nullptr || *name == 0)
        return -1;
    const std::string key = LowerName(name);
    if (auto found = s_imageIndex.find(key); found != s_imageIndex.end())
        return int64_t(found->second);
    ImageDesc image;
    if (!YOK::FS::Exists(key.c_str()) || !LoadFile(key.c_str(), image.fileData))
        return -1;
    UILImageSize size;
    if (!ReadUILImageSize(image.fileData.data(), image.fileData.size(), size))
        return -1;
    image.name = key;
    image.width = size.width;
    image.height = size.height;
    // For example 100x50 gives area 5000, the sort key for packing order.
    image.area = size.width * size.height;
    // Big marks images beyond the atlas limit and every DDS file; BuildImagePlacement gives these
    // their own texture instead of a slot.
    image.big = size.width > s_bigImageWidth || size.height > s_bigImageHeight || size.dds;
    s_imageDescs.push_back(std::move(image));
    s_imageIndex[key] = s_imageDescs.size() - 1;
    return int64_t(s_imageDescs.size() - 1);
}

// Unlike IsImagePresent, this loads and registers the file when it is not known yet.
bool UIL::ImageExists(const char* name)
{
    return name != nullptr && *name != 0 && FindImageIdx(name) != -1;
}

// Only consults the index and never touches the file system, so an existing but unrequested file
// reports false.
bool UIL::IsImagePresent(const char* name)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    return name != nullptr && s_imageIndex.count(LowerName(name)) != 0;
}

// A box from (0, 0) to the image size; zero-sized when the image cannot be found or loaded.
YOK::Box UIL::MeasureImage(const char* name)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    const int64_t index = FindImageIdx(name);
    if (index < 0)
        return {{0, 0, YOK::kUnsetZ}, {0, 0, YOK::kUnsetZ}};
    const ImageDesc& image = s_imageDescs[size_t(index)];
    return {{0, 0, YOK::kUnsetZ}, {image.width, image.height, YOK::kUnsetZ}};
}

// Points an existing record at another file while keeping its index, so queued items stay valid.
// The new bytes and size are read at once; when that fails the record has size 0 and no bytes.
// False only for a null name or an unknown old name.
bool UIL::RefetchImage(const char* oldName, const char* newName)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (oldName == nullptr || newName == nullptr)
        return false;
    const std::string oldKey = LowerName(oldName);
    const std::string newKey = LowerName(newName);
    auto found = s_imageIndex.find(oldKey);
    if (found == s_imageIndex.end())
        return false;
    const uint64_t index = found->second;
    ImageDesc& image = s_imageDescs[index];
    image.name = newKey;
    image.width = image.height = 0;
    UILImageSize size;
    if (LoadFile(newKey.c_str(), image.fileData) &&
        ReadUILImageSize(image.fileData.data(), image.fileData.size(), size))
    {
        image.width = size.width;
        image.height = size.height;
    }
    else
        image.fileData.clear();
    // The old key is erased before the new one is added, so equal names simply recreate the entry
    // with the same index.
    s_imageIndex.erase(found);
    s_imageIndex[newKey] = index;
    // Resetting the placed count makes the next BuildImagePlacement treat every image as new.
    s_placedImages = 0;
    s_itemsDirty = true;
    return true;
}

void UIL::ClearImageCache()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_placedImages = 0;
    s_itemsDirty = true;
}

// Percentage of tree pack capacity in use, truncated: used 3 of capacity 8 gives 37.
int UIL::GetImageCacheUsage()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (!s_treePack || s_treePack->GetCapacity() <= 0)
        return 0;
    return int(s_treePack->GetUsed() * 100 / s_treePack->GetCapacity());
}

// Creates a managed texture of exactly the image size holding the decoded file, for images kept
// outside the atlas. DDS files keep the format reported by the D3DX image info; other files use
// A8R8G8B8. The bytes are reloaded when already released and dropped again once the texture
// exists. Returns null when the device, size or file is unusable.
IDirect3DTexture9* UIL::MakeOwnTexture(ImageDesc& image)
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (image.fileData.empty() && !LoadFile(image.name.c_str(), image.fileData))
        return nullptr;
    // The D3DX calls take a 32-bit length, hence the UINT_MAX bound.
    if (device == nullptr || image.width <= 0 || image.height <= 0 || image.fileData.size() > UINT_MAX)
        return nullptr;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    if (IsDDS(image.fileData))
    {
        D3DXIMAGE_INFO info{};
        if (D3DXGetImageInfoFromFileInMemory(image.fileData.data(), UINT(image.fileData.size()), &info) < 0)
            return nullptr;
        format = info.Format;
    }
    IDirect3DTexture9* texture = nullptr;
    if (device->CreateTexture(UINT(image.width), UINT(image.height), 1, 0, format, D3DPOOL_MANAGED, &texture,
                              nullptr) < 0 ||
        texture == nullptr)
        return nullptr;
    IDirect3DSurface9* level = nullptr;
    if (texture->GetSurfaceLevel(0, &level) >= 0)
    {
        Transvane_D3DXLoadSurfaceFromFileInMemory_9(level, nullptr, nullptr, image.fileData.data(),
                                                    UINT(image.fileData.size()), nullptr, D3DX_FILTER_NONE, 0,
                                                    nullptr);
        level->Release();
    }
    image.fileData.clear();
    image.fileData.shrink_to_fit();
    return texture;
}

// Replaces any texture the record held with a new own texture; slot -1 keeps the record out of the
// atlas copy loop. When creation fails the record is left as it was.
void UIL::InsertBigImage(ImageDesc& image)
{
    if (IDirect3DTexture9* texture = MakeOwnTexture(image))
    {
        if (image.texture != nullptr)
            image.texture->Release();
        image.slot = -1;
        image.texture = texture;
        image.ownTexture = true;
    }
}

// Brings the atlas up to date with what was queued since the last call. New small images are first
// packed into the free space of the tree pack; if one does not fit, or PlaceNewTexts fails,
// everything is rebuilt: unused records are dropped and renumbered, all are packed again largest
// first, and pixels already drawn are copied from a saved copy of the staging texture to their new
// rectangles. All pixels go into the staging texture, and UpdateTexture copies it to the atlas at
// the end.
void UIL::BuildImagePlacement()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // s_placementBuilt is set at the end of this method, so later calls do nothing until that flag
    // is cleared.
    if (!s_itemsDirty || s_placementBuilt || !s_treePack)
        return;
    // Nothing queued: nothing to place, and no device work at all.
    if (s_items.empty())
        return;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    // Without a staging texture there is nowhere to draw pixels, so nothing is changed.
    if (device == nullptr || s_stagingTexture == nullptr)
        return;
    // Old slots only point at valid pixels when images were drawn before; after ClearImageCache,
    // RefetchImage or DeviceCleaner this is false.
    const bool hadPlaced = s_placedImages > 0;
    // A missing atlas means every image has to be packed and drawn from scratch.
    bool rebuild = s_atlasTexture == nullptr;
    std::vector<int64_t> oldSlot(s_imageDescs.size(), -1);
    std::vector<YOK::Box> oldRects;

    // Handles records that take no atlas slot: a big image gets its own texture once, and a small
    // record now beyond the atlas limit gets its own texture in place of any slot.
    auto placeOwn = [](ImageDesc& image) {
        if (image.big)
        {
            if (!image.ownTexture)
                InsertBigImage(image);
        }
        else if (!FitsAtlas(image))
        {
            // A refetched image grew past the limit.
            if (IDirect3DTexture9* texture = MakeOwnTexture(image))
            {
                if (image.texture != nullptr)
                    image.texture->Release();
                image.texture = texture;
            }
            image.slot = -1;
        }
    };

    if (!rebuild)
    {
        // Only images added since the last draw, largest first; the clamp keeps the start within
        // the vector.
        for (uint64_t index : ByAreaDescending(std::min<uint64_t>(s_placedImages, s_imageDescs.size())))
        {
            ImageDesc& image = s_imageDescs[index];
            if (!image.big && FitsAtlas(image))
            {
                // Once one image has failed to fit, the rest are skipped, since the rebuild places
                // them all again.
                if (rebuild)
                    continue;
                const uint64_t node = s_treePack->Insert(image.width, image.height, index + kImageIdBase);
                if (node == TreePack::kNone)
                    rebuild = true;
                else
                    image.slot = int64_t(node);
            }
            else
                placeOwn(image);
        }
        // Texts are only placed once all new images fit, into the same tree pack.
        if (!rebuild && !PlaceNewTexts())
            rebuild = true;
    }

    if (rebuild)
    {
        QV_LOG(DbgCat_QV, "Rebuilding UIL cache\n");
        // Rectangles of the old packing, indexed by node, so pixels drawn before can still be
        // located after Reset.
        for (uint64_t node = 0; node < s_treePack->GetCount(); ++node)
            oldRects.push_back(s_treePack->GetRect(node));
        s_treePack->Reset();
        // Reserved before any image, so it always gets its space.
        s_treePack->Insert(2, 2, kWhiteBlockId);

        // Purge the small images no item uses.
        std::vector<bool> used(s_imageDescs.size(), false);
        for (const Item& item : s_items)
            if (item.kind == Item::KindImage && item.index < used.size())
                used[item.index] = true;
        for (const BlendItem& blend : s_blendItems)
            if (blend.kind == 0 && blend.index < used.size())
                used[blend.index] = true;
        // renumber maps an old index to a new one, -1 for dropped records; items only point at
        // kept records, so no -1 is written back to them.
        std::vector<int64_t> renumber(s_imageDescs.size(), -1);
        std::vector<ImageDesc> kept;
        std::vector<int64_t> keptOldSlot;
        for (uint64_t i = 0; i < s_imageDescs.size(); ++i)
        {
            ImageDesc& image = s_imageDescs[i];
            if (!used[i] && !image.big)
            {
                if (image.texture != nullptr)
                    image.texture->Release();
                continue;
            }
            renumber[i] = int64_t(kept.size());
            // Each kept record's previous node, or -1 when nothing was drawn, so its pixels can be
            // copied after repacking.
            keptOldSlot.push_back(hadPlaced ? image.slot : -1);
            kept.push_back(std::move(image));
        }
        s_imageDescs = std::move(kept);
        for (Item& item : s_items)
            if (item.kind == Item::KindImage && item.index < renumber.size())
                item.index = uint64_t(renumber[item.index]);
        for (BlendItem& blend : s_blendItems)
            if (blend.kind == 0 && blend.index < renumber.size())
                blend.index = uint64_t(renumber[blend.index]);
        s_imageIndex.clear();
        for (uint64_t i = 0; i < s_imageDescs.size(); ++i)
            s_imageIndex[s_imageDescs[i].name] = i;
        // The lookup registers the white image again if it was dropped, appending it after the
        // kept records; the resize below gives such a new record no old slot.
        s_idxWhite4x4 = FindImageIdx("common/UI/system/white4x4.tga");
        keptOldSlot.resize(s_imageDescs.size(), -1);
        oldSlot = keptOldSlot;

        // Everything is packed again into the emptied tree pack, largest first; own textures of
        // small images are released so those images can move back into the atlas.
        for (uint64_t index : ByAreaDescending(0))
        {
            ImageDesc& image = s_imageDescs[index];
            image.slot = -1;
            if (!image.big)
            {
                if (image.texture != nullptr)
                {
                    image.texture->Release();
                    image.texture = nullptr;
                }
                const uint64_t node = FitsAtlas(image)
                                          ? s_treePack->Insert(image.width, image.height, index + kImageIdBase)
                                          : TreePack::kNone;
                if (node != TreePack::kNone)
                    image.slot = int64_t(node);
                else
                {
                    // Too large for the atlas or no room left: the image falls back to its own
                    // texture.
                    image.texture = MakeOwnTexture(image);
                    // Its pixels are in its own texture now; nothing to copy back.
                    oldSlot[index] = -1;
                }
            }
            else
                placeOwn(image);
        }
        PlaceTextsAfterRebuild();
    }

    std::vector<uint8_t> oldPixels;
    int oldPitch = 0;
    if (s_atlasTexture == nullptr)
    {
        // A render target in the default pool; its contents come only from UpdateTexture of the
        // staging texture.
        const HRESULT result =
            device->CreateTexture(UINT(s_uiTextureWidth), UINT(s_uiTextureHeight), 1, D3DUSAGE_RENDERTARGET,
                                  D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &s_atlasTexture, nullptr);
        // The new packing stays in place and s_placementBuilt stays false, so the next call tries
        // the whole step again.
        if (result < 0 || s_atlasTexture == nullptr)
        {
            s_atlasTexture = nullptr;
            DX9Error(result, "Unable to create a texture for image placement!");
            return;
        }
        rebuild = true;
    }
    if (rebuild)
    {
        D3DLOCKED_RECT locked{};
        // The whole staging texture is saved before anything is drawn, because the new rectangles
        // overlap the old ones.
        if (s_stagingTexture->LockRect(0, &locked, nullptr, 0) >= 0)
        {
            auto* bits = static_cast<uint8_t*>(locked.pBits);
            // The old pixels, also after a device reset: the staging texture outlives it and keeps the texts.
            oldPitch = s_uiTextureWidth * 4;
            oldPixels.resize(size_t(oldPitch) * s_uiTextureHeight);
            CopyRows(oldPixels.data(), oldPitch, bits, locked.Pitch, s_uiTextureWidth, s_uiTextureHeight);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                {
                    const uint32_t white = 0xFFFFFFFF;
                    std::memcpy(bits + size_t(y) * locked.Pitch + x * 4, &white, 4);
                }
            s_stagingTexture->UnlockRect(0);
        }
    }

    // Texts whose old strips match their new ones get their pixels from the saved copy rather than
    // being drawn again.
    if (rebuild)
        CopyKeptTexts(oldRects, oldPixels.empty() ? nullptr : oldPixels.data(), oldPitch);
    // Without a rebuild only images added since the last call are drawn; after one, every image
    // is, because all rectangles may have moved.
    const uint64_t first = rebuild ? 0 : std::min<uint64_t>(s_placedImages, s_imageDescs.size());
    for (uint64_t index = first; index < s_imageDescs.size(); ++index)
    {
        ImageDesc& image = s_imageDescs[index];
        if (image.slot < 0)
            continue;
        const YOK::Box rect = s_treePack->GetRect(uint64_t(image.slot));
        const RECT to{rect.min.x, rect.min.y, rect.min.x + image.width, rect.min.y + image.height};
        const int64_t old = index < oldSlot.size() ? oldSlot[index] : -1;
        // A record whose bytes were already released but which had an old slot is copied from its
        // old rectangle; one that still holds bytes is decoded again instead.
        if (image.fileData.empty() && old >= 0 && uint64_t(old) < oldRects.size() && !oldPixels.empty())
        {
            const YOK::Box& from = oldRects[size_t(old)];
            D3DLOCKED_RECT locked{};
            if (s_stagingTexture->LockRect(0, &locked, &to, 0) >= 0)
            {
                CopyRows(static_cast<uint8_t*>(locked.pBits), locked.Pitch,
                         oldPixels.data() + size_t(from.min.y) * oldPitch + size_t(from.min.x) * 4, oldPitch,
                         image.width, image.height);
                s_stagingTexture->UnlockRect(0);
                s_stagingTexture->AddDirtyRect(&to);
            }
            // A failed lock skips the image as well, and no decode is tried for it.
            continue;
        }
        if (image.fileData.empty() && !LoadFile(image.name.c_str(), image.fileData))
            continue;
        if (image.fileData.size() > UINT_MAX)
            continue;
        IDirect3DSurface9* decode = nullptr;
        // The file is decoded into the top-left corner of the decode texture, then its rows are
        // copied into the image's rectangle.
        if (s_decodeTexture == nullptr || s_decodeTexture->GetSurfaceLevel(0, &decode) < 0)
            continue;
        const RECT whole{0, 0, image.width, image.height};
        if (Transvane_D3DXLoadSurfaceFromFileInMemory_9(decode, nullptr, &whole, image.fileData.data(),
                                                        UINT(image.fileData.size()), &whole, D3DX_FILTER_NONE, 0,
                                                        nullptr) >= 0)
        {
            D3DLOCKED_RECT target{}, source{};
            if (s_stagingTexture->LockRect(0, &target, &to, 0) >= 0)
            {
                if (decode->LockRect(&source, &whole, D3DLOCK_READONLY) >= 0)
                {
                    CopyRows(static_cast<uint8_t*>(target.pBits), target.Pitch,
                             static_cast<const uint8_t*>(source.pBits), source.Pitch, image.width, image.height);
                    decode->UnlockRect();
                }
                s_stagingTexture->UnlockRect(0);
                s_stagingTexture->AddDirtyRect(&to);
            }
        }
        decode->Release();
        // Bytes are released once drawn; a later rebuild copies from the old rectangle or reloads
        // the file.
        image.fileData.clear();
        image.fileData.shrink_to_fit();
    }

    // Marked texts are drawn after the images, and then the atlas receives all staging changes in
    // one update.
    RasterizePendingTexts();
    s_placedImages = s_imageDescs.size();
    device->UpdateTexture(s_stagingTexture, s_atlasTexture);
    s_placementBuilt = true;
}

// Releases the vertex buffer and the atlas, which the next BuildImagePlacement recreates and
// refills; the staging texture is kept, so a rebuild can still copy drawn pixels from it.
void UIL::DeviceCleaner()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_vertexBuffer.Free();
    s_uploadedVertices = 0;
    if (s_atlasTexture != nullptr)
    {
        s_atlasTexture->Release();
        s_atlasTexture = nullptr;
    }
    s_placedImages = 0;
    s_itemsDirty = true;
}

} // namespace QV
