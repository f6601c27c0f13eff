// The loading-screen frame the game's render loop draws while no world is shown.
#include "qvDeviceFixture.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "luaError.h"
#include "qvMiniFPSCounter.h"
#include "reEngine.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderVars.h"

#include <thread>
#include <vector>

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

// A developer build with the frame-time counter on: loading frames draw it too (the decimal point and three
// digits, outlines then fronts), so its samples run on through the load.
TEST_F(EnginePreGameTest, LoadingFrameDrawsTheFrameTimeCounter)
{
    YOK::RCPtr<YOKMemFS::MemFS> files = new YOKMemFS::MemFS();
    files->AddFile("shaders/QV/gr.fx", "// built in");
    YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
    struct Restore
    {
        bool developer = g_bDeveloper;
        ~Restore()
        {
            QV::ShutdownMiniFPSCounter();
            g_bDeveloper = developer;
            YOK::FS::Done();
        }
    } restore;
    g_bDeveloper = true;
    const auto loadingFrameIndexCounts = [this]
    {
        TakeLog();
        engine.BeginScenePreGame();
        engine.EndScenePreGame();
        engine.Flush();
        std::vector<NSUInteger> counts;
        for (const MTLCommandRecord& d : TakeDraws())
            if (d.kind == MTLCommandKind::DrawIndexed)
                counts.push_back(d.indexCount);
        return counts;
    };
    EXPECT_TRUE(loadingFrameIndexCounts().empty()); // counter off
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> seconds(QV::RenderConfig::FpsCounter, 2);
    const std::vector<NSUInteger> counts = loadingFrameIndexCounts();
    ASSERT_EQ(counts.size(), 8u);
    EXPECT_EQ(counts[0], 6u); // the decimal point's outline
    EXPECT_EQ(counts[4], 6u); // and its front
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
