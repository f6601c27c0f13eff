// The loading-screen frame the game's render loop draws while no world is shown.
#include "qvDeviceFixture.h"

#include "reEngine.h"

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

} // namespace reEnginePreGameTests
