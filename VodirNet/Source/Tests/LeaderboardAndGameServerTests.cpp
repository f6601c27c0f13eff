/*
 * Tests the leaderboard and game-server services at two levels. The static readers of each
 * responder get raw JSON bodies directly. The RecordServices fixture drives the live services
 * through the mock HTTP service of RecordsFixture and checks results, the cached leaderboard
 * table, the form fields sent and the cleanup of finished requests. The tests rely on replies
 * added with AddRoute for one method and path being used in order, one per request, to script a
 * success followed by failures. A last test drives the game-server tick timer through an injected
 * clock.
 */
#include "RecordsTestSupport.h"

#include "GameServer/CVodirNetGameServer.h"
#include "Leaderboards/CVodirNetLeaderboards.h"

#include <gtest/gtest.h>

#include <string>

namespace LeaderboardAndGameServerTests
{
using namespace RecordsTestSupport;
using VodirNetMock::MockLongPoll;
using VodirNetMock::MockReply;

// Reply bodies reach the readers as bytes of the string's length, without a terminator.
NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

// The summary list may be one object or an array. Array rows are skipped when they lack an id or
// have an empty or non-string one, use a lowercase order, lack a count or have a non-numeric one,
// or are not objects, so only "a" survives. A numeric string count such as "3" is accepted. A
// wrong shape of the list itself refuses the whole reply.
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

// Numbers may arrive as strings ("8", "2", "-5") and a missing nickname reads as empty. The total
// is raised to the number of rows kept: with no total and one good row out of seven, the total is
// 1. A total with no entries at all is still a success.
TEST(LeaderboardReplies, EntriesScoresAndCreatedBoards)
{
    using Entry = VodirNetLeaderboardEntry_t;
    struct EntriesCase
    {
        const char* body;
        VodirNetErr expected;
        std::vector<Entry> entries;
        uint64_t total;
    };
    const EntriesCase entryCases[] = {
        {R"({"leaderboard-entries":{"total":9,"entry":[{"user-id":7,"nickname":"Ann","rank":1,"score":900},
            {"user-id":"8","rank":"2","score":"-5"}]}})",
         kKNetErr_None,
         {{CVodirNetUserID(7), "Ann", 1, 900}, {CVodirNetUserID(8), "", 2, -5}},
         9},
        // One object for a list of one; the total is at least what was listed.
        {R"({"leaderboard-entries":{"total":0,"entry":{"user-id":7,"rank":3,"score":1}}})", kKNetErr_None,
         {{CVodirNetUserID(7), "", 3, 1}}, 1},
        // Unusable rows are skipped: no user, rank 0, a fraction, beyond 32 bits, not an object.
        {R"({"leaderboard-entries":{"entry":[{"rank":1,"score":1},{"user-id":7,"rank":0,"score":1},
            {"user-id":7,"rank":1,"score":1.5},{"user-id":7,"rank":1,"score":4294967296},
            {"user-id":4294967296,"rank":1,"score":1},5,{"user-id":9,"rank":4,"score":2.0}]}})",
         kKNetErr_None,
         {{CVodirNetUserID(9), "", 4, 2}},
         1},
        {R"({"leaderboard-entries":{"total":3}})", kKNetErr_None, {}, 3},
        {R"({"leaderboard-entries":{"entry":"x"}})", kKNetErr_HTTPInvalidResponse, {}, 0},
        {R"({"entries":[]})", kKNetErr_HTTPInvalidResponse, {}, 0},
        {"<html>proxy</html>", kKNetErr_HTTPInvalidResponse, {}, 0},
    };
    for (const EntriesCase& test : entryCases)
    {
        std::vector<Entry> entries;
        uint64_t total = 0;
        // On refused bodies the expected values are the starting empty list and 0, so a reader
        // that filled part of the output before failing would be caught here.
        EXPECT_EQ(CDownloadEntriesResponder::ReadReply(Bytes(test.body), entries, total), test.expected) << test.body;
        EXPECT_EQ(entries, test.entries) << test.body;
        EXPECT_EQ(total, test.total) << test.body;
    }

    struct SubmitCase
    {
        const char* body;
        VodirNetErr expected;
        int32_t score, rank, previous;
        bool changed;
    };
    // A missing previous-rank reads as 0, and changed may be the string "false". A reply is
    // refused for rank 0, a negative previous rank, a changed value such as "maybe", or a missing
    // score.
    const SubmitCase submitCases[] = {
        {R"({"leaderboard-entry":{"score":950,"rank":2,"previous-rank":5,"changed":true}})", kKNetErr_None, 950, 2,
         5, true},
        {R"({"leaderboard-entry":{"score":"10","rank":"1","changed":"false"}})", kKNetErr_None, 10, 1, 0, false},
        {R"({"leaderboard-entry":{"score":10,"rank":0}})", kKNetErr_HTTPInvalidResponse, 0, 0, 0, false},
        {R"({"leaderboard-entry":{"score":10,"rank":1,"previous-rank":-1}})", kKNetErr_HTTPInvalidResponse, 0, 0,
         0, false},
        {R"({"leaderboard-entry":{"score":10,"rank":1,"changed":"maybe"}})", kKNetErr_HTTPInvalidResponse, 0, 0, 0,
         false},
        {R"({"leaderboard-entry":{"rank":1}})", kKNetErr_HTTPInvalidResponse, 0, 0, 0, false},
        {"[]", kKNetErr_HTTPInvalidResponse, 0, 0, 0, false},
    };
    for (const SubmitCase& test : submitCases)
    {
        // A failed read is compared against zeros and false, so the reader must not write partial
        // values into the result.
        VodirNetLeaderboardScoreSubmitted_t result;
        EXPECT_EQ(CSubmitScoreResponder::ReadReply(Bytes(test.body), result), test.expected) << test.body;
        EXPECT_EQ(result.mScore, test.score) << test.body;
        EXPECT_EQ(result.mGlobalRankNew, test.rank) << test.body;
        EXPECT_EQ(result.mGlobalRankPrevious, test.previous) << test.body;
        EXPECT_EQ(result.mScoreChanged, test.changed) << test.body;
    }

    // Creation needs one summary object with an uppercase order. A lowercase order, an array, an
    // empty object or non-JSON is refused.
    CVodirNetLeaderboard board;
    EXPECT_EQ(CCreateLeaderboardResponder::ReadReply(
                  Bytes(R"({"leaderboard-summary":{"id":"pop","order":"LOWEST","entries":0}})"), board),
              kKNetErr_None);
    EXPECT_EQ(board, (CVodirNetLeaderboard{"pop", 0, kVodirNetSortLowest}));
    for (const char* body : {R"({"leaderboard-summary":{"id":"pop","order":"lowest","entries":0}})",
                             R"({"leaderboard-summary":[]})", "{}", "not json"})
    {
        CVodirNetLeaderboard refused;
        EXPECT_EQ(CCreateLeaderboardResponder::ReadReply(Bytes(body), refused), kKNetErr_HTTPInvalidResponse) << body;
    }
}

