/*
 * Loads images as layers and blends them into the top level of a DXT5 texture, block by block.
 * Loaded images are shared, immutable descriptions kept in a handle map under one lock, so a blend
 * keeps its layers even if a handle is freed. BlendImagesInto checks the layers with
 * CheckBlendLayers, locks level 0 and calls BlendIntoMemory. BlendIntoMemory decodes one row of
 * 4x4 blocks per layer at a time, paints the layers bottom to top, and writes either an unchanged
 * compressed block or a recompressed one. Lower mip levels are then filtered from the result.
 */
#include "txBlendImage.h"

#include "reTextureLowLevel.h"
#include "reTextureManager.h"

#include "FileSystems/fsFacade.h"
#include "Images/imgRleDxt5.h"
#include "crSync.h"

#include <d3dx9tex.h>
#include <squish.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>

namespace QV
{

// Functions here that return an error string return this pointer on failure and nullptr on
// success.
const char* const errBlendImage = "BlendImage error";

namespace
{
// Script threads load and free images while blends run on the render thread.
YOK::CCriticalSection& BlendImagesCS()
{
    static YOK::CCriticalSection cs("BlendImages");
    return cs;
}
std::map<int, std::shared_ptr<const BlendImageDesc>> s_images;
// Handles count up from 0 and are not handed out twice; -1 marks a failed load.
int s_nextHandle = 0;

// Bytes in one DXT5 block of 4x4 pixels.
constexpr size_t kBlockBytes = 16;

// Reads the whole file into data; an empty file counts as read.
bool ReadImageFile(const std::string& path, std::vector<uint8_t>& data)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (YOK::FS::Open(block, path.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr || !block)
        return false;
    data.resize(block->GetSize());
    return data.empty() || block->Read(0, data.data(), uint32_t(data.size())) == nullptr;
}

enum class Kind
{
    Opaque,
    Transparent,
    Partial,
};

// Classifies a block's 16 RGBA pixels by alpha alone: all 255, all 0, or mixed.
Kind Classify(const uint8_t* pixels)
{
    bool opaque = true, transparent = true;
    for (int i = 0; i < 16; ++i)
    {
        opaque &= pixels[i * 4 + 3] == 255;
        transparent &= pixels[i * 4 + 3] == 0;
    }
    return opaque ? Kind::Opaque : transparent ? Kind::Transparent : Kind::Partial;
}

// One layer's row of blocks: 16 RGBA pixels and the compressed block (when the layer has one) per block.
class LayerRow
{
  public:
    // m_pixels holds 64 bytes, 16 RGBA pixels, per block. m_empty marks blocks that the RLE stream
    // leaves empty.
    LayerRow(const BlendImageDesc& image, uint32_t blocksPerRow, int flags)
        : m_image(image), m_blocks(blocksPerRow * kBlockBytes), m_empty(blocksPerRow),
          m_pixels(blocksPerRow * 64), m_flags(flags)
    {
        // An RLE layer is decoded through a reader that yields one block row per call, so rows
        // must be read in order starting from the first.
        if (image.IsRle())
            m_reader.reset(YOK::OpenRleDxt5(image.fileData.data(), image.fileData.size()));
    }
    bool Ok() const { return !m_image.IsRle() || m_reader != nullptr; }

    // Reads block row r; false when an RLE row is malformed.
    bool Read(uint32_t r)
    {
        const uint32_t n = uint32_t(m_empty.size());
        if (m_reader)
        {
            // The RLE reader advances by itself; r is used only for uncompressed layers.
            if (m_reader->GetNextRow(m_blocks.data(), m_empty.data()) != nullptr)
                return false;
            for (uint32_t b = 0; b < n; ++b)
            {
                if (m_empty[b] != 0)
                {
                    // An empty block becomes a zero block with fully transparent pixels.
                    std::memset(&m_blocks[b * kBlockBytes], 0, kBlockBytes);
                    std::memset(&m_pixels[b * 64], 0, 64);
                }
                else
                    squish::Decompress(&m_pixels[b * 64], &m_blocks[b * kBlockBytes], squish::kDxt5);
            }
            return true;
        }
        for (uint32_t b = 0; b < n; ++b)
        {
            uint8_t* out = &m_pixels[b * 64];
            for (uint32_t y = 0; y < 4; ++y)
                std::memcpy(out + y * 16, &m_image.pixels[((size_t(r) * 4 + y) * m_image.width + b * 4) * 4], 16);
            m_empty[b] = 0;
        }
        return true;
    }
    const uint8_t* Pixels(uint32_t b) const { return &m_pixels[b * 64]; }
    bool IsEmpty(uint32_t b) const { return m_empty[b] != 0; }
    // The layer's compressed block: stored, or compressed from the pixels.
    void Block(uint32_t b, uint8_t* out) const
    {
        if (m_reader)
            std::memcpy(out, &m_blocks[b * kBlockBytes], kBlockBytes);
        else
            squish::Compress(Pixels(b), out, m_flags);
    }

