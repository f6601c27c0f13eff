#pragma once

// The debug outline of a game object: its polyline placed by the render object's world frame and drawn with
// the debug lists' lines, plus a quad through the first four points of a closed five-point ring. It shows while
// the object's outline switch is on and the camera is in the architect view.

namespace ZEK
{
class GameObject;
}

namespace QV
{

class Camera;
class IRenderObj;

// Called by the scene push after the render object's frame is updated for the frame being built.
void RenderBoundingBox(const ZEK::GameObject& object, IRenderObj& render, const Camera& camera);

} // namespace QV
