#pragma once

// Immediate-mode drawing: grBegin, vertices with the current colour and texture coordinate, grEnd draws them
// in one DrawPrimitiveUP with the layer's render states applied through a variant of "shaders/QV/gr.fx".
// Render thread only, between grInit and grDone.

#include <d3d9.h>

namespace QV
{
class RenderDevice;
}

// The layer's Direct3D device: the render device's, or the one given (tests).
void grInit(QV::RenderDevice* device, IDirect3DDevice9* d3d = nullptr);
void grDone();

// type: 1 line list, 2 line strip, 3 triangle list, 4 triangle strip, 5 triangle fan, 6 point list.
// format bits: 1 colour, 2 normal, 4 texture coordinate, 16 point size (clamped to 0..31).
// flags: 1 draw without the gr shader (the caller's own effect is begun), 2 camera space, 4 clip space.
void grBegin(int type, int format, int flags);
void grVertex(float x, float y, float z);
void grColor(unsigned long argb);
void grTexCoord0(float u, float v);
// A negative Direct3D error when the vertex declaration cannot be made, else non-negative.
HRESULT grEnd();

void grClearRenderState();
void grSetColorOp(int op);
void grSetTexture(IDirect3DTexture9* texture);
void grSetZEnable(bool enable);
void grSetZWrite(bool enable);
void grSetAlphaBlend(bool enable);
void grSetCullMode(D3DCULL mode);
void grSetStencilRef(unsigned char ref);
void grSetStencilMask(unsigned char mask);
void grSetStencilFunc(D3DCMPFUNC func);
bool grGetZEnable();
bool grGetZWrite();
// The vertex count of the open primitive.
int grGetPrimCount();

namespace QV
{
// The 12-bit definition mask of a primitive and its define string ("|NORMAL|PSIZE|...").
unsigned GrDefinitionMask(int format, int colorOp, int alphaOp, int flags);
void GrDefineString(unsigned mask, char* out, int size);
} // namespace QV
