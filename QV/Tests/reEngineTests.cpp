// The engine's start-up, counters, hooks and video-mode requests.
#include "qvDeviceFixture.h"

#include "reDeviceLostRestorer.h"
#include "reEngine.h"
#include "reShellLink.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "luaError.h"
#include "luaVars.h"

#include "crDebug.h"

#include <thread>

namespace reEngineTests
{

struct Attempt
{
    int width, height;
    unsigned refresh;
    bool operator==(const Attempt&) const = default;
};

// A headless engine whose device accepts no mode, or opens the real test device.
class TestEngine : public QV::Engine
{
  public:
    bool acceptModes = false;
    std::vector<Attempt> attempts;

    // The video memory the limit simulation finds, in 1 MiB targets; what it made and gave back.
    int memoryTargets = 0;
    std::vector<int> made, released;

  protected:
    bool InitTerminal(const QV::EngineOptions&) override { return true; }
    void GetWindowSize(int& width, int& height) override
    {
        width = 64;
        height = 48;
    }
    bool InitDevice(int width, int height, unsigned flags, unsigned refresh) override
    {
        attempts.push_back({width, height, refresh});
        return acceptModes && Engine::InitDevice(width, height, flags, refresh);
    }
    int CreateArtificialTarget() override
    {
        if (int(made.size()) >= memoryTargets)
        {
            QV::RenderDevice::ReportResourceFailure(); // as the device does when it runs out
            return -1;
        }
        made.push_back(1000 + int(made.size()));
        return made.back();
    }
    void ReleaseArtificialTarget(int index) override { released.push_back(index); }
};

std::vector<std::string> g_critical;
void RecordCritical(const char* text, const char*, int)
{
    g_critical.emplace_back(text);
}

class EngineTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset(); // the engine owns its own device
        g_critical.clear();
        previous = YOK::Debug::SetCriticalHandler(&RecordCritical);
        QV::Engine::LoadOptions(options);
        options.refresh = 75;
    }
    void TearDown() override
    {
        engine.reset();
        YOK::Debug::SetCriticalHandler(previous);
        Fixture::TearDown();
    }

    std::unique_ptr<TestEngine> engine = std::make_unique<TestEngine>();
    QV::EngineOptions options{};
    YOK::Debug::CriticalHandler previous = nullptr;
};

TEST_F(EngineTest, NoDeviceModeFailsAfterFiveAttemptsAndStopsStartUp)
{
    EXPECT_FALSE(engine->Init(options));
    EXPECT_EQ(engine->attempts, (std::vector<Attempt>{{64, 48, 75}, {64, 48, 60}, {1024, 768, 60}, {1280, 800, 60},
                                                      {1280, 720, 60}}));
    ASSERT_FALSE(g_critical.empty());
    EXPECT_NE(g_critical.back().find("ZEK_1651"), std::string::npos);
    // The later stages refuse to run on the missing device.
    EXPECT_FALSE(engine->PostInit());
    EXPECT_FALSE(engine->LateInit());
    EXPECT_FALSE(engine->InitializationCompleted());
}

TEST_F(EngineTest, StartsOnTheFirstAcceptedModeAndServesTheLink)
{
    engine->acceptModes = true;
    ASSERT_TRUE(engine->Init(options));
    EXPECT_EQ(engine->attempts.size(), 1u);
    EXPECT_EQ(&QV::GetEngineLink(), engine.get());
    // The billboard distances follow the gameplay target's height (48 lines of 768 at the default 100).
    int w = 0, h = 0;
    QV::RenderDevice::GetRenderTargetDims(QV::RenderDevice::GetMainRenderTargetIndex(), w, h);
    EXPECT_FLOAT_EQ(engine->GetBillboardDistanceFactor(), 100.0f * float(h) / 768.0f);
    EXPECT_TRUE(engine->PostInit());
    EXPECT_TRUE(engine->LateInit());
    EXPECT_TRUE(engine->InitializationCompleted());
    ASSERT_NE(engine->GetVertexBufferList(), nullptr);
    EXPECT_TRUE(engine->Shutdown());
    EXPECT_NE(&QV::GetEngineLink(), engine.get());
    EXPECT_EQ(engine->GetDevice(), nullptr);
}

