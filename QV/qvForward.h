#pragma once

// Forward declarations of the renderer's classes.

namespace QV
{
class RenderDevice;
class DeviceLostRestorer;
class VertexBuffer;
class IndexBuffer;
class IVBManager;
class IIBManager;
class VertexBufferList;
class IndexBufferList;
class IDynVbStack;
class BWList;
class Frame;
class Camera;
class Frustum;
struct AABB;
struct BSphere;
struct Mat3x4;
class Clock;
class IFrameHooks;
class EngineLink;
class ShellLink;
} // namespace QV
