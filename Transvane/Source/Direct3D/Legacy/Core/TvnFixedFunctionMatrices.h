#pragma once

#include <d3d9.h>

// Matrix arithmetic of the fixed-function preparation. Row vectors, Direct3D order: a vertex is v x M.
namespace TvnFixedFunctionMatrices
{
D3DMATRIX Identity();
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
D3DMATRIX Transpose(const D3DMATRIX& m);
// General 4 x 4 inverse by cofactors. A singular matrix gives false and leaves `out` the zero matrix.
bool Inverse(const D3DMATRIX& m, D3DMATRIX& out);
// The normal matrix of a world-view matrix: the transpose of its inverse (zero for a singular matrix).
D3DMATRIX NormalMatrix(const D3DMATRIX& worldView);

// How the 3D device maps clip space: coordinate system 0 has depth -1..1 and y flipped against Direct3D.
struct ClipMapping
{
    float zScale;
    float zBias;
    float ySign;

    static ClipMapping ForCoordinateSystem(int coordinateSystem);
};

// Projection of pre-transformed vertices (positions in pixels) onto a `width` x `height` target. With
// `halfPixelOffset` the image moves 0.4975 of a pixel right and down, onto the device's pixel centres.
D3DMATRIX PretransformedProjection(float width, float height, int coordinateSystem, bool halfPixelOffset);
// The application's projection followed by the device adjustment for a viewport of the given size.
D3DMATRIX AdjustedProjection(const D3DMATRIX& projection, float viewportWidth, float viewportHeight,
                             int coordinateSystem, bool halfPixelOffset);
// Transforms the point (x, y, z, 1).
void TransformPoint(const D3DMATRIX& m, const float (&in)[3], float (&out)[4]);
} // namespace TvnFixedFunctionMatrices
