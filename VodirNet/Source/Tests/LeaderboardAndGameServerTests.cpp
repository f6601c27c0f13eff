#include "RecordsTestSupport.h"

#include "GameServer/CVodirNetGameServer.h"
#include "Leaderboards/CVodirNetLeaderboards.h"

#include <gtest/gtest.h>

#include <string>

namespace LeaderboardAndGameServerTests
{
using namespace RecordsTestSupport;
using VodirNetMock::MockReply;

NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

TEST(LeaderboardList, SummariesAsArraysOrOneObject)
{
    struct Case
    {
        const char* body;
        VodirNetErr expected;
        std::vector<CVodirNetLeaderboard> boards;
    };
    const Case cases[] = {
        {R"({"list":{"leaderboard-summary":{"id":"pop","order":"HIGHEST","entries":12}}})", kKNetErr_None,
         {{"pop", 12, kVodirNetSortHighest}}},
        {R"({"list":{"leaderboard-summary":[{"id":"a","order":"LOWEST","entries":"3"},{"id":"b","order":"highest",
            "entries":1},{"id":"","order":"LOWEST","entries":1},{"id":"c","order":"LOWEST"},7,
            {"id":"d","order":"HIGHEST","entries":"x"},{"id":5,"order":"LOWEST","entries":1}]}})",
         kKNetErr_None,
         {{"a", 3, kVodirNetSortLowest}}},
        {R"({"list":{"leaderboard-summary":[]}})", kKNetErr_None, {}},
        {R"({"list":{"leaderboard-summary":"pop"}})", kKNetErr_HTTPInvalidResponse, {}},
        {R"({"list":[]})", kKNetErr_HTTPInvalidResponse, {}},
        {R"({"leaderboard-summary":[]})", kKNetErr_HTTPInvalidResponse, {}},
        {"[1]", kKNetErr_HTTPInvalidResponse, {}},
        {"not json", kKNetErr_HTTPInvalidResponse, {}},
    };
    for (const Case& test : cases)
    {
        std::vector<CVodirNetLeaderboard> boards;
        EXPECT_EQ(CLeaderboardsResponder::parseLeaderboardArrays(Bytes(test.body), boards), test.expected)
            << test.body;
        EXPECT_EQ(boards, test.boards) << test.body;
    }
}

TEST(GameServerLogOn, TheReplyMustNameANonZeroId)
{
    struct Case
    {
        const char* body;
        VodirNetErr expected;
        uint32_t id;
    };
    const Case cases[] = {
        {R"({"game-server-id":17})", kKNetErr_None, 17},
        {R"({"game-server-id":"18"})", kKNetErr_None, 18},
        {R"({"game-server-id":0})", kKNetErr_HTTPInvalidResponse, 0},
        {R"({"other":5})", kKNetErr_HTTPInvalidResponse, 0},
        {"not json", kKNetErr_HTTPInvalidResponse, 0},
    };
    for (const Case& test : cases)
    {
        CVodirNetGameServerID id;
        EXPECT_EQ(CCreateGameServerResponder::ReadReply(Bytes(test.body), id), test.expected) << test.body;
        EXPECT_EQ(id.GetID(), test.id) << test.body;
    }
}

class RecordServices : public RecordsFixture
{
  protected:
    CVodirNetLeaderboards& Boards() { return *CVodirNetService::Get<CVodirNetLeaderboards>(); }
    CVodirNetGameServer& GameServer() { return *CVodirNetService::Get<CVodirNetGameServer>(); }

    // Runs the list request to its end and returns its result.
    VodirNetErr DownloadBoards()
    {
        sNow = sNow + 1.0;
        CVodirNetCallbackRef<VodirNetLeaderboardsDownloaded_t> ref;
        ref.SetCallback(Boards().DownloadLeaderboards());
        const std::optional<VodirNetLeaderboardsDownloaded_t> result = Await(ref);
        return result ? result->mError : kKNetErr_Count;
    }
};

