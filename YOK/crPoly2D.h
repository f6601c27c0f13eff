#pragma once

// 2D toolkit over integer points: polygons (closed implicitly, last vertex back to the first), point lists,
// segments, lines and circles. Only x and y take part unless a function says otherwise.

#include "crBox.h"

#include <cstdint>
#include <vector>

namespace YOK
{

bool IsPointInsidePoly2D(const Point& p, const Point* poly, uint32_t n);

// out receives the part of the polygon right of the directed line a -> b.
void IntersectPolyWithLine(const Point& a, const Point& b, const Point* poly, uint32_t n,
                           std::vector<Point>& out);

// Intersection of the infinite lines p1-p2 and p3-p4; out.z is left as it was.
bool IntersectLineWithLine2D(Point p1, Point p2, Point p3, Point p4, Point& out);

// Moves a clockwise (y up) convex polygon outward by distance (inward when negative).
void OffsetConvexPoly(const Point* poly, uint32_t n, int distance, std::vector<Point>& out);

Box Poly2DBoundingBox(const Point* pts, uint32_t n);
Point Poly2DGetCenter(const Point* pts, uint32_t n);
Point Poly2DCenter(Point* pts, uint32_t n);
void Poly2DTransform(Point* pts, uint32_t n, float a, float b, float c, float d, int tx, int ty);
// x and y: the centre; z: the radius.
Point Poly2DBoundingCircle(const Point* pts, uint32_t n);

bool IntersectPolyWithPoly2D(const Point* a, uint32_t na, const Point* b, uint32_t nb);

// Gift wrapping: clockwise with y up, starting at the top; collinear edge points are left out.
void ConvexHull2D(const Point* pts, uint32_t n, std::vector<Point>& out);

int DistPtToSegmentSq2D(const Point& a, const Point& b, const Point& p, Point* closest);
// The same squared distance without the 32-bit truncation.
uint64_t DistPtToSegmentSq2DWide(const Point& a, const Point& b, const Point& p, Point* closest);
int DistPtToSegment2D(const Point& a, const Point& b, const Point& p, Point* closest);
int DistSegmentToSegment2D(const Point& a, const Point& b, const Point& c, const Point& d);

bool IntersectSegmentWithSegment2D(Point a, Point b, Point c, Point d, Point& out);

// Nearest points of two infinite 3D lines.
bool ClosestSegmentBetween2Lines(Point p1, Point p2, Point p3, Point p4, Point& pa, Point& pb, double& mua,
                                 double& mub);

bool IntersectLineWithCircle2D(Point a, Point b, Point centre, int radius, Point& first, Point& second);
bool IntersectSegmentWithCircle2D(Point a, Point b, Point centre, int radius, Point& first, Point& second);
// Tests the open chain of n - 1 edges (the closing edge is not tested).
bool IntersectPolyWithCircle2D(const Point* poly, uint32_t n, Point centre, int radius,
                               std::vector<Point>& out);
bool IntersectLineWithEdge2D(Point a, Point b, Point e1, Point e2, float& t);

} // namespace YOK