// A numeric string id is accepted. Id 0 is refused like a missing id, and a failure leaves the id
// reading 0.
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

// Both accessors dereference the service lookup without a check, so both services must be
// registered whenever a test uses them.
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
        // When Await yields no result, kKNetErr_Count is returned, so the caller's comparison with
        // any real error code fails.
        return result ? result->mError : kKNetErr_Count;
    }
};

// The four scripted replies are used in order. The first is a list naming "pop" twice, where the
// later LOWEST row with 2 entries is the one kept, leaving two boards. Then come a 500, an
// unreadable list, and a single "debt" object that replaces the table.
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
    // The table is polled with WaitUntil rather than read at once, so an update made after the
    // result is delivered is still seen.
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

    // Logging out clears the table.
    ASSERT_TRUE(LogOut());
    EXPECT_TRUE(WaitUntil([&] { return Boards().GetLeaderboards().empty(); }));
}

// Each route answers one request. Creation succeeds and then gets a 500, the entries download
// succeeds and then gets HTML, and the score submission succeeds and then gets a 503.
TEST_F(RecordServices, CreatedBoardsEntriesAndScoresAreHandledAndTheirRequestsRemoved)
{
    const std::string boards = "/games/vodir-game/leaderboards.json";
    const std::string entries = "/games/vodir-game/leaderboards/pop/entries.json";
    mService.AddRoute("POST", boards, MockReply::JSON(R"({"leaderboard-summary":{"id":"pop","order":"HIGHEST",
        "entries":"0"}})"));
    mService.AddRoute("POST", boards, MockReply::JSON("{}", 500));
    mService.AddRoute("GET", entries, MockReply::JSON(R"({"leaderboard-entries":{"total":7,"entry":[
        {"user-id":7,"nickname":"Ann","rank":1,"score":990},{"user-id":4242,"nickname":"Mayor","rank":2,"score":950}]}})"));
    mService.AddRoute("GET", entries, MockReply::JSON("<html>proxy</html>"));
    mService.AddRoute("POST", entries, MockReply::JSON(R"({"leaderboard-entry":{"score":950,"rank":2,
        "previous-rank":4,"changed":true}})"));
    mService.AddRoute("POST", entries, MockReply::JSON("{}", 503));
    ASSERT_TRUE(LogIn());

    // A created board joins the table.
    const std::optional<VodirNetLeaderboardCreated_t> created =
        Await(Boards().CreateLeaderboard("pop", kVodirNetSortHighest));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->mError, kKNetErr_None);
    EXPECT_EQ(created->mLeaderboard, (CVodirNetLeaderboard{"pop", 0, kVodirNetSortHighest}));
    EXPECT_EQ(Boards().GetLeaderboards().at("pop"), created->mLeaderboard);
    // RequestsTo lists the requests the mock received for that method and path in arrival order,
    // so index 1 below is the second creation.
    ASSERT_EQ(RequestsTo("POST", boards).size(), 1u);
    EXPECT_EQ(RequestsTo("POST", boards)[0].GetFormField("id"), "pop");
    EXPECT_EQ(RequestsTo("POST", boards)[0].GetFormField("order"), "HIGHEST");
    const std::optional<VodirNetLeaderboardCreated_t> refused =
        Await(Boards().CreateLeaderboard("debt", kVodirNetSortLowest));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->mError, kKNetErr_HTTPServerError);
    // A refused creation still reports the requested name, and the table keeps only "pop".
    EXPECT_EQ(refused->mLeaderboard.mName, "debt");
    EXPECT_EQ(RequestsTo("POST", boards)[1].GetFormField("order"), "LOWEST");
    EXPECT_EQ(Boards().GetLeaderboards().size(), 1u);

    // Downloaded entries are kept under the result's handle.
    const std::optional<VodirNetLeaderboardsDownloadedEntries_t> downloaded = Await(Boards().DownloadEntries("pop", 1, 2));
    ASSERT_TRUE(downloaded.has_value());
    EXPECT_EQ(downloaded->mError, kKNetErr_None);
    EXPECT_EQ(downloaded->mLeaderboard, "pop");
    EXPECT_EQ(downloaded->mEntryCount, 2u);
    EXPECT_EQ(downloaded->mTotalEntries, 7u);
    // Rows are looked up by the handle carried in the result, and the lookup returns null once
    // that handle is released.
    const VodirNetLeaderboardEntries rows = Boards().GetDownloadedEntries(downloaded->mEntries);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(*rows, (std::vector<VodirNetLeaderboardEntry_t>{{CVodirNetUserID(7), "Ann", 1, 990},
                                                             {CVodirNetUserID(4242), "Mayor", 2, 950}}));
    // The range goes out as the query parameters start and count, taken straight from the call's
    // arguments.
    EXPECT_EQ(RequestsTo("GET", entries)[0].GetParam("start"), "1");
    EXPECT_EQ(RequestsTo("GET", entries)[0].GetParam("count"), "2");
    const std::optional<VodirNetLeaderboardsDownloadedEntries_t> unreadable =
        Await(Boards().DownloadEntries("pop", 3, 10));
    ASSERT_TRUE(unreadable.has_value());
    EXPECT_EQ(unreadable->mError, kKNetErr_HTTPInvalidResponse);
    // A failed download still gets its own handle, holding an empty list, and it must be released
    // like any other. After release only the first download's rows remain, so the count is 1.
    EXPECT_NE(unreadable->mEntries, downloaded->mEntries);
    ASSERT_NE(Boards().GetDownloadedEntries(unreadable->mEntries), nullptr);
    EXPECT_TRUE(Boards().GetDownloadedEntries(unreadable->mEntries)->empty());
    Boards().ReleaseDownloadedEntries(unreadable->mEntries);
    EXPECT_EQ(Boards().GetDownloadedEntries(unreadable->mEntries), nullptr);
    EXPECT_EQ(Boards().GetDownloadedEntriesCount(), 1u);

    // Scores.
    const std::optional<VodirNetLeaderboardScoreSubmitted_t> submitted =
        Await(Boards().SubmitScore("pop", 950, kVodirNetLeaderboardKeepBest));
    ASSERT_TRUE(submitted.has_value());
    EXPECT_EQ(submitted->mError, kKNetErr_None);
    EXPECT_EQ(submitted->mLeaderboard, "pop");
    EXPECT_EQ(submitted->mGlobalRankNew, 2);
    EXPECT_EQ(submitted->mGlobalRankPrevious, 4);
    EXPECT_TRUE(submitted->mScoreChanged);
    // Score and method travel as form fields. The two update modes are sent as KEEP_BEST and
    // FORCE_UPDATE, and a negative score is sent as "-3".
    EXPECT_EQ(RequestsTo("POST", entries)[0].GetFormField("score"), "950");
    EXPECT_EQ(RequestsTo("POST", entries)[0].GetFormField("method"), "KEEP_BEST");
    const std::optional<VodirNetLeaderboardScoreSubmitted_t> failed =
        Await(Boards().SubmitScore("pop", -3, kVodirNetLeaderboardForceUpdate));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->mError, kKNetErr_HTTPServiceUnavialable);
    EXPECT_EQ(RequestsTo("POST", entries)[1].GetFormField("score"), "-3");
    EXPECT_EQ(RequestsTo("POST", entries)[1].GetFormField("method"), "FORCE_UPDATE");

    // Every finished request left its list; each wrote its own numbered log.
    EXPECT_TRUE(WaitUntil([&] { return Boards().GetRunningRequestCount() == 0; }));
    const NFile logs = mFolder.Child("Logs").GetChild("leaderboards");
    // Log files appear asynchronously, so each name is awaited. Two requests of each kind give the
    // numbers 1 and 2 per kind.
    for (const char* name : {"create1", "create2", "downloadentries1", "downloadentries2", "submit1", "submit2"})
        EXPECT_TRUE(WaitUntil([&] { return logs.GetChild(name).Exists(); })) << name;

    // Names that cannot stand in a path, and empty ranges, start nothing.
    for (const char* name : {"", ".", ".."})
    {
        EXPECT_EQ(Boards().CreateLeaderboard(name, kVodirNetSortHighest), nullptr) << name;
        EXPECT_EQ(Boards().DownloadEntries(name, 1, 1), nullptr) << name;
        EXPECT_EQ(Boards().SubmitScore(name, 1, kVodirNetLeaderboardKeepBest), nullptr) << name;
    }
    // A start of 0 or a count of 0 also returns null and starts no request, as the running count
    // of 0 confirms.
    EXPECT_EQ(Boards().DownloadEntries("pop", 0, 1), nullptr);
    EXPECT_EQ(Boards().DownloadEntries("pop", 1, 0), nullptr);
    EXPECT_EQ(Boards().GetRunningRequestCount(), 0u);
}

