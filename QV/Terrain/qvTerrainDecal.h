#pragma once

// Objects drawn as terrain decals lie flat on the ground: when the ground under them changes height their render
// objects are dropped, to be rebuilt on the new surface. Also the decal vertex declaration.

#include "World/zekMap.h"

#include <d3d9.h>

#include <cstdint>

namespace QV
{

// Drops the render objects of non-road objects whose current state is a terrain decal.
class TerrainDecalEnum : public ZEK::IMapEnum
{
  public:
    ZEK::EEnumerationStatus Object(ZEK::GameObject* obj) override;
    uint32_t GetFlagsAll() override { return 8; } // efVisible
    int dropped = 0;
};

class TerrainDecalRenderObj
{
  public:
    // One decal vertex: SHORT2 position, SHORT2 texture coordinate, two colours.
    struct Vert
    {
        int16_t x, y;
        int16_t u, v;
        uint32_t colour0;
        uint32_t colour1;
        static const D3DVERTEXELEMENT9 decl[5];
    };

    static void Init();
    static void Done();
    static IDirect3DVertexDeclaration9* GetDeclaration() { return s_decl; }
    // Render half, each frame, before the terrain takes its dirty height box.
    static void Invalidate();
    // The same over a given map and dirty box; the number of render objects dropped.
    static int Invalidate(const ZEK::IMap& map, const YOK::Box& dirty);

  private:
    static IDirect3DVertexDeclaration9* s_decl;
};
static_assert(sizeof(TerrainDecalRenderObj::Vert) == 16);

} // namespace QV
