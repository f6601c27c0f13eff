// The engine program's links: one call installs every slot the engine owns, and the unset list names the rest.
#include "zekAppLinks.h"

#include "LuaSharedLib.h"
#include "crScriptCalls.h"
#include "luaGameLinks.h"
#include "luaQuery.h"
#include "luaTexturePrefetch.h"
#include "luaViewExports.h"
#include "qvUILLink.h"
#include "zekAppGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

} // namespace zekAppLinksTests