// One long poll holds all three requests open. PreShutdown must end them at once, empty the table
// and refuse further list downloads.
TEST_F(RecordServices, PreShutdownEndsRunningLeaderboardRequestsAndEmptiesTheTable)
{
    auto waiting = std::make_shared<MockLongPoll>();
    mService.SetLongPoll("POST", "/games/vodir-game/leaderboards.json", waiting);
    mService.SetLongPoll("GET", "/games/vodir-game/leaderboards/pop/entries.json", waiting);
    mService.SetLongPoll("POST", "/games/vodir-game/leaderboards/pop/entries.json", waiting);
    mService.AddRoute("GET", "/games/vodir-game/leaderboards.json",
                      MockReply::JSON(R"({"list":{"leaderboard-summary":{"id":"pop","order":"HIGHEST","entries":1}}})"));
    ASSERT_TRUE(LogIn());
    ASSERT_EQ(DownloadBoards(), kKNetErr_None);
    ASSERT_EQ(Boards().GetLeaderboards().size(), 1u);

    CVodirNetCallbackRef<VodirNetLeaderboardCreated_t> create;
    CVodirNetCallbackRef<VodirNetLeaderboardsDownloadedEntries_t> download;
    CVodirNetCallbackRef<VodirNetLeaderboardScoreSubmitted_t> submit;
    create.SetCallback(Boards().CreateLeaderboard("new", kVodirNetSortHighest));
    download.SetCallback(Boards().DownloadEntries("pop", 1, 5));
    submit.SetCallback(Boards().SubmitScore("pop", 5, kVodirNetLeaderboardKeepBest));
    // Waiting until all three requests reached the mock makes the running count of 3 a settled
    // value rather than a race.
    ASSERT_TRUE(waiting->WaitForArrived(3, std::chrono::seconds(10)));
    EXPECT_EQ(Boards().GetRunningRequestCount(), 3u);

    Boards().PreShutdown();
    EXPECT_EQ(Boards().GetRunningRequestCount(), 0u);
    EXPECT_TRUE(Boards().GetLeaderboards().empty());
    EXPECT_EQ(Boards().DownloadLeaderboards(), nullptr);
    // The ended requests' results find nothing left to handle.
    const std::optional<VodirNetLeaderboardsDownloadedEntries_t> ended = Await(download);
    ASSERT_TRUE(ended.has_value());
    EXPECT_NE(ended->mError, kKNetErr_None);
    EXPECT_EQ(Boards().GetDownloadedEntriesCount(), 0u);
    waiting->Close();
}

