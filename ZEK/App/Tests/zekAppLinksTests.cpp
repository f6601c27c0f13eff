// The engine program's links: one call installs every slot the engine owns, and the unset list names the rest.
#include "zekAppLinks.h"

#include "LuaSharedLib.h"
#include "crScriptCalls.h"
#include "luaGameLinks.h"
#include "luaQuery.h"
#include "luaTexturePrefetch.h"
#include "luaViewExports.h"
#include "qvGameRenderObj.h"
#include "qvMesh.h"
#include "qvPlainRenderObj.h"
#include "qvUILLink.h"
#include "zekAppGame.h"
#include "zekGameObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zekAppLinksTests
{

// Without the port only the slots that the port and the game shell fill are left.
TEST(EngineLinks, InstallingLeavesOnlyThePortsSlotsUnset)
{
    ZEK::SetGameLinks({});
    // Set when a script state registers the grid type, which no test before may have done.
    ZEK::GetLuaGameLinks().checkGrid = nullptr;
    ZEK::ITextureManagerRT* const oldTextures = ZEK::SetTextureManagerRT(nullptr);
    ZEK::InstallEngineLinks();
    std::vector<std::string> unset = ZEK::UnsetEngineLinks();
    std::sort(unset.begin(), unset.end());
    const std::vector<std::string> expected = {
        "FontSettings.aspectRatio",
        "FontSettings.fontOverrideName",
        "FontSettings.fontScaleModifier",
        "FontSettings.languageNumber",
        "FontSettings.screenHeight",
        "FontSettings.textExtentUTF8",
        "FontSettings.useMobileUI",
        "GameLinks.blockWhilePaused",
        "GameLinks.levels",
        "GameLinks.notifyLevelChange",
        "GameLinks.warmerFlush",
        "GameLinks.warmerInitialise",
        "GameObjectLinks.shouldRenderObject",
        "GameSwitches.disableBlendOverlayInArchitectMode",
        "GameSwitches.drawContoursConstant",
        "GameSwitches.overlayToneFactorConstant",
        "GameSwitches.overlayToneFactorInArchitectMode",
        "GameSwitches.twoSidedShader",
        "LuaGameLinks.checkGrid",
        "LuaGameLinks.getUseEditableData",
        "LuaViewLinks.isGildmoorEnabled",
        "QV::ShellLink",
        "SharedLibHooks.aaToText",
        "SharedLibHooks.loadDisplay",
        "SharedLibHooks.saveDisplay",
        "SharedLibHooks.textToAA",
        "YOK::Terminal::IShell.platform",
    };
    EXPECT_EQ(unset, expected);
    // Interface movies follow the engine's safe mode.
    ZEK::g_bStartInSafeMode = true;
    EXPECT_TRUE(QV::GetUILLink().IsSafeMode());
    ZEK::g_bStartInSafeMode = false;
    EXPECT_FALSE(QV::GetUILLink().IsSafeMode());
    EXPECT_NE(YOK::GetScriptCalls(), nullptr);
    EXPECT_NE(ZEK::GetLuaViewLinks().gameToScreen, nullptr);
    EXPECT_NE(ZEK::GetQueryCameraLookup(), nullptr);
    // Script prefetches reach the texture manager; without one there is nothing to prefetch.
    ZEK::ITextureManagerRT* const textures = ZEK::GetTextureManagerRT();
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->GetTextureID("Textures/a.dds", 2), -1);
    EXPECT_FALSE(textures->IsTextureLoaded(0));
    ZEK::SetTextureManagerRT(oldTextures);
    ZEK::InstallTerminalShell(false);
    ZEK::SetGameLinks({});
}

// Slots a test or the port set before are kept.
TEST(EngineLinks, GameLinksSetBeforeAreKept)
{
    ZEK::GameLinks links;
    links.collect = [] { return false; };
    ZEK::SetGameLinks(links);
    ZEK::InstallEngineLinks();
    EXPECT_FALSE(ZEK::GetGameLinks().collect());
    EXPECT_NE(ZEK::GetGameLinks().renderScene, nullptr);
    ZEK::InstallTerminalShell(false);
    ZEK::SetGameLinks({});
}

// A mesh whose render object is a plain one, or none.
class PlainMesh : public QV::IMesh
{
  public:
    explicit PlainMesh(bool drawn) : m_drawn(drawn) {}
    int GetMeshClass() const override { return ClassStatic; }
    QV::IRenderObj* CreateRenderObj() override { return m_drawn ? new qvTests::PlainRenderObj : nullptr; }
    int GetNumVertices() const override { return 0; }
    int GetNumTris() const override { return 0; }
    bool IsStatic() const override { return true; }
    bool Load(YOK::RCPtr<YOK::IReadStream>&, const char*) override { return true; }

  private:
    bool m_drawn;
};

using SpotLinks = zektest::GameObjectTest;

// Scripts ask for a spot on the game-state thread while the building thread changes the object's mesh (run
// under ThreadSanitizer too): the spot links read only what the building thread publishes.
TEST_F(SpotLinks, ASpotQueryWhileTheMeshChangesAnswersTheSpot)
{
    const ZEK::GameObjectLinks saved = ZEK::GetGameObjectLinks();
    ZEK::InstallEngineLinks();
    ZEK::GameObject* game = Make(YOK::Point(300, 400, 0));
    auto* render = new QV::GameRenderObj(game, 0);
    game->SetRenderObj(render, nullptr);
    ASSERT_FALSE(render->HasInner()); // the fixture's states have no mesh

    YOK::RCPtr<QV::IMesh> meshes[] = {YOK::RCPtr<QV::IMesh>(new PlainMesh(true)),
                                      YOK::RCPtr<QV::IMesh>(new PlainMesh(false))};
    std::atomic<bool> done{false};
    std::thread builder([&] {
        for (int i = 0; i < 2000; ++i)
            render->SetMesh(meshes[i % 2]);
        render->SetMesh(meshes[0]);
        done = true;
    });
    const YOK::Point expected = game->GetSpotPos(0);
    int queries = 0;
    while (!done.load() || queries == 0)
    {
        EXPECT_EQ(game->GetSpotVisualPos(0), expected);
        YOK::Point axis;
        int angle = -1;
        game->GetSpotVisualAxisAngle(0, axis, angle);
        EXPECT_EQ(angle, game->GetAngle());
        ++queries;
    }
    builder.join();
    EXPECT_TRUE(render->HasInner());
    EXPECT_EQ(game->GetSpotVisualPos(0), expected);

    delete render;
    ZEK::InstallTerminalShell(false);
    ZEK::SetGameLinks({});
    ZEK::GetGameObjectLinks() = saved;
}

} // namespace zekAppLinksTests
