#pragma once

// Blend images (Targa with alpha, or run-length coded DXT5) loaded by scripts and composited, bottom layer first,
// into a DXT5 texture: opaque blocks are copied, transparent ones keep what lies below, and only partly
// transparent blocks are decompressed, blended and compressed again.

#include "crPoint.h"

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QV
{

struct BlendImageDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t blocksPerRow = 0;
    uint32_t blockRows = 0;
    // Targa: RGBA rows top to bottom.
    std::vector<uint8_t> pixels;
    // RLE-DXT5: the file's bytes; each blend reads them with a reader of its own.
    std::vector<uint8_t> fileData;

    bool IsRle() const { return !fileData.empty(); }
};

extern const char* const errBlendImage; // "BlendImage error"

int LoadBlendImage(const char* name);
// Decodes a blend image from a file's bytes; null when they are no image of that kind.
std::shared_ptr<const BlendImageDesc> DecodeBlendImage(const void* data, size_t size, bool rle);
void FreeBlendImage(int handle);
YOK::Point MeasureBlendImage(int handle);
void ShutdownBlendImage();
// Stores an image under the next handle.
int AddBlendImage(std::shared_ptr<const BlendImageDesc> image);
// The images of the handles, null when any is unknown.
bool GetBlendImages(const std::vector<int>& handles, std::vector<std::shared_ptr<const BlendImageDesc>>& images);

// Blends at once, on the render thread: null or errBlendImage.
const char* BlendImages(unsigned id, const std::vector<int>& handles, int quality);
const char* BlendImagesInto(IDirect3DTexture9* texture,
                            const std::vector<std::shared_ptr<const BlendImageDesc>>& images, int quality);

// Null when every layer covers a W x H texture and its RLE rows read, else errBlendImage.
const char* CheckBlendLayers(uint32_t W, uint32_t H, const std::vector<std::shared_ptr<const BlendImageDesc>>& images);
// Blends into the DXT5 blocks of level 0 held in memory (rows of W / 4 blocks, pitch bytes apart).
const char* BlendIntoMemory(uint8_t* out, size_t pitch, uint32_t W, uint32_t H,
                            const std::vector<std::shared_ptr<const BlendImageDesc>>& images, int quality);

// One pixel (RGBA) blended over another.
void BlendPixel(const uint8_t* src, uint8_t* dst);

} // namespace QV