// Developer builds simulate a video memory of "config.MaxVramMb": the device is filled with 1 MiB targets, then
// the limit's worth is handed back, the last made first; the rest stays held.
TEST_F(EngineTest, DeveloperBuildsKeepOnlyTheLimitOfVideoMemoryFree)
{
    struct Case
    {
        bool developer;
        int limit, memory;
        size_t made;
        std::vector<int> released;
    } cases[] = {
        {true, 3, 8, 8, {1007, 1006, 1005}},
        {true, 20, 2, 2, {1001, 1000}}, // less memory than the limit: all of it is free
        {false, 3, 8, 0, {}},
        {true, 0, 8, 0, {}},
    };
    const bool developer = g_bDeveloper;
    for (const Case& c : cases)
    {
        engine = std::make_unique<TestEngine>();
        engine->acceptModes = true;
        engine->memoryTargets = c.memory;
        g_bDeveloper = c.developer;
        options.maxVramMb = c.limit;
        const bool started = engine->Init(options);
        g_bDeveloper = developer;
        ASSERT_TRUE(started);
        EXPECT_EQ(engine->made.size(), c.made) << c.limit << " of " << c.memory;
        EXPECT_EQ(engine->released, c.released) << c.limit << " of " << c.memory;
        EXPECT_FALSE(QV::RenderDevice::DoResourceFailed()) << "running out was the point";
        engine.reset();
    }
    // A device that never runs out: the 4096th target gives up the simulation, and every target is handed back.
    engine = std::make_unique<TestEngine>();
    engine->acceptModes = true;
    engine->memoryTargets = 100000;
    g_bDeveloper = true;
    options.maxVramMb = 3;
    const bool started = engine->Init(options);
    g_bDeveloper = developer;
    ASSERT_TRUE(started);
    EXPECT_EQ(engine->made.size(), 4096u);
    EXPECT_EQ(engine->released, engine->made);
}

TEST(EngineCounters, FrameMarkSkipsZero)
{
    QV::Engine engine;
    EXPECT_EQ(engine.AdvanceFrameMark(), 2u);
    engine.SetFrameMarkForTesting(0xFFFFFFFFu);
    EXPECT_EQ(engine.AdvanceFrameMark(), 0u);
    EXPECT_EQ(engine.AdvanceFrameMark(), 2u);

    engine.AddWaitFrames(2);
    engine.DecrementWaitFrames();
    engine.DecrementWaitFrames();
    engine.DecrementWaitFrames();
    EXPECT_EQ(engine.ReadWaitFrames(), 0u);
}

TEST(EngineOptions, AlignmentWordsAnywhereSetTheirFlags)
{
    auto* align = static_cast<ZEK::LuaStr*>(ZEK::LuaVar::GetById("config.Align"));
    ASSERT_NE(align, nullptr);
    struct Case
    {
        const char* text;
        uint32_t flags;
    };
    for (const Case c : {Case{"bottomright", 0x50u}, Case{"right bottom", 0x50u}, Case{"top,left", 0x28u},
                         Case{"", 0u}, Case{"centre", 0u}})
    {
        align->m_Value = c.text;
        QV::EngineOptions options{};
        QV::Engine::LoadOptions(options);
        EXPECT_EQ(options.windowFlags & 0x78u, c.flags) << c.text;
        EXPECT_EQ(options.vbChunkBytes, 1024 * 1024);
    }
    align->m_Value.clear();
    Brixwin::DeleteBrixRegistryValue(Brixwin::GetBrixAppRegistryKey(), "FullScreen", HKEY_CURRENT_USER);
    static_cast<ZEK::LuaBool*>(ZEK::LuaVar::GetById("config.IsFullscreen"))->m_Value = false;
}

// The shell's side of the display options: the saved size, and the size a mode change saves.
struct DisplayLink : QV::ShellLink
{
    void GetResolution(int& width, int& height) override
    {
        width = 800;
        height = 600;
    }
    void SetResolution(int width, int height) override { saved.push_back({width, height, 0}); }
    std::vector<Attempt> saved;
};

