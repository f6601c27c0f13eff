// The renderer terrain's object pass: which game objects of the visible patches reach the scene push.
#include "qvTerrain.h"

#include "luaVars.h"

#include "qvScenePush.h"
#include "reEngine.h"

#include "reRenderConfig.h"
#include "reRenderObj.h"
#include "reSceneDescr.h"
#include "zekGameObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace qvTerrainRenderQueuesTests
{

// Records each game object with its push flags, and the pass flags separately, in push order;
// render objects are ignored.
class Push : public QV::ITerrainPush
{
  public:
    void PushGameObject(ZEK::GameObject* obj, unsigned pushFlags, uint32_t, int, int, unsigned passFlags) override
    {
        pushed.emplace_back(obj, pushFlags);
        passes.push_back(passFlags);
    }
    void PushRenderObject(QV::IRenderObj*, unsigned, int, float, unsigned) override {}
    std::vector<std::pair<ZEK::GameObject*, unsigned>> pushed;
    std::vector<unsigned> passes;
};

class TerrainObjects : public zektest::GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        game.Reset(65, 65);
        // Both height maps are flat at 1000, so patch heights play no part in which objects are
        // pushed.
        std::fill_n(game.GetVisibleHeightMap(), 65 * 65, 1000);
        std::fill_n(game.GetHeightMap(), 65 * 65, 1000);
        terrain = std::make_unique<QV::Terrain>(&game);
        scene.viewPos = D3DXVECTOR3(10, 10, 50);
        // Two patches are in view, cells (0, 0) and (3, 3). The far one's squared distance is
        // 8600² × 2 / 10000 = 14792.
        QV::VisPatch near, far;
        near.cellX = near.cellY = 0;
        near.size = 1;
        near.flag = 1;
        far.cellX = far.cellY = 3;
        far.size = 1;
        far.flag = 1;
        far.distanceSq = 8600.0f * 8600.0f * 2 / 10000;
        scene.visPatches = {near, far};
    }
    void TearDown() override
    {
        terrain.reset();
        GameObjectTest::TearDown();
    }
    ZEK::GameObject* Object(int x, int y, unsigned enumFlags)
    {
        // The visibility flags that Make may set are cleared first, so each object carries exactly
        // the flags the test asks for.
        ZEK::GameObject* obj = Make(YOK::Point(x, y, 0));
        obj->ClearEnumFlags(ZEK::efVisible | ZEK::efVisibleAfterFCR);
        obj->SetEnumFlags(enumFlags);
        return obj;
    }
    // Runs one object pass and returns the pushed objects sorted, so the comparison ignores push
    // order.
    std::vector<ZEK::GameObject*> Pushed()
    {
        Push push;
        terrain->BuildRenderQueues(scene, push, map(), 1, 1.0f);
        std::vector<ZEK::GameObject*> out;
        for (const auto& [obj, flags] : push.pushed)
            out.push_back(obj);
        std::sort(out.begin(), out.end());
        return out;
    }

    ZEK::Terrain game;
    std::unique_ptr<QV::Terrain> terrain;
    QV::TSceneDescr scene;
};

TEST_F(TerrainObjects, VisibleObjectsOfVisiblePatches)
{
    ZEK::GameObject* visible = Object(1500, 1500, ZEK::efVisible);
    Object(1600, 1600, 0);                                           // not visible
    Object(10000, 10000, ZEK::efVisible);                            // beyond the fade-cull radius
    ZEK::GameObject* stays = Object(10500, 10500, ZEK::efVisible | ZEK::efVisibleAfterFCR);
    ZEK::GameObject* collected = Object(1700, 1700, ZEK::efVisible);
    collected->SetGameFlags(0x2000);                                 // marked for garbage collection
    Object(6000, 1500, ZEK::efVisible);                              // on a patch not in view
    // The object past the fade-cull radius is pushed only because it also carries
    // efVisibleAfterFCR.
    std::vector<ZEK::GameObject*> expected{visible, stays};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Pushed(), expected);

    // A reflection scene also needs the reflection flag.
    scene.isReflection = true;
    // None of the objects carries the reflection flag, so a reflection scene pushes nothing.
    EXPECT_TRUE(Pushed().empty());
    scene.isReflection = false;
    // The object pass can be switched off.
    const int saved = QV::RenderConfig::MapObjects.m_Value;
    QV::RenderConfig::MapObjects.m_Value = 0;
    EXPECT_TRUE(Pushed().empty());
    QV::RenderConfig::MapObjects.m_Value = saved;
}

// The push learns the kind of scene it fills; only the main scene scans shadow casters.
TEST_F(TerrainObjects, EachSceneKindReachesThePush)
{
    Object(1500, 1500, ZEK::efVisible | ZEK::efVisibleInRefl);
    // Shadow maps are switched on so that the shadow-map mode has casters to scan.
    const int shadows = QV::RenderConfig::Shadowmap;
    QV::RenderConfig::Shadowmap = 1;
    struct Case
    {
        QV::RenderMode mode;
        bool reflection, shadow;
        unsigned passFlags;
    };
    // Each mode must reach the push exactly once with its own pass flags: 0x8 for the scene, 1 for
    // reflection and 2 for the shadow map.
    for (const Case c : {Case{QV::RenderModeScene, false, false, 0x8u}, Case{QV::RenderModeReflection, true, false, 1u},
                         Case{QV::RenderModeShadowMap, false, true, 2u}})
    {
        scene.renderMode = c.mode;
        scene.isReflection = c.reflection;
        scene.isShadow = c.shadow;
        Push push;
        terrain->BuildRenderQueues(scene, push, map(), 1, 1.0f);
        EXPECT_EQ(push.passes, std::vector<unsigned>{c.passFlags}) << int(c.mode);
    }
    // The scene fields changed in the loop are reset so the fixture's scene is left as it was.
    QV::RenderConfig::Shadowmap = shadows;
    scene.renderMode = QV::RenderModeScene;
    scene.isReflection = scene.isShadow = false;
}

