#pragma once

// Distant objects of billboard classes as camera-facing quads from the billboard atlas, grouped by billboard
// patches of P x P terrain patches.

#include "crBox.h"
#include "crPoint.h"

#include "luaVars.h"

#include <cstdint>
#include <vector>

namespace ZEK
{
class GameObject;
class IMap;
}

namespace QV
{

class IndexBuffer;
class TSceneDescr;
class VertexBuffer;

struct BillboardVertex
{
    int16_t pos[4];     // centre minus patch origin; w: fade start squared / 100
    int16_t half[4];    // half-height vector; w: +- half width
    int16_t uv[2];      // atlas coordinates, 1/8192 of the atlas
    uint8_t extra[4];   // colour modifier R, G, B; heading byte
};
static_assert(sizeof(BillboardVertex) == 24);

// Billboard patch columns (or rows) over a terrain of `samples` sample columns with P terrain patches each.
int BillboardPatchCount(int samples, int patchesPerBbPatch);
// 100 x b^2 with b = 1.1 / (sqrt(1 - dz^2 / |d|^2) + 0.1) for the camera view direction d.
float BillboardDistanceModifier(float dx, float dy, float dz);
// 32 steps per 45-degree view.
uint8_t BillboardHeadingByte(int angleDegrees);
// Fade start from a fade word (end = word / 64, range = word mod 64); no quad when negative or the word is 0.
int BillboardFadeStart(uint16_t fadeWord);
bool BillboardHasQuad(uint16_t fadeWord);
// Indices of quad k: 4k, 4k+1, 4k+2, 4k+1, 4k+3, 4k+2.
void FillBillboardQuadIndices(uint16_t* out, int quads);
// The four vertices' atlas coordinates of slot: (U, V + 256), (U + 256, V + 256), (U, V + 4), (U + 256, V + 4).
void BillboardQuadUV(int slot, int16_t uv[4][2]);

// The four vertices of a game object's quad, relative to the patch origin; false when the object gets none
// (no entity, no billboard, no fade or a negative fade start).
bool BuildBillboardQuad(const ZEK::GameObject& game, int originX, int originY, BillboardVertex out[4]);

class BillboardObjectRenderer
{
  public:
    static ZEK::LuaInt TerrainPatchesPerBbPatch; // qv.TerrainPatchesPerBbPatch
    static ZEK::LuaInt Enable2PassBillboards;    // qv.Enable2PassBillboards
    static ZEK::LuaInt BillboardQuality;         // qv.BillboardQuality

    struct TUpdateOp
    {
        int column;
        int row;
        uint32_t start;
        uint32_t count;
    };
    struct PatchEntry
    {
        uint32_t start;
        uint32_t count;
    };

    // Reads the atlas index once, then sets up for the engine's terrain; a missing index disables it.
    static void Init();
    static void Shutdown();
    // Frame-building half: rebuilds the quads of the billboard patches in the map's invalid box.
    static void Invalidate();
    // Render half: uploads what Invalidate built.
    static void Update();
    static void Draw(TSceneDescr& scene);

    // The patch grid of a terrain of samplesX x samplesY samples (Init's terrain step).
    static void SetupPatches(int samplesX, int samplesY);
    // Rebuilds the patches under box (game units) from map; patchSize is the patch side in game units.
    static void InvalidateBox(ZEK::IMap& map, const YOK::Box& box, int patchSize);
    // Draws the patches of the scene's visible terrain patches; patchSize as above.
    static int DrawPatches(const TSceneDescr& scene, int patchSize);

    // State, for diagnostics and tests.
    static bool IsIndexRead();
    static void ResetIndexRead();
    static int GetColumns();
    static int GetRows();
    static PatchEntry GetPatch(int column, int row);
    static uint32_t GetCapacity();
    static int GetLargestPatch();
    static const BillboardVertex* GetCpuVertices();
    static VertexBuffer* GetVertexBuffer();
    static IndexBuffer* GetIndexBuffer();
    static size_t GetPendingRanges();
};

} // namespace QV
