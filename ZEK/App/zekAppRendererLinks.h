#pragma once

// The renderer's answers to the engine core's link tables: the script view functions read the game's terrain
// cursor and the precise selection, and the game objects' ray tests meet their boxes with a slab test.

#include <d3dx9math.h>

namespace ZEK
{

// Cursor point, cursor object, surface hit, object-under-point test, precise object and filter; the other
// view links are left as they stand.
void InstallRendererViewLinks();
// The ray/box test of GameObject::TestRay.
void InstallRendererObjectLinks();

// Where the ray from start along dir (t >= 0) enters the axis-aligned box [mn, mx]; from inside, where it
// leaves. False when the ray misses the box or dir is zero.
bool IntersectRayBox(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXVECTOR3& start,
                     const D3DXVECTOR3& dir, D3DXVECTOR3& hit);

} // namespace ZEK
