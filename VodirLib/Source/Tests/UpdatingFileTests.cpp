/*
 * Tests CUpdatingFile, which keeps a local copy of a file fetched over HTTP. The copy's ETag is
 * stored beside it in a ".etag" file, and a shipped fallback is used when there is no copy. The
 * fixture runs a local test server with one route for each kind of reply. The /file route records
 * the If-None-Match header it got and waits behind a gate, so a test can attach a listener before
 * the reply arrives. The tests cover the ready and failed broadcasts and the thread that sends
 * them. They also cover derived files that start only once built, and the plist list of files that
 * must be fetched before use.
 */
#include "NetworkTestSupport.h"
#include "Testing/NTestFolder.h"

#include "Network/CUpdatingFile.h"

#include "NFileUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace UpdatingFileTests
{
NData MakeBytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

std::string ReadText(const NFile& file)
{
    const NData data = file.GetData();
    return std::string(data.begin(), data.end());
}

// Hears an updating file's two messages.
class UpdateLog : public NListener
{
  public:
    ~UpdateLog() override { RemoveFromBroadcasters(); }
    // Records each message code and the name of the thread that sent it, then wakes
    // WaitForMessage.
    void DoMessage(NBroadcastMsg message, const void*) override
    {
        std::lock_guard hold(mLock);
        mCodes.push_back(message);
        mThreads.push_back(NThread::GetName());
        mChanged.notify_all();
    }
    bool WaitForMessage()
    {
        std::unique_lock hold(mLock);
        // Returns false if no message arrives within 30 seconds.
        return mChanged.wait_for(hold, std::chrono::seconds(30), [this] { return !mCodes.empty(); });
    }
    std::vector<NBroadcastMsg> GetCodes()
    {
        std::lock_guard hold(mLock);
        return mCodes;
    }
    std::vector<NString> GetThreads()
    {
        std::lock_guard hold(mLock);
        return mThreads;
    }

  private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<NBroadcastMsg> mCodes;
    std::vector<NString> mThreads;
};

// A derived updating file whose constructor takes its time after the base is built, as a loader's does.
class LateStartFile : public CUpdatingFile
{
  public:
    // StartLater keeps the base from requesting until StartUpdate. The 200 ms pause and the
    // request count show that no request went out while the derived part was still being built.
    LateStartFile(const NFile& fallback, const NFile& local, const NString& url, bool allowed,
                  const std::function<size_t()>& countRequests, std::atomic<int>& endings)
        : CUpdatingFile(fallback, local, url, allowed, 30, StartLater{}), mEndings(endings)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        mRequestsBeforeStart = countRequests();
        StartUpdate();
    }
    ~LateStartFile() override { RemoveFromBroadcasters(); }
    // Ready adds 1 and failure adds 100, so the total tells which override ran and how often.
    void OnFileReady() override { mEndings.fetch_add(1); }
    void OnFail() override { mEndings.fetch_add(100); }

    size_t mRequestsBeforeStart = 0;

  private:
    std::atomic<int>& mEndings;
};

