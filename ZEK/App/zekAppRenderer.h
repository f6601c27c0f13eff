#pragma once

// The render engine's side of the game loops. Each call answers as a game without a renderer would while no
// render engine exists (the headless tests), and reaches the engine once it does.

#include "crBox.h"

#include <d3dx9math.h>

namespace QV
{
class Camera;
class Engine;
class Frame;
} // namespace QV

namespace ZEK
{

class Realm;
struct CameraFrame;

namespace Renderer
{
// The script's InitRenderEngine: makes the engine the shell owns (options from the registry, icon 101, w x h
// when the loaded size is below minW x minH) and starts it; false when the device could not be made.
bool CreateEngine(int minW, int minH, int w, int h);
// What CreateEngine makes (tests install a headless engine; null restores QV::Engine).
void SetEngineFactory(QV::Engine* (*make)());
// Destroys the engine when the shell made it; an engine made elsewhere is left to its maker.
void DestroyEngine();
bool Exists();
// The game window is active and the device can draw; the terminal's answer without an engine.
bool WindowActive();
unsigned NumFrames();
// The render-queue pause holds a frame built during it.
bool Paused();
// The engine's frame event within ms (-1: without limit); true without an engine.
bool WaitFrameEvent(int milliseconds);
// A world is attached to the engine (render thread).
bool WorldAttached();
// The engine clock's last real-time step in seconds; 0 without an engine.
double ClockStep();
bool InitializationCompleted();
void LateInit();
// Attaches the realm's object map and terrain (null detaches), dropping the built frames first.
void SetTerrain(Realm* realm);
void TriggerSceneBuilding();
// The end of the game: built frames dropped, the world and the road system's device resources let go.
void DetachWorld();
void RenderLoadingScene();
void RenderScene(int gameTime);
void WriteScreenshot(const char* file, unsigned long width, unsigned long height);
bool ScreenshotWritten();
// Changed render settings, applied between frames.
void ApplySettings();
void BuildUI();
void GatherRenderData();
void ProcessParticles();
void Skinning();
void PostQuit();
// Builds the next frame from the camera on the calling thread and, when countDown is set, counts one wait
// frame down; false (nothing counted) when there is no world to build or the engine builds nothing now (a
// frame waits to be drawn): the build event is then reset for the next wake-up.
bool BuildFrame(int sceneTime, bool countDown);
// The script table "terrain" reaches the rendered terrain (water tests, baked texture, levels of detail,
// ambient occlusion, layers) through the shell; installed while the game object exists.
void InstallTerrainRendererLink(bool install);
// Whether the rendered terrain's water mask finds water (land when land is true) in the box; false while no
// terrain is rendered.
bool TestRenderedTerrainForWater(const YOK::Box& box, bool land);
} // namespace Renderer

// One changed distance modifier per call: the whole map's billboards are stale and every object's fade
// distances are made anew.
void UpdateDistanceModifiers();

} // namespace ZEK
