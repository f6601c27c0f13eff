#pragma once

// Cached interface texts: each distinct (string, font, effect) is rasterised once into the atlas (in bordered
// strips) or into a texture of its own, and text items refer to it by index.

#include "crBox.h"

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QV
{

enum class ETextDrawMode : int32_t
{
    Outline = 1,
    DropShadow = 2,
    ExtrudedShadow = 3,
    Plain = int32_t(0x80000000u),
};

struct UILTextDesc
{
    std::string text;
    std::string key;
    uint32_t font = 0;
    int32_t width = 0;   // measured width + effect extent + 1 + the face's overhang
    int32_t height = 0;  // measured height + effect extent + 1
    int32_t advance = 0; // measured width + effect extent + 1
    std::vector<uint64_t> rects; // packer nodes of its strips; empty when not in the atlas
    IDirect3DTexture9* texture = nullptr;
    ETextDrawMode mode = ETextDrawMode::Plain;
    int32_t param = 0;
    YOK::Point direction{0, 0};
    bool border = true;
    bool needsPixels = true;
    // During a full rebuild: the nodes its strips had before, -1 where the pixels are not kept there.
    std::vector<int64_t> oldNodes;
};

// Strip widths of a text too wide for one rectangle: at most `limit` each, the last one the remainder.
std::vector<int> SplitTextStrips(int width, int limit);

// Effect stamps over a plain rendering of width x height (the source), into a cleared destination:
// outline radius r (destination (w + 2r) x (h + 2r)); extrusion of length p along (dx, dy).
void StampOutline(const uint32_t* src, int width, int height, int r, uint32_t* dst, int dstWidth, int dstHeight);
void StampExtrusion(const uint32_t* src, int width, int height, int length, int dx, int dy, uint32_t* dst,
                    int dstWidth, int dstHeight);

} // namespace QV
