#pragma once

// Turning, normalising and comparing integer vectors (4096 = unit length). Angles are whole degrees except
// for the precise composition, which works in arc-minutes (21600 per turn).

#include "crPoint.h"

namespace YOK
{

// Reciprocal square root by the bit estimate and one Newton step. Normalize, Slerp, RotateAxis and the
// rotation composition all use this one so their results agree bit for bit.
float InvSqrtEstimate(float s);

// v scaled to length 4096; a zero vector stays zero.
Point Normalize(const Point& v);

// Spherical interpolation of two 4096 fixed-point directions, t from 0 to 4096.
Point Slerp(const Point& a, const Point& b, int t);

Point RotateAxis(const Point& p, const Point& axis, int degrees);
Point RotateAxis(const Point& p, const Point& axis, float sine, float cosine);

// Angle between two vectors in whole degrees, 0 to 180; flat ignores the heights in the dot product.
int GetAngle(const Point& a, const Point& b, bool flat);

// Rotation by angleA about axisA followed by angleB about axisB (arc-minutes); the result axis has length
// 4096.
void ComposeRotationPrecise(int* outAngle, Point* outAxis, int angleA, const Point& axisA, int angleB,
                            const Point& axisB);
// The same in whole degrees.
void ComposeRotation(int* outAngle, Point* outAxis, int angleA, const Point& axisA, int angleB,
                     const Point& axisB);

} // namespace YOK
