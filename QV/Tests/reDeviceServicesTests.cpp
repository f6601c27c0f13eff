// Device information, error reporting, the frame clock and the frame hooks.
#include "TvnTestEnvironment.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "reClock.h"
#include "reDX9Error.h"
#include "reDeviceInfo.h"
#include "luaServiceExports.h"
#include "Formats/ioVersion.h"
#include "reFrameHooks.h"

#include <string>
#include <vector>

namespace reDeviceServicesTests
{

// Fake millisecond time, installed through Clock::SetTimeSource so the test sets every tick.
uint32_t g_now = 0;
uint32_t Now()
{
    return g_now;
}

TEST(Clock, LongStepsAreSkippedAndTimeIsScaled)
{
    g_now = 4000000000u; // the millisecond count wraps below
    QV::Clock::SetTimeSource(&Now);
    QV::Clock clock;
    struct Step
    {
        uint32_t advance;
        float total, deltaTime;
    };
    // A step over two seconds adds nothing and gives a delta of 0; a step of exactly 2000 ms still
    // counts.
    const Step steps[] = {
        {1500, 1.5f, 1.5f},
        {5000, 1.5f, 0.0f}, // a stall: nothing added
        {30000, 1.5f, 0.0f},
        {2000, 3.5f, 2.0f}, // exactly two seconds still counts
    };
    for (const Step& step : steps)
    {
        g_now += step.advance;
        clock.Update();
        EXPECT_FLOAT_EQ(clock.GetTotal(), step.total) << step.advance;
        EXPECT_FLOAT_EQ(clock.GetDeltaTime(), step.deltaTime) << step.advance;
    }
    // Scale and offset apply to GetTime only: the total is 3.5 + 0.25 = 3.75, so the time is 3.75
    // · 2 + 10 = 17.5, while the delta stays an unscaled 0.25.
    clock.SetScale(2.0f);
    clock.SetOffset(10.0f);
    g_now += 250;
    clock.Update();
    EXPECT_FLOAT_EQ(clock.GetTime(), 3.75f * 2.0f + 10.0f);
    EXPECT_FLOAT_EQ(clock.GetDeltaTotal(), 0.25f);
    clock.Reset();
    EXPECT_EQ(clock.GetTotal(), 0.0f);
    // Puts back the default time source for later tests.
    QV::Clock::SetTimeSource(nullptr);
}

TEST(DX9Error, ResultNameThenMessageAndAFreshBufferEachTime)
{
    // The text is the result's name, a newline, then the formatted message.
    QV::DX9Error(D3DERR_INVALIDCALL, "lock of %d failed", 3);
    const std::string first = QV::GetLastDX9ErrorText();
    EXPECT_NE(first.find("\nlock of 3 failed"), std::string::npos) << first;
    EXPECT_GT(first.find('\n'), 0u); // the result's name comes first
    // With result 0 there is no name line, only the message.
    QV::DX9Error(0, "short");
    EXPECT_EQ(QV::GetLastDX9ErrorText(), "short");
    // The same call gives the same text, so the buffer is rewritten each time rather than appended
    // to.
    QV::DX9Error(0, "short");
    EXPECT_EQ(QV::GetLastDX9ErrorText(), "short");
    const std::string longText(20000, 'x');
    QV::DX9Error(0, "%s", longText.c_str());
    EXPECT_EQ(QV::GetLastDX9ErrorText().size(), 8191u); // cut at the buffer
}

// DeviceInfo caches what it reads, so it is reset before and after each test to keep values from
// crossing tests.
class DeviceInfoTest : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        QV::DeviceInfo::ResetForTesting();
    }
    void TearDown() override
    {
        QV::DeviceInfo::ResetForTesting();
        Fixture::TearDown();
    }
};

