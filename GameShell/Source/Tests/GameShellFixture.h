#pragma once

#include "Alerts/CVodirAlert.h"
#include "Alerts/CVodirAlertManager.h"
#include "Application/CVodirInfo.h"
#include "Application/CVodirProcess.h"
#include "Game/CVodirGame.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirState.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CGameRulesLoader.h"
#include "Targets/iOS/CVodirMain.h"
#include "Threads/CHThread.h"

#include "NBundle.h"
#include "NCommandLine.h"
#include "NFileUtilities.h"
#include "NLog.h"
#include "NPreferences.h"
#include "Testing/NTestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Answers every alert at once with a chosen button (0: the alert's default) and keeps what it was shown.
class GameShellAlertManager : public CVodirAlertManager
{
  public:
    void Push(CVodirAlert& alert) override
    {
        mPushed++;
        mButtons.clear();
        for (const KAlertButton& button : alert.GetButtons())
            mButtons.push_back(button.value);
        mExplanation = alert.GetExplanation();
        const int value = mAnswer != 0 ? mAnswer : alert.GetDefaultResult();
        if (auto callback = alert.GetCallBack())
            callback(&alert, value);
        mLastValue = value;
    }
    // Modal alerts are answered the same way.
    int DoFallbackAlert(CVodirAlert& alert) override
    {
        Push(alert);
        return mLastValue;
    }
    bool IsCurrentlyAsync() override { return mAsync; }

    int mAnswer = 0;
    int mLastValue = 0;
    bool mAsync = false;
    int mPushed = 0;
    std::vector<int> mButtons;
    NString mExplanation;
};

// Runs `work` on a thread of its own and waits for it at most `seconds`. Threads caught in a deadlock can no
// longer be stopped, so running out of time ends the process.
inline void GameShellRunWithin(int seconds, const std::function<void()>& work)
{
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
    {
        std::fprintf(stderr, "%s: still running after %d seconds (deadlock?)\n",
                     ::testing::UnitTest::GetInstance()->current_test_info()->name(), seconds);
        std::abort();
    }
    runner.join();
    done.get();
}

// How a test's Terminate ended.
struct GameShellProcessEnded
{
    int status;
    bool fast;
};

// A process of its own for each test: a home folder with a fresh registry and preferences, a bundle, the
// application information given by the test, and a process object whose end throws.
class GameShellFixture : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        // As in the program, the process's first thread is the emulation's main thread.
        BrixInitialiseThreads();
        NFile bundle = Child("Bundle");
        bundle.CreateDirectory();
        bundle.GetChild("Info.json")
            .SetData(Bytes(R"({"CFBundleIdentifier":"test.shell","VodirRegistryPath":"Test/Registry.xml"})"));
        NBundle::SetMainFolder(bundle);
        // The game's data root: the bundle's "Data" folder.
        bundle.GetChild("Data").CreateDirectory();
        NFileUtilities::SetHomeDirectory(Child("Home"));
        Brixwin::CloseBrixRegistry();
        mSavedPreferences = NPreferences::Get()->GetFile();
        NPreferences::Get()->SetFile(Child("Preferences.plist"));
        mSavedArguments = NCommandLine::Get()->GetArguments();
        SetInfo(NDictionary());
        CVodirGameProperties::Get()->RemoveAllProperties();
        CVodirState::Get()->ResetForTesting();
        CVodirProcess::Get()->ResetForTesting();
        CVodirAlert::SetManager(&mAlerts);
        CVodirGame::ResetBasicAnalyticsEventsForTesting();
        // The rules loader reads the bundle and registry of the test that builds it.
        Rules::CGameRulesLoader::DestroyInstance();
        CVodirProcess::SetExitFunctionForTesting(
            [](int status, bool fast) {
                throw GameShellProcessEnded{status, fast};
            });
    }

    void TearDown() override
    {
        NLog::SetHandler(nullptr);
        CVodirProcess::SetExitFunctionForTesting(nullptr);
        CVodirProcess::Get()->ResetForTesting();
        Rules::CGameRulesLoader::DestroyInstance();
        CVodirMain::SetGameFactoryForTesting(nullptr);
        CVodirGame::SetAnalyticsPermissionsResultForTesting(0);
        CVodirAlert::SetManager(nullptr);
        CVodirInfo::SetInstance(nullptr);
        mInfo.reset();
        CVodirGameProperties::Get()->RemoveAllProperties();
        Brixwin::SetBrixAppRegistryKey(NString());
        Brixwin::CloseBrixRegistry();
        NCommandLine::Get()->SetArguments(mSavedArguments);
        NPreferences::Get()->SetFile(mSavedPreferences);
        NFileUtilities::SetHomeDirectory(NFile());
        NBundle::SetMainFolder(NFile());
        NTestFolder::TearDown();
    }

    // Keeps what the program writes to its log from now on.
    void CaptureLog()
    {
        NLog::SetHandler(
            [this](const NString& line)
            {
                std::lock_guard hold(mLogLock);
                mLog.push_back(line);
            });
    }
    std::vector<NString> LogLines(const char* prefix) const
    {
        std::lock_guard hold(mLogLock);
        std::vector<NString> lines;
        for (const NString& line : mLog)
            if (line.StartsWith(prefix))
                lines.push_back(line);
        return lines;
    }

    // The application information as the game sees it.
    void SetInfo(const NDictionary& info)
    {
        auto replacement = std::make_unique<CVodirInfo>(info);
        CVodirInfo::SetInstance(replacement.get());
        mInfo = std::move(replacement);
    }

    void SetVersion(const char* shortVersion, const char* suffix = "")
    {
        SetInfo(
            NDictionary{{"InfoPlist", NVariant(NDictionary{{"VersionShort", NVariant(NString(shortVersion))},
                                                           {"VersionSuffix", NVariant(NString(suffix))}})}});
    }

    GameShellAlertManager mAlerts;
    mutable std::mutex mLogLock;
    std::vector<NString> mLog;
    std::unique_ptr<CVodirInfo> mInfo;
    NFile mSavedPreferences;
    std::vector<NString> mSavedArguments;
};