TEST(EngineOptions, FullScreenIsRememberedAndTheDisplayOptionsGiveTheSize)
{
    const NString key = Brixwin::GetBrixAppRegistryKey();
    auto* fullscreen = static_cast<ZEK::LuaBool*>(ZEK::LuaVar::GetById("config.IsFullscreen"));
    auto* width = static_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById("config.Width"));
    auto* height = static_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById("config.Height"));
    ASSERT_TRUE(fullscreen != nullptr && width != nullptr && height != nullptr);
    // Engines started earlier with a shell link left their size in the configuration.
    const int savedSize[2] = {width->m_Value, height->m_Value};
    width->m_Value = 0;
    height->m_Value = 0;
    Brixwin::DeleteBrixRegistryValue(key, "FullScreen", HKEY_CURRENT_USER);
    QV::EngineOptions options{};
    QV::Engine::LoadOptions(options); // the first start is full screen, and says so in the registry
    EXPECT_EQ(options.windowFlags & 1u, 1u);
    EXPECT_EQ(options.deviceFlags & 0x400u, 0x400u);
    EXPECT_TRUE(fullscreen->m_Value);
    EXPECT_EQ(GetBrixRegistryInt32(key, "FullScreen", HKEY_CURRENT_USER), 1);
    EXPECT_EQ(options.width, 0); // no game: the size stays the configuration's

    SetBrixRegistryInt32(key, "FullScreen", 0, HKEY_CURRENT_USER);
    DisplayLink link;
    QV::SetShellLink(&link);
    QV::Engine::LoadOptions(options);
    QV::SetShellLink(nullptr);
    EXPECT_EQ(options.windowFlags & 1u, 0u);
    EXPECT_FALSE(fullscreen->m_Value);
    EXPECT_EQ(options.width, 800);
    EXPECT_EQ(options.height, 600);
    Brixwin::DeleteBrixRegistryValue(key, "FullScreen", HKEY_CURRENT_USER);
    width->m_Value = savedSize[0];
    height->m_Value = savedSize[1];
}

struct Hook : QV::IRenderHook
{
    explicit Hook(std::vector<Hook*>& log) : log(log) {}
    void Render(QV::ERenderEvent) override { log.push_back(this); }
    std::vector<Hook*>& log;
};

TEST(EngineHooks, OncePerHookInAddressOrderUntilDestroyed)
{
    std::vector<Hook*> log;
    Hook pair[2] = {Hook(log), Hook(log)};
    auto never = std::make_unique<Hook>(log);
    QV::Engine::AddRenderHook(&pair[1]);
    QV::Engine::AddRenderHook(&pair[0]);
    QV::Engine::AddRenderHook(&pair[1]);
    QV::Engine::PostEventForRenderHooks(QV::ERenderEvent(1));
    EXPECT_EQ(log, (std::vector<Hook*>{&pair[0], &pair[1]}));
    never.reset(); // never added: harmless
    {
        Hook scoped(log);
        QV::Engine::AddRenderHook(&scoped);
    }
    log.clear();
    QV::Engine::PostEventForRenderHooks(QV::ERenderEvent(1));
    EXPECT_EQ(log.size(), 2u);
    QV::Engine::RemoveRenderHook(&pair[0]);
    QV::Engine::RemoveRenderHook(&pair[1]);
}

TEST_F(EngineTest, VideoModeRequestAppliesOnTheRenderThread)
{
    engine->acceptModes = true;
    ASSERT_TRUE(engine->Init(options));
    EXPECT_EQ(engine->VideoModeChangeStatus(), QV::VideoModeDone);
    std::thread script([&] { engine->ChangeVideoMode(32, 32, 32, 60, false, false); });
    script.join();
    EXPECT_EQ(engine->VideoModeChangeStatus(), QV::VideoModePending);
    engine->GetBuildEvent().Reset();
    DisplayLink link;
    QV::SetShellLink(&link);
    engine->ApplyVideoModeChange();
    QV::SetShellLink(nullptr);
    EXPECT_EQ(link.saved, (std::vector<Attempt>{{32, 32, 0}})) << "the new size is saved with the display options";
    EXPECT_EQ(engine->VideoModeChangeStatus(), QV::VideoModeDone);
    EXPECT_TRUE(engine->GetBuildEvent().Wait(0)) << "a mode change triggers building at once";

    // Nothing pending: nothing happens.
    engine->GetBuildEvent().Reset();
    engine->ApplyVideoModeChange();
    EXPECT_FALSE(engine->GetBuildEvent().Wait(0));

    // A change after which a resource cannot be restored is reported as failed, and stays so.
    struct Failing : QV::DeviceLostRestorer
    {
        Failing() : DeviceLostRestorer(RestorePass1) {}
        ~Failing() { QV::RenderDevice::UnregisterRestorerObject(this); }
        void ClearDevResources() override {}
        bool RestoreDevResources(unsigned) override { return false; }
    } failing;
    engine->ChangeVideoMode(48, 48, 32, 60, false, true);
    engine->ApplyVideoModeChange();
    EXPECT_EQ(engine->VideoModeChangeStatus(), QV::VideoModeFailed);
    engine->ApplyVideoModeChange();
    EXPECT_EQ(engine->VideoModeChangeStatus(), QV::VideoModeFailed);
    QV::RenderDevice::ClearResourceFailureStatus();
}

} // namespace reEngineTests
