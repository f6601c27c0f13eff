/*
 * Exercises the emulated system-information calls, most of them against a host of the test's
 * choosing. The SystemInfo fixture installs a FakeHost with SetBrixHostSource before each test and
 * removes it afterwards. The calls under test take the processor layout, user and machine names
 * and power state from what that host returns at call time, so a test assigns fields on mHost and
 * then calls. Tests without the fixture check fixed answers and behaviour: cached system records,
 * MulDiv rounding, one-time initialisation, pointer encoding, process and thread handles, thread
 * naming and raised exceptions.
 */
#include "System/BrixHostSource.h"
#include "Threads/CHThread.h"

#include <processenv.h>
#include <shellapi.h>
#include <sysinfoapi.h>
#include <windows.h>

#include <NThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace SystemInfoTests
{
// A machine of the test's choosing.
class FakeHost : public IBrixHostSource
{
  public:
    // Each override hands back the public field of the same purpose as it stands at call time, so
    // a test changes an answer by assigning the field. Only the page size is fixed.
    BrixProcessorLayout GetProcessorLayout() override { return layout; }
    size_t GetPageSize() override { return 16384; }
    NString GetUserName() override { return userName; }
    NString GetMachineName() override { return machineName; }
    // Copies the power field out and reports success through powerKnown, so clearing that flag
    // makes the host report the power state as unknown.
    bool GetPowerDescription(BrixPowerDescription& description) override
    {
        description = power;
        return powerKnown;
    }

    BrixProcessorLayout layout;
    NString userName;
    NString machineName;
    BrixPowerDescription power;
    // Defaults to true, so the power tests only need to fill the description.
    bool powerKnown = true;
};

class SystemInfo : public ::testing::Test
{
  protected:
    // SetUp installs the host before the test body runs. TearDown clears it so no pointer to this
    // mHost remains once the fixture is destroyed.
    void SetUp() override { SetBrixHostSource(&mHost); }
    void TearDown() override { SetBrixHostSource(nullptr); }
    FakeHost mHost;
};

// Counts callback runs for the once tests. It is atomic because two threads may enter at the same
// time.
std::atomic<int> gOnceCalls{0};

// Returns FALSE, which must leave the once word as it was so that the next call runs a callback
// again.
BOOL CALLBACK FailingInit(PINIT_ONCE, PVOID, PVOID*)
{
    gOnceCalls++;
    return FALSE;
}

BOOL CALLBACK SucceedingInit(PINIT_ONCE, PVOID parameter, PVOID* context)
{
    gOnceCalls++;
    // The pause keeps the first caller inside the callback long enough for the other thread to
    // arrive and have to wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (context != nullptr)
        *context = parameter;
    return TRUE;
}
} // namespace SystemInfoTests

using SystemInfoTests::SystemInfo;

TEST_F(SystemInfo, CoreMasksSplitTheLogicalProcessorsOverThePhysicalOnes)
{
    // Eight logical processors over four physical ones give two per core, so core i owns bits 2i
    // and 2i+1: masks 0x3, 0xC, 0x30 and 0xC0.
    mHost.layout.logical = 8;
    mHost.layout.physical = 4;
    mHost.layout.cacheSharing[1] = 2;
    mHost.layout.cacheSize[1] = 32768;
    mHost.layout.cacheSharing[2] = 1;
    mHost.layout.cacheSize[2] = 1 << 20;

    DWORD length = 0;
    SetLastError(0);
    EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The size needed counts 4 core records, then 2 and 1 cache records matching cacheSharing[1]
    // and [2], then 1 package record, at 32 bytes each: 8 × 32 = 256.
    ASSERT_EQ(length, (4u + 2 + 1 + 1) * 32);

    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(length / 32);
    // A length one byte short of the full need fails, even though the buffer itself is large
    // enough.
    DWORD short_ = length - 1;
    EXPECT_FALSE(GetLogicalProcessorInformation(records.data(), &short_));
    ASSERT_TRUE(GetLogicalProcessorInformation(records.data(), &length));
    const ULONG_PTR cores[] = {0x3, 0xC, 0x30, 0xC0};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(records[i].ProcessorMask, cores[i]);
        EXPECT_EQ(records[i].Relationship, RelationProcessorCore);
        EXPECT_EQ(records[i].u.ProcessorCore.Flags, 1);
    }
    // Records 4 to 6 are caches and record 7 is the package, which spans all eight bits, 0xFF.
    EXPECT_EQ(records[4].Relationship, RelationCache);
    EXPECT_EQ(records[4].u.Cache.Level, 1);
    EXPECT_EQ(records[4].u.Cache.Size, 32768u);
    EXPECT_EQ(records[6].u.Cache.Level, 2);
    EXPECT_EQ(records[6].ProcessorMask, ULONG_PTR(0xFF));
    EXPECT_EQ(records[7].Relationship, RelationProcessorPackage);
    EXPECT_EQ(records[7].ProcessorMask, ULONG_PTR(0xFF));

    DWORD_PTR process = 0, system = 0;
    // The layout is read again at call time, so four logical processors now give 0xF for both
    // masks.
    mHost.layout.logical = 4;
    EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(process, DWORD_PTR(0xF));
    EXPECT_EQ(system, DWORD_PTR(0xF));
}

