// The loading-screen frame the game's render loop draws while no world is shown.
#include "qvDeviceFixture.h"

#include "reEngine.h"
#include "reRenderDevice.h"
#include "reRenderVars.h"

#include <thread>

namespace reEnginePreGameTests
{

using HeadlessEngine = qvDeviceFixture::HeadlessEngine<32, 32>;

class EnginePreGameTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset();
        QV::EngineOptions options{};
        QV::Engine::LoadOptions(options);
        ASSERT_TRUE(engine.Init(options));
    }
    void TearDown() override
    {
        engine.Shutdown();
        Fixture::TearDown();
    }
    HeadlessEngine engine;
};

TEST_F(EnginePreGameTest, LoadingFramePresentsOneFrame)
{
    ASSERT_TRUE(engine.IsRenderingPossible());
    TakeLog();
    const unsigned before = QV::RenderDevice::GetNumFrame();
    engine.BeginScenePreGame();
    engine.EndScenePreGame();
    engine.Flush();
    EXPECT_EQ(QV::RenderDevice::GetNumFrame(), before + 1);
    EXPECT_FALSE(TakeLog().empty());
}

// Another thread (the script thread asking whether the window is active) gets the render thread's last answer and
// never touches the device: a forced reset waits for the render thread.
TEST_F(EnginePreGameTest, OtherThreadsReadTheRenderThreadsAnswer)
{
    ASSERT_TRUE(engine.IsRenderingPossible());
    const uint32_t resets = QV::RenderDevice::GetNumReset();
    {
        qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> force(QV::Vars::ForceReset, 7);
        bool answer = false;
        std::thread([&] { answer = engine.IsRenderingPossible(); }).join();
        EXPECT_TRUE(answer);
        EXPECT_EQ(QV::RenderDevice::GetNumReset(), resets);
        engine.IsRenderingPossible();
        EXPECT_EQ(QV::RenderDevice::GetNumReset(), resets + 1);
    }
    engine.IsRenderingPossible(); // back to 0 resets once more
}

} // namespace reEnginePreGameTests
