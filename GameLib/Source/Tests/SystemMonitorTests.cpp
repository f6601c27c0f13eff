/*
 * Tests how CVodirSystemMonitor concludes at start-up whether the previous run was killed for
 * memory. A subclass fakes the crash check, the debugger state and report sending. The fixture
 * fixes the app version at "1.2.3" and the OS at 15.2, resets the alert presenter and drains
 * queued analytics. PreviousRun writes registry values as an earlier run would. A new monitor's
 * DetectOOMCrash then reads them, may queue KilledOOM events, show a dialog or submit a report,
 * and rewrites the registry for the current run.
 */
#include "GameLibFixture.h"

#include "Application/CVodirInfo.h"
#include "Application/CVodirSystemMonitor.h"

#include "Analytics/CVodirAnalytics.h"
#include "Events/CVodirEvent.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "System/CSystemUtilities.h"

#include "Testing/NMainLoopThread.h"
#include "UAlertPresenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace SystemMonitorTests
{
// The registry key under which every value in these tests is read and written.
constexpr const char* kKey = CVodirSystemMonitor::kConfigKey;

class TestMonitor : public CVodirSystemMonitor
{
  public:
    // Hands back mCrashed as the crash-check result and always returns 0.
    int GetAppCrashed(bool& crashed) const override
    {
        crashed = mCrashed;
        return 0;
    }
    bool IsDebuggerActive() const override { return mDebugger; }
    // Keeps the report text instead of sending it; mReports is mutable because the override is
    // const.
    int SendCrashReport(const NString& report, const NString&, const NString&) const override
    {
        mReports.push_back(report);
        return 0;
    }
    bool mCrashed = false;
    bool mDebugger = false;
    mutable std::vector<NString> mReports;
};

class SystemMonitor : public GameLibRegistryFixture
{
  protected:
    void SetUp() override
    {
        GameLibRegistryFixture::SetUp();
        mInfo = std::make_unique<ScopedVodirInfo>(ScopedVodirInfo::WithVersion("1.2.3"));
        CSystemUtilities::SetSystemVersionForTesting(0x0F0200); // 15.2
        UAlertPresenter::Reset();
        // Drains events left by earlier tests, so Kills and later checks see only this test's
        // events.
        CVodirAnalytics::Get()->TakeQueued();
    }
    void TearDown() override
    {
        UAlertPresenter::Reset();
        CSystemUtilities::SetSystemVersionForTesting(0);
        mInfo.reset();
        GameLibRegistryFixture::TearDown();
    }

    // The run before: the state its monitor recorded.
    static void PreviousRun(bool quit, bool backgrounded, const char* os = "15.2")
    {
        // A monitor is Reset first, then three of the values it leaves are overwritten with the
        // ones the case wants.
        TestMonitor earlier;
        earlier.Reset();
        SetBrixRegistryBoolean(kKey, "QuitIntentional", quit, HKEY_CURRENT_USER);
        SetBrixRegistryBoolean(kKey, "Backgrounded", backgrounded, HKEY_CURRENT_USER);
        SetBrixRegistryString(kKey, "OSVersion", os, HKEY_CURRENT_USER);
    }
    // The KilledOOM events since the last call, as their "WasBackgrounded" values.
    static std::vector<int64_t> Kills()
    {
        std::vector<int64_t> kills;
        // TakeQueued empties the queue, so each call returns only newer events. An event without a
        // numeric "WasBackgrounded" gives -1, so it can't pass for 0 or 1.
        for (const CVodirAnalyticsEvent& event : CVodirAnalytics::Get()->TakeQueued())
            if (event.GetName() == "Vodir.GameLib.SystemMonitor.KilledOOM")
                kills.push_back(event.GetValue("WasBackgrounded").GetNumber().value_or(NNumber(-1)).GetInt64());
        return kills;
    }

    std::unique_ptr<ScopedVodirInfo> mInfo;
    NMainLoopThread mMainLoop;
};

TEST_F(SystemMonitor, FirstStartReportsNothingAndRecordsTheVersions)
{
    TestMonitor monitor;
    // There is no AppVersion before any run, so nothing from a previous run is reported.
    EXPECT_EQ(GetBrixRegistryInt32(kKey, "AppVersion", HKEY_CURRENT_USER), 0);
    monitor.DetectOOMCrash();
    EXPECT_TRUE(Kills().empty());
    EXPECT_EQ(GetBrixRegistryInt32(kKey, "AppVersion", HKEY_CURRENT_USER), monitor.GetGameVersion());
    EXPECT_EQ(GetBrixRegistryString(kKey, "OSVersion", HKEY_CURRENT_USER), "15.2");
    EXPECT_TRUE(monitor.IsActive());
}

TEST_F(SystemMonitor, WhatTheNextStartConcludes)
{
    // Only the backgrounded kill, with no quit, crash, OS change or debugger, queues a KilledOOM
    // event (value 1). None of these cases shows a dialog or sends a report, unlike the foreground
    // kill below.
    const struct
    {
        bool quit;
        bool backgrounded;
        bool crashed;
        bool debugger;
        const char* os;
        std::vector<int64_t> kills;
    } cases[] = {
        {true, false, false, false, "15.2", {}},   // orderly quit
        {false, false, true, false, "15.2", {}},   // caught crash
        {false, true, false, false, "15.2", {1}},  // killed in the background: no dialog
        {false, false, false, false, "15.1", {}},  // killed right after an OS update
        {false, false, false, true, "15.2", {}},   // under a debugger
    };
    for (const auto& test : cases)
    {
        // PreviousRun rewrites all three values on each pass, so a case never inherits the
        // previous case's outcome.
        PreviousRun(test.quit, test.backgrounded, test.os);
        TestMonitor monitor;
        monitor.mCrashed = test.crashed;
        monitor.mDebugger = test.debugger;
        monitor.DetectOOMCrash();
        EXPECT_EQ(Kills(), test.kills) << test.quit << test.backgrounded << test.crashed << test.os;
        EXPECT_TRUE(monitor.mReports.empty());
        EXPECT_EQ(UAlertPresenter::GetShown().size(), 0u);
        // Every start records this run and clears the flags.
        EXPECT_FALSE(GetBrixRegistryBoolean(kKey, "QuitIntentional", HKEY_CURRENT_USER));
        EXPECT_FALSE(GetBrixRegistryBoolean(kKey, "Backgrounded", HKEY_CURRENT_USER));
        // OSVersion is rewritten to the current "15.2" even when the case's earlier run recorded
        // "15.1".
        EXPECT_EQ(GetBrixRegistryString(kKey, "OSVersion", HKEY_CURRENT_USER), "15.2");
    }
}

TEST_F(SystemMonitor, ForegroundKillOffersTheCrashDialog)
{
    // Rejected: the event was sent, nothing is submitted.
    PreviousRun(false, false);
    // Each block scripts a different button answer: the first leads to no report, the second to
    // exactly one.
    UAlertPresenter::Script(UAlertAnswer::Press(6));
    TestMonitor rejected;
    rejected.DetectOOMCrash();
    // The KilledOOM event with WasBackgrounded 0 is queued whichever answer is scripted.
    EXPECT_EQ(Kills(), std::vector<int64_t>{0});
    EXPECT_EQ(UAlertPresenter::GetShown().size(), 1u);
    EXPECT_TRUE(rejected.mReports.empty());

    // Reported: the report names the kind of crash.
    PreviousRun(false, false);
    UAlertPresenter::Script(UAlertAnswer::Press(7));
    TestMonitor reported;
    reported.DetectOOMCrash();
    EXPECT_EQ(Kills(), std::vector<int64_t>{0});
    ASSERT_EQ(reported.mReports.size(), 1u);
    const std::string report = reported.mReports[0].GetStdString();
    // The report carries the crash type and the short version "1.2.3" set by the fixture.
    EXPECT_NE(report.find("\nCrash type: Foreground OOM\nShort version: 1.2.3\nHardware Model: "), std::string::npos);
    EXPECT_NE(report.find("Application was killed in foreground due to excessive memory usage"), std::string::npos);
}

TEST_F(SystemMonitor, RunStateFollowsTheAppEventsOnceActive)
{
    TestMonitor monitor;
    CVodirEvent deactivate(kKEventClassApplication, kKEventAppDidDeactivate);
    CVodirEvent lowMemory(kKEventClassApplication, kKEventAppLowMemory);
    CVodirEvent quit(kKEventClassApplication, kKEventAppShouldQuit);
    CVodirEvent activate(kKEventClassApplication, kKEventAppDidActivate);

    // Before DetectOOMCrash: the low-memory event still counts, the flags stay.
    EXPECT_EQ(monitor.ProcessEvent(deactivate), kNErrNotHandled);
    EXPECT_EQ(monitor.ProcessEvent(lowMemory), kNErrNotHandled);
    EXPECT_FALSE(GetBrixRegistryBoolean(kKey, "Backgrounded", HKEY_CURRENT_USER));
    // Only LowMemory was queued, with a positive ResidentMemory, and the deactivate before
    // DetectOOMCrash left Backgrounded unset.
    const std::vector<CVodirAnalyticsEvent> events = CVodirAnalytics::Get()->TakeQueued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetName(), "Vodir.GameLib.SystemMonitor.LowMemory");
    EXPECT_GT(events[0].GetValue("ResidentMemory").GetNumber()->GetInt64(), 0);

    // After DetectOOMCrash the events write the registry: deactivate sets Backgrounded, activate
    // clears it, and should-quit sets QuitIntentional.
    monitor.DetectOOMCrash();
    monitor.ProcessEvent(deactivate);
    EXPECT_TRUE(GetBrixRegistryBoolean(kKey, "Backgrounded", HKEY_CURRENT_USER));
    monitor.ProcessEvent(activate);
    EXPECT_FALSE(GetBrixRegistryBoolean(kKey, "Backgrounded", HKEY_CURRENT_USER));
    monitor.ProcessEvent(quit);
    EXPECT_TRUE(GetBrixRegistryBoolean(kKey, "QuitIntentional", HKEY_CURRENT_USER));
}

TEST_F(SystemMonitor, OSVersionTextDropsAZeroPatch)
{
    EXPECT_EQ(CVodirSystemMonitor::GetOSVersionText(), "15.2");
    // 0x0F0201 splits into bytes 15, 2 and 1, giving "15.2.1". SetUp's 0x0F0200 has a zero low
    // byte, so its text stops at "15.2".
    CSystemUtilities::SetSystemVersionForTesting(0x0F0201);
    EXPECT_EQ(CVodirSystemMonitor::GetOSVersionText(), "15.2.1");
}
} // namespace SystemMonitorTests
