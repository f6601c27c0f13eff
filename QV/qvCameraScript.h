#pragma once

// The camera script tables "camera", "cameraRTS", "cameraFly", "cameraMax" and "camera3p". Every function
// reaches the game's current controller through the links the game installs; a function aimed at another
// camera type than the current one does nothing and returns its default.

struct lua_State;

namespace QV
{

class Camera;
class FrameController;

struct CameraScriptLinks
{
    FrameController* (*current)() = nullptr;
    // Makes the controller current (taken over; the game holds the script lock) and attaches the game's frame.
    void (*install)(FrameController* controller) = nullptr;
    Camera* (*gameCamera)() = nullptr;
};
void SetCameraScriptLinks(const CameraScriptLinks& links);
const CameraScriptLinks& GetCameraScriptLinks();

void LuaRegisterCamera(lua_State* L);

} // namespace QV
