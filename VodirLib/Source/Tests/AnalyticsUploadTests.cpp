/*
 * Tests CVodirAnalyticsSessionUploader, and the store's upload path, against AnalyticsService, an
 * in-process HTTP server that answers from scripted status codes and records every request. The
 * fixture opens a fresh OfflineEvents file, validates its tables, and points the uploader's clock
 * at gNow, so back-off and batch spacing are tested by moving that number instead of waiting.
 * Tests write session and event rows straight into the file, build an uploader over the same
 * handle and semaphore, and advance it with Step. Step calls Update once and then waits on the
 * semaphore until any request it posted has been answered. The assertions read the recorded
 * requests and the table counts.
 */
#include "Analytics/CVodirAnalytics.h"
#include "Analytics/CVodirAnalyticsSessionUploader.h"

#include "NDBHandle.h"
#include "NSemaphore.h"
#include "NXMLEncoder.h"
#include "NetworkTestSupport.h"
#include "Testing/NTestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace analytics_upload_tests
{
using Uploader = CVodirAnalyticsSessionUploader;

// Atomic, because the clock may be read on another thread while the test moves it forward.
std::atomic<double> gNow{1000.0};
NTime TestClock()
{
    return gNow.load();
}

struct Request
{
    std::string path;
    std::string body;
};

// The analytics service on 127.0.0.1: answers each kind of request from its own script (200 when the
// script runs out) and keeps every request.
class AnalyticsService
{
  public:
    AnalyticsService()
    {
        // Server threads can call the handler at the same time, so it records and scripts under
        // mLock.
        auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard hold(mLock);
            mRequests.push_back({request.path, request.body});
            // The exact path "/v2/session" is a session start; a path ending "/terminate" is a
            // terminate; any other path under the session is an events post.
            std::deque<int>& script = request.path == "/v2/session"                ? mStart
                                      : request.path.ends_with("/terminate") ? mTerminate
                                                                             : mEvents;
            // An empty script answers 200, so tests only script the failures they need.
            int status = 200;
            if (!script.empty())
            {
                status = script.front();
                script.pop_front();
            }
            response.status = status;
            // Only start replies carry the token as their body.
            if (request.path == "/v2/session")
                response.set_content(mToken, "text/plain");
        };
        mServer.Get().Post("/v2/session", handle);
        // The pattern route catches the per-token paths, for example
        // "/v2/session/tok-9/terminate".
        mServer.Get().Post(R"(/v2/session/.*)", handle);
        mStarted = mServer.Start();
    }

    bool IsStarted() const { return mStarted; }
    NString GetAddress() const { return mServer.GetURL("/v2/session"); }
    std::vector<Request> Requests()
    {
        std::lock_guard hold(mLock);
        // Returns a copy made under the lock, so callers can read it while the server keeps
        // recording.
        return mRequests;
    }
    // Replaces all three scripts at once; terminate defaults to empty, so it always answers 200.
    void Script(std::deque<int> start, std::deque<int> events, std::deque<int> terminate = {})
    {
        std::lock_guard hold(mLock);
        mStart = std::move(start);
        mEvents = std::move(events);
        mTerminate = std::move(terminate);
    }
    void SetToken(const std::string& token)
    {
        std::lock_guard hold(mLock);
        mToken = token;
    }

  private:
    NetworkTestServer mServer;
    bool mStarted = false;
    std::mutex mLock;
    std::vector<Request> mRequests;
    std::deque<int> mStart, mEvents, mTerminate;
    // The token that the tests expect from a start unless SetToken changes it.
    std::string mToken = "tok-123";
};

int CountEvents(const std::string& body)
{
    int count = 0;
    // The trailing space in "<event " skips other tags that begin "<event". Searching again from
    // at + 1 moves past each match.
    for (size_t at = body.find("<event "); at != std::string::npos; at = body.find("<event ", at + 1))
        ++count;
    return count;
}

