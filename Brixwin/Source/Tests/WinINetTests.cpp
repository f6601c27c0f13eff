/*
 * Drives the program's WinINet layer against a local InternetTestServer and checks status codes,
 * bodies, header handling, error codes and callback contexts through the ordinary Win32-style
 * calls. The WinINet fixture asserts in SetUp that the server is running. Its TearDown removes any
 * network-status answers and fake-internet registrations a test installed, so they cannot reach
 * the next test. ReadAll and QueryStatus are the shared helpers for draining a response and
 * reading its numeric status. CallbackLog, reached through the global gLog, lets the asynchronous
 * test block until a given status callback has arrived. The CrackUrl tests need no server, so they
 * use plain TEST.
 */
#include "InternetTestServer.h"

#include "Internet/BrixNetworkStatus.h"
#include "Internet/CHInternet.h"
#include "Internet/CWFakeInternet.h"

#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace WinINetTests
{
using BrixInternetTestSupport::InternetTestServer;
using BrixInternetTestSupport::kFileText;

// Reads in chunk-sized pieces, 5 bytes by default so that even short bodies take several reads,
// and stops at the first failed or zero-byte read. For example, a 12-byte body read with chunk 5
// takes reads of 5, 5, 2 and then 0. The guard caps the loop at 10000 reads, which is 50000 bytes
// at the default chunk size.
std::string ReadAll(HINTERNET request, DWORD chunk = 5)
{
    std::string body;
    std::vector<char> buffer(chunk);
    for (int guard = 0; guard < 10000; ++guard)
    {
        DWORD read = 0;
        // A failed read and a zero-byte read both end the loop, so a broken transfer returns
        // whatever body had arrived rather than reporting an error.
        if (!InternetReadFile(request, buffer.data(), chunk, &read) || read == 0)
            break;
        body.append(buffer.data(), read);
    }
    return body;
}

// HTTP_QUERY_FLAG_NUMBER asks for the status as a 4-byte DWORD, and length tells the call that
// this much room is available. A failed query yields 0, which the failure test relies on for a
// request that never connected.
DWORD QueryStatus(HINTERNET request)
{
    DWORD status = 0;
    DWORD length = sizeof(status);
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr))
        return 0;
    return status;
}

// Records the callbacks of one test and lets it wait for a status.
struct CallbackLog
{
    std::mutex lock;
    std::condition_variable changed;
    // Each entry is the (status, context) pair passed to RecordCallback, appended in arrival
    // order.
    std::vector<std::pair<DWORD, DWORD_PTR>> calls;

    // Returns false if 30 seconds pass first. The predicate rescans every recorded call, so a
    // status that arrived before WaitFor was entered is still found.
    bool WaitFor(DWORD status)
    {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] {
            for (const auto& call : calls)
                if (call.first == status)
                    return true;
            return false;
        });
    }
};

// The callback signature carries no pointer to a log, so a test points this at its own log before
// installing RecordCallback and resets it afterwards.
CallbackLog* gLog = nullptr;

// Keeps only the status and the context. The notify wakes WaitFor so it can re-check its
// predicate.
void RecordCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD)
{
    std::lock_guard hold(gLog->lock);
    gLog->calls.emplace_back(status, context);
    gLog->changed.notify_all();
}

class WinINet : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(mServer.IsRunning()); }
    void TearDown() override
    {
        // Drops any network-status answers a test installed. The fake-URL list below is shared
        // with the library, so it is emptied under its own lock.
        Brixwin::SetBrixNetworkStatusAnswers(nullptr);
        std::lock_guard hold(CWFakeInternet::sLock);
        CWFakeInternet::sCurrent.clear();
    }

    InternetTestServer mServer;
};

