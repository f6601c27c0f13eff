/*
 * Checks how statistic definitions and values are read and how the stats service keeps them. The
 * first two tests drive CStatistics directly on decoded JSON: definitions set types, defaults and
 * windows, and a values reply is accepted only when every defined key has number text. The
 * StatsService fixture writes the same three definitions to a file, loads them and listens for
 * stats events. Its tests log in against the mock service and follow downloads of own and other
 * users' values, uploads, player-set values that win over downloads until sent, downloads that
 * cannot start, and definition files that fail without changing what is loaded.
 */
#include "RecordsTestSupport.h"

#include "Stats/CStatistics.h"
#include "Stats/CVodirNetStats.h"
#include "Stats/VodirNetStats.h"

#include "NFileUtilities.h"
#include "NJSONEncoder.h"

#include <gtest/gtest.h>

#include <string>

namespace StatisticsTests
{
using namespace RecordsTestSupport;
using VodirNetMock::MockLongPoll;
using VodirNetMock::MockReply;

// Returns the decoded array, or an empty NArray when the text does not decode to an array.
NArray Array(const std::string& json)
{
    const NVariant value = NJSONEncoder::Decode(NString(json));
    const NArray* array = value.GetValue<NArray>();
    return array != nullptr ? *array : NArray();
}

// Returns the decoded object, or an empty NDictionary when the text does not decode to one.
NDictionary Object(const std::string& json)
{
    const NVariant value = NJSONEncoder::Decode(NString(json));
    const NDictionary* object = value.GetValue<NDictionary>();
    return object != nullptr ? *object : NDictionary();
}

// Holds the raw bytes of the text, without a terminating zero.
NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

// The definitions are given out of key order and with two edge values, ratio's default "abc" and
// window "-2", which read as 0 and -1 below.
const char* const kThree = R"([{"key":"speed","type":"AVGRATE","default_value":"1.5","window":"2.5"},
    {"key":"kills","type":"INT","default_value":"5"},
    {"key":"ratio","type":"FLOAT","default_value":"abc","window":"-2"}])";

TEST(Statistics, DefinitionsReadTypesDefaultsAndWindows)
{
    ASSERT_EQ(CStatistics::SetStatDefinitions(Array(kThree)), kKNetErr_None);
    // Keys come back sorted, not in the order they were given.
    EXPECT_EQ(CStatistics::GetKeys(), (std::vector<NString>{"kills", "ratio", "speed"}));
    CStatistics stats;
    stats.LoadFromDefinitions();
    int kills = 0;
    EXPECT_TRUE(stats.GetStatValue("kills", kills));
    EXPECT_EQ(kills, 5);
    // A definition with no window reads as -1.
    EXPECT_EQ(stats.GetStat("kills")->mWindow, -1.0);
    float ratio = 1.0f;
    EXPECT_TRUE(stats.GetStatValue("ratio", ratio));
    EXPECT_EQ(ratio, 0.0f);
    // A negative window also reads as -1, and default text that is not a number gives 0.
    EXPECT_EQ(stats.GetStat("ratio")->mWindow, -1.0);
    float speed = 0.0f;
    int notAnInt = 9;
    EXPECT_TRUE(stats.GetStatValue("speed", speed));
    // AVGRATE reads as a float: asking for an int fails and leaves the variable at 9.
    EXPECT_FALSE(stats.GetStatValue("speed", notAnInt));
    EXPECT_EQ(notAnInt, 9);
    EXPECT_EQ(speed, 1.5f);
    EXPECT_EQ(stats.GetStat("speed")->mWindow, 2.5);

    // A default given as a JSON number counts as empty.
    ASSERT_EQ(CStatistics::SetStatDefinitions(Array(R"([{"key":"n","type":"INT","default_value":5}])")), kKNetErr_None);
    stats.LoadFromDefinitions();
    int n = 1;
    EXPECT_TRUE(stats.GetStatValue("n", n));
    EXPECT_EQ(n, 0);

    // A bad element fails the whole array and keeps the definitions.
    const char* const refused[] = {
        R"([{"key":"a","type":"INT"},{"key":"b","type":"int"}])",
        R"([{"key":"","type":"INT"}])",
        R"([{"key":"a"}])",
        R"([{"key":"a","type":5}])",
        R"([7])",
    };
    // In order, the refused arrays have a lowercase type in their second element, an empty key, a
    // missing type, a type given as a number, and an element that is not an object.
    for (const char* json : refused)
    {
        EXPECT_EQ(CStatistics::SetStatDefinitions(Array(json)), kKNetErr_UnrecognizedFormat) << json;
        // "n" is what the number-default case installed, so each refusal is checked against a
        // known state.
        EXPECT_EQ(CStatistics::GetKeys(), (std::vector<NString>{"n"})) << json;
    }
}