TEST_F(RecordServices, TheLeaderboardTableFollowsTheListAndTheSession)
{
    const std::string path = "/games/vodir-game/leaderboards.json";
    mService.AddRoute("GET", path, MockReply::JSON(R"({"list":{"leaderboard-summary":[
        {"id":"pop","order":"HIGHEST","entries":"10"},{"id":"debt","order":"LOWEST","entries":4},
        {"id":"pop","order":"LOWEST","entries":2}]}})"));
    mService.AddRoute("GET", path, MockReply::JSON("{}", 500));
    mService.AddRoute("GET", path, MockReply::JSON(R"({"list":{"leaderboard-summary":"broken"}})"));
    mService.AddRoute("GET", path, MockReply::JSON(R"({"list":{"leaderboard-summary":
        {"id":"debt","order":"LOWEST","entries":5}}})"));
    ASSERT_TRUE(LogIn());

    ASSERT_EQ(DownloadBoards(), kKNetErr_None);
    ASSERT_TRUE(WaitUntil([&] { return Boards().GetLeaderboards().size() == 2; }));
    EXPECT_EQ(Boards().GetLeaderboards().at("pop"), (CVodirNetLeaderboard{"pop", 2, kVodirNetSortLowest}));

    // Failures keep the table.
    EXPECT_EQ(DownloadBoards(), kKNetErr_HTTPServerError);
    EXPECT_EQ(DownloadBoards(), kKNetErr_HTTPInvalidResponse);
    EXPECT_EQ(Boards().GetLeaderboards().size(), 2u);

    // A success replaces it.
    ASSERT_EQ(DownloadBoards(), kKNetErr_None);
    ASSERT_TRUE(WaitUntil([&] { return Boards().GetLeaderboards().size() == 1; }));
    EXPECT_EQ(Boards().GetLeaderboards().at("debt").mEntryCount, 5u);

    ASSERT_TRUE(LogOut());
    EXPECT_TRUE(WaitUntil([&] { return Boards().GetLeaderboards().empty(); }));
}

TEST_F(RecordServices, ALogOnYieldsAGameServerIdAndTheTimerTicksOnlyWhenActive)
{
    mService.ServeGameServers("vodir-game", 900);
    ASSERT_TRUE(LogIn());
    CVodirNetCallbackRef<VodirNetGameServerLogOnResult_t> ref;
    ref.SetCallback(GameServer().LogOn());
    ASSERT_NE(ref.GetCallback(), nullptr);
    std::optional<VodirNetGameServerLogOnResult_t> result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_None);
    EXPECT_EQ(result->mGameServerID.GetID(), 900u);
    const auto posts = RequestsTo("POST", "/games/vodir-game/game-servers.json");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].GetHeader("Authorization"), "Bearer access-1");

    mService.AddRoute("POST", "/games/vodir-game/game-servers.json", MockReply::JSON(R"({"game-server-id":0})"));
    sNow = sNow + 1.0;
    ref.SetCallback(GameServer().LogOn());
    result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_HTTPInvalidResponse);

    mService.AddRoute("DELETE", "/games/vodir-game/game-servers/900.json", MockReply::JSON("{}"));
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> off;
    EXPECT_EQ(GameServer().LogOff(CVodirNetGameServerID(0)), nullptr);
    off.SetCallback(GameServer().LogOff(CVodirNetGameServerID(900)));
    const std::optional<VodirNetCallSucceeded_t> logoff = Await(off);
    ASSERT_TRUE(logoff.has_value());
    EXPECT_EQ(logoff->mError, kKNetErr_None);
}

double sGameClock = 100.0;
double GameClock()
{
    return sGameClock;
}

TEST(GameServerTimer, TicksOnlyWithBothFlagsAndAfterThePeriod)
{
    CVodirNetGameServer::SetClock(&GameClock);
    CVodirNetGameServer server;
    struct Step
    {
        bool active;
        bool registered;
        double now;
        double lastTick;
    };
    const Step steps[] = {
        {false, true, 100.0, 0.0}, {true, false, 100.0, 0.0}, {true, true, 100.0, 100.0},
        {true, true, 129.0, 100.0}, {true, true, 130.5, 130.5}, {false, false, 500.0, 130.5},
    };
    for (const Step& step : steps)
    {
        sGameClock = step.now;
        server.SetTicking(step.active, step.registered);
        server.Update();
        EXPECT_EQ(server.GetLastTick(), step.lastTick) << step.now;
    }
    CVodirNetGameServer::SetClock(nullptr);
}
} // namespace LeaderboardAndGameServerTests