class UpdatingFileTest : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        httplib::Server& server = mServer.Get();
        server.Get("/file",
                   [this](const httplib::Request& request, httplib::Response& response)
                   {
                       {
                           std::unique_lock hold(mLock);
                           // Records "(none)" when no If-None-Match header was sent, so tests can
                           // tell a first request from a conditional one.
                           mIfNoneMatch.push_back(request.has_header("If-None-Match")
                                                      ? request.get_header_value("If-None-Match")
                                                      : std::string("(none)"));
                           // The reply waits up to 15 seconds until OpenGate is called.
                           mGate.wait_for(hold, std::chrono::seconds(15), [this] { return mOpen; });
                       }
                       // A request carrying the current ETag gets 304 with no body; any other
                       // request gets the content and the ETag.
                       if (request.get_header_value("If-None-Match") == "\"v2\"")
                       {
                           response.status = 304;
                           return;
                       }
                       response.set_header("ETag", "\"v2\"");
                       response.set_content("content v2", "text/plain");
                   });
        server.Get("/noetag", [](const httplib::Request&, httplib::Response& response)
                   { response.set_content("plain", "text/plain"); });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
        // 200 with an empty body.
        server.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
        server.Get("/moved",
                   [](const httplib::Request&, httplib::Response& response)
                   { response.set_redirect("/file"); });
        server.Get("/slow",
                   [this](const httplib::Request&, httplib::Response& response)
                   {
                       std::unique_lock hold(mLock);
                       mGate.wait_for(hold, std::chrono::seconds(15), [this] { return mReleaseSlow; });
                       response.set_content("late", "text/plain");
                   });
        server.Get("/list.plist",
                   [](const httplib::Request&, httplib::Response& response)
                   {
                       // The Files array mixes an integer and a string; only the string is a file
                       // suffix.
                       response.set_content("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                            "<key>Other</key><string>x</string>"
                                            "<key>Files</key><array><integer>5</integer><string>rules.xml</string>"
                                            "</array></dict></plist>",
                                            "application/xml");
                   });
        ASSERT_TRUE(mServer.Start());
        mLocal = Child("cache/Strings.txt");
        mFallback = Child("bundle/Strings.txt");
        // Each test starts with only the shipped fallback, holding "shipped".
        ASSERT_EQ(mFallback.SetData(MakeBytes("shipped")), kNoErr);
    }

    void TearDown() override
    {
        // Opening the gate and releasing /slow lets waiting handlers return before the server
        // stops.
        OpenGate();
        {
            std::lock_guard hold(mLock);
            mReleaseSlow = true;
        }
        mGate.notify_all();
        mServer.Stop();
        // The synchronous-download list is static, so it is cleared between tests.
        CUpdatingFile::ResetSynchURLs();
        NTestFolder::TearDown();
    }

    void CloseGate()
    {
        std::lock_guard hold(mLock);
        mOpen = false;
    }
    void OpenGate()
    {
        {
            std::lock_guard hold(mLock);
            mOpen = true;
        }
        mGate.notify_all();
    }
    std::vector<std::string> GetIfNoneMatch()
    {
        std::lock_guard hold(mLock);
        return mIfNoneMatch;
    }

    NetworkTestServer mServer;
    NFile mLocal;
    NFile mFallback;
    std::mutex mLock;
    std::condition_variable mGate;
    bool mOpen = true;
    bool mReleaseSlow = false;
    std::vector<std::string> mIfNoneMatch;
};

TEST_F(UpdatingFileTest, FirstRunWritesTheCopyAndItsETagAndTheNextKeepsIt)
{
    {
        // With the gate closed the reply cannot come before the listener is attached.
        CloseGate();
        CUpdatingFile file(mFallback, mLocal, mServer.GetURL("/file"), true, 30);
        UpdateLog log;
        file.AddListener(&log);
        OpenGate();
        ASSERT_TRUE(log.WaitForMessage());
        EXPECT_EQ(log.GetCodes(), std::vector<NBroadcastMsg>{CUpdatingFile::kMsgUpdatingFileReady});
        // The ready message comes on the HTTP client's thread, not the test's.
        EXPECT_EQ(log.GetThreads().at(0), "CClientHTTPCurl");
        EXPECT_TRUE(file.IsUpToDate());
        EXPECT_TRUE(file.HasUpdated());
        EXPECT_EQ(file.GetFile(), mLocal);
        EXPECT_EQ(ReadText(mLocal), "content v2");
        EXPECT_EQ(ReadText(file.GetETagFile()), "\"v2\"");
        EXPECT_EQ(file.GetETagFile().GetPath(), mLocal.GetPath() + ".etag");
    }
    {
        // The second run sends the stored ETag, gets 304, and keeps the existing copy without
        // updating it.
        CUpdatingFile file(mFallback, mLocal, mServer.GetURL("/file"), true, 30);
        file.Wait();
        EXPECT_TRUE(file.IsUpToDate());
        EXPECT_FALSE(file.HasUpdated());
        EXPECT_EQ(file.GetFile(), mLocal);
        EXPECT_EQ(ReadText(mLocal), "content v2");
    }
    EXPECT_EQ(GetIfNoneMatch(), (std::vector<std::string>{"(none)", "\"v2\""}));
}