TEST(SystemInformation, RecordIsCachedAndFixed)
{
    SYSTEM_INFO first{}, second{};
    GetSystemInfo(&first);
    GetNativeSystemInfo(&second);
    // The two calls must return byte-for-byte identical records.
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_EQ(first.u.s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM);
    EXPECT_EQ(first.dwAllocationGranularity, 65536u);
    EXPECT_GE(first.dwNumberOfProcessors, 1u);

    OSVERSIONINFOA version{};
    EXPECT_TRUE(GetVersionExA(&version));
    // The A form fills in the record size of 148 itself, although the caller left it 0. The W form
    // fails on a zeroed record.
    EXPECT_EQ(version.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(version.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    OSVERSIONINFOW wide{};
    EXPECT_FALSE(GetVersionExW(&wide));
}

TEST(SystemInformation, MulDivRoundsAsTheFrameworkDoes)
{
    // Halves round towards positive infinity: 7*3/2 = 10.5 gives 11, -7*3/2 = -10.5 gives -10 and
    // 5*1/-2 = -2.5 gives -2. A zero divisor gives 0. 0x40000000*4/2 is 2^31, so the 2^32 product
    // is not lost, and the result wraps to the int minimum.
    struct Case
    {
        int a, b, c, expected;
    } cases[] = {{7, 3, 2, 11}, {-7, 3, 2, -10}, {5, 1, -2, -2}, {1, 1, 0, 0}, {0x40000000, 4, 2, int(0x80000000u)}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

TEST(SystemInformation, AFailedInitOnceIsNotRecordedAsDone)
{
    using SystemInfoTests::gOnceCalls;
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    gOnceCalls = 0;
    // A failed callback leaves the word unset, so the second call runs the callback again.
    EXPECT_FALSE(InitOnceExecuteOnce(&once, SystemInfoTests::FailingInit, nullptr, nullptr));
    EXPECT_FALSE(InitOnceExecuteOnce(&once, SystemInfoTests::FailingInit, nullptr, nullptr));
    EXPECT_EQ(gOnceCalls.load(), 2);

    // Two threads on a fresh word: one call, and both return only after it finished.
    gOnceCalls = 0;
    // The same once word is reused here. That works only because the two failures left it in its
    // starting state.
    std::atomic<int> succeeded{0};
    auto run = [&]
    {
        PVOID context = nullptr;
        if (InitOnceExecuteOnce(&once, SystemInfoTests::SucceedingInit, &once, &context))
            succeeded++;
    };
    std::thread other(run);
    // The main thread races the worker for the same word.
    run();
    other.join();
    EXPECT_EQ(gOnceCalls.load(), 1);
    EXPECT_EQ(succeeded.load(), 2);
    EXPECT_EQ(once.Ptr, reinterpret_cast<PVOID>(2));
    // Once the word is done, the call reports success without running even a failing callback.
    EXPECT_TRUE(InitOnceExecuteOnce(&once, SystemInfoTests::FailingInit, nullptr, nullptr));
    EXPECT_EQ(gOnceCalls.load(), 1);
}

TEST(SystemInformation, PointerEncodingRoundTrips)
{
    int local = 0;
    // Covers null, one, all bits set and a real stack address. Each must survive encoding then
    // decoding, and decoding then encoding.
    for (uintptr_t value : {uintptr_t(0), uintptr_t(1), ~uintptr_t(0), reinterpret_cast<uintptr_t>(&local)})
    {
        PVOID p = reinterpret_cast<PVOID>(value);
        EXPECT_EQ(DecodePointer(EncodePointer(p)), p);
        EXPECT_EQ(EncodePointer(DecodePointer(p)), p);
    }
}

TEST_F(SystemInfo, NamesAreCountedInTheUnitsOfEachForm)
{
    mHost.userName = "Zoë Émile";
    char narrow[64];
    DWORD size = 0;
    SetLastError(0);
    // With size 0 the call fails with ERROR_INSUFFICIENT_BUFFER and leaves size at 0 rather than
    // reporting the need.
    EXPECT_FALSE(GetUserNameA(narrow, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 0u);
    size = sizeof narrow;
    ASSERT_TRUE(GetUserNameA(narrow, &size));
    EXPECT_STREQ(narrow, "Zo\xEB \xC9mile"); // the narrow code page, 1252
    // User-name sizes include the terminator. Nine characters, each one unit in both forms, give
    // 10.
    EXPECT_EQ(size, 10u);

    WCHAR wide[64];
    size = 64;
    ASSERT_TRUE(GetUserNameW(wide, &size));
    EXPECT_EQ(std::u16string(wide), u"Zoë Émile");
    EXPECT_EQ(size, 10u);

    // An empty name from the host makes the call return a built-in default name.
    mHost.userName = NString();
    size = 64;
    ASSERT_TRUE(GetUserNameA(narrow, &size));
    EXPECT_STREQ(narrow, "VodirUser");

    mHost.machineName = "abcdefghijklmnopqrst"; // 20 characters
    size = 0;
    // Machine names are cut to 15 characters. The failing call reports 16, room for those and the
    // terminator.
    EXPECT_FALSE(GetComputerNameA(narrow, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 16u);
    ASSERT_TRUE(GetComputerNameA(narrow, &size));
    EXPECT_STREQ(narrow, "abcdefghijklmno");
    // After success the size excludes the terminator, unlike the user-name calls.
    EXPECT_EQ(size, 15u);
    mHost.machineName = "Büro";
    size = 16;
    ASSERT_TRUE(GetComputerNameW(wide, &size));
    EXPECT_EQ(std::u16string(wide), u"Büro");
    EXPECT_EQ(size, 4u);
}

TEST(SystemInformation, DirectoriesWriteNothingIntoTooSmallBuffers)
{
    char narrow[32];
    std::memset(narrow, 'x', sizeof narrow);
    // The path has 10 characters. A buffer of 10 is left untouched and the call returns 11, the
    // size needed with the terminator. Success returns 10, without it.
    EXPECT_EQ(GetWindowsDirectoryA(narrow, 10), 11u);
    EXPECT_EQ(narrow[0], 'x');
    EXPECT_EQ(GetWindowsDirectoryA(narrow, 11), 10u);
    EXPECT_STREQ(narrow, "C:\\Windows");

    WCHAR wide[32];
    wide[0] = u'x';
    EXPECT_EQ(GetWindowsDirectoryW(wide, 5), 11u);
    EXPECT_EQ(wide[0], u'x');
    EXPECT_EQ(GetWindowsDirectoryW(wide, 32), 10u);
    EXPECT_EQ(std::u16string(wide), u"C:\\Windows");

    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(GetSystemDirectoryA(narrow, 25), 26u);
    EXPECT_EQ(narrow[0], 'x');
    EXPECT_EQ(GetSystemDirectoryA(narrow, 26), 25u);
    EXPECT_STREQ(narrow, "C:\\Vodir\\Windows\\System32");
    // A null buffer returns 0 even when the stated size would suffice.
    EXPECT_EQ(GetSystemDirectoryA(nullptr, 26), 0u);
}

TEST_F(SystemInfo, PowerStatusFollowsTheBattery)
{
    struct Case
    {
        bool battery;
        int level;
        bool charging;
        BYTE flag;
        BYTE percent;
    } cases[] = {
        {false, 0, false, BATTERY_FLAG_NO_BATTERY, 255},
        {true, 50, false, 0, 50},
        {true, 100, true, BATTERY_FLAG_CHARGING | BATTERY_FLAG_HIGH, 100},
        {true, 5, false, BATTERY_FLAG_CRITICAL, 5},
        {true, 6, false, BATTERY_FLAG_LOW, 6},
        {true, 34, false, 0, 34},
        {true, -100, false, BATTERY_FLAG_UNKNOWN, 255}, // the level cannot be measured
    };
    for (const Case& c : cases)
    {
        // Reset for each case so fields from the previous case cannot carry over.
        mHost.power = BrixPowerDescription();
        mHost.power.onMainsPower = !c.battery;
        mHost.power.hasBattery = c.battery;
        mHost.power.currentCapacity = c.level;
        mHost.power.charging = c.charging;
        SYSTEM_POWER_STATUS status{};
        ASSERT_TRUE(GetSystemPowerStatus(&status));
        // In these cases a level of 5 is critical, 6 is low, and 34 and 50 carry no flag. A
        // charging 100 is charging and high. No battery or a negative level gives percent 255.
        EXPECT_EQ(status.BatteryFlag, c.flag) << c.level;
        EXPECT_EQ(status.BatteryLifePercent, c.percent) << c.level;
        EXPECT_EQ(status.ACLineStatus, c.battery ? 0 : 1);
        EXPECT_EQ(status.BatteryLifeTime, 0xFFFFFFFFu);
    }
    mHost.powerKnown = false;
    SYSTEM_POWER_STATUS status{};
    // An unknown power state fails, and so does a null record.
    EXPECT_FALSE(GetSystemPowerStatus(&status));
    EXPECT_FALSE(GetSystemPowerStatus(nullptr));
}

TEST(SystemInformation, FixedAnswers)
{
    // The first call returns the fixed value shown, not the flags passed, and ES_USER_PRESENT
    // alone returns 0.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    EXPECT_EQ(SetThreadExecutionState(ES_USER_PRESENT), 0u);
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_SSE3_INSTRUCTIONS_AVAILABLE));
    EXPECT_FALSE(IsProcessorFeaturePresent(7));

    INT value = -1;
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &value, 0));
    EXPECT_EQ(value, 31);
    INT sticky[3] = {7, 8, 9};
    // The sticky-keys query succeeds but leaves the caller's buffer untouched.
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETSTICKYKEYS, 0, sticky, 0));
    EXPECT_EQ(sticky[0], 7);
    EXPECT_FALSE(SystemParametersInfoA(0x101E, 0, &value, 0));

    IMalloc* allocator = reinterpret_cast<IMalloc*>(0x1234);
    // The allocator is reported as not implemented, and the out pointer is set to null,
    // overwriting the dummy value.
    EXPECT_EQ(SHGetMalloc(&allocator), E_NOTIMPL);
    EXPECT_EQ(allocator, nullptr);

    EXPECT_EQ(ShellExecuteW(nullptr, u"Open", u"http://127.0.0.1/", nullptr, nullptr, 1),
              reinterpret_cast<HINSTANCE>(uintptr_t(SE_ERR_DDEFAIL)));
    SHELLEXECUTEINFOA info{};
    info.lpVerb = "print";
    EXPECT_FALSE(ShellExecuteExA(&info));

    // The current process opens to INVALID_HANDLE_VALUE, which GetProcessId maps back to the
    // current id. Any other id opens to null.
    EXPECT_EQ(OpenProcess(0, FALSE, GetCurrentProcessId()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetProcessId(OpenProcess(0, FALSE, GetCurrentProcessId())), GetCurrentProcessId());
    EXPECT_EQ(OpenProcess(0, FALSE, GetCurrentProcessId() + 1), nullptr);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), 0, &token));
    EXPECT_TRUE(CloseHandle(token));
}

