#pragma once

#include <d3d9.h>

using _TVNXVERTEXELEMENT = D3DVERTEXELEMENT9;

// Bytes per vertex of a flexible vertex format.
unsigned CalcVertexSize(unsigned fvf);
// Floats in texture-coordinate set `set` (1 to 4).
unsigned GetNumFVFTexCoords(unsigned fvf, unsigned set);
// The declaration of an FVF code, end marker included, into `out` (room for MAX_FVF_DECL_SIZE elements).
// D3D_OK, or D3DXERR_INVALIDMESH (nothing written) when it would not fit.
HRESULT TvnDeclaratorFromFVF(unsigned fvf, _TVNXVERTEXELEMENT* out);
