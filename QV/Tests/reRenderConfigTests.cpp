/*
 * Tests the render configuration: how the instance cap follows the instancing method and the
 * adapter, how an old pixel shader version forces instancing off, and how RenderConfig::Reset
 * applies pending changes once per call, and only once the host reports the world they touch.
 * RecordingHost answers the host queries from its fields and counts each callback, Adapter
 * installs device caps built in the test, and the fixture settles every pending flag before a test
 * starts. The remaining tests cover video-mode collection, the Lua hardware-info function and the
 * types of two script variables.
 */
#include "reRenderConfig.h"
#include "reShellLink.h"

#include "crTerminal.h"
#include "luaVars.h"

extern "C"
{
#include "lauxlib.h"
#include "lualib.h"
}

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>

namespace reRenderConfigTests
{

struct Mode
{
    int width, height, bits, refresh;
};

// Answers HasTerrain and HasRealm from its fields and counts or records each callback, so tests
// can set the world's state and check how often Reset reached the host.
class RecordingHost : public QV::RenderConfigHost
{
  public:
    bool HasTerrain() override { return terrain; }
    void InvalidateTerrainBakedTex() override { ++bakedInvalidations; }
    void InvalidateTerrainLOD() override { ++lodInvalidations; }
    bool HasRealm() override { return realm; }
    void InvalidateAllGrass() override { ++grassRebuilds; }
    void SetWireframe(bool on) override { wireframe.push_back(on); }

    bool terrain = false;
    bool realm = false;
    int bakedInvalidations = 0;
    int lodInvalidations = 0;
    int grassRebuilds = 0;
    std::vector<bool> wireframe;
};

// An adapter of the given pixel shader version (major × 256 + minor) and maker.
void Adapter(unsigned psVersion, unsigned vendor = 0x10DE, const char* description = "test adapter")
{
    // The high word is 0xFFFF and the low word is major × 256 + minor, so 0x0300 gives shader
    // model 3.0 and 0x0200 gives 2.0.
    D3DCAPS9 caps{};
    caps.PixelShaderVersion = 0xFFFF0000u | psVersion;
    D3DADAPTER_IDENTIFIER9 id{};
    id.VendorId = vendor;
    // Copying one byte less than the field keeps the zero from value-initialisation as the
    // terminator.
    std::strncpy(id.Description, description, sizeof(id.Description) - 1);
    // Each call starts from a fresh inquiry before these caps are applied.
    QV::RenderConfig::ResetDeviceInquiry();
    QV::ApplyDeviceCaps(caps, id);
}

class RenderConfigTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QV::RenderConfig::SetHost(&host);
        Adapter(0x0300);
        // Start from a settled state: every pending flag taken.
        QV::RenderConfig::Reload.store(true);
        QV::RenderConfig::Reset();
        // Replacing the host's contents after settling discards any callbacks made while settling;
        // the pointer given to SetHost still refers to this same member.
        host = RecordingHost{};
    }
    // Restores the variables the tests write, so later tests start from the same values.
    void TearDown() override
    {
        QV::RenderConfig::InstancingMethod.m_Value = 2;
        QV::RenderConfig::MaxInstanceCap_uncached.m_Value = 1;
        QV::RenderConfig::Wireframe.m_Value = 0;
        QV::RenderConfig::SetHost(nullptr);
        QV::RenderConfig::ResetDeviceInquiry();
    }

    RecordingHost host;
};

TEST_F(RenderConfigTest, InstanceCapFollowsMethodPathAndAdapter)
{
    struct Case
    {
        int requested, method, expected;
    };
    // Method 2 allows 1024, 1 allows 32, 0 allows 16 and 7 allows 10000; a request of 0 or less
    // takes the method's limit, 20 (below 32) is kept, and 50 under method 0 is cut to 16.
    for (const Case c : {Case{0, 2, 1024}, Case{0, 1, 32}, Case{0, 0, 16}, Case{-5, 2, 1024}, Case{20, 1, 20},
                         Case{0, 7, 10000}, Case{50, 0, 16}})
    {
        QV::RenderConfig::InstancingMethod.m_Value = c.method;
        EXPECT_EQ(QV::LimitMaxInstanceCap(c.requested), c.expected) << c.requested << " method " << c.method;
    }

    QV::RenderConfig::InstancingMethod.m_Value = 2;
    // With vendor 0x1002, the 9200 SE description limits the cap to 1, while the X1900 keeps 1024.
    Adapter(0x0300, 0x1002, "RADEON 9200 SE");
    EXPECT_EQ(QV::LimitMaxInstanceCap(0), 1);
    Adapter(0x0300, 0x1002, "RADEON X1900");
    EXPECT_EQ(QV::LimitMaxInstanceCap(0), 1024);
}