class AnalyticsUpload : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        ASSERT_TRUE(mService.IsStarted());
        // Each test starts from the same clock value.
        gNow.store(1000.0);
        Uploader::SetClock(&TestClock);
        ASSERT_EQ(mDB.Open(Child("OfflineEvents")), kNoErr);
        // Creates the three tables in the new file.
        ASSERT_TRUE(CVodirAnalytics::ValidateTables(mDB));
        mDetails.clientVersion = "2.1";
        mDetails.sku = "sku";
        mDetails.gameCode = "game";
        mDetails.edition = "ed";
        // 26 characters; the start form is expected to carry only the first 24, as
        // "hash=ABCDEFGHIJKLMNOPQRSTUVWX&".
        mDetails.installId = "ABCDEFGHIJKLMNOPQRSTUVWXyz";
    }
    void TearDown() override
    {
        // The test clock is removed before the handle closes, so no later uploader reads gNow.
        Uploader::SetClock(nullptr);
        mDB.Close();
        NTestFolder::TearDown();
    }

    int64_t AddSession(const char* token)
    {
        NDBQuery insert("INSERT INTO Sessions ( Token ) VALUES ( ?1 );");
        // A null token gives a session row that has not yet had a token.
        if (token != nullptr)
            insert.SetParameter("?1", token);
        else
            insert.SetParameterNull("?1");
        EXPECT_EQ(mDB.Execute(insert), kNoErr);
        int64_t id = 0;
        // MAX(ID) is the row just inserted, since nothing else writes this file during setup.
        mDB.Execute("SELECT MAX(ID) FROM Sessions;", [&](const NDBResult& row) { id = row.GetInt64(0); });
        return id;
    }

    enum Spoil
    {
        kSound,
        kChecksum,
        kNoName,
        kNoTime,
    };

    // An event row with one value, spoilt as asked (the checksum stays that of the sound event).
    void AddEvent(int64_t session, int index, Spoil spoil = kSound)
    {
        CVodirAnalytics::EventData data("Test.Upload", 500.0 + index);
        // Only kChecksum changes Q: it adds 1 to the checksum of the intact data.
        const int64_t checksumOffset = spoil == kChecksum ? 1 : 0;
        data.values.SetValue("index", NNumber(int64_t(index)));
        NDBQuery insert("INSERT INTO Events ( ID, Name, Time, IsUnique, Q ) VALUES ( ?1, ?2, ?3, 0, ?4 );");
        insert.SetParameter("?1", session);
        // kNoName stores an empty name and kNoTime a time of 0.0. Q is still worked out from the
        // intact name and time.
        insert.SetParameter("?2", spoil == kNoName ? NString() : data.name);
        insert.SetParameter("?3", spoil == kNoTime ? 0.0 : data.time);
        insert.SetParameter("?4", data.GetChecksum() + checksumOffset);
        ASSERT_EQ(mDB.Execute(insert), kNoErr);
        int64_t row = 0;
        mDB.Execute("SELECT MAX(Event) FROM Events;", [&](const NDBResult& result) { row = result.GetInt64(0); });
        KAnalyticsValueType type;
        NData bytes;
        // Encodes the value into the type code and bytes that fill the EventPairs row.
        ASSERT_TRUE(CVodirAnalytics::EventData::EncodeValue(data.values.GetValue("index"), type, bytes));
        NDBQuery pair("INSERT INTO EventPairs ( Event, Type, Key, Value ) VALUES ( ?1, ?2, 'index', ?3 );");
        pair.SetParameter("?1", row);
        pair.SetParameter("?2", int64_t(type));
        pair.SetParameter("?3", bytes);
        ASSERT_EQ(mDB.Execute(pair), kNoErr);
    }

    int64_t Count(const char* sql)
    {
        int64_t count = -1;
        mDB.Execute(sql, [&](const NDBResult& row) { count = row.GetInt64(0); });
        return count;
    }

    std::unique_ptr<Uploader> MakeUploader(int64_t session, bool current = false)
    {
        // mWake is shared with the uploader; Step waits on it.
        return std::make_unique<Uploader>(mDB, session, mDetails, current, mWake, mService.GetAddress());
    }

    // One Update; a request it posts is waited for until its reply has changed the state.
    bool Step(Uploader& uploader)
    {
        const bool finished = uploader.Update(false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits in 50 ms slices while the state is one of the awaiting states, for up to 20 s. It
        // returns Update's result, not whether the wait ended in time.
        while (IsWaiting(uploader.GetState()) && std::chrono::steady_clock::now() < deadline)
            mWake.Wait(0.05);
        return finished;
    }
    static bool IsWaiting(int32_t state)
    {
        return state == Uploader::kStateAwaitingStart || state == Uploader::kStateAwaitingEvents ||
               state == Uploader::kStateAwaitingTerminate;
    }

    AnalyticsService mService;
    NDBHandle mDB;
    NSemaphore mWake;
    CVodirAnalyticsSessionDetails mDetails;
};