  private:
    // Refers to a description that the caller keeps alive for as long as the layer is used.
    const BlendImageDesc& m_image;
    std::unique_ptr<YOK::RleDxt5Reader> m_reader;
    std::vector<uint8_t> m_blocks;
    std::vector<uint8_t> m_empty;
    std::vector<uint8_t> m_pixels;
    int m_flags;
};
} // namespace

// Paints src over dst weighted by src alpha, rounding down: alpha 128 with red 255 over red 0
// gives 128. The destination keeps the larger of the two alphas.
void BlendPixel(const uint8_t* src, uint8_t* dst)
{
    const unsigned a = src[3];
    for (int c = 0; c < 3; ++c)
        dst[c] = uint8_t((src[c] * a + dst[c] * (255 - a)) / 255);
    dst[3] = std::max(dst[3], src[3]);
}

// Returns null for data it cannot use.
std::shared_ptr<const BlendImageDesc> DecodeBlendImage(const void* data, size_t size, bool rle)
{
    auto image = std::make_shared<BlendImageDesc>();
    if (rle)
    {
        // An RLE file stays compressed in fileData. Only its head is checked here; its rows are
        // checked by CheckBlendLayers.
        const YOK::RleDxt5Size dims = YOK::CheckRleDxt5Header(data, size);
        if (dims.width == 0 || dims.height == 0)
            return nullptr;
        image->width = dims.width;
        image->height = dims.height;
        image->fileData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    else
    {
        if (size == 0 || size > size_t(INT_MAX))
            return nullptr;
        int w = 0, h = 0, channels = 0;
        // stb decodes to 4 channels, whatever the source has.
        stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), int(size), &w, &h, &channels, 4);
        if (pixels == nullptr)
            return nullptr;
        // Both sides must be multiples of 4 so the image splits into whole blocks; 30x32, for
        // example, is refused.
        const bool ok = w > 0 && h > 0 && w % 4 == 0 && h % 4 == 0;
        if (ok)
        {
            image->width = uint32_t(w);
            image->height = uint32_t(h);
            image->pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
        }
        stbi_image_free(pixels);
        if (!ok)
            return nullptr;
    }
    image->blocksPerRow = image->width / 4;
    image->blockRows = image->height / 4;
    return image;
}

int AddBlendImage(std::shared_ptr<const BlendImageDesc> image)
{
    YOK::CCriticalSectionGuard guard(BlendImagesCS());
    const int handle = s_nextHandle++;
    s_images[handle] = std::move(image);
    return handle;
}

// Swaps the name's extension, trying .tga first and then .rledxt5: "ui/map.png" reads
// "ui/map.tga".
int LoadBlendImage(const char* name)
{
    if (name == nullptr)
        return -1;
    std::string base = name;
    const size_t dot = base.rfind('.');
    // Everything after the last dot is dropped and the dot is kept, so the new extension appends
    // directly.
    base = dot == std::string::npos ? base : base.substr(0, dot + 1);
    std::vector<uint8_t> data;
    std::shared_ptr<const BlendImageDesc> image;
    // A .tga that exists but does not decode is not followed by a .rledxt5 try.
    if (ReadImageFile(base + "tga", data))
        image = DecodeBlendImage(data.data(), data.size(), false);
    else if (ReadImageFile(base + "rledxt5", data))
        image = DecodeBlendImage(data.data(), data.size(), true);
    return image != nullptr ? AddBlendImage(std::move(image)) : -1;
}

void FreeBlendImage(int handle)
{
    YOK::CCriticalSectionGuard guard(BlendImagesCS());
    s_images.erase(handle);
}

