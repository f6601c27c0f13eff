/*
 * Drops the render objects of terrain-decal objects around a region whose ground height changed,
 * so they are rebuilt on the new surface. The parameterless Invalidate reads the current realm
 * terrain's dirty height box and passes it to Invalidate(map, box). That overload widens the box
 * and enumerates the map with TerrainDecalEnum, which detaches and counts each matching render
 * object. Init and Done create and release the vertex declaration for the 16-byte Vert, shared by
 * all users.
 */
#include "qvTerrainDecal.h"

#include "reRenderDevice.h"
#include "World/zekEntity.h"
#include "World/zekGameObject.h"
#include "World/zekGameSession.h"
#include "World/zekRealm.h"
#include "World/zekTerrain.h"

namespace QV
{

IDirect3DVertexDeclaration9* TerrainDecalRenderObj::s_decl = nullptr;

// The offsets 0, 4, 8 and 12 must match the field layout of Vert, which the header's static_assert
// pins to 16 bytes.
const D3DVERTEXELEMENT9 TerrainDecalRenderObj::Vert::decl[5] = {
    {0, 0, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 4, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
    D3DDECL_END()};

ZEK::EEnumerationStatus TerrainDecalEnum::Object(ZEK::GameObject* obj)
{
    if (obj == nullptr)
        return ZEK::esContinue;
    const ZEK::Entity* entity = obj->GetEntity();
    if (entity != nullptr && entity->IsStateTerrainDecal(obj->GetState()) &&
        (obj->GetEnumFlags() & ZEK::efRoad) == 0)
    {
        if (QV::IRenderObj* current = obj->GetRenderObj())
        {
            // Only objects that still had a render object are counted, so a second pass over the
            // same area drops 0.
            obj->SetRenderObj(nullptr, current);
            ++dropped;
        }
    }
    return ZEK::esContinue;
}

void TerrainDecalRenderObj::Init()
{
    // Created once. Without a device, or if creation fails, GetDeclaration keeps returning null.
    if (s_decl == nullptr)
        if (IDirect3DDevice9* device = RenderDevice::GetInterface())
            if (device->CreateVertexDeclaration(Vert::decl, &s_decl) < 0)
                s_decl = nullptr;
}

void TerrainDecalRenderObj::Done()
{
    if (s_decl != nullptr)
        s_decl->Release();
    s_decl = nullptr;
}

int TerrainDecalRenderObj::Invalidate(const ZEK::IMap& map, const YOK::Box& dirty)
{
    // An empty box drops nothing and skips the enumeration.
    if (dirty.IsEmpty())
        return 0;
    YOK::Box box = dirty;
    // Widened by 1000 in x and y only. A dirty box from (0, 0) to (500, 500) enumerates (-1000,
    // -1000) to (1500, 1500).
    box.min.x -= 1000;
    box.min.y -= 1000;
    box.max.x += 1000;
    box.max.y += 1000;
    TerrainDecalEnum e;
    map.Enum(box, &e);
    return e.dropped;
}

void TerrainDecalRenderObj::Invalidate()
{
    const ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    // With no session, realm, terrain or map, nothing is dropped.
    if (realm == nullptr || realm->GetTerrain() == nullptr || realm->GetMap() == nullptr)
        return;
    YOK::Box dirty;
    realm->GetTerrain()->GetInvBoxHeight(dirty);
    Invalidate(*realm->GetMap(), dirty);
}

} // namespace QV
