/*
 * Tests how a game's run turns its start-up and execution results into game results, and how the
 * process entry creates, runs, deletes, terminates and relaunches the game. PhaseGame replaces the
 * pre-execution hook and Shutdown with counters and a chosen result, and it can flag its own
 * destruction. The process-ending calls throw GameShellProcessEnded, carrying the status and
 * whether termination was fast, and the tests catch it. Other tests check the command line handed
 * on, the link and key that game creation fills in, and the version values written at start-up.
 */
#include "GameShellFixture.h"

#include "Legacy/CVodirGameLegacy.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Registry/CBrixRegistryAccessors.h"

#include "luaGameLinks.h"

namespace RunTests
{
// A game whose execution phase stops at its pre-execution hook, with the calls counted.
class PhaseGame : public CMarendo_3Game
{
  public:
    // The optional flag is set from the destructor, so a test can see whether the process entry
    // deleted the game.
    explicit PhaseGame(int executeResult, bool* destroyed = nullptr)
        : mExecuteResult(executeResult), mDestroyed(destroyed)
    {
    }
    ~PhaseGame() override
    {
        if (mDestroyed != nullptr)
            *mDestroyed = true;
    }
    // Stands in for execution: Run gets the chosen result here and goes no further.
    int ExecuteLegacyPre() override
    {
        mExecutes++;
        return mExecuteResult;
    }
    void Shutdown() override { mShutdowns++; }