TEST_F(RenderConfigTest, OldPixelShaderForcesInstancingOff)
{
    Adapter(0x0200);
    QV::RenderConfig::InstancingMethod.m_Value = 2;
    // Init on a shader model 2 adapter sets the method to 0, whose cap is 16.
    QV::RenderConfig::Init();
    EXPECT_EQ(QV::RenderConfig::InstancingMethod.m_Value, 0);
    EXPECT_EQ(QV::LimitMaxInstanceCap(0), 16);

    // A script setting it again is overruled by the change callback.
    QV::RenderConfig::InstancingMethod.m_Value = 1;
    // Touch runs the change callback, which sets the method back to 0 on this adapter.
    QV::RenderConfig::InstancingMethod.Touch();
    EXPECT_EQ(QV::RenderConfig::InstancingMethod.m_Value, 0);

    // Shader model 3 keeps the method.
    Adapter(0x0300);
    QV::RenderConfig::InstancingMethod.m_Value = 2;
    QV::RenderConfig::Init();
    EXPECT_EQ(QV::RenderConfig::InstancingMethod.m_Value, 2);
}

TEST_F(RenderConfigTest, RenderPathWriteBumpsShadersOncePerChange)
{
    const int version = QV::RenderConfig::ShadersVersion.load();
    // Clears any pending Postprocess flag, so the checks below see only this change.
    QV::RenderConfig::Postprocess.TakeChanged();
    QV::RenderConfig::strRenderPath.m_Value = "GPU_DX81";
    QV::RenderConfig::strRenderPath.Touch();
    // The write is mapped at once: "GPU_DX81" becomes "GPU_DX9".
    EXPECT_STREQ(QV::RenderConfig::RenderPath.c_str(), "GPU_DX9");

    QV::RenderConfig::Reset();
    // The first Reset bumps the shader version once and flags Postprocess; the second finds
    // nothing pending, so neither changes again.
    EXPECT_EQ(QV::RenderConfig::ShadersVersion.load(), version + 1);
    EXPECT_TRUE(QV::RenderConfig::Postprocess.TakeChanged());
    QV::RenderConfig::Reset();
    EXPECT_EQ(QV::RenderConfig::ShadersVersion.load(), version + 1);
    EXPECT_FALSE(QV::RenderConfig::Postprocess.IsChanged());
}

TEST_F(RenderConfigTest, TerrainAndGrassChangesWaitForTheirWorld)
{
    // With no realm and no terrain, the touched grass and baked-terrain changes stay pending
    // across two Resets.
    QV::RenderConfig::GrassDensity.Touch();
    QV::RenderConfig::UseBakedTerrain.Touch();
    QV::RenderConfig::Reset();
    QV::RenderConfig::Reset();
    EXPECT_EQ(host.grassRebuilds, 0);
    EXPECT_EQ(host.bakedInvalidations, 0);

    host.realm = true;
    host.terrain = true;
    // Once the host reports both, the next Reset applies each held change exactly once.
    QV::RenderConfig::Reset();
    EXPECT_EQ(host.grassRebuilds, 1);
    EXPECT_EQ(host.bakedInvalidations, 1);
    QV::RenderConfig::Reset();
    EXPECT_EQ(host.grassRebuilds, 1);
    EXPECT_EQ(host.bakedInvalidations, 1);
    EXPECT_EQ(host.lodInvalidations, 0);

    // A reload re-applies everything once.
    QV::RenderConfig::Reload.store(true);
    QV::RenderConfig::Reset();
    // The reload rebuilds the grass again, invalidates the terrain LOD for the first time and
    // sends the wireframe value, 0, to the host.
    EXPECT_EQ(host.grassRebuilds, 2);
    EXPECT_EQ(host.lodInvalidations, 1);
    EXPECT_EQ(host.wireframe, std::vector<bool>{false});
}

TEST_F(RenderConfigTest, ChangesApplyOncePerTurn)
{
    QV::RenderConfig::Wireframe.m_Value = 1;
    QV::RenderConfig::Wireframe.Touch();
    // Only Reset copies the uncached values to the cached ones, so Shadowmap still reads 0 here.
    QV::RenderConfig::MaxInstanceCap_uncached.m_Value = 8;
    QV::RenderConfig::Shadowmap_uncached.m_Value = 2;
    EXPECT_EQ(QV::RenderConfig::Shadowmap, 0) << "applied at the turn, not at the write";
    QV::RenderConfig::Reset();
    // Two Resets still send the wireframe setting only once.
    QV::RenderConfig::Reset();
    EXPECT_EQ(host.wireframe, std::vector<bool>{true});
    EXPECT_EQ(QV::RenderConfig::MaxInstanceCap, 8);
    EXPECT_EQ(QV::RenderConfig::Shadowmap, 2);
    // Writing 0 and applying it returns the shadow map to its value before the test.
    QV::RenderConfig::Shadowmap_uncached.m_Value = 0;
    QV::RenderConfig::Reset();
}