TEST_F(UpdatingFileTest, A304WithoutALocalCopyGivesTheFallback)
{
    // An ETag with no local copy makes the server answer 304, and the file falls back to the
    // shipped one while still counting as up to date.
    ASSERT_EQ(NFileUtilities::SetFileText(NFile(mLocal.GetPath() + ".etag"), "\"v2\""), kNoErr);
    CUpdatingFile file(mFallback, mLocal, mServer.GetURL("/file"), true, 30);
    file.Wait();
    EXPECT_TRUE(file.IsUpToDate());
    EXPECT_FALSE(file.HasUpdated());
    EXPECT_EQ(file.GetFile(), mFallback);
}

TEST_F(UpdatingFileTest, AReplyWithoutAnETagDropsTheStoredOne)
{
    const NFile etag(mLocal.GetPath() + ".etag");
    ASSERT_EQ(NFileUtilities::SetFileText(etag, "\"old\""), kNoErr);
    CUpdatingFile file(mFallback, mLocal, mServer.GetURL("/noetag"), true, 30);
    file.Wait();
    EXPECT_TRUE(file.HasUpdated());
    // A reply without an ETag still replaces the copy but deletes the stored ETag.
    EXPECT_EQ(ReadText(mLocal), "plain");
    EXPECT_FALSE(etag.Exists());
}

TEST_F(UpdatingFileTest, AFailedUpdateKeepsTheEarlierCopy)
{
    struct Case
    {
        const char* path;
        uint32_t timeout;
    };
    const Case cases[] = {
        {"/missing", 30}, // 404
        {"/empty", 30},   // 200 without a body
        {"/moved", 30},   // a redirect, never followed
        {"/slow", 1},     // out of time
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.path);
        for (bool earlierCopy : {true, false})
        {
            // Each case writes or deletes the local copy itself, because the loop reuses the same
            // path.
            if (earlierCopy)
            {
                ASSERT_EQ(mLocal.SetData(MakeBytes("earlier")), kNoErr);
            }
            else if (mLocal.Exists())
            {
                ASSERT_EQ(mLocal.Delete(), kNoErr);
            }

            CUpdatingFile file(mFallback, mLocal, mServer.GetURL(test.path), true, test.timeout);
            UpdateLog log;
            file.AddListener(&log);
            file.Wait();
            EXPECT_TRUE(file.HasFailed());
            EXPECT_FALSE(file.IsUpToDate());
            EXPECT_FALSE(file.HasUpdated());
            // After a failure the file is the earlier copy if one exists, otherwise the fallback.
            EXPECT_EQ(file.GetFile(), earlierCopy ? mLocal : mFallback);
            if (earlierCopy)
            {
                EXPECT_EQ(ReadText(mLocal), "earlier");
            }
        }
    }
}

TEST_F(UpdatingFileTest, FailureIsBroadcast)
{
    CloseGate();
    // The gate holds "/file" only; a 404 needs it too, so the listener is in place first.
    CUpdatingFile file(mFallback, mLocal, mServer.GetURL("/file"), true, 30);
    UpdateLog log;
    file.AddListener(&log);
    // An unwritable copy: a folder stands where the file would go.
    ASSERT_EQ(mLocal.CreateDirectory(), kNoErr);
    ASSERT_EQ(mLocal.GetChild("keep").SetData(MakeBytes("x")), kNoErr);
    OpenGate();
    ASSERT_TRUE(log.WaitForMessage());
    EXPECT_EQ(log.GetCodes(), std::vector<NBroadcastMsg>{CUpdatingFile::kMsgUpdatingFileFailed});
    EXPECT_TRUE(file.HasFailed());
    EXPECT_EQ(file.GetFile(), mFallback);
    EXPECT_FALSE(file.GetETagFile().Exists());
    // The failure leaves neither an ETag nor a ".download" file behind.
    EXPECT_FALSE(NFile(mLocal.GetPath() + ".download").Exists());
}