TEST(Statistics, RepliesNeedNumberTextForEveryDefinition)
{
    ASSERT_EQ(CStatistics::SetStatDefinitions(Array(kThree)), kKNetErr_None);
    struct Case
    {
        const char* body;
        VodirNetErr expected;
    };
    // Replies are shaped statistics.values. An extra key is ignored, and a missing defined key
    // gives UnsupportedMethod. A JSON number or non-number text gives UnrecognizedFormat. A reply
    // without values, or one that is not JSON, gives Unknown.
    const Case cases[] = {
        {R"({"statistics":{"values":{"kills":"12","ratio":"0.75","speed":"3","other":"1"}}})", kKNetErr_None},
        {R"({"statistics":{"values":{"kills":"12","ratio":"0.75"}}})", kKNetErr_UnsupportedMethod},
        {R"({"statistics":{"values":{"kills":12,"ratio":"0.75","speed":"3"}}})", kKNetErr_UnrecognizedFormat},
        {R"({"statistics":{"values":{"kills":"x","ratio":"0.75","speed":"3"}}})", kKNetErr_UnrecognizedFormat},
        {R"({"statistics":{}})", kKNetErr_Unknown},
        {R"({"values":{}})", kKNetErr_Unknown},
        {"not json", kKNetErr_Unknown},
    };
    for (const Case& test : cases)
    {
        CStatistics stats;
        EXPECT_EQ(CReadStatsResponder::ReadReply(Bytes(test.body), stats), test.expected) << test.body;
        // A failed reply leaves stats empty, so a partial read never shows: three values on
        // success, none otherwise.
        EXPECT_EQ(stats.GetAll().size(), test.expected == kKNetErr_None ? 3u : 0u) << test.body;
    }
    CStatistics stats;
    // LoadFromDictionary takes the inner values dictionary itself, without the statistics wrapper.
    ASSERT_EQ(stats.LoadFromDictionary(Object(R"({"kills":"12","ratio":"0.75","speed":"3"})")), kKNetErr_None);
    int kills = 0;
    float ratio = 0.0f;
    EXPECT_TRUE(stats.GetStatValue("kills", kills));
    EXPECT_TRUE(stats.GetStatValue("ratio", ratio));
    EXPECT_EQ(kills, 12);
    EXPECT_EQ(ratio, 0.75f);
}

class StatsService : public RecordsFixture
{
  protected:
    void SetUp() override
    {
        RecordsFixture::SetUp();
        // The file wraps the array as list.stat-definition, the shape LoadDefinitions reads.
        const std::string definitions = std::string(R"({"list":{"stat-definition":)") + kThree + "}}";
        mDefinitions = mFolder.Child("statistics.json");
        ASSERT_EQ(NFileUtilities::SetFileData(mDefinitions, Bytes(definitions)), kNoErr);
        ASSERT_EQ(VodirNetStats::LoadDefinitions(mDefinitions), kKNetErr_None);
        // Stats events are counted in mEvents; the listener is removed in TearDown before the base
        // tear-down runs.
        VodirNetStats::AddListener(&mEvents);
    }
    void TearDown() override
    {
        VodirNetStats::RemoveListener(&mEvents);
        RecordsFixture::TearDown();
    }

    // Gives the service instance behind the VodirNetStats calls, for checks that interface does
    // not offer.
    CVodirNetStats& Service() { return *CVodirNetService::Get<CVodirNetStats>(); }

    NFile mDefinitions;
    CodeLog mEvents;
};