// An unknown handle measures 0 by 0.
YOK::Point MeasureBlendImage(int handle)
{
    YOK::CCriticalSectionGuard guard(BlendImagesCS());
    auto found = s_images.find(handle);
    if (found == s_images.end())
        return YOK::Point(0, 0, INT_MAX);
    return YOK::Point(int(found->second->width), int(found->second->height), INT_MAX);
}

void ShutdownBlendImage()
{
    YOK::CCriticalSectionGuard guard(BlendImagesCS());
    s_images.clear();
}

// Collects all the handles' images or none. An unknown handle returns false, with the list holding
// only the images found before it.
bool GetBlendImages(const std::vector<int>& handles, std::vector<std::shared_ptr<const BlendImageDesc>>& images)
{
    YOK::CCriticalSectionGuard guard(BlendImagesCS());
    images.clear();
    for (int handle : handles)
    {
        auto found = s_images.find(handle);
        if (found == s_images.end())
            return false;
        images.push_back(found->second);
    }
    return true;
}

// Blends into texture id right away. Shared references to the images are taken first, so freeing a
// handle meanwhile leaves them in place.
const char* BlendImages(unsigned id, const std::vector<int>& handles, int quality)
{
    std::vector<std::shared_ptr<const BlendImageDesc>> images;
    if (handles.empty() || !GetBlendImages(handles, images))
        return errBlendImage;
    IDirect3DBaseTexture9* base =
        g_pTextureManager != nullptr ? g_pTextureManager->GetTexturePtrUnsafe(id) : nullptr;
    if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE)
        return errBlendImage;
    return BlendImagesInto(static_cast<IDirect3DTexture9*>(base), images, quality);
}

const char* BlendImagesInto(IDirect3DTexture9* texture,
                            const std::vector<std::shared_ptr<const BlendImageDesc>>& images, int quality)
{
    if (texture == nullptr || images.empty())
        return errBlendImage;
    D3DSURFACE_DESC level0{};
    if (texture->GetLevelDesc(0, &level0) < 0 || level0.Format != D3DFMT_DXT5)
        return errBlendImage;
    // The layers are checked before locking, so a bad layer leaves the texture untouched.
    if (const char* error = CheckBlendLayers(level0.Width, level0.Height, images))
        return error;
    D3DLOCKED_RECT locked{};
    // An extra reference keeps the texture alive across the lock and the blend, and is dropped on
    // each way out.
    texture->AddRef();
    if (texture->LockRect(0, &locked, nullptr, 0) < 0 || locked.pBits == nullptr)
    {
        texture->Release();
        return errBlendImage;
    }
    const char* result = BlendIntoMemory(static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch), level0.Width,
                                         level0.Height, images, quality);
    texture->UnlockRect(0);
    // Mip levels are rebuilt from the new top level only when the blend succeeded.
    if (result == nullptr && texture->GetLevelCount() > 1)
        Transvane_D3DXFilterTexture_9(texture, nullptr, 0, D3DX_DEFAULT);
    texture->Release();
    return result;
}

const char* CheckBlendLayers(uint32_t W, uint32_t H, const std::vector<std::shared_ptr<const BlendImageDesc>>& images)
{
    if (images.empty())
        return errBlendImage;
    const uint32_t blocksPerRow = W / 4;
    const uint32_t blockRows = H / 4;
    // Every layer is read with the texture's rows and blocks: it must cover the texture (an RLE image exactly
    // its width, since its rows are whole runs).
    for (const auto& image : images)
        if (image == nullptr || image->height < H || (image->IsRle() ? image->width != W : image->width < W))
            return errBlendImage;
    // Malformed RLE rows are found before the texture is touched.
    std::vector<uint8_t> rowBlocks(size_t(blocksPerRow) * kBlockBytes), rowEmpty(blocksPerRow);
    for (const auto& image : images)
    {
        if (!image->IsRle())
            continue;
        // Each RLE layer gets a reader of its own. The reader walks every row the blend will read
        // and is then dropped.
        std::unique_ptr<YOK::RleDxt5Reader> reader(YOK::OpenRleDxt5(image->fileData.data(), image->fileData.size()));
        if (reader == nullptr || reader->GetBlocksPerRow() != blocksPerRow)
            return errBlendImage;
        for (uint32_t r = 0; r < blockRows; ++r)
            if (reader->GetNextRow(rowBlocks.data(), rowEmpty.data()) != nullptr)
                return errBlendImage;
    }
    return nullptr;
}

