#pragma once

// The scene push: decides object by object whether a game object or a loose render object goes into the scene
// being built (sphere culling, distance fades, reflection rules, shadow casters), creates missing render
// objects and pushes their render operations into the scene's queues.

#include "qvTerrain.h"
#include "reFrustum.h"

#include <d3dx9math.h>

#include <cstdint>
#include <functional>

namespace ZEK
{
class GameObject;
}

namespace QV
{

class GameRenderObj;
class Shadowmap;
class RenderObjGC;
class IRenderObj;
class TSceneDescr;
class TerrainVis;

// Opacity of a game object for a fade range (game units; fadeFar <= 0: no fade) seen from eye (metres).
float CalcOpacity(ZEK::GameObject* object, const D3DXVECTOR3& eye, float cosModifier, int fadeNear, int fadeFar);

// Texture streaming's priority of a thing of size seen at distance (metres); windowWidth in pixels.
float CalcTexturePriority(float distance, float size, float windowWidth);
// The same with the window width the render half published for the frame (the gameplay target's width).
float CalcTexturePriority(float distance, float size);
void SetTexturePriorityWidth(float windowWidth);

class ScenePush : public ITerrainPush
{
  public:
    // Push flags and pass flags.
    enum : unsigned
    {
        PushCulled = 0x40,
        PassKindMask = 0x3,
        PassReflection = 1,
        PassShadow = 2,
        PassScanShadow = 0x8,
        PassZFill = 0x10,
    };

    // Starts a build of a scene: its camera, frustum, queues and frame number; frameMark tells pushes of this
    // build from earlier ones.
    void Begin(TSceneDescr& scene, uint32_t frameMark, float cosModifier);
    // The terrain's visibility: the water test of the reflection pass (null: every point counts as over water)
    // and the scene graph kept render objects enter (null: nothing is kept).
    void SetTerrainVis(TerrainVis* vis) { m_vis = vis; }
    // Replaces the terrain's water test (tests and tools); empty restores it.
    void SetWaterTest(std::function<bool(const YOK::Point&)> test) { m_waterTest = std::move(test); }
    void SetShadowRange(float metres) { m_shadowRange = metres; }
    // The shadow map whose scan takes the casters pushed with PassScanShadow (null: none).
    void SetShadowmap(Shadowmap* shadowmap) { m_shadowmap = shadowmap; }
    void SetNormalMapRange(float metres) { m_normalMapRange = metres; }
    // The collector that takes let-go render objects (null: the global engine's, else deleted at once).
    void SetCollector(RenderObjGC* gc) { m_gc = gc; }
    // Whether render objects may be made yet (the engine: a frame was presented and the camera is placed);
    // empty: always.
    void SetCreateGate(std::function<bool()> gate) { m_createGate = std::move(gate); }

    // A new render object for a game object, or null (not yet allowed, outside the frustum, no entity,
    // unknown class).
    GameRenderObj* CreateRenderObj(ZEK::GameObject* object);

    // Creates and attaches the object's render object when it has none.
    void PrecacheRenderObj(ZEK::GameObject* object);
    // Detaches the current render object (the collector deletes it) and makes a new one.
    void RecreateRenderObj(ZEK::GameObject* object);
    // The game object lets its render object go: its inner object stays in the terrain's scene graph, drawn
    // until the collector finds it unused for a few frames; particle systems stop emitting when asked. With
    // delay the hand-over happens at the render thread's next frame.
    void KeepRenderObject(ZEK::GameObject* object, bool shutdownParticles, bool delay);
    int GetObjectNumVertices(ZEK::GameObject* object);
    int GetObjectNumTris(ZEK::GameObject* object);

    void SetFrustum(const Frustum& frustum) override { m_frustum = frustum; }
    void PushGameObject(ZEK::GameObject* object, unsigned pushFlags, uint32_t frameMark, int fadeNear, int fadeFar,
                        unsigned passFlags) override;
    void PushRenderObject(IRenderObj* object, unsigned gameFlags, int, float, unsigned passFlags) override;

    // The results of the last calls (the interface returns nothing).
    bool PushGame(ZEK::GameObject* object, unsigned pushFlags, uint32_t frameMark, int fadeNear, int fadeFar,
                  unsigned passFlags);
    bool PushRender(IRenderObj* object, unsigned gameFlags, unsigned pushFlags, unsigned passFlags);

    // Game objects whose state waits for precaching since the last Begin.
    size_t GetNumQueuedPrecaches() const { return m_queuedPrecaches; }

  private:
    TSceneDescr* m_scene = nullptr;
    Frustum m_frustum;
    TerrainVis* m_vis = nullptr;
    std::function<bool(const YOK::Point&)> m_waterTest;
    uint32_t m_frameMark = 0;
    float m_cosModifier = 1.0f;
    float m_shadowRange = 120.0f;
    Shadowmap* m_shadowmap = nullptr;
    float m_normalMapRange = 1000.0f;
    size_t m_queuedPrecaches = 0;
    RenderObjGC* m_gc = nullptr;
    std::function<bool()> m_createGate;
    // The set collector, else the engine's; null when there is none.
    RenderObjGC* Collector() const;
    // Hands the object to the collector; deletes it when there is none.
    void Discard(IRenderObj* object) const;
};

// The engine's keep of a game object's render object; nothing without an engine.
void KeepRenderObject(ZEK::GameObject* object, bool shutdownParticles, bool delay);

} // namespace QV