TEST_F(StatsService, LoginDownloadsOwnValuesAndOthersAndOwnValuesUpload)
{
    int kills = 0;
    EXPECT_TRUE(VodirNetStats::GetStat("kills", &kills));
    // Before any login the definition's default, 5, is returned.
    EXPECT_EQ(kills, 5);

    mService.ServeStats("vodir-game", kUser, R"({"kills":"12","ratio":"0.75","speed":"3"})");
    ASSERT_TRUE(LogIn());
    // The login starts the own download by itself; waiting for exactly one downloaded event also
    // shows that it ran once.
    ASSERT_TRUE(WaitUntil([&] { return mEvents.Count(kVodirNetMsgStatsDownloaded) == 1; }));
    EXPECT_TRUE(VodirNetStats::GetStat("kills", &kills));
    EXPECT_EQ(kills, 12);
    float ratio = 0.0f;
    EXPECT_TRUE(VodirNetStats::GetStat("ratio", &ratio));
    // ratio is a float statistic, so reading it into an int fails.
    EXPECT_FALSE(VodirNetStats::GetStat("ratio", &kills));
    EXPECT_EQ(ratio, 0.75f);
    bool integer = false;
    double window = 7.0;
    EXPECT_TRUE(VodirNetStats::GetStatInfo("ratio", &integer, &window));
    EXPECT_FALSE(integer);
    EXPECT_EQ(window, 7.0); // no positive window: untouched
    EXPECT_TRUE(VodirNetStats::GetStatInfo("speed", nullptr, &window));
    // speed has a positive window, 2.5, so it is written; a null pointer skips the integer output.
    EXPECT_EQ(window, 2.5);
    const auto own = RequestsTo("GET", "/games/vodir-game/users/4242.json");
    ASSERT_EQ(own.size(), 1u);
    // The own download carries no query; another user's download asks for visibility=public below.
    EXPECT_TRUE(own[0].query.empty());

    // Another user's values.
    mService.ServeStats("vodir-game", 77, R"({"kills":"3","ratio":"1","speed":"2"})");
    CVodirNetCallbackRef<VodirNetStatsDownloaded_t> other;
    ASSERT_EQ(VodirNetStats::Download(&other, CVodirNetUserID(77)), kKNetErr_None);
    const std::optional<VodirNetStatsDownloaded_t> downloaded = Await(other);
    ASSERT_TRUE(downloaded.has_value());
    EXPECT_EQ(downloaded->mError, kKNetErr_None);
    EXPECT_EQ(downloaded->mUserID.GetID(), 77u);
    // Values are read only once user 77 is no longer busy, since the callback can arrive before
    // the service lets go of the download.
    ASSERT_TRUE(WaitUntil([&] { return !Service().IsBusy(CVodirNetUserID(77)); }));
    EXPECT_TRUE(Service().GetValue(CVodirNetUserID(77), "kills", &kills));
    EXPECT_EQ(kills, 3);
    // A user who was never downloaded has no keys.
    EXPECT_EQ(Service().GetKeys(CVodirNetUserID(78)).size(), 0u);
    const auto public_ = RequestsTo("GET", "/games/vodir-game/users/77.json");
    ASSERT_EQ(public_.size(), 1u);
    EXPECT_EQ(public_[0].query, "visibility=public");

    // Own values upload.
    EXPECT_TRUE(VodirNetStats::SetStat("kills", 20));
    // A value must match the definition's type, so a float for kills is refused, as is an unknown
    // key.
    EXPECT_FALSE(VodirNetStats::SetStat("kills", 2.0f));
    EXPECT_FALSE(VodirNetStats::SetStat("unknown", 1));
    CVodirNetCallbackRef<VodirNetStatsUploaded_t> upload;
    ASSERT_EQ(VodirNetStats::Upload(&upload), kKNetErr_None);
    const std::optional<VodirNetStatsUploaded_t> uploaded = Await(upload);
    ASSERT_TRUE(uploaded.has_value());
    EXPECT_EQ(uploaded->mError, kKNetErr_None);
    EXPECT_TRUE(WaitUntil([&] { return mEvents.Count(kVodirNetMsgStatsUploaded) == 1; }));
    const auto posts = RequestsTo("POST", "/games/vodir-game/users/4242.json");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].GetHeader("Content-Type"), "application/json");
    // The upload is JSON with every value as text under statistics.values; ratio still holds the
    // downloaded 0.75.
    const NDictionary values =
        Object(posts[0].body).GetValueDictionary("statistics").GetValueDictionary("values");
    EXPECT_EQ(values.GetValueString("kills"), "20");
    EXPECT_EQ(values.GetValueString("ratio"), "0.75");
}

