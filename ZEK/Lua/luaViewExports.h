#pragma once

// Engine exports for what lies under the mouse or a screen point (terrain point, surface hits, the object under
// the cursor, the precise pixel selection), game, screen and camera coordinates, composed rotations, screenshots
// and single pixels read back from the screen.

#include "crPoint.h"

#include <cstdint>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

class GameObject;

// The game's terrain cursor, cameras, precise selection and render engine, installed by the renderer. Every
// link may be unset: a query then answers nothing (no result, nil or false) and a request does nothing.
// Points are in game units; screen points are window pixels.
struct LuaViewLinks
{
    // The terrain point stored at the last cursor update, under the mouse or under the game-pad cursor.
    bool (*cursorPos)(bool gamePad, YOK::Point& out) = nullptr;
    // The terrain point under a screen point, with the game's current frame and the current camera.
    bool (*cursorScreenToGame)(int x, int y, YOK::Point& out) = nullptr;
    // Where the ray under the mouse first hits an object surface (walkable surfaces only when walkable).
    bool (*surfHitPoint)(bool walkable, YOK::Point& out) = nullptr;
    // The object under the screen point (null: under the mouse); in selection mode the selectable one. editor
    // receives the nearest hit carrying gofEditorSelection, rayTested whether the ray test ran (false when the
    // precise selection gave the object). Either may be null.
    GameObject* (*cursorObj)(const YOK::Point* screen, bool selection, GameObject** editor, bool* rayTested) =
        nullptr;
    // Whether the ray through the screen point hits the object.
    bool (*isPointingOnObject)(GameObject* object, int x, int y) = nullptr;
    void (*setPreciseFilter)(int filter) = nullptr;
    int (*getPreciseFilter)() = nullptr;
    // The object of the last precise pixel selection; may wait for the render thread's pending pick.
    GameObject* (*preciseObj)() = nullptr;

    // The screen position of a game point seen by the current camera (rendering: the camera of the scene being
    // rendered); false when it lies behind the camera.
    bool (*gameToScreen)(const YOK::Point& point, YOK::Point& out, bool rendering) = nullptr;
    // The game point on the ray through the screen point at the middle of the depth range, seen by the camera of
    // the last built frame.
    bool (*screenToGame)(int x, int y, YOK::Point& out) = nullptr;
    // The screen position of a game point seen from eye along the last built frame's view direction; false
    // when it lies behind the eye.
    bool (*gameToCamera)(const YOK::Point& point, const YOK::Point& eye, YOK::Point& out) = nullptr;
    // The eye of the last built frame's camera, in metres.
    bool (*lastFrameEye)(float eye[3]) = nullptr;

    // The next frame written to the file at the size (0 x 0: the engine's own size).
    void (*writeScreenshot)(const char* file, int width, int height) = nullptr;
    bool (*screenshotWritten)() = nullptr;
    // One pixel read back at the end of the next frame; a new request replaces a pending one.
    void (*requestPixel)(int x, int y) = nullptr;
    // False while the request is pending, else the colour read.
    bool (*returnPixel)(uint32_t& colour) = nullptr;

    // Whether the expansion content is switched on (the application's settings).
    bool (*isGildmoorEnabled)() = nullptr;
};
LuaViewLinks& GetLuaViewLinks();

// Projects a game point with the current camera (rendering: the camera of the scene being rendered, for callers
// on the render thread); false when it lies behind the camera or no camera is there.
bool GameToScreen(const YOK::Point& point, YOK::Point& out, bool rendering);

// Ends with a null entry; joined into the global export table.
extern const luaL_Reg ViewGlobalExportFunc[];
// Ends with a null entry; joined into the game export table.
extern const luaL_Reg ViewGameExportFunc[];

} // namespace ZEK