TEST_F(RecordServices, ALogOnYieldsAGameServerIdAndTheTimerTicksOnlyWhenActive)
{
    // ServeGameServers answers the log-on POST with id 900. The request must carry the access
    // token from LogIn as a bearer header.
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

    // The added route answers the second log-on with id 0, which the reader refuses, so the result
    // reports an invalid response.
    mService.AddRoute("POST", "/games/vodir-game/game-servers.json", MockReply::JSON(R"({"game-server-id":0})"));
    sNow = sNow + 1.0;
    ref.SetCallback(GameServer().LogOn());
    result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_HTTPInvalidResponse);

    mService.AddRoute("DELETE", "/games/vodir-game/game-servers/900.json", MockReply::JSON("{}"));
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> off;
    // Id 0 starts no log-off. Id 900 sends a DELETE to the path that names it.
    EXPECT_EQ(GameServer().LogOff(CVodirNetGameServerID(0)), nullptr);
    off.SetCallback(GameServer().LogOff(CVodirNetGameServerID(900)));
    const std::optional<VodirNetCallSucceeded_t> logoff = Await(off);
    ASSERT_TRUE(logoff.has_value());
    EXPECT_EQ(logoff->mError, kKNetErr_None);
}

// This value is handed to CVodirNetGameServer through SetClock, so the test sets the time
// directly.
double sGameClock = 100.0;
double GameClock()
{
    return sGameClock;
}

// Update ticks only when both flags are set and enough time has passed since the last tick, and a
// tick stores now as the last tick. At 100 the first tick happens (100 after 0). At 129 nothing
// happens (29 since 100), and at 130.5 it ticks (30.5), so the period lies between 29 and 30.5. At
// 500 with both flags off, nothing changes.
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
    // Clearing the injected clock keeps later tests from reading sGameClock.
    CVodirNetGameServer::SetClock(nullptr);
}
} // namespace LeaderboardAndGameServerTests
