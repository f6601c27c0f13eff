/*
 * Exercises system helpers: events and critical sections across threads, the precise counter's
 * tick-count fallback and its overflow-free scaling, executable path splitting, registry keys, app
 * name and language lookup, processor description fallbacks, and the priority order of statistics
 * senders. The registry tests rely on SystemRegistry, which points the bundle and home folders at
 * a fresh temporary directory and closes the registry in both SetUp and TearDown, so each of those
 * tests starts from an empty store.
 */
#include "crProcessorInfo.h"
#include "crRegKey.h"
#include "crStatsSender.h"
#include "crSync.h"
#include "crSystem.h"
#include "crTime.h"

#include "NBundle.h"
#include "NFileUtilities.h"
#include "Registry/CVodirBrixRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace crSystemTests
{

TEST(SyncObjects, AutoResetEventReleasesOneWait)
{
    // true selects auto-reset: one successful wait consumes the signal.
    YOK::CSyncEvent autoEvent(true);
    EXPECT_FALSE(autoEvent.Wait(0));
    autoEvent.Signal();
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0));

    // false selects manual reset: the signal stays until Reset.
    YOK::CSyncEvent manual(false);
    manual.Signal();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));

    // A waiter on another thread wakes when signalled.
    std::thread signaller([&autoEvent] { autoEvent.Signal(); });
    // Waits with a timeout of -1 until the other thread signals.
    EXPECT_TRUE(autoEvent.Wait(-1));
    signaller.join();
}

TEST(SyncObjects, CriticalSectionIsRecursiveAndExclusive)
{
    YOK::CCriticalSection cs("test");
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
            {
                // Entering twice on one thread must not block, and each Enter needs its own Leave.
                // 4 × 5000 increments reach 20000 only if no two threads are ever inside at once.
                cs.Enter();
                cs.Enter();
                ++counter;
                cs.Leave();
                cs.Leave();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
}

TEST(Clocks, CounterFallsBackToTicksWithoutFrequency)
{
    const uint32_t saved = YOK::GetPerformanceFrequency();
    // A frequency of 0 forces the fallback. The saved value is restored afterwards so later tests
    // see the real frequency.
    YOK::SetPerformanceFrequency(0);
    const uint32_t before = YOK::GetTickCount();
    const int64_t precise = YOK::QueryPerformanceCounterPrecise(100000);
    const uint32_t after = YOK::GetTickCount();
    // Milliseconds, not 10-microsecond units.
    EXPECT_LE(uint32_t(precise) - before, after - before);
    YOK::SetPerformanceFrequency(saved);

    // The quotient-and-remainder scaling neither overflows nor loses the remainder.
    EXPECT_EQ(YOK::ScaleCounter(int64_t(1) << 62, 100000, 1000000000), (int64_t(1) << 62) / 10000);
    // 1999 · 1000 / 2000 = 999.5, which truncates to 999.
    EXPECT_EQ(YOK::ScaleCounter(1999, 1000, 2000), 999);
}

TEST(SystemQueries, ExecutablePathSplitsIntoFolderAndName)
{
    // Backslashes become slashes and the folder keeps a trailing slash; the leading double
    // backslash of a share path is kept.
    EXPECT_EQ(YOK::ExecPathToDirectory("C:\\Games\\App\\game.exe"), "C:/Games/App/");
    EXPECT_EQ(YOK::ExecPathToFilename("C:\\Games\\App\\game.exe"), "game.exe");
    EXPECT_EQ(YOK::ExecPathToDirectory("\\\\server\\share\\game.exe"), "\\\\server/share/");
    // A bare name is its own file name.
    EXPECT_EQ(YOK::ExecPathToFilename("game.exe"), "game.exe");
    EXPECT_EQ(YOK::AnsiToUTF8(""), "");
    EXPECT_EQ(YOK::AnsiToUTF8("plain"), "plain");
    EXPECT_EQ(YOK::GetWindowsVersion(), 8);
    EXPECT_FALSE(YOK::IsWin95Kernel());
    EXPECT_FALSE(YOK::GetUserNameA().empty());
    std::thread([] { YOK::SetThreadName("Named"); }).join();
}

// A private registry file per test, as the emulation's own registry tests do.
class SystemRegistry : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
        std::string pattern = "/tmp/yokreg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = NFile(pattern.c_str());
        NFile bundle = m_folder.GetChild("Bundle");
        // The registry file's location comes from this entry in the bundle's Info.json.
        const std::string info = "{\"VodirRegistryPath\": \"Prefs/registry.xml\"}";
        ASSERT_EQ(NFile(bundle.GetChild("Info.json")).SetData(NData(info.size(), info.data())), kNoErr);
        NBundle::SetMainFolder(bundle);
        NFileUtilities::SetHomeDirectory(m_folder.GetChild("Home"));
        Brixwin::CloseBrixRegistry();
    }
    void TearDown() override
    {
        Brixwin::CloseBrixRegistry();
        NBundle::SetMainFolder(NFile());
        NFileUtilities::SetHomeDirectory(NFile());
        NFile(m_folder).Delete();
    }
    NFile m_folder;
};

