#pragma once

// Developer drawing: an object's surfaces (outlined or filled), collision spheres and boxes of a game render
// object, the queued debug list, and a view of the depth buffer.

#include <cstddef>
#include <cstdint>

namespace ZEK
{
class GameObject;
}

namespace QV
{

class GameRenderObj;

// The outline colour of a surface type.
uint32_t SurfaceTypeColour(int type);
// The depth of full-screen quad i of the depth view without a depth texture.
float DepthQuadDepth(int i);

// Draws at once, or (queue) appends a request for RenderDelayed.
void RenderSurfaces(const ZEK::GameObject* object, int type, bool queue, bool filled, bool depthTest);
void RenderCollisionSpheres(const GameRenderObj* gro);
void RenderCollisionBoxes(const GameRenderObj* gro);
// Queues a game render object's spheres, boxes and type-1 outlines.
void QueueCollisionDrawing(const GameRenderObj* gro);
// Render thread: draws the list that is not current and empties it; once per frame.
void RenderDelayed();
// Flips the current list; once per render begin.
void RenderDebugAdvanceFrame();
// The requests waiting in the current list (tests).
size_t GetQueuedDebugRequests();

// The depth buffer over the whole target (main pass, "qv.ShowDepthBuffer").
void ShowDepthBuffer();

} // namespace QV