TEST_F(UpdatingFileTest, DownloadsNotAllowedOrNoURLMakeNoRequest)
{
    for (const NString& url : {mServer.GetURL("/file"), NString()})
    {
        // The first pass has a URL but downloads are not allowed; the second allows downloads with
        // an empty URL. Both fail at once.
        const bool allowed = url.IsEmpty();
        CUpdatingFile file(mFallback, mLocal, url, allowed, 30);
        file.Wait();
        EXPECT_TRUE(file.HasFailed());
        EXPECT_FALSE(file.IsUpToDate());
        EXPECT_EQ(file.GetFile(), mFallback);
    }
    // Neither pass reached the server.
    EXPECT_TRUE(GetIfNoneMatch().empty());
}

TEST_F(UpdatingFileTest, ADerivedFileAsksOnlyOnceItIsWhole)
{
    const auto countRequests = [this] { return GetIfNoneMatch().size(); };
    std::atomic<int> endings{0};
    {
        LateStartFile file(mFallback, mLocal, mServer.GetURL("/file"), true, countRequests, endings);
        file.Wait();
        // No request went out during the 200 ms before StartUpdate.
        EXPECT_EQ(file.mRequestsBeforeStart, 0u);
        EXPECT_TRUE(file.HasUpdated());
    }
    EXPECT_EQ(countRequests(), 1u);
    // OnFileReady ran once and OnFail never did.
    EXPECT_EQ(endings.load(), 1); // the override heard the update once
    // Without downloads it fails while the base is built, before the overrides exist.
    endings.store(0);
    {
        LateStartFile file(mFallback, mLocal, mServer.GetURL("/file"), false, countRequests, endings);
        // With downloads off the file fails inside the base constructor, so neither override is
        // called and no request is sent.
        EXPECT_TRUE(file.HasFailed());
    }
    EXPECT_EQ(countRequests(), 1u);
    EXPECT_EQ(endings.load(), 0);
}

TEST_F(UpdatingFileTest, FilesOnTheListAreWaitedFor)
{
    EXPECT_TRUE(CUpdatingFile::GetSynchURLs().empty());
    // Fetches the list plist and keeps the strings from its Files array as suffixes.
    CUpdatingFile::InitSynchronouslyDownloadedFiles(Child("bundle/Sync.plist"), Child("cache/Sync.plist"),
                                                    mServer.GetURL("/list.plist"), true);
    EXPECT_EQ(CUpdatingFile::GetSynchURLs(), std::vector<NString>{"rules.xml"});
    EXPECT_EQ(CUpdatingFile::sUpdateBeforeUseFiles, nullptr);

    struct Case
    {
        const char* url;
        bool synchronous;
    };
    // A URL matches when its path, without query or fragment, ends with a listed suffix in any
    // letter case; ".bak" after the suffix does not match.
    const Case cases[] = {
        {"http://127.0.0.1:1/data/Rules.xml?v=3", true},
        {"http://127.0.0.1:1/data/RULES.XML#top", true},
        {"rules.xml", true},
        {"http://127.0.0.1:1/data/Rules.xml.bak", false},
        {"http://127.0.0.1:1/data/Other.xml", false},
    };
    for (const Case& test : cases)
    {
        // Downloads are off, so building the file sends no request to these addresses.
        CUpdatingFile file(mFallback, mLocal, test.url, false, 30);
        EXPECT_EQ(file.ShouldGetFileSynchronously(), test.synchronous) << test.url;
    }
}

// Only string elements of the array under the Files key count; any other shape, malformed XML or
// empty data gives an empty list.
TEST(UpdatingFileList, OnlyStringsOfTheFilesArrayCount)
{
    struct Case
    {
        const char* text;
        std::vector<NString> suffixes;
    };
    const Case cases[] = {
        {"<plist><dict><key>Files</key><array><integer>1</integer><string>a.xml</string>"
         "<string>b/c.txt</string></array></dict></plist>",
         {"a.xml", "b/c.txt"}},
        {"<plist><dict/></plist>", {}},
        {"<plist><dict><key>Other</key><array><string>a</string></array></dict></plist>", {}},
        {"<plist><dict><key>Files</key><string>a</string></dict></plist>", {}},
        {"not xml <", {}},
        {"", {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CUpdatingFile::ParseSynchURLs(MakeBytes(test.text)), test.suffixes) << test.text;
}
} // namespace UpdatingFileTests
