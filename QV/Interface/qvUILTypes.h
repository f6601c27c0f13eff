#pragma once

// The records of the interface drawing layer: queued draw items, world anchoring, sprite-sheet animations,
// transitions, the 40-byte vertex and the draw-call cluster.

#include <d3d9.h>

#include "crBox.h"
#include "crPoint.h"

#include <cstdint>

namespace QV
{
class BinkWrapper;
}

// World anchoring of an interface item, filled from the script keys of the same names.
struct RenderSyncData
{
    bool valid = false;
    bool distanceScaling = true;
    bool hasCobj = false;
    uint64_t cobj = 0;             // "cobj": game object whose position anchors the item
    YOK::Point posGameSpace;       // "posGameSpace"
    bool hasRadius = false;
    int radiusGameSpace = 0;       // "radiusGameSpace"
    int angle = 0;                 // "angle", degrees
    bool hasOffset = false;
    YOK::Point offsetScreenSpace;  // "offsetScreenSpace"
    bool zoom = false;             // "zoom"
    bool hasMax = false;
    int maxGameSpace = 0;          // "maxGameSpace"
    YOK::Point sizeScreenSpace;    // "sizeScreenSpace"
};

namespace QV
{
namespace UILTypes
{
constexpr int32_t kUnset = YOK::kUnsetZ;
}

struct UILAnimateParams
{
    enum : uint16_t
    {
        FlagRevert = 1,
        FlagReverse = 2,
        FlagRealtime = 4,
        FlagSequential = 8,
    };
    uint16_t flags = 0;
    uint16_t rows = 1;
    uint16_t columns = 1;
    uint16_t loops = 0;
    uint16_t startFrame = 1;
    uint16_t intervalFrames = 24;
    uint16_t intervalDuration = 1000;
    uint32_t startTime = 0;
    int16_t frame = -1;
    int16_t activeFrame = -1;
};

// One transition; the seven properties are indexed in the order colour, desaturation, alpha, rect, rect2,
// angle, angle2.
struct UILTransitionParams
{
    enum Prop
    {
        PropColor,
        PropDesat,
        PropAlpha,
        PropRect,
        PropRect2,
        PropAngle,
        PropAngle2,
        PropCount
    };
    enum : uint64_t
    {
        FlagColor = 0x1,
        FlagAlpha = 0x2,
        FlagDesat = 0x4,
        FlagRect = 0x8,
        FlagRect2 = 0x10,
        FlagAngle = 0x20,
        FlagAngle2 = 0x40,
        FlagSrcDesat = 0x80,
        FlagSrcAlpha = 0x100,
        FlagSrcRect = 0x200,
        FlagTransRect = 0x400,
        FlagSrcRect2 = 0x800,
        FlagTransRect2 = 0x1000,
        FlagClipRect = 0x2000,
        FlagSrcAngle = 0x4000,
        FlagSrcAngle2 = 0x8000,
        FlagKeepRender = 0x40000000,
        FlagFinished = 0x80000000ull,
        FlagRotCentre = 0x100000000ull,
    };
    // The present bit (also the active and done bit) of a property.
    static uint64_t PresentBit(int prop)
    {
        static const uint64_t bits[PropCount] = {FlagColor, FlagDesat, FlagAlpha, FlagRect,
                                                 FlagRect2, FlagAngle, FlagAngle2};
        return bits[prop];
    }
    static uint64_t RevertBit(int prop)
    {
        static const uint64_t bits[PropCount] = {0x10000, 0x40000, 0x100000, 0x400000, 0x1000000, 0x4000000,
                                                 0x10000000};
        return bits[prop];
    }
    static uint64_t ReverseBit(int prop) { return RevertBit(prop) << 1; }

    uint64_t flags = 0;
    YOK::Box transRect, srcRect, rect, clipRect;
    YOK::Box transRect2, srcRect2, rect2;
    uint32_t srcColor = 0;
    uint32_t color = 0;
    uint8_t srcDesat = 0, desat = 0;
    uint8_t srcAlpha = 0, alpha = 0;
    int16_t srcAngle = 0, angle = 0;
    int16_t srcAngle2 = 0, angle2 = 0;
    uint32_t start[PropCount] = {};
    uint32_t duration[PropCount] = {};
    int32_t pauseTime = -1;
    int32_t startCallback = -1, endCallback = -1, cancelCallback = -1;
    YOK::Point rotCentre;
    uint8_t active = 0;
    uint8_t done = 0;
    bool started = false; // the start callback has run
    float factor[PropCount] = {};
};

// The second texture of a draw.
struct UILBlendItem
{
    int32_t kind = 0; // 0 image, 1 texture
    uint64_t index = 0;
    IDirect3DTexture9* texture = nullptr;
    int32_t textureId = -1;
    float angle = 0;
    YOK::Box src;
    bool clamp = true;
    UILTransitionParams* transition = nullptr;
    int64_t animation = -1;
};

struct UILItem
{
    enum Kind : int32_t
    {
        KindImage = 0,
        KindTexture = 1,
        KindText = 2,
        KindSolidRect = 3,
        KindMinimap = 4,
        KindTriangle = 5,
        KindMovie = 6,
        KindLine = 7,
        KindDottedLine = 8,
    };
    int32_t kind = KindImage;
    uint64_t index = 0;
    IDirect3DTexture9* texture = nullptr;
    int32_t textureId = -1;
    BinkWrapper* movie = nullptr;
    YOK::Box dst;
    YOK::Box src;
    YOK::Box clip;
    uint32_t color = 0xFFFFFFFF;
    UILTransitionParams* transition = nullptr;
    int64_t animation = -1;
    int64_t blendItem = -1;
    RenderSyncData sync;
    float angle = 0;
    uint8_t desaturation = 0;
};

struct UILVertex
{
    float x, y, u, v;
    float u2, v2;
    float desat, rotation, aspect;
    uint32_t color;
};
static_assert(sizeof(UILVertex) == 40);

struct UILCluster
{
    enum Kind : int32_t
    {
        KindQuad = 1,
        KindMinimap = 4,
        KindMovie = 6,
        KindTriangles = 9,
        KindLines = 10,
    };
    int32_t kind = KindQuad;
    YOK::Box dst;
    YOK::Box clip;
    YOK::Box src;
    YOK::Point textureSize;
    void* texture = nullptr; // the texture; the movie of a movie quad
    int32_t maskId = -1;     // the minimap's mask texture id
    uint32_t color = 0;
    uint8_t desaturation = 0;
    float angle = 0;
    YOK::Point center;
    int64_t item = -1; // index of the item when it has a blend item or an animation
    uint64_t start = 0;
    IDirect3DTexture9* texture2 = nullptr;
    uint64_t count = 0;
};

} // namespace QV