TEST_F(WinINet, DownloaderSequenceFetchesBlocking)
{
    HINTERNET session = InternetOpenA("Vodir", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    // Opening a URL on a blocking session returns only after the response has arrived, so the
    // status can be queried straight away.
    HINTERNET request = InternetOpenUrlA(session, mServer.GetURL("/file").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(QueryStatus(request), 200u);

    char text[8] = {};
    DWORD length = sizeof(text);
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, text, &length, nullptr));
    EXPECT_STREQ(text, "200");
    // On success the reported length counts only the text "200", not its terminator. HeaderQueries
    // shows the too-small case, which reports 4.
    EXPECT_EQ(length, 3u);

    DWORD available = 0;
    EXPECT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
    // The whole file is reported as available in one go.
    EXPECT_EQ(available, kFileText.size());
    EXPECT_EQ(ReadAll(request), kFileText);
    // read starts at 7 so the check below proves that a read at end of data succeeds and writes 0.
    DWORD read = 7;
    char byte = 0;
    EXPECT_TRUE(InternetReadFile(request, &byte, 1, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_TRUE(InternetCloseHandle(session));
}

TEST_F(WinINet, DownloaderSequenceFetchesWithCallbacks)
{
    CallbackLog log;
    gLog = &log;
    // INTERNET_FLAG_ASYNC makes the request complete in the background and report its progress
    // through the status callback.
    HINTERNET session = InternetOpenA("Vodir", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    ASSERT_NE(session, nullptr);
    // A nullptr result means no callback was installed before this one.
    EXPECT_EQ(InternetSetStatusCallbackA(session, RecordCallback), nullptr);
    // The context 77 given here must come back on every recorded callback, which the loop at the
    // end checks.
    HINTERNET request = InternetOpenUrlA(session, mServer.GetURL("/file").c_str(), nullptr, 0, 0, 77);
    ASSERT_NE(request, nullptr);
    // The test waits for REQUEST_COMPLETE before it queries the status or reads the body.
    ASSERT_TRUE(log.WaitFor(INTERNET_STATUS_REQUEST_COMPLETE));
    EXPECT_EQ(QueryStatus(request), 200u);
    EXPECT_EQ(ReadAll(request, 64), kFileText);
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_TRUE(InternetCloseHandle(session));
    // RecordCallback writes the list under this lock, so it is taken while the recorded calls are
    // checked.
    std::lock_guard hold(log.lock);
    for (const auto& call : log.calls)
        EXPECT_EQ(call.second, 77u) << call.first;
    gLog = nullptr;
}

TEST_F(WinINet, ResentPostCarriesOnlyItsNewBody)
{
    HINTERNET session = InternetOpenA("Vodir", 0, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", INTERNET_PORT(mServer.GetPort()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_NE(connection, nullptr);
    // The lowercase verb still arrives as POST, as the echoed body shows.
    HINTERNET request = HttpOpenRequestA(connection, "post", "/echo", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(request, nullptr);
    char first[] = "first";
    // The body length is passed explicitly, so the terminating zero of first is not sent.
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, first, 5));
    EXPECT_EQ(ReadAll(request), "POST:first");
    char second[] = "second";
    // The same request handle is sent again, and the echo must contain only the new body with
    // nothing left from the first send.
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, second, 6));
    EXPECT_EQ(ReadAll(request), "POST:second");
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(WinINet, VerbsReachTheServerAsGiven)
{
    HINTERNET session = InternetOpenA("Vodir", 0, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", INTERNET_PORT(mServer.GetPort()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    // Mixed-case Post arrives as POST, while OPTIONS and the nullptr entry both arrive as GET,
    // giving the five methods checked below in order.
    const char* verbs[] = {"PUT", "DELETE", "Post", "OPTIONS", nullptr};
    for (const char* verb : verbs)
    {
        HINTERNET request = HttpOpenRequestA(connection, verb, "/echo", nullptr, nullptr, nullptr, 0, 0);
        ASSERT_NE(request, nullptr);
        EXPECT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
        InternetCloseHandle(request);
    }
    // Verbs the client does not know go as GET; no verb means GET.
    EXPECT_EQ(mServer.GetMethods(), (std::vector<std::string>{"PUT", "DELETE", "POST", "GET", "GET"}));
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(WinINet, RequestHeadersCoalesceAndReplace)
{
    HINTERNET session = InternetOpenA("Vodir", 0, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", INTERNET_PORT(mServer.GetPort()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "GET", "/echo", nullptr, nullptr, nullptr, 0, 0);
    // A length of DWORD(-1) tells the call that the header string is zero-terminated.
    ASSERT_TRUE(HttpAddRequestHeadersA(request, "A: 1\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD));
    // COALESCE_WITH_COMMA merges this value into the existing A header, so the first send carries
    // "1,2".
    ASSERT_TRUE(HttpAddRequestHeadersA(request, "A: 2", DWORD(-1), HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA));
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    // Headers stay on the request between sends, so this replacement is what the second send
    // carries. The server records an empty value for it.
    ASSERT_TRUE(HttpAddRequestHeadersA(request, "A:", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE));
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(mServer.GetHeaderValues(), (std::vector<std::string>{"1,2", ""}));
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(WinINet, HeaderQueries)
{
    HINTERNET session = InternetOpenA("Vodir", 0, nullptr, nullptr, 0);
    HINTERNET request = InternetOpenUrlA(session, mServer.GetURL("/file").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr);

    DWORD number = 0;
    // A 2-byte buffer cannot hold the 4-byte numeric status, so the call fails and sets length to
    // the 4 bytes it needs.
    DWORD length = 2;
    EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number, &length, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 4u);

    length = sizeof(number);
    // The same header is read as a number and as text, and the two must agree. For example, 42
    // must come back as "42".
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &number, &length, nullptr));
    char lengthText[16] = {};
    DWORD textLength = sizeof(lengthText);
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &textLength, nullptr));
    EXPECT_EQ(std::to_string(number), lengthText);
    EXPECT_GT(number, 0u);

    // Text: a short buffer learns the size with the terminator, a fitting one gets the text.
    char text[16] = {};
    // Three bytes fit "200" but not its terminator, so the call fails and reports 4. A successful
    // text query reports 3.
    length = 3;
    EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, text, &length, nullptr));
    EXPECT_EQ(length, 4u);
    WCHAR wide[8] = {};
    // For the wide form length is in bytes: "200" is 3 UTF-16 units of 2 bytes each, so 6, again
    // without the terminator.
    length = sizeof(wide);
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE, wide, &length, nullptr));
    EXPECT_EQ(std::u16string(wide), u"200");
    EXPECT_EQ(length, 6u);

    // Index 1 asks for a second occurrence of the status code, and the response has only one.
    DWORD index = 1;
    length = sizeof(text);
    // Content-MD5 is not in this server's response.
    EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_MD5, text, &length, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_HEADER_NOT_FOUND));
    EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, text, &length, &index));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_HEADER_NOT_FOUND));
    // An unknown query level is reported as a missing header, not as an invalid parameter.
    EXPECT_FALSE(HttpQueryInfoA(request, 1234, text, &length, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_HEADER_NOT_FOUND));
    InternetCloseHandle(request);
    InternetCloseHandle(session);
}

