#pragma once

// Integer cubic Bezier segments of four control points P0..P3; the curve parameter runs from 0 (P0) to 4096
// (P3).

#include "crPoint.h"

#include <vector>

namespace YOK
{

struct BS3_GridPoint_t
{
    Point pt;
    int32_t t = 0;
};

void BS3_GetSplineCoefs(const Point* ctrl, Point* coefs);
// Curve point at parameter t (4096 fixed point), by integer Horner's rule.
Point BS3_Evaluate(const Point* coefs, int t);

int BS3_GetSplineLength(const Point* ctrl, int samples);
int BS3_GetSplineCoefForLength(const Point* ctrl, int length, bool fromStart);
Point BS3_GetSplineClosestPoint(const Point* ctrl, const Point& p, int tMin, int tMax, int* outT,
                                int precision);
Point BS3_GetSplineDirection(const Point* ctrl, int t, Point* before, Point* after);
// x and y: the largest turning angle, z: the largest slope angle, whole degrees.
Point BS3_GetSplineCurvature(const Point* ctrl, int step);
void BS3_TesselateSplineRegular(const Point* ctrl, int count, int tStart, int tEnd, std::vector<Point>& out);
void BS3_OffsetTesselatedSpline(const std::vector<Point>& in, int distance, std::vector<Point>& out,
                                bool left);
void BS3_ComputeInternalGridPoints(const Point* ctrl, int width, int cell, std::vector<BS3_GridPoint_t>& out);
// Direction from the end at p (or the end nearer to p) toward its inner control point; z unset when either
// height is.
Point BS3_GetSplineEndpointTangent(const Point* ctrl, const Point& p);

} // namespace YOK
