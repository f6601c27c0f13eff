// What the engine frame runs of this module set: the per-frame shadow-bias tweak and the post-processing reload.
#include "qvDeviceFixture.h"

#include "lauxlib.h"
#include "luaBase.h"
#include "luaVars.h"
#include "qvEnginePostproc.h"
#include "reEngine.h"
#include "reShadowBias.h"

#include <chrono>
#include <thread>

namespace qvEngineHooksTests
{

using HeadlessEngine = qvDeviceFixture::HeadlessEngine<32, 32>;

class EngineModuleHooks : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset();
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        ASSERT_EQ(luaL_dostring(L, "ShadowBias = { Default = { ssdb = 1 }, Terrain = { ssdb = 2 } }"), 0);
        QV::EngineOptions options{};
        QV::Engine::LoadOptions(options);
        ASSERT_TRUE(engine.Init(options));
        ASSERT_TRUE(engine.PostInit());
        engine.TriggerSceneBuilding();
        tweak = static_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById("qv.EnableShadowTweak"));
        ASSERT_NE(tweak, nullptr);
    }
    void TearDown() override
    {
        tweak->m_Value = 0;
        engine.Shutdown();
        ZEK::g_pLua = nullptr;
        ZEK::LuaDeleteEnvironment(L);
        Fixture::TearDown();
    }
    // One build half on another thread, once the render half (this thread) has taken the frame built before.
    void Build()
    {
        engine.ProcessSingleFrame();
        std::thread([this] { engine.ProcessSingleFrame(); }).join();
    }

    HeadlessEngine engine;
    lua_State* L = nullptr;
    ZEK::LuaInt* tweak = nullptr;
};

TEST_F(EngineModuleHooks, ShadowTweakReadsTheScriptsEveryBuild)
{
    ASSERT_NE(engine.GetShadowBias(), nullptr);
    EXPECT_FLOAT_EQ(engine.GetShadowBias()->Get(0)->ssDepthBias, 1.0f);
    ASSERT_EQ(luaL_dostring(L, "ShadowBias.Default.ssdb = 5"), 0);
    Build();
    EXPECT_FLOAT_EQ(engine.GetShadowBias()->Get(0)->ssDepthBias, 1.0f); // switch off: unchanged
    tweak->m_Value = 1;
    Build();
    EXPECT_FLOAT_EQ(engine.GetShadowBias()->Get(0)->ssDepthBias, 5.0f);
}

TEST_F(EngineModuleHooks, DeviceResetGoesThroughPostProcessing)
{
    // The engine is the render core's link: a reset's clear and reload reach post-processing.
    QV::PostProcess::SetPredicate("p", true);
    QV::GetEngineLink().PostProcessClearRenderTargets();
    EXPECT_TRUE(QV::PostProcess::GetRegisters().empty());
    QV::GetEngineLink().PostProcessReload(true); // disabled: nothing built
    EXPECT_TRUE(QV::PostProcess::GetStages().empty());
}

} // namespace qvEngineHooksTests