TEST_F(WinINet, FailedTransferIsReportedWithItsError)
{
    // The port has no listener, so any send to it fails to connect.
    const int port = InternetTestServer::GetClosedPort();
    HINTERNET session = InternetOpenA("Vodir", 0, nullptr, nullptr, 0);
    HINTERNET connection =
        InternetConnectA(session, "127.0.0.1", INTERNET_PORT(port), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
    // The error is cleared first so the code checked below is known to come from this send.
    SetLastError(0);
    EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_CANNOT_CONNECT));
    // A request that never connected has no status to query, so QueryStatus gives 0.
    EXPECT_EQ(QueryStatus(request), 0u);

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Opening the same closed address by URL returns no handle and sets the same error.
    EXPECT_EQ(InternetOpenUrlA(session, url.c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_CANNOT_CONNECT));
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(WinINet, ArgumentAndHandleChecks)
{
    // Flags of 1, a null agent and access type 3 are each refused. Access type 1 with
    // INTERNET_FLAG_ASYNC is accepted below.
    EXPECT_EQ(InternetOpenW(u"a", 0, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(InternetOpenW(nullptr, 0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(InternetOpenW(u"a", 3, nullptr, nullptr, 0), nullptr);
    HINTERNET session = InternetOpenW(u"a", 1, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    ASSERT_NE(session, nullptr);

    // Only the HTTP service is accepted, so FTP is refused as an invalid parameter.
    EXPECT_EQ(InternetConnectW(session, u"h", 80, nullptr, nullptr, INTERNET_SERVICE_FTP, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The address of a local int is not a handle the library issued, so it is rejected as an
    // invalid handle.
    int notAHandle = 0;
    EXPECT_EQ(InternetConnectW(&notAHandle, u"h", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(InternetCloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(InternetSetStatusCallback(&notAHandle, nullptr), INTERNET_INVALID_STATUS_CALLBACK);

    // A session is not a connection, and a connection not a request.
    EXPECT_EQ(HttpOpenRequestW(session, nullptr, u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    // Creating a connection handle to port 1 succeeds. Nothing is sent on it in this test.
    HINTERNET connection = InternetConnectW(session, u"127.0.0.1", 1, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 5);
    ASSERT_NE(connection, nullptr);
    // A request with no object name is refused.
    EXPECT_EQ(HttpOpenRequestW(connection, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    DWORD written = 0;
    // Writing and ending a request are refused on a connection handle, because these calls need a
    // request handle.
    EXPECT_FALSE(InternetWriteFile(connection, "x", 1, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(HttpEndRequestW(connection, nullptr, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // A null verb is accepted here; VerbsReachTheServerAsGiven shows it goes out as GET.
    HINTERNET request = HttpOpenRequestW(connection, nullptr, u"/", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(request, nullptr);
    EXPECT_FALSE(HttpSendRequestW(request, u"A: 1", DWORD(-1), nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(WinINet, StreamedUploadEndsWithPendingIO)
{
    HINTERNET session = InternetOpenA("Vodir", 0, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", INTERNET_PORT(mServer.GetPort()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "POST", "/echo", nullptr, nullptr, nullptr, 0, 0);
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof(buffers);
    // dwBufferTotal announces a 6-byte body, which the two 3-byte writes below fill exactly.
    buffers.dwBufferTotal = 6;
    ASSERT_TRUE(HttpSendRequestExW(request, &buffers, nullptr, 0, 0));
    DWORD written = 0;
    ASSERT_TRUE(InternetWriteFile(request, "abc", 3, &written));
    EXPECT_EQ(written, 3u);
    ASSERT_TRUE(InternetWriteFile(request, "def", 3, &written));
    // Ending the request reports ERROR_IO_PENDING, yet the response is readable straight after and
    // echoes both writes joined together.
    EXPECT_FALSE(HttpEndRequestW(request, nullptr, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    EXPECT_EQ(ReadAll(request), "POST:abcdef");
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(WinINet, FakeInternetAnswersRegisteredURLs)
{
    const std::string url = mServer.GetURL("/echo");
    std::atomic<int> answered{0};
    {
        // sCurrent is shared with the library, so it is changed under sLock. TearDown empties it
        // again.
        std::lock_guard hold(CWFakeInternet::sLock);
        // The entry matches this URL only for GET. Its handler counts the requests that the fake
        // answers.
        CWFakeInternet::sCurrent.push_back(
            {NString(url), kHTTPMethodGET, [&](const std::shared_ptr<CClientHTTP>&, bool) { ++answered; }, false});
    }
    HINTERNET session = InternetOpenA("Vodir", 0, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", INTERNET_PORT(mServer.GetPort()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    for (const char* verb : {"GET", "POST"})
    {
        HINTERNET request = HttpOpenRequestA(connection, verb, "/echo", nullptr, nullptr, nullptr, 0, 0);
        // The return values are not checked, because the test looks only at where each request was
        // routed.
        HttpSendRequestA(request, nullptr, 0, nullptr, 0);
        InternetCloseHandle(request);
    }
    // The GET was answered by the fake and never reached the server. The POST did not match the
    // entry's method, so the server saw only the POST.
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(mServer.GetMethods(), std::vector<std::string>{"POST"});
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(WinINet, ConnectedStateFollowsTheNetwork)
{
    struct Case
    {
        bool local, internet;
        DWORD flags;
        BOOL result;
    };
    // Each case gives the local and internet answers, then the flags word and result
    // InternetGetConnectedState must report for them.
    const Case cases[] = {{true, false, 0x02, TRUE}, {false, false, 0x20, FALSE}, {true, true, 0x42, TRUE}};
    for (const Case& c : cases)
    {
        // The internet answer fills both of the last two fields. InternetAttemptConnect and
        // InternetCheckConnectionA follow it alone.
        const Brixwin::BrixNetworkStatusAnswers answers{c.local, c.internet, c.internet};
        Brixwin::SetBrixNetworkStatusAnswers(&answers);
        DWORD flags = 0;
        EXPECT_EQ(InternetGetConnectedState(&flags, 0), c.result);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(InternetAttemptConnect(0), c.internet ? 0u : DWORD(ERROR_INTERNET_CANNOT_CONNECT));
        EXPECT_EQ(InternetCheckConnectionA(nullptr, 0, 0), c.internet ? TRUE : FALSE);
    }
    // A null flags pointer is refused.
    EXPECT_FALSE(InternetGetConnectedState(nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(WinINetCrackUrl, SplitsIntoComponents)
{
    const char16_t url[] = u"http://u:p@h:8080/p?q#f";
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    // A nonzero length with a null pointer asks for each part as a pointer into url and a length,
    // rather than a copy.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength = 1;
    parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &parts));
    EXPECT_EQ(parts.nScheme, INTERNET_SCHEME_HTTP);
    EXPECT_EQ(parts.nPort, 8080);
    EXPECT_EQ(std::u16string(parts.lpszHostName, parts.dwHostNameLength), u"h");
    EXPECT_EQ(std::u16string(parts.lpszUserName, parts.dwUserNameLength), u"u");
    EXPECT_EQ(std::u16string(parts.lpszPassword, parts.dwPasswordLength), u"p");
    EXPECT_EQ(std::u16string(parts.lpszUrlPath, parts.dwUrlPathLength), u"/p");
    // The fragment "#f" is left out of the extra info, which ends at the query.
    EXPECT_EQ(std::u16string(parts.lpszExtraInfo, parts.dwExtraInfoLength), u"?q");
    EXPECT_EQ(parts.lpszExtraInfo, url + 19);

    // The narrow form copies into the caller's buffers.
    char host[8], extra[8], path[8];
    URL_COMPONENTSA narrow{};
    narrow.lpszHostName = host;
    narrow.dwHostNameLength = sizeof(host);
    narrow.lpszExtraInfo = extra;
    narrow.dwExtraInfoLength = sizeof(extra);
    narrow.lpszUrlPath = path;
    narrow.dwUrlPathLength = sizeof(path);
    // Percent escapes are decoded while copying, so %41 becomes A in the host and %20 a space in
    // the path. HTTPS takes 443 as its default port, and the fragment is again dropped from the
    // extra info.
    ASSERT_TRUE(InternetCrackUrlA("https://h%41/a%20b?x=1#f", 0, 0, &narrow));
    EXPECT_EQ(narrow.nScheme, INTERNET_SCHEME_HTTPS);
    EXPECT_EQ(narrow.nPort, 443);
    EXPECT_STREQ(host, "hA");
    EXPECT_STREQ(path, "/a b");
    EXPECT_STREQ(extra, "?x=1");
}

TEST(WinINetCrackUrl, SchemesPortsAndFailures)
{
    struct Case
    {
        const char* url;
        BOOL result;
        int scheme;
        int port;
        const char* extra;
    };
    // A fragment alone leaves the extra info empty. ftp is recognised, while ssh is refused yet
    // still gets port 22. A bracketed IPv6 host keeps its port 81. Two @ signs and an empty string
    // both fail.
    const Case cases[] = {
        {"http://h/p#only", TRUE, INTERNET_SCHEME_HTTP, 80, ""},
        {"ftp://h/", TRUE, INTERNET_SCHEME_FTP, 65535, ""},
        {"ssh://h/", FALSE, INTERNET_SCHEME_UNKNOWN, 22, ""},
        {"http://[::1]:81/", TRUE, INTERNET_SCHEME_HTTP, 81, ""},
        {"http://a@b@c/", FALSE, INTERNET_SCHEME_UNKNOWN, 65535, ""},
        {"", FALSE, INTERNET_SCHEME_UNKNOWN, 65535, ""},
    };
    for (const Case& c : cases)
    {
        // The buffer starts as "junk", so each case also proves that the extra info is
        // overwritten, even when the call fails.
        char extra[16] = "junk";
        URL_COMPONENTSA parts{};
        parts.lpszExtraInfo = extra;
        parts.dwExtraInfoLength = sizeof(extra);
        // The error is cleared so that a failing case is known to set its own code.
        SetLastError(0);
        EXPECT_EQ(InternetCrackUrlA(c.url, 0, 0, &parts), c.result) << c.url;
        EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
        EXPECT_EQ(parts.nPort, c.port) << c.url;
        EXPECT_STREQ(extra, c.extra) << c.url;
        if (!c.result)
        {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_UNRECOGNIZED_SCHEME)) << c.url;
        }
    }
    URL_COMPONENTSA parts{};
    // A null URL is an invalid parameter rather than an unrecognised scheme.
    EXPECT_FALSE(InternetCrackUrlA(nullptr, 0, 0, &parts));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(WinINet, OpenUrlRequestsPathAndQuery)
{
    HINTERNET session = InternetOpenA("Vodir", 0, nullptr, nullptr, 0);
    HINTERNET request = InternetOpenUrlA(session, mServer.GetURL("/query?q=7#frag").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr);
    // The /query endpoint echoes the query it received, so "q=7" shows the query was sent and the
    // fragment was not.
    EXPECT_EQ(ReadAll(request), "q=7");
    InternetCloseHandle(request);
    // InternetCrackUrlA accepts ftp, but opening an ftp URL is refused with
    // ERROR_INTERNET_UNRECOGNIZED_SCHEME.
    EXPECT_EQ(InternetOpenUrlA(session, "ftp://127.0.0.1/x", nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
    InternetCloseHandle(session);
}
} // namespace WinINetTests