TEST(VideoModes, MergesRatesAndSorts)
{
    const std::vector<Mode> display = {{1024, 768, 32, 60}, {640, 480, 32, 60},   {1024, 768, 32, 75},
                                       {1024, 768, 32, 60}, {1024, 768, 32, 75},  {1280, 720, 16, 60},
                                       {800, 600, 32, 85},  {1024, 768, 32, 70},  {800, 600, 32, 60}};
    // Enumerates the list by index and returns false past its end.
    auto modes = [&](int i, int& w, int& h, int& b, int& r) {
        if (size_t(i) >= display.size())
            return false;
        std::tie(w, h, b, r) = std::make_tuple(display[i].width, display[i].height, display[i].bits, display[i].refresh);
        return true;
    };
    // With a minimum of 800 × 600 and 32 bits, 640 × 480 and the 16-bit 1280 × 720 are dropped;
    // modes of equal size merge into one entry with ascending, deduplicated rates, and entries are
    // sorted by width.
    const auto result = QV::CollectVideoModes(800, 600, {32}, modes);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].width, 800);
    EXPECT_EQ(result[0].refreshRates, (std::vector<int>{60, 85}));
    EXPECT_EQ(result[1].width, 1024);
    EXPECT_EQ(result[1].height, 768);
    EXPECT_EQ(result[1].colorBits, 32);
    EXPECT_EQ(result[1].refreshRates, (std::vector<int>{60, 70, 75}));

    // No listed mode has 24 bits, so nothing is returned.
    EXPECT_TRUE(QV::CollectVideoModes(800, 600, {24}, modes).empty());
}

// Before the game window exists the desktop is the saved display options' size at 60 Hz.
TEST(HardwareInfo, TheDesktopBeforeTheWindowIsTheSavedDisplaySize)
{
    struct Display : QV::ShellLink
    {
        void GetResolution(int& width, int& height) override
        {
            width = 1366;
            height = 1024;
        }
    } display;
    // With no game window, GetHardwareInfo takes the desktop size from the shell link and reports
    // 60 Hz.
    ASSERT_EQ(YOK::Terminal::GetHWND(), nullptr);
    QV::SetShellLink(&display);
    lua_State* L = luaL_newstate();
    QV::LuaLoadRenderConfigFuncs(L);
    ASSERT_EQ(luaL_dostring(L, "local i = qv.GetHardwareInfo(false) return i.desktop_x, i.desktop_y, i.desktop_hz"), 0)
        << lua_tostring(L, -1);
    // The three return values stay on the stack, so they are read at -3, -2 and -1.
    EXPECT_EQ(lua_tointeger(L, -3), 1366);
    EXPECT_EQ(lua_tointeger(L, -2), 1024);
    EXPECT_EQ(lua_tointeger(L, -1), 60);
    lua_close(L);
    // Clearing the shell link keeps later tests from reaching this local object.
    QV::SetShellLink(nullptr);
}

// "qv.EvictManagedAtCreate" is a number: 0 from a script leaves it off.
TEST(RenderVariables, EvictManagedAtCreateTakesNumbers)
{
    ZEK::LuaVar* var = ZEK::LuaVar::GetById("qv.EvictManagedAtCreate");
    ASSERT_NE(var, nullptr);
    EXPECT_STREQ(var->Type(), "int");
    lua_State* L = luaL_newstate();
    for (const auto& [value, on] : {std::pair{1, true}, std::pair{0, false}})
    {
        lua_pushinteger(L, value);
        // Set reads the integer at stack index -1; it is popped afterwards so each pass starts
        // with an empty stack.
        EXPECT_TRUE(var->Set(L, -1));
        lua_pop(L, 1);
        EXPECT_EQ(int(QV::RenderConfig::EvictManagedAtCreate) != 0, on) << value;
    }
    lua_close(L);
    // Defined for the scripts and read by nothing: an integer, 0 by default.
    ZEK::LuaVar* flat = ZEK::LuaVar::GetById("qv.ForceFlatNM");
    ASSERT_NE(flat, nullptr);
    EXPECT_STREQ(flat->Type(), "int");
    EXPECT_EQ(QV::RenderConfig::ForceFlatNM.m_Value, 0);
}

} // namespace reRenderConfigTests