TEST_F(SystemRegistry, KeysAreCreatedInReadModeAndValuesMatchExactly)
{
    YOK::RegKey root;
    root.OpenKey(HKEY_LOCAL_MACHINE);
    YOK::RegKey software;
    // nullptr means success, even though Software does not yet exist in the fresh store and only
    // rkRead is requested.
    ASSERT_EQ(software.OpenKey(root, "Software", YOK::RegKey::rkRead), nullptr);
    YOK::RegKey app;
    ASSERT_EQ(app.OpenKey(software, "Test App", YOK::RegKey::rkRead | YOK::RegKey::rkWrite), nullptr);
    app.SetValue("Name", "value");
    app.SetValue("Other", "x");
    EXPECT_EQ(app.GetValue("Name"), "value");
    // Value names match case-sensitively, and a missing value reads as an empty string.
    EXPECT_EQ(app.GetValue("name"), "");
    EXPECT_EQ(app.GetValue("missing"), "");
    YOK::RegKey closed;
    // A key that was never opened ignores writes and reads as empty.
    closed.SetValue("Name", "ignored");
    EXPECT_EQ(closed.GetValue("Name"), "");
}

TEST_F(SystemRegistry, AppNameAndLanguageComeFromTheStudioKey)
{
    YOK::SetAppId("TestGame");
    // With no studio key in the store, the id itself serves as the app name and English as the
    // language.
    EXPECT_EQ(YOK::GetAppName(false), "TestGame");
    EXPECT_EQ(YOK::GetLanguage(), "English");
    YOK::SetAppId("TestGame");
    EXPECT_EQ(YOK::GetAppName(true), "");

    YOK::RegKey root;
    root.OpenKey(HKEY_LOCAL_MACHINE);
    YOK::RegKey software, studio, app;
    ASSERT_EQ(software.OpenKey(root, "Software", YOK::RegKey::rkWrite), nullptr);
    ASSERT_EQ(studio.OpenKey(software, "Brenhold Games", YOK::RegKey::rkWrite), nullptr);
    ASSERT_EQ(app.OpenKey(studio, "OtherGame", YOK::RegKey::rkWrite), nullptr);
    app.SetValue("appname", "Other Game");
    app.SetValue("Language", "German");

    // A new id empties the caches, so the registry is read again.
    YOK::SetAppId("OtherGame");
    EXPECT_EQ(YOK::GetAppName(false), "Other Game");
    EXPECT_EQ(YOK::GetLanguage(), "German");
    // Leaves the app id empty for the tests that follow.
    YOK::SetAppId("");
}

TEST_F(SystemRegistry, ProcessorDescriptionFallsBackToTheMaker)
{
    HKEY key = nullptr;
    // Opens the description key of processor 0 for writing; each case overwrites both values and
    // builds a new CProcessorInfo.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, nullptr,
                              0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const struct
    {
        const char* name;
        const char* vendor;
        const char* description;
    } cases[] = {
        {"", "GenuineIntel", "Intel unknown family and model"},
        {"", "Someone", "Unknown processor "},
        {"Fast CPU", "AuthenticAMD", "Fast CPU"},
    };
    for (const auto& c : cases)
    {
        // The +1 includes the terminating null in the REG_SZ data.
        RegSetValueExA(key, "ProcessorNameString", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.name),
                       DWORD(strlen(c.name) + 1));
        RegSetValueExA(key, "VendorIdentifier", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.vendor),
                       DWORD(strlen(c.vendor) + 1));
        YOK::CProcessorInfo info;
        // An empty name falls back to a text based on the vendor value, while a nonempty name is
        // used as it stands.
        EXPECT_EQ(info.GetProcessorDescription(), c.description);
    }
    RegCloseKey(key);
}

namespace
{
class CountingSender : public YOK::StatsSender
{
  public:
    // The priority is passed to the base, which the test relies on for the list order.
    explicit CountingSender(int priority) : StatsSender(priority) {}
    void OnGetStatistics(float, int, int, char*, unsigned long) override {}
};
} // namespace

TEST(StatsSenders, ListedInPriorityThenConstructionOrder)
{
    // Senders sort by ascending priority, with ties in construction order: b(1), d(3), a(5), c(5).
    CountingSender a(5), b(1), c(5), d(3);
    auto senders = YOK::StatsSender::GetSenders();
    std::vector<YOK::StatsSender*> ours;
    for (auto* s : senders)
        if (s == &a || s == &b || s == &c || s == &d)
            ours.push_back(s);
    EXPECT_EQ(ours, (std::vector<YOK::StatsSender*>{&b, &d, &a, &c}));
    {
        CountingSender temporary(2);
        EXPECT_EQ(YOK::StatsSender::GetSenders().size(), senders.size() + 1);
    }
    // Destroying the temporary sender removes it from the list again.
    EXPECT_EQ(YOK::StatsSender::GetSenders().size(), senders.size());
}

} // namespace crSystemTests
