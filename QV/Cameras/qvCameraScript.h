#pragma once

// The camera script tables "camera", "cameraRTS", "cameraFly", "cameraMax" and "camera3p". Every function
// reaches the game's current controller through the links the game installs; a function aimed at another
// camera type than the current one does nothing and returns its default.

struct lua_State;

namespace QV
{

class Camera;
class Frame;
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
// The game's current controller, its frame and the game's camera through the links; null where one is
// missing.
FrameController* CurrentCameraController();
Frame* CurrentCameraFrame();
Camera* CurrentGameCamera();
// The camera the last frame was built with (the orthographic one in architect mode), or the game's camera
// while the render engine has built none; false when there is neither.
bool LastFrameCamera(Camera& out);

void LuaRegisterCamera(lua_State* L);

} // namespace QV