TEST_F(AnalyticsUpload, StartRetriesFiveTimesAndRefusesBadTokens)
{
    struct Case
    {
        std::deque<int> start;
        std::string token;
        int steps;
        bool gotToken;
    };
    // Four 500s then a 200 gets a token within five steps; five 500s give up. A token is refused
    // even with a 200 when it contains "..", as "../x" and ".." do, or when it is 129 characters
    // long.
    const Case cases[] = {
        {{500, 500, 500, 500, 200}, "tok-123", 5, true},
        {{500, 500, 500, 500, 500}, "tok-123", 5, false},
        {{}, "../x", 5, false},
        {{}, std::string(129, 'a'), 5, false},
        {{}, "..", 5, false},
    };
    for (const Case& c : cases)
    {
        mService.Script(c.start, {});
        mService.SetToken(c.token);
        // Session 0 with current set: the uploader starts in kStateStartNeeded and must ask for a
        // token.
        auto uploader = MakeUploader(0, true);
        EXPECT_EQ(uploader->GetState(), Uploader::kStateStartNeeded);
        for (int i = 0; i < c.steps; ++i)
            Step(*uploader);
        const int32_t expected = c.gotToken ? Uploader::kStateTokenReceived : Uploader::kStateFinished;
        EXPECT_EQ(uploader->GetState(), expected) << c.token;
        EXPECT_EQ(uploader->GetToken(), c.gotToken ? NString(c.token) : NString()) << c.token;
        // The connection time stays negative when no token arrived.
        EXPECT_EQ(uploader->GetConnectionTime() >= 0.0, c.gotToken) << c.token;
        if (c.gotToken)
        {
            // The form names the session; the token is kept in the session's row.
            const Request start = mService.Requests().back();
            EXPECT_NE(start.body.find("gamecode=game"), std::string::npos);
            EXPECT_NE(start.body.find("hash=ABCDEFGHIJKLMNOPQRSTUVWX&"), std::string::npos);
            EXPECT_NE(start.body.find("configuration=goldmaster"), std::string::npos);
            // One more step writes the token into the session's row.
            Step(*uploader);
            NDBQuery token("SELECT Token FROM Sessions WHERE ID = ?1;");
            token.SetParameter("?1", uploader->GetSessionID());
            NString stored;
            mDB.Execute(token, [&](const NDBResult& row) { stored = row.GetString(0); });
            EXPECT_EQ(stored, "tok-123");
        }
    }
}

