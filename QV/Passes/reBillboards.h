#pragma once

// A per-scene batch of screen-aligned labels (a fixed-cell bitmap font) and images anchored at world
// positions, drawn at the end of the scene pass. Render thread only.

#include <d3d9.h>
#include <d3dx9math.h>

#include "crPoint.h"

#include <string>

namespace QV
{

class IShaderCache;
class RenderDevice;
class TSceneDescr;

struct Billboard
{
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    float sortKey = 0.0f; // larger keys are drawn first
    int kind = 0;         // 0 text label, 1 image
    D3DXVECTOR4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::string text; // '\n' starts a new line
    int texture = -1; // the font for labels, the picture for images
};

bool bb_compare(const Billboard* a, const Billboard* b);

class Billboards
{
  public:
    // Texture lookups by id; the texture manager's unless given (null restores them).
    using TextureSize = YOK::Point (*)(int id);
    using TexturePtr = IDirect3DBaseTexture9* (*)(int id);
    static void SetTextureLookups(TextureSize size, TexturePtr ptr);

    static void Init(RenderDevice* device, IShaderCache* cache);
    static void Done();
    static void BeginRender(TSceneDescr* scene);
    static void EndRender();
    // Labels take the font texture.
    static void Add(const Billboard& entry);
    static int GetFontTexture();
    static size_t GetCount();
};

} // namespace QV
