/*
 * Turns uncompressed Targa normal maps into DXT5 textures with X in alpha and Y in green.
 * ReadNormalMapTGA checks the 18-byte header against the bytes at hand; BuildDXT5NMLevels then
 * encodes each mip level block by block with EncodeDXT5NMBlock, hands the blocks to a sink and
 * halves the caller's pixels in place by averaging and renormalising.
 * CreateDXT5NMTextureFromRGBNormalMap makes a full-chain managed texture and its sink copies each
 * level's blocks row by row into the locked level, so the pixel buffer is overwritten by the time
 * it returns.
 */
#include "txNormalMap.h"

#include "reRenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace QV
{

bool ReadNormalMapTGA(const void* file, size_t size, TNormalMapImage& image)
{
    const auto* bytes = static_cast<const uint8_t*>(file);
    if (bytes == nullptr || size < 18)
        return false;
    // Targa header fields: byte 0 is the ID length, 12-15 the little-endian width and height, 16
    // the bits per pixel, and bit 0x20 of byte 17 marks rows stored top first.
    image.bpp = bytes[16];
    if (image.bpp != 24 && image.bpp != 32)
        return false;
    image.width = bytes[12] | bytes[13] << 8;
    image.height = bytes[14] | bytes[15] << 8;
    image.topDown = (bytes[17] & 0x20) != 0;
    image.pixelOffset = 18 + size_t(bytes[0]);
    if (image.width == 0 || image.height == 0)
        return false;
    const size_t pixelBytes = size_t(image.width) * size_t(image.height) * size_t(image.bpp / 8);
    // The subtraction is made only after offset <= size, so offset plus pixel bytes cannot wrap;
    // 256 x 256 at 32 bits needs 262144 bytes past the offset.
    return image.pixelOffset <= size && pixelBytes <= size - image.pixelOffset;
}

void EncodeDXT5NMBlock(const uint8_t red[16], const uint8_t green[16], uint8_t block[16])
{
    // Alpha endpoints are max then min, so the block uses the eight-value mode; the table maps
    // rounded position 0 (min) to index 1, 7 (max) to index 0 and 1..6 to the interpolated indices
    // 7..2. Example: min 0, max 70, red 35 gives step 1000, position (5000 + 35000) / 10000 = 4,
    // index 4, value 40.
    static const uint8_t kAlphaIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    std::memset(block, 0, 16);

    const uint8_t a0 = *std::max_element(red, red + 16);
    const uint8_t a1 = *std::min_element(red, red + 16);
    block[0] = a0;
    block[1] = a1;
    // With all sixteen values equal every index stays 0, which decodes to a0.
    if (a1 < a0)
    {
        const int step = 70000 / (a0 - a1);
        uint64_t bits = 0;
        for (int i = 0; i < 16; ++i)
            bits |= uint64_t(kAlphaIndex[(5000 + (red[i] - a1) * step) / 10000]) << (3 * i);
        for (int k = 0; k < 6; ++k)
            block[2 + k] = uint8_t(bits >> (8 * k));
    }

    const uint8_t gMax = *std::max_element(green, green + 16);
    const uint8_t gMin = *std::min_element(green, green + 16);
    // Green goes only into the 6-bit green field of both endpoints; red and blue stay zero.
    const uint16_t colour0 = uint16_t((gMax >> 2) << 5);
    const uint16_t colour1 = uint16_t((gMin >> 2) << 5);
    block[8] = uint8_t(colour0);
    block[9] = uint8_t(colour0 >> 8);
    block[10] = uint8_t(colour1);
    block[11] = uint8_t(colour1 >> 8);
    if (gMin < gMax)
    {
        const int step = 10000 / (gMax - gMin);
        uint32_t bits = 0;
        for (int i = 0; i < 16; ++i)
        {
            const int t = (green[i] - gMin) * step;
            // Thresholds halve the gaps between 0, 3333, 6667 and 10000 on the min-to-max scale;
            // index 1 is the min, 3 one third, 2 two thirds, 0 the max. Example: green 100..200
            // gives step 100, and green 150 gives t = 5000, index 2.
            const uint32_t index = t <= 1666 ? 1 : t < 5000 ? 3 : t < 8333 ? 2 : 0;
            bits |= index << (2 * i);
        }
        for (int k = 0; k < 4; ++k)
            block[12 + k] = uint8_t(bits >> (8 * k));
    }
}

void BuildDXT5NMLevels(int width, int height, int bpp, bool topDown, unsigned char* pixels,
                       const std::function<void(unsigned, int, int, const uint8_t*)>& sink)
{
    const size_t pixelSize = size_t(bpp / 8);
    const size_t stride = size_t(width) * pixelSize;
    std::vector<uint8_t> blocks;
    for (unsigned level = 0;; ++level)
    {
        const int w = std::max(1, width >> level);
        const int h = std::max(1, height >> level);
        const int across = w / 4;
        const int down = h / 4;
        blocks.assign(size_t(across) * size_t(down) * 16, 0);
        for (int r = 0; r < down; ++r)
            for (int c = 0; c < across; ++c)
            {
                uint8_t red[16];
                uint8_t green[16];
                for (int row = 0; row < 4; ++row)
                {
                    // For bottom-up storage, pixel row 0 of block row 0 is stored row 4 · down -
                    // 1.
                    const int stored = topDown ? 4 * r + row : 4 * (down - 1 - r) + 3 - row;
                    const uint8_t* p = pixels + size_t(stored) * stride + size_t(4 * c) * pixelSize;
                    for (int col = 0; col < 4; ++col, p += pixelSize)
                    {
                        // Targa pixels are stored blue, green, red, so byte 2 is red (X, into
                        // alpha) and byte 1 green (Y).
                        red[row * 4 + col] = p[2];
                        green[row * 4 + col] = p[1];
                    }
                }
                EncodeDXT5NMBlock(red, green, &blocks[(size_t(r) * across + c) * 16]);
            }
        sink(level, across, down, blocks.data());
        if (w < 8 || h < 8)
            return;
        // Reduce in place: output (x, y) lands at or before every pixel still to be read.
        const int w2 = std::max(1, width >> (level + 1));
        const int h2 = std::max(1, height >> (level + 1));
        for (int y = 0; y < h2; ++y)
            for (int x = 0; x < w2; ++x)
            {
                const uint8_t* p00 = pixels + size_t(2 * y) * stride + size_t(2 * x) * pixelSize;
                const uint8_t* p10 = p00 + pixelSize;
                const uint8_t* p01 = p00 + stride;
                const uint8_t* p11 = p01 + pixelSize;
                int s[3];
                for (int k = 0; k < 3; ++k)
                    s[k] = p00[k] + p10[k] + p01[k] + p11[k] - 510;
                uint8_t* out = pixels + size_t(y) * stride + size_t(x) * pixelSize;
                if (s[0] == 0 && s[1] == 0 && s[2] == 0)
                {
                    out[0] = out[1] = out[2] = 0;
                    continue;
                }
                const float n = 1.0f / std::sqrt(float(s[0]) * float(s[0]) + float(s[1]) * float(s[1]) +
                                                 float(s[2]) * float(s[2]));
                for (int k = 0; k < 3; ++k)
                    out[k] = uint8_t(int((n * float(s[k]) + 1.0f) * 127.5f));
            }
    }
}

HRESULT CreateDXT5NMTextureFromRGBNormalMap(int width, int height, int bpp, bool topDown, unsigned char* pixels,
                                            IDirect3DTexture9** texture)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr || pixels == nullptr || width <= 0 || height <= 0 || (bpp != 24 && bpp != 32))
        return D3DERR_INVALIDCALL;
    IDirect3DTexture9* created = nullptr;
    const HRESULT hr = device->CreateTexture(UINT(width), UINT(height), 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &created,
                                             nullptr);
    // A success code that brings back no texture becomes D3DERR_INVALIDCALL, so D3D_OK always
    // comes with a texture.
    if (hr < 0 || created == nullptr)
        return hr < 0 ? hr : D3DERR_INVALIDCALL;
    BuildDXT5NMLevels(width, height, bpp, topDown, pixels,
                      [&](unsigned level, int across, int down, const uint8_t* blocks) {
                          // Across or down is 0 only when the image is narrower or lower than 4
                          // pixels; that level is left as created.
                          if (level >= created->GetLevelCount() || across == 0 || down == 0)
                              return;
                          D3DLOCKED_RECT locked{};
                          if (created->LockRect(level, &locked, nullptr, 0) < 0)
                              return;
                          // The locked pitch may exceed across · 16, so rows are copied one at a
                          // time.
                          for (int r = 0; r < down; ++r)
                              std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(r) * locked.Pitch,
                                          blocks + size_t(r) * across * 16, size_t(across) * 16);
                          created->UnlockRect(level);
                      });
    *texture = created;
    return D3D_OK;
}

HRESULT CreateDXT5NMTextureFromTGA(unsigned char* file, size_t size, uint32_t maxWidth, uint32_t maxHeight,
                                   IDirect3DTexture9** texture)
{
    if (texture != nullptr)
        *texture = nullptr;
    TNormalMapImage image;
    if (!ReadNormalMapTGA(file, size, image) || uint32_t(image.width) > maxWidth || uint32_t(image.height) > maxHeight)
        return D3DERR_INVALIDCALL;
    // The pixels are read, and overwritten, inside the caller's file buffer.
    return CreateDXT5NMTextureFromRGBNormalMap(image.width, image.height, image.bpp, image.topDown,
                                               file + image.pixelOffset, texture);
}

} // namespace QV
