/*
 * Draws a game object's polyline as debug lines, but only while the object's render-bounding-box
 * switch is on and the camera frame is in the architect view. The polyline arrives as flat float
 * triples. Each triple is moved by the render object's frame and converted to game units. Each
 * consecutive pair of points then becomes one DbgAddLine segment of width 5, from the later point
 * back to the earlier one. A polyline of exactly five points also gets a DbgAddQuad over its first
 * four points. The colour comes from the object's colour modifier at the object's current time.
 */
#include "qvObjectOutline.h"

#include "qvRtsCam.h"
#include "reCamera.h"
#include "reDbgLists.h"
#include "reRenderObj.h"

#include "zekGameObject.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace QV
{

namespace
{

// Subtracts in 64 bits and clamps to the int range, so a span that would overflow saturates
// instead of wrapping: to = INT_MAX, from = -1 gives INT_MAX.
int Difference(int to, int from)
{
    return int(std::clamp<int64_t>(int64_t(to) - from, INT_MIN, INT_MAX));
}

} // namespace

void RenderBoundingBox(const ZEK::GameObject& object, IRenderObj& render, const Camera& camera)
{
    if (!object.GetRenderBoundingBox() || !camera.m_Frame.IsArchitectView())
        return;
    const std::vector<float> polyline = object.GetPolyline();
    const Frame& frame = render.GetFrame();
    std::vector<YOK::Point> points;
    points.reserve(polyline.size() / 3);
    // A trailing one or two floats that do not make a full triple are ignored: 7 floats give 2
    // points.
    for (size_t i = 0; i + 2 < polyline.size(); i += 3)
    {
        const D3DXVECTOR3 world = frame.TransformPoint(D3DXVECTOR3(polyline[i], polyline[i + 1], polyline[i + 2]));
        points.emplace_back(CameraToGame(world.x), CameraToGame(world.y), CameraToGame(world.z));
    }
    if (points.size() < 2)
        return;
    // Each channel of the colour modifier fully on or off, half transparent.
    const unsigned rgb = object.GetColorModifier(object.GetTime());
    // Example: a modifier of 0x00120080 has green and blue bits set, so the result is 0x8000FFFF.
    unsigned colour = 0x80000000u;
    for (const unsigned channel : {0xFF0000u, 0x00FF00u, 0x0000FFu})
        if (rgb & channel)
            colour |= channel;
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const YOK::Point& from = points[i + 1];
        const YOK::Point& to = points[i];
        // When either end lacks a z, the segment's z is left unset, and DbgAddLine puts the
        // segment's start on the ground.
        const bool flat = !from.HasZ() || !to.HasZ();
        DbgAddLine(from, YOK::Point(Difference(to.x, from.x), Difference(to.y, from.y),
                                    flat ? YOK::kUnsetZ : Difference(to.z, from.z)),
                   colour, 5);
    }
    if (points.size() == 5)
        DbgAddQuad(points[0], points[1], points[2], points[3], colour);
}

} // namespace QV