TEST_F(StatsService, ValuesThePlayerSetWinOverADownloadUntilAnUploadSentThem)
{
    const std::string path = "/games/vodir-game/users/4242.json";
    // This is the fallback answer; the long poll installed next holds GETs to the own path until
    // the test answers them.
    mService.ServeStats("vodir-game", kUser, "{}");
    auto poll = std::make_shared<MockLongPoll>();
    mService.SetLongPoll("GET", path, poll);

    // Set while nobody is logged in, then while the login's download runs.
    EXPECT_TRUE(VodirNetStats::SetStat("kills", 10));
    ASSERT_TRUE(LogIn());
    // The login's download is held here, so the SetStat below lands while it is in flight.
    ASSERT_TRUE(poll->WaitForArrived(1, std::chrono::seconds(10)));
    EXPECT_TRUE(VodirNetStats::SetStat("ratio", 0.5f));
    poll->Answer(MockReply::JSON(R"({"statistics":{"values":{"kills":"3","ratio":"0.75","speed":"4"}}})"));
    ASSERT_TRUE(WaitUntil([&] { return mEvents.Count(kVodirNetMsgStatsDownloaded) == 1; }));
    int kills = 0;
    float ratio = 0.0f;
    float speed = 0.0f;
    EXPECT_TRUE(VodirNetStats::GetStat("kills", &kills));
    EXPECT_TRUE(VodirNetStats::GetStat("ratio", &ratio));
    EXPECT_TRUE(VodirNetStats::GetStat("speed", &speed));
    // The reply's 3 and 0.75 lose to the player's 10 and 0.5.
    EXPECT_EQ(kills, 10);
    EXPECT_EQ(ratio, 0.5f);
    EXPECT_EQ(speed, 4.0f); // not set by the player: the service's
    // The player's values stay unsent until an upload carries them.
    EXPECT_TRUE(Service().HasUnsentValues());

    // The upload sends the player's values; afterwards a download's values are taken again.
    CVodirNetCallbackRef<VodirNetStatsUploaded_t> upload;
    ASSERT_EQ(VodirNetStats::Upload(&upload), kKNetErr_None);
    ASSERT_TRUE(Await(upload).has_value());
    ASSERT_TRUE(WaitUntil([&] { return mEvents.Count(kVodirNetMsgStatsUploaded) == 1; }));
    const NDictionary sent = Object(RequestsTo("POST", path).at(0).body).GetValueDictionary("statistics").GetValueDictionary("values");
    EXPECT_EQ(sent.GetValueString("kills"), "10");
    EXPECT_EQ(sent.GetValueString("ratio"), "0.5");
    EXPECT_FALSE(Service().HasUnsentValues());

    // As before the failed download in the next test, the clock moves a second forward to get past
    // the wait the request keeps after its last answer.
    sNow = sNow + 1.0;
    CVodirNetCallbackRef<VodirNetStatsDownloaded_t> again;
    ASSERT_EQ(VodirNetStats::Download(&again), kKNetErr_None);
    ASSERT_TRUE(poll->WaitForArrived(2, std::chrono::seconds(10)));
    // With nothing unsent, the reply's kills, 12, replaces the player's earlier 10.
    poll->Answer(MockReply::JSON(R"({"statistics":{"values":{"kills":"12","ratio":"0.25","speed":"4"}}})"));
    ASSERT_TRUE(Await(again).has_value());
    EXPECT_TRUE(VodirNetStats::GetStat("kills", &kills));
    EXPECT_EQ(kills, 12);

    // A failed upload keeps them the player's.
    EXPECT_TRUE(VodirNetStats::SetStat("kills", 40));
    // The next upload is answered 500.
    mService.AddRoute("POST", path, MockReply::JSON("{}", 500));
    sNow = sNow + 1.0;
    ASSERT_EQ(VodirNetStats::Upload(&upload), kKNetErr_None);
    ASSERT_TRUE(Await(upload).has_value());
    // The clock moves forward again so the download is not held back by that wait.
    sNow = sNow + 10.0;
    ASSERT_EQ(VodirNetStats::Download(&again), kKNetErr_None);
    ASSERT_TRUE(poll->WaitForArrived(3, std::chrono::seconds(10)));
    poll->Answer(MockReply::JSON(R"({"statistics":{"values":{"kills":"12","ratio":"0.25","speed":"4"}}})"));
    ASSERT_TRUE(Await(again).has_value());
    EXPECT_TRUE(VodirNetStats::GetStat("kills", &kills));
    // The failed upload left 40 unsent, so it still wins over the reply's 12.
    EXPECT_EQ(kills, 40);
    EXPECT_TRUE(Service().HasUnsentValues());
    // Releases the long poll so no request stays held after the test.
    poll->Close();
}