TEST_F(TerrainObjects, AlwaysRenderableAndCameraObjects)
{
    ZEK::GameObject* always = Object(1500, 1500, ZEK::efVisible);
    // Game flag 0x8 puts the object on the always-renderable list and 0x10000 on the camera's
    // list; neither object must be pushed a second time by its patch.
    always->SetGameFlags(0x8);
    ZEK::GameObject* attached = Object(1600, 1600, ZEK::efVisible);
    attached->SetGameFlags(0x10000);
    // Each pushed once, by its own list, though both stand on a visible patch; the camera's with flag 0x40.
    Push push;
    terrain->BuildRenderQueues(scene, push, map(), 1, 1.0f);
    // The always-renderable object comes first with push flags 0, then the camera's object with
    // 0x40.
    EXPECT_EQ(push.pushed, (std::vector<std::pair<ZEK::GameObject*, unsigned>>{{always, 0}, {attached, 0x40}}));
    // Without the always-renderable list the camera's objects still come.
    const int saved = QV::Terrain::RenderAlwaysRenderableObjects.m_Value;
    QV::Terrain::RenderAlwaysRenderableObjects.m_Value = 0;
    Push without;
    terrain->BuildRenderQueues(scene, without, map(), 1, 1.0f);
    QV::Terrain::RenderAlwaysRenderableObjects.m_Value = saved;
    EXPECT_EQ(without.pushed, (std::vector<std::pair<ZEK::GameObject*, unsigned>>{{attached, 0x40}}));
}

TEST_F(TerrainObjects, OcclusionPassPushesUnoccludedObjectsOnBothPaths)
{
    ZEK::GameObject* visible = Object(1500, 1500, ZEK::efVisible);
    const int saved = QV::Terrain::EnableOC.m_Value;
    // With occlusion culling on, both view directions must still push the one unoccluded object.
    QV::Terrain::EnableOC.m_Value = 1;
    const D3DXVECTOR3 up(0, 0, 1);
    // The occlusion path reads the camera's projection and view, so both are set before each pass.
    D3DXMatrixPerspectiveFovLH(&scene.camera.m_Projection, 1.5f, 1.0f, 1.0f, 1000.0f);
    // Level view: through the occlusion list and the horizon; straight down: the plain path.
    for (const D3DXVECTOR3 at : {D3DXVECTOR3(20, 10, 50), D3DXVECTOR3(10.01f, 10, 0)})
    {
        D3DXMatrixLookAtLH(&scene.camera.m_View, &scene.viewPos, &at, &up);
        EXPECT_EQ(Pushed(), std::vector<ZEK::GameObject*>{visible});
    }
    QV::Terrain::EnableOC.m_Value = saved;
}

// The engine's build runs the terrain's object pass through its own scene push.
class RecordingScenePush : public QV::ScenePush
{
  public:
    void PushGameObject(ZEK::GameObject* obj, unsigned, uint32_t, int, int, unsigned) override
    {
        pushed.push_back(obj);
    }
    std::vector<ZEK::GameObject*> pushed;
};

class BuildingEngine : public QV::Engine
{
  public:
    // The engine owns the recording push through m_pScenePush; recorder is a non-owning pointer
    // that stays valid as long as the engine lives.
    BuildingEngine()
    {
        auto push = std::make_unique<RecordingScenePush>();
        recorder = push.get();
        m_pScenePush = std::move(push);
    }
    // Exposes the engine's BuildRenderQueues so the test can run a build directly.
    void Build(QV::TSceneDescr& d) { BuildRenderQueues(d); }
    RecordingScenePush* recorder = nullptr;
};

TEST_F(TerrainObjects, EngineBuildPushesTheTerrainsObjects)
{
    ZEK::GameObject* visible = Object(1500, 1500, ZEK::efVisible);
    BuildingEngine engine;
    engine.Build(scene);
    EXPECT_TRUE(engine.recorder->pushed.empty()); // no terrain yet
    // Once a terrain is set, the engine's build runs the terrain's object pass through its own
    // scene push.
    engine.SetTerrain(map(), terrain.get());
    EXPECT_EQ(engine.GetTerrain(), terrain.get());
    engine.Build(scene);
    EXPECT_EQ(engine.recorder->pushed, std::vector<ZEK::GameObject*>{visible});
    // Clearing the terrain stops the pass again. The recorder is emptied first, so only pushes
    // from the last build are counted.
    engine.SetTerrain(nullptr, nullptr);
    engine.recorder->pushed.clear();
    engine.Build(scene);
    EXPECT_TRUE(engine.recorder->pushed.empty());
}

} // namespace qvTerrainRenderQueuesTests
