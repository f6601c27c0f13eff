#pragma once

// Normal maps shipped as uncompressed Targa files become DXT5 textures in the two-channel normal-map layout
// (X in alpha, Y in green), with a mip chain built by averaging and renormalising the normals.

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace QV
{

// The pixel data of a Targa normal map, checked against the bytes at hand.
struct TNormalMapImage
{
    int width = 0;
    int height = 0;
    int bpp = 0;       // 24 or 32
    bool topDown = false;
    size_t pixelOffset = 0; // from the start of the file
};

// False unless the file holds a 24- or 32-bit image of non-zero size with all of its pixel data.
bool ReadNormalMapTGA(const void* file, size_t size, TNormalMapImage& image);

// One 4x4 block: red and green bytes of the sixteen pixels, row by row from the top-left.
void EncodeDXT5NMBlock(const uint8_t red[16], const uint8_t green[16], uint8_t block[16]);

// Encodes level after level from the pixels (rows of width · bpp / 8 bytes, changed in place by the reductions)
// and hands each level's blocks (w / 4 by h / 4, 16 bytes each, rows packed) to the sink; stops after the first
// level narrower or lower than 8.
void BuildDXT5NMLevels(int width, int height, int bpp, bool topDown, unsigned char* pixels,
                       const std::function<void(unsigned level, int blocksAcross, int blocksDown,
                                                const uint8_t* blocks)>& sink);

// Creates a DXT5 texture (full chain, managed pool) of the given size from the pixels (stride: width pixels).
HRESULT CreateDXT5NMTextureFromRGBNormalMap(int width, int height, int bpp, bool topDown, unsigned char* pixels,
                                            IDirect3DTexture9** texture);

// The checked path from a whole Targa file in memory (the buffer is changed): refuses what ReadNormalMapTGA
// refuses and maps above the device maximum.
HRESULT CreateDXT5NMTextureFromTGA(unsigned char* file, size_t size, uint32_t maxWidth, uint32_t maxHeight,
                                   IDirect3DTexture9** texture);

} // namespace QV