TEST_F(AnalyticsUpload, BatchesOfFiftyThirtySecondsApartThenTerminate)
{
    const int64_t session = AddSession("tok-9");
    // Rows 10, 20 and 30 fail their checks.
    for (int i = 0; i < 123; ++i)
        AddEvent(session, i, i == 10 ? kChecksum : i == 20 ? kNoName : i == 30 ? kNoTime : kSound);
    auto uploader = MakeUploader(session);
    EXPECT_EQ(uploader->GetState(), Uploader::kStateIdle);

    std::vector<int> sizes;
    for (int round = 0; round < 3; ++round)
    {
        if (round > 0)
        {
            // At 29 s no request goes out; at 61 s in total the next batch does.
            EXPECT_FALSE(Step(*uploader)); // too early for the next batch
            gNow.store(gNow.load() + 29.0);
            Step(*uploader);
            EXPECT_EQ(mService.Requests().size(), size_t(round));
            gNow.store(gNow.load() + 32.0);
        }
        Step(*uploader); // posts
        Step(*uploader); // deletes what was accepted
        sizes.push_back(int(mService.Requests().size()));
    }
    // Running totals of requests after each round: one post per round.
    EXPECT_EQ(sizes, (std::vector<int>{1, 2, 3}));
    const std::vector<Request> requests = mService.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/v2/session/tok-9");
    EXPECT_EQ(CountEvents(requests[0].body), 50);
    EXPECT_EQ(CountEvents(requests[1].body), 50);
    EXPECT_EQ(CountEvents(requests[2].body), 20);
    EXPECT_EQ(requests[0].body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    for (const Request& request : requests)
        for (const char* index : {">10<", ">20<", ">30<"})
            EXPECT_EQ(request.body.find(std::string("key=\"index\" type=\"integer\"") + index), std::string::npos);
    // Every row is gone, the spoilt ones included.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Events;"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM EventPairs;"), 0);

    // Nothing left: terminate, then the session row goes.
    Step(*uploader);
    EXPECT_EQ(mService.Requests().back().path, "/v2/session/tok-9/terminate");
    EXPECT_EQ(uploader->GetState(), Uploader::kStateTerminated);
    Step(*uploader);
    // The step after terminate removes the session row, and Update then reports the uploader
    // finished.
    EXPECT_TRUE(uploader->Update(false));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions;"), 0);
}

TEST_F(AnalyticsUpload, ServerErrorRetriesTheSameBatchAfterTheBackOff)
{
    const int64_t session = AddSession("tok-5");
    for (int i = 0; i < 3; ++i)
        AddEvent(session, i);
    mService.Script({}, {503});
    auto uploader = MakeUploader(session);
    // The 503 puts the uploader into back-off.
    Step(*uploader);
    EXPECT_EQ(uploader->GetState(), Uploader::kStateBackingOff);
    const double start = gNow.load();
    // At 1799 s it is still backing off and has sent nothing new; at 2700 s it retries.
    gNow.store(start + 1799.0);
    Step(*uploader);
    Step(*uploader);
    EXPECT_EQ(uploader->GetState(), Uploader::kStateBackingOff);
    EXPECT_EQ(mService.Requests().size(), 1u);
    gNow.store(start + 2700.0);
    Step(*uploader); // back-off over
    Step(*uploader); // posts again
    const std::vector<Request> requests = mService.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The retry sends exactly the same body.
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(uploader->GetState(), Uploader::kStateEventsAccepted);

    // A client error ends the work for this run and deletes nothing.
    AddEvent(session, 7);
    mService.Script({}, {404});
    // This step deletes the three accepted rows. 61 s later event 7 is posted, and its 404
    // finishes the uploader, leaving its row.
    Step(*uploader);
    gNow.store(gNow.load() + 61.0);
    Step(*uploader);
    EXPECT_EQ(uploader->GetState(), Uploader::kStateFinished);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Events;"), 1);
}

TEST_F(AnalyticsUpload, EmptyEarlierSessionTerminatesAtOnce)
{
    const int64_t session = AddSession("tok-e");
    AddSession(nullptr); // another, untouched
    auto uploader = MakeUploader(session);
    // With no events, the first step posts the terminate and the second deletes the row.
    Step(*uploader);
    Step(*uploader);
    EXPECT_EQ(uploader->GetState(), Uploader::kStateFinished);
    ASSERT_EQ(mService.Requests().size(), 1u);
    EXPECT_EQ(mService.Requests()[0].path, "/v2/session/tok-e/terminate");
    // Only the untouched session without a token remains.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions;"), 1);
}
TEST_F(AnalyticsUpload, StoreOpensASessionAndUploadsTheEarlierOnes)
{
    const int64_t earlier = AddSession("tok-old");
    AddEvent(earlier, 1);
    AddEvent(earlier, 2);
    // The fixture handle closes so the store opens the file on its own.
    mDB.Close();

    CVodirAnalytics store;
    store.SetServiceAddress(mService.GetAddress());
    const NFile debug = Child("Debug");
    ASSERT_EQ(NFile(debug).CreateDirectory(), kNoErr);
    // The store writes a readable copy of each session into this folder, in a file named after its
    // token.
    store.SetDebugOutput(debug);
    ASSERT_TRUE(store.Initialise(Child("OfflineEvents"), mDetails, true));
    CVodirAnalyticsEvent event("Test.ThisRun");
    event.SetValue("n", 1);
    store.AddEvent(event);
    store.Wake();

    auto sawPath = [&](const std::string& path) {
        for (const Request& request : mService.Requests())
            if (request.path == path)
                return true;
        return false;
    };
    ASSERT_EQ(mDB.Open(Child("OfflineEvents"), kNDBReadOnly), kNoErr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 s until the old session's row is gone and this run's event has been posted
    // under tok-123.
    while (!(Count("SELECT COUNT(*) FROM Sessions WHERE Token = 'tok-old';") == 0 && sawPath("/v2/session/tok-123")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(sawPath("/v2/session/tok-old"));
    EXPECT_TRUE(sawPath("/v2/session/tok-old/terminate"));
    EXPECT_TRUE(sawPath("/v2/session/tok-123")); // this run's event under this run's token
    EXPECT_GE(store.GetServerConnectionTime(), 0.0);
    // A later event reaches the readable copy, after those recorded before the session had its token.
    store.AddEvent(CVodirAnalyticsEvent("Test.AfterToken"));
    store.Shutdown();
    const NFile copy = debug.GetChild("tok-123");
    ASSERT_TRUE(copy.IsFile());
    const std::string copied = Text(copy.GetData());
    // Test.ThisRun comes before Test.AfterToken and appears only once.
    EXPECT_LT(copied.find("name=\"Test.ThisRun\""), copied.find("name=\"Test.AfterToken\""));
    EXPECT_EQ(copied.find("Test.ThisRun"), copied.rfind("Test.ThisRun"));
    // The copy must not be executable.
    EXPECT_FALSE(access(copy.GetPathUTF8().c_str(), X_OK) == 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions WHERE Token = 'tok-old';"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions WHERE Token = 'tok-123';"), 1);
}
} // namespace analytics_upload_tests