    int mExecuteResult;
    bool* mDestroyed;
    int mExecutes = 0;
    int mShutdowns = 0;
};

using RunFixture = GameShellFixture;

TEST_F(RunFixture, ResultsMapToTheThreeGameResults)
{
    struct Case
    {
        int initialise;
        int execute;
        int result;
        int executes;
        int shutdowns;
    };
    // Each row gives the forced start-up result and the execution result, then the expected game
    // result and the counts of executions and shutdowns. Start-up -2 means quit (1), any other
    // non-zero start-up result means failure (2) without shutdown, and execution -2 gives 1 while
    // 5 gives 2, both after a shutdown.
    const Case cases[] = {
        {-2, 0, 1, 0, 0}, // quit asked during start-up: neither phase runs
        {1, 0, 2, 0, 0},  {-1, 0, 2, 0, 0},
        {0, -2, 1, 1, 1}, {0, 5, 2, 1, 1}, // a failing execution still shuts down
    };
    for (const Case& test : cases)
    {
        CVodirGame::SetAnalyticsPermissionsResultForTesting(test.initialise);
        PhaseGame game(test.execute);
        EXPECT_EQ(game.Run(), test.result) << test.initialise << " " << test.execute;
        EXPECT_EQ(game.mExecutes, test.executes);
        EXPECT_EQ(game.mShutdowns, test.shutdowns);
    }
}

TEST_F(RunFixture, RunAppDeletesTheGameAndTerminatesWithTheTableStatus)
{
    bool destroyed = false;
    bool terminated = false;
    CVodirProcess::Get()->AddTerminator([&terminated] { terminated = true; });
    // Execution answers 3, so the game fails; the test expects the failure result's process status
    // to be 0.
    CVodirMain::SetGameFactoryForTesting([&destroyed] { return new PhaseGame(3, &destroyed); });
    try
    {
        CVodirMain::RunApp();
    }
    catch (const GameShellProcessEnded& ended)
    {
        EXPECT_EQ(ended.status, CVodirMain::GetResultCode(kGameResultFailure));
        EXPECT_EQ(ended.status, 0);
        EXPECT_FALSE(ended.fast);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(terminated);
    EXPECT_EQ(CVodirApplication::Get(), nullptr);
}

TEST_F(RunFixture, FastTerminateRunsTerminatorsButNotTheDestructor)
{
    bool destroyed = false;
    bool terminated = false;
    PhaseGame* created = nullptr;
    // In fast mode the terminators still run but the game is not deleted, so the test deletes it
    // itself and then sees the destructor run.
    CVodirProcess::Get()->SetTerminateMode(kTerminateFast);
    CVodirProcess::Get()->AddTerminator([&terminated] { terminated = true; });
    CVodirMain::SetGameFactoryForTesting(
        [&]
        {
            created = new PhaseGame(3, &destroyed);
            return created;
        });
    bool fast = false;
    try
    {
        CVodirMain::RunApp();
    }
    catch (const GameShellProcessEnded& ended)
    {
        fast = ended.fast;
    }
    EXPECT_TRUE(fast);
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(destroyed);
    delete created;
    EXPECT_TRUE(destroyed);
}

TEST_F(RunFixture, RelaunchEndsTheProcessWithTheFailureStatus)
{
    bool ended = false;
    try
    {
        // Relaunching ends the process with the failure status and leaves the app marked not
        // running.
        CVodirMain::RelaunchApp(Child("Other"));
    }
    catch (const GameShellProcessEnded& end)
    {
        ended = end.status == CVodirMain::GetResultCode(kGameResultFailure);
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(CVodirMain::IsAppRunning());
}

TEST_F(RunFixture, CommandLineGoesToTheFoundationKit)
{
    const char* arguments[] = {"vodir", "-useapi=metal"};
    // An -name=value argument becomes a flag named without its dash: "useapi" with value "metal".
    CVodirMain::InitialiseApp(2, arguments);
    EXPECT_EQ(NCommandLine::Get()->GetFlagString("useapi"), "metal");
}

TEST_F(RunFixture, TheGameFillsTheEditableDataLinkAndItsRegistryKey)
{
    {
        std::unique_ptr<CVodirGame> game(CVodirGame::Create());
        // Creating the game installs the editable-data link, answering false, and registers the
        // game as the current one; destroying it clears both.
        ASSERT_NE(ZEK::GetLuaGameLinks().getUseEditableData, nullptr);
        EXPECT_FALSE(ZEK::GetLuaGameLinks().getUseEditableData());
        EXPECT_EQ(CVodirGame::Get(), game.get());

        game->InitialiseProperties();
        EXPECT_EQ(Brixwin::GetBrixAppRegistryKey(), "Software\\Brenhold Games\\Marendo3\\Setup");
        EXPECT_STREQ(game->GetPropertyString(VodirPropertyCode("updg")), "marendo3");
        EXPECT_STREQ(game->GetPropertyString(VodirPropertyCode("afan")), "Marendo3Data");
        EXPECT_EQ(game->GetPropertyNumber(VodirPropertyCode("fapi")), 4);
    }
    EXPECT_EQ(ZEK::GetLuaGameLinks().getUseEditableData, nullptr);
    EXPECT_EQ(CVodirGame::Get(), nullptr);
}

TEST_F(RunFixture, InitialiseWritesTheDefaultsAndTheVersion)
{
    // Version 1.2.3 is stored with one byte per part from the top and a zero low byte: 0x01 0x02
    // 0x03 0x00 gives 0x01020300.
    SetVersion("1.2.3");
    PhaseGame game(3);
    ASSERT_EQ(game.Initialise(), 0);
    const NString key = Brixwin::GetBrixAppRegistryKey();
    EXPECT_EQ(key, "Software\\Brenhold Games\\Marendo3\\Setup");
    EXPECT_TRUE(GetBrixRegistryBoolean(key, "PauseOnSuspend", HKEY_CURRENT_USER));
    EXPECT_EQ(GetBrixRegistryInt32(key, "GameVersionNew", HKEY_CURRENT_USER), 0x01020300);
    EXPECT_EQ(GetBrixRegistryInt32(key, "GameInstallVersion", HKEY_CURRENT_USER), 0x01020300);
    // With no earlier version stored, start-up writes both version values and reports the version
    // as changed.
    EXPECT_TRUE(game.GetVersionChanged());
}
} // namespace RunTests