// Repeats the layer check, so callers that write to plain memory without going through
// BlendImagesInto get the same check.
const char* BlendIntoMemory(uint8_t* out, size_t pitch, uint32_t W, uint32_t H,
                            const std::vector<std::shared_ptr<const BlendImageDesc>>& images, int quality)
{
    if (const char* error = CheckBlendLayers(W, H, images))
        return error;
    // Quality picks squish's fit: range fit below 51, cluster fit from 51 to 80, and iterative
    // cluster fit from 81 up.
    const int fit = quality < 51   ? squish::kColourRangeFit
                    : quality < 81 ? squish::kColourClusterFit
                                   : squish::kColourIterativeClusterFit;
    const int flags = squish::kDxt5 | fit | squish::kWeightColourByAlpha;
    const uint32_t blocksPerRow = W / 4;
    const uint32_t blockRows = H / 4;
    std::vector<LayerRow> layers;
    layers.reserve(images.size());
    for (const auto& image : images)
        layers.emplace_back(*image, blocksPerRow, flags);
    std::vector<uint8_t> blocks(size_t(blocksPerRow) * kBlockBytes);
    std::vector<uint8_t> pixels(size_t(blocksPerRow) * 64);
    // keep[b] means the block in blocks still matches its pixels, so it is written unchanged
    // instead of recompressed.
    std::vector<bool> keep(blocksPerRow);
    const char* result = nullptr;
    for (uint32_t r = 0; r < blockRows && result == nullptr; ++r)
    {
        // Layer 0 is the base; its pixels and its block start off each block.
        LayerRow& bottom = layers[0];
        if (!bottom.Read(r))
        {
            result = errBlendImage;
            // A malformed row ends the blend part way; rows already written stay.
            break;
        }
        for (uint32_t b = 0; b < blocksPerRow; ++b)
        {
            uint8_t* block = &blocks[b * kBlockBytes];
            std::memcpy(&pixels[b * 64], bottom.Pixels(b), 64);
            keep[b] = true;
            // An RLE base keeps its stored block. An uncompressed base is compressed only when
            // some pixel has nonzero alpha; otherwise a zero block stands in.
            if (images[0]->IsRle())
                bottom.Block(b, block);
            else
            {
                bool anyAlpha = false;
                for (int i = 0; i < 16; ++i)
                    anyAlpha |= bottom.Pixels(b)[i * 4 + 3] != 0;
                if (anyAlpha)
                    bottom.Block(b, block);
                else
                    std::memset(block, 0, kBlockBytes);
            }
        }
        // Upper layers go in order. An empty or fully transparent block leaves the block as it is,
        // an opaque one replaces both block and pixels, and a partial one is painted over the
        // pixels.
        for (size_t l = 1; l < layers.size() && result == nullptr; ++l)
        {
            LayerRow& layer = layers[l];
            if (!layer.Read(r))
            {
                result = errBlendImage;
                break;
            }
            for (uint32_t b = 0; b < blocksPerRow; ++b)
            {
                if (layer.IsEmpty(b))
                    continue;
                const uint8_t* src = layer.Pixels(b);
                switch (Classify(src))
                {
                case Kind::Opaque:
                    layer.Block(b, &blocks[b * kBlockBytes]);
                    std::memcpy(&pixels[b * 64], src, 64);
                    keep[b] = true;
                    break;
                case Kind::Transparent:
                    break;
                case Kind::Partial:
                    for (int i = 0; i < 16; ++i)
                        BlendPixel(src + i * 4, &pixels[b * 64 + size_t(i) * 4]);
                    // A later opaque layer sets keep again because it replaces the block whole. So
                    // base, partial, opaque ends with the opaque layer's block stored unchanged.
                    keep[b] = false;
                    break;
                }
            }
        }
        if (result != nullptr)
            break;
        // pitch is the byte step between rows of blocks, each four pixel rows high.
        uint8_t* row = out + size_t(r) * pitch;
        for (uint32_t b = 0; b < blocksPerRow; ++b)
        {
            if (keep[b])
                std::memcpy(row + b * kBlockBytes, &blocks[b * kBlockBytes], kBlockBytes);
            else
                squish::Compress(&pixels[b * 64], row + b * kBlockBytes, flags);
        }
    }
    return result;
}

} // namespace QV