TEST_F(DeviceInfoTest, AdapterFactsAndRegistryOverrides)
{
    const NString key = Brixwin::GetBrixAppRegistryKey();
    EXPECT_EQ(QV::DeviceInfo::DepthTextureType(), 0); // nothing read yet
    // Without an override DirectDraw measures the adapter's local video memory.
    Brixwin::DeleteBrixRegistryValue(key, "OverrideGPUMem", HKEY_CURRENT_USER);
    ASSERT_EQ(CVodirGPU::GetCurrentGPU(), &TvnTestEnvironment::MetalGPU());
    // The test GPU reports 96 MB; setting it to 0 next shows that the first answer is cached.
    TvnTestEnvironment::MetalGPU().vramMegabytes = 96;
    EXPECT_EQ(QV::DeviceInfo::GetDeviceMemoryMb(), 96u);
    TvnTestEnvironment::MetalGPU().vramMegabytes = 0;
    EXPECT_EQ(QV::DeviceInfo::GetDeviceMemoryMb(), 96u); // cached
    QV::DeviceInfo::ResetForTesting();
    // A result of 0 is not cached, so the next call reads again and picks up the override.
    EXPECT_EQ(QV::DeviceInfo::GetDeviceMemoryMb(), 0u); // nothing to measure: asked again next time
    SetBrixRegistryInt32(key, "OverrideGPUMem", 512, HKEY_CURRENT_USER);
    EXPECT_EQ(QV::DeviceInfo::GetDeviceMemoryMb(), 512u);
    SetBrixRegistryInt32(key, "OverrideGPUMem", 4096 + 7, HKEY_CURRENT_USER);
    EXPECT_EQ(QV::DeviceInfo::GetDeviceMemoryMb(), 512u); // cached
    QV::DeviceInfo::ResetForTesting();
    // 4103 MB as bytes overflows 32 bits: 4103 · 2^20 mod 2^32 = 7 · 2^20, which reads back as 7
    // MB.
    EXPECT_EQ(QV::DeviceInfo::GetDeviceMemoryMb(), 7u); // through a 32-bit byte count

    ASSERT_TRUE(QV::DeviceInfo::ReadAdapterInfo());
    EXPECT_EQ(QV::DeviceInfo::GetVertexShaderVersion(), 0x0300u);
    const uint32_t unversioned = QV::DeviceInfo::GetHardwareId();
    EXPECT_NE(unversioned, 0xFFFFFFFFu);
    // The game's version is hashed in once the application gives it.
    static YOK::RCPtr<YOK::IVersion> s_version;
    // The file does not exist; the version comes from the string. Its major, minor, network
    // version and revision are XORed into the id.
    s_version = YOK::LoadVersion("no such version file", "2.01.477.107366");
    ZEK::SetVersionSource([]() -> YOK::IVersion* { return s_version.Get(); });
    EXPECT_EQ(QV::DeviceInfo::GetHardwareId(), unversioned ^ s_version->GetMajor() ^ s_version->GetMinor() ^
                                                   s_version->GetNetworkVersion() ^ s_version->GetRevision());
    ZEK::SetVersionSource(nullptr);
    s_version = nullptr;
    const std::string name = QV::DeviceInfo::GetGpuName();
    EXPECT_FALSE(name.empty());

    QV::DeviceInfo::ResetForTesting();
    const std::string override(600, 'G');
    SetBrixRegistryString(key, "OverrideGPUClass", NString(override.c_str()), HKEY_CURRENT_USER);
    // The override is cut to its first 511 characters.
    EXPECT_EQ(std::string(QV::DeviceInfo::GetGpuName()), override.substr(0, 511));
    Brixwin::DeleteBrixRegistryValue(key, "OverrideGPUClass", HKEY_CURRENT_USER);
    Brixwin::DeleteBrixRegistryValue(key, "OverrideGPUMem", HKEY_CURRENT_USER);
}

// Shared by every LoggingHooks, so the log shows the order of calls across hooks.
std::vector<std::string> g_hookLog;
class LoggingHooks : public QV::IFrameHooks
{
  public:
    explicit LoggingHooks(const char* name) : m_name(name) {}
    void OnPreSceneEnum() override { g_hookLog.push_back(std::string("pre ") + m_name); }
    void OnPostSceneEnum() override { g_hookLog.push_back(std::string("post ") + m_name); }

  private:
    const char* m_name;
};

TEST(FrameHooks, CalledInRegistrationOrder)
{
    // With no hooks registered the call must log nothing.
    QV::IFrameHooks::PreSceneEnum(); // none registered
    LoggingHooks a("a"), b("b");
    QV::IFrameHooks::Register(&a);
    QV::IFrameHooks::Register(&b);
    QV::IFrameHooks::PreSceneEnum();
    QV::IFrameHooks::PostSceneEnum();
    QV::IFrameHooks::Unregister(&a);
    QV::IFrameHooks::Unregister(&b);
    // Both hooks are unregistered, so this call adds nothing; only the four entries from the
    // registered calls remain.
    QV::IFrameHooks::PostSceneEnum();
    EXPECT_EQ(g_hookLog, (std::vector<std::string>{"pre a", "pre b", "post a", "post b"}));
}

} // namespace reDeviceServicesTests
