#pragma once

// Point lights of game objects whose class asks for one: colour, radii, animation and priority are read each
// frame from the game object's user values; consumers ask for the strongest lights touching a box.

#include "crBox.h"

#include <d3dx9math.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace QV
{

class GameRenderObj;

struct RenderLight
{
    int off = 1;
    float outerRadius = 0.0f;
    float position[4] = {};
    float innerRadius = 0.0f;
    float falloffScale = 0.0f;
    int lastPosition[3] = {};
    float firstColor[3] = {};
    float secondColor[3] = {};
    float currentColor[3] = {};
    GameRenderObj* owner = nullptr;
    int animStart = -1;
    int animEnd = -1;
    float rate = 0.0f;
    float priority = 1.0f;
    int removalFrame = 0;
    int animKind = 0;
    bool gameTimeAnimated = true;
    bool moved = false;

    // Reads the owner's values; 1 when the light switched on or off.
    int Update();
    void UpdateFrame(int gameTime, int animTime, const float* env1, const float* env2);
};

struct PointLightContributionPatch
{
    float contribution = 0.0f;
    RenderLight* light = nullptr;
    unsigned long index = 0;
    bool operator<(const PointLightContributionPatch& o) const { return contribution > o.contribution; }
};

class Lights
{
  public:
    static void Init();
    static void Done() {}
    static unsigned long AddLight(GameRenderObj* owner);
    static void RemoveLight(unsigned long index);
    static int UpdateLights(int gameTime, int animTime);
    static void AdvanceLightsFrame(int n);
    static int GetLightsFrame();
    static int GetLights(const YOK::Box& box, unsigned long max, std::vector<unsigned long>& out);
    static void GetLightParams(unsigned long index, D3DXVECTOR4& pos, D3DXVECTOR4& colour);
    // The per-frame step of the build half: advance, update, and mark real changes.
    static void FrameUpdate(int gameTime, int animTime);
    // The realm's two environment colours at a game time (0xAARRGGBB); unset: none.
    static void SetEnvColorSource(std::function<bool(int gameTime, unsigned& env1, unsigned& env2)> source);
    // A copy of a slot (tests and debugging).
    static RenderLight GetLight(unsigned long index);
    static size_t GetNumSlots();
    static float GetNoise(int i);
    static float GetNoiseDelta(int i);
    // Drops every slot (engine shutdown and tests).
    static void Clear();
};

} // namespace QV
