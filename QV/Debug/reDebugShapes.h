#pragma once

// Wireframe and flat debug shapes in world space through the immediate-mode layer. Flag bits of the batchable
// shapes: 1 the primitive is already open (no grBegin), 2 it stays open (no grEnd).

#include "reBounds.h"

#include <d3dx9math.h>

namespace QV
{

enum DebugShapeFlags : int
{
    DSF_Open = 1,
    DSF_KeepOpen = 2,
};

void RenderMatrix(const D3DXMATRIX* m, float size, int flags);
void RenderAABB(const AABB* box, unsigned int colour, int flags);
void RenderOBB(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXMATRIX& m, unsigned int colour, int flags);
void RenderBSphere(const BSphere& sphere, unsigned long colour, int flags);
void RenderCircle(const D3DVECTOR* centre, float radius, unsigned long colour, int flags);
void RenderCross(D3DXVECTOR3 centre, float size, unsigned long colour, int flags);
void RenderQuad(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 d, unsigned long colour, int flags);
// An arrow (width 0) or a flat band of width/10 on one side of the line.
void RenderVector(D3DXVECTOR3 start, D3DXVECTOR3 v, unsigned long colour, int flags, unsigned int width);
void RenderAreaCylinder(const D3DXVECTOR3& centre, float radius, float height, unsigned long colour,
                        const D3DXMATRIX* m);

} // namespace QV