TEST_F(StatsService, DownloadsThatCannotStartLeaveNothingBusy)
{
    CVodirNetCallbackRef<VodirNetStatsDownloaded_t> ref;
    // Nobody is logged in yet.
    EXPECT_EQ(VodirNetStats::Download(&ref, CVodirNetUserID(77)), kKNetErr_UserOffline);
    // Not connected yet: the request refuses to start and must not stay behind.
    EXPECT_EQ(Service().Download(CVodirNetUserID(77)), nullptr);
    EXPECT_FALSE(Service().IsBusy(CVodirNetUserID(77)));
    EXPECT_EQ(Service().GetRunningDownloadCount(), 0u);

    mService.ServeStats("vodir-game", kUser, R"({"kills":"12","ratio":"0.75","speed":"3"})");
    ASSERT_TRUE(LogIn());
    ASSERT_TRUE(WaitUntil([&] { return mEvents.Count(kVodirNetMsgStatsDownloaded) == 1; }));
    // The log is cleared so the final request count sees only what this part of the test sends.
    mService.ClearRequests();
    // User id 0 is refused before any callback is made.
    EXPECT_EQ(VodirNetStats::Download(&ref, CVodirNetUserID(0)), kKNetErr_Busy);
    EXPECT_EQ(ref.GetCallback(), nullptr);
    EXPECT_TRUE(Service().IsBusy(CVodirNetUserID(0))); // no other user's download without an id
    EXPECT_EQ(Service().GetRunningDownloadCount(), 0u);

    // A failed download keeps the values and is still announced.
    mService.AddRoute("GET", "/games/vodir-game/users/4242.json", MockReply::JSON("{}", 500));
    sNow = sNow + 1.0; // past the request's wait after its last answer
    ASSERT_EQ(VodirNetStats::Download(&ref), kKNetErr_None);
    const std::optional<VodirNetStatsDownloaded_t> failed = Await(ref);
    ASSERT_TRUE(failed.has_value());
    // A 500 answer maps to HTTPServerError.
    EXPECT_EQ(failed->mError, kKNetErr_HTTPServerError);
    EXPECT_TRUE(WaitUntil([&] { return mEvents.Count(kVodirNetMsgStatsDownloaded) == 2; }));
    int kills = 0;
    EXPECT_TRUE(VodirNetStats::GetStat("kills", &kills));
    // The failed download kept the earlier value, 12.
    EXPECT_EQ(kills, 12);
    EXPECT_EQ(RequestsTo("GET", "/games/vodir-game/users/4242.json").size(), 1u); // other modules send their own
}

TEST_F(StatsService, DefinitionFilesFailWithoutChangingWhatIsLoaded)
{
    struct Case
    {
        const char* text; // null: no file
        VodirNetErr expected;
    };
    // A missing file gives Aborted, and text that is not JSON or that lacks the list gives
    // InvalidArgument. A bad type gives UnrecognizedFormat. A stat-definition that is not an array
    // is accepted with None but changes nothing.
    const Case cases[] = {
        {nullptr, kKNetErr_Aborted},
        {"not json", kKNetErr_InvalidArgument},
        {R"({"other":{}})", kKNetErr_InvalidArgument},
        {R"({"list":{"stat-definition":[{"key":"k","type":"Int"}]}})", kKNetErr_UnrecognizedFormat},
        {R"({"list":{"stat-definition":{"key":"k","type":"INT"}}})", kKNetErr_None}, // not an array: kept
    };
    for (const Case& test : cases)
    {
        NFile file = mFolder.Child("case.json");
        // The file is deleted first so the no-file case really has none and no earlier case's text
        // lingers.
        file.Delete();
        if (test.text != nullptr)
        {
            ASSERT_EQ(NFileUtilities::SetFileData(file, Bytes(test.text)), kNoErr);
        }
        EXPECT_EQ(VodirNetStats::LoadDefinitions(file), test.expected) << (test.text ? test.text : "none");
        // After every case the fixture's three definitions are still the loaded ones.
        EXPECT_EQ(VodirNetStats::GetKeys(), (std::vector<NString>{"kills", "ratio", "speed"}));
    }
}
} // namespace StatisticsTests