TEST(SystemInformation, OpenThreadGivesAHandleOfItsOwn)
{
    // The same handle comes back for the same thread, and closing it does not invalidate it.
    HANDLE opened = OpenThread(0, FALSE, GetCurrentThreadId());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(CloseHandle(opened));
    // The thread object outlives the caller's close.
    EXPECT_EQ(OpenThread(0, FALSE, GetCurrentThreadId()), opened);
    EXPECT_TRUE(CloseHandle(opened));
    // The thread wrapper's id matches the system one.
    EXPECT_EQ(CHThread::CurrentCHThread()->GetThreadID(), GetCurrentThreadId());
    EXPECT_EQ(OpenThread(0, FALSE, 0x7FFFFFF0), nullptr);

    // Naming the main thread or an unknown one changes nothing and returns.
    const ULONG_PTR arguments[] = {0x1000, reinterpret_cast<ULONG_PTR>("name"), 0x7FFFFFF0, 0};
    // The id 0x7FFFFFF0 names no known thread, and the call must simply return.
    RaiseException(MS_VC_EXCEPTION, 0, 4, arguments);
}

TEST(SystemInformation, AThreadNamingItselfGetsTheSystemName)
{
    std::string seen;
    std::thread worker([&seen] {
        // The worker initialises the thread layer first, then names itself with the id 0xFFFFFFFF.
        // The read-back shows that this id applies the name to the calling thread.
        BrixInitialiseThreads();
        const ULONG_PTR arguments[] = {0x1000, reinterpret_cast<ULONG_PTR>("Build frames"), 0xFFFFFFFF, 0};
        RaiseException(MS_VC_EXCEPTION, 0, 4, arguments);
        char name[16] = {};
        // The 16-byte buffer matches the system limit for thread names, which "Build frames" fits
        // within.
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    worker.join();
    EXPECT_EQ(seen, "Build frames");
}

TEST(SystemInformationDeathTest, AForeignExceptionEndsTheProcess)
{
    // An access violation raised this way ends the process with exit code 1. EXPECT_EXIT runs it
    // in a child process.
    EXPECT_EXIT(RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr), ::testing::ExitedWithCode(1),
                "");
}
