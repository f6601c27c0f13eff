/*
 * Tests the WinHTTP emulation against a local InternetTestServer: synchronous and asynchronous
 * GETs, the order of status callbacks, upload length rules, failure reporting, timeouts and
 * options, and WinHttpCrackUrl. The WinHTTP fixture opens one no-proxy session per test and closes
 * it in TearDown, while each test opens and closes its own connection and request handles. The
 * asynchronous tests point gHTTPLog at a local log before they install RecordHTTPCallback and
 * clear it afterwards, because the callback reaches the log only through that global.
 */
#include "InternetTestServer.h"

#include "Internet/CHInternet.h"

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace WinHTTPTests
{
using BrixInternetTestSupport::InternetTestServer;
using BrixInternetTestSupport::kFileText;

// The 7-byte buffer forces several WinHttpReadData calls per body. Reading stops at a failed or
// zero-byte read, which marks the end, and the guard caps the loop at 10000 reads.
std::string ReadBody(HINTERNET request)
{
    std::string body;
    char buffer[7];
    for (int guard = 0; guard < 10000; ++guard)
    {
        DWORD read = 0;
        if (!WinHttpReadData(request, buffer, sizeof(buffer), &read) || read == 0)
            break;
        body.append(buffer, read);
    }
    return body;
}

// Collects statuses and error results under the mutex; WaitFor is woken through the condition
// variable each time the callback adds a status.
struct HTTPCallbackLog
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DWORD> statuses;
    std::vector<WINHTTP_ASYNC_RESULT> errors;

    // Returns false if the status has not appeared within 30 seconds. The predicate scans the
    // whole list, so a status recorded before the call also counts.
    bool WaitFor(DWORD status)
    {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] {
            return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
        });
    }
};

HTTPCallbackLog* gHTTPLog = nullptr;

// Appends every notification. A request error also copies its WINHTTP_ASYNC_RESULT, but only when
// the reported length matches that struct.
void RecordHTTPCallback(HINTERNET, DWORD_PTR, DWORD status, LPVOID info, DWORD length)
{
    std::lock_guard hold(gHTTPLog->lock);
    gHTTPLog->statuses.push_back(status);
    if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR && length == sizeof(WINHTTP_ASYNC_RESULT))
        gHTTPLog->errors.push_back(*static_cast<WINHTTP_ASYNC_RESULT*>(info));
    gHTTPLog->changed.notify_all();
}

class WinHTTP : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(mServer.IsRunning());
        mSession = WinHttpOpen(u"Vodir", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
        ASSERT_NE(mSession, nullptr);
    }
    void TearDown() override { WinHttpCloseHandle(mSession); }

    HINTERNET Connect(int port) { return WinHttpConnect(mSession, u"127.0.0.1", INTERNET_PORT(port), 0); }

    InternetTestServer mServer;
    HINTERNET mSession = nullptr;
};

TEST_F(WinHTTP, SynchronousGet)
{
    HINTERNET connection = Connect(mServer.GetPort());
    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/file", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    DWORD status = 0;
    DWORD length = sizeof(status);
    // WINHTTP_QUERY_FLAG_NUMBER returns the status code as a DWORD instead of text.
    ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                                    &length, nullptr));
    EXPECT_EQ(status, 200u);
    WCHAR value[16];
    length = sizeof(value);
    ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, u"x-twice", value, &length, nullptr));
    EXPECT_EQ(std::u16string(value), u"first");
    DWORD available = 0;
    // Before any read, the whole file body is reported as available.
    EXPECT_TRUE(WinHttpQueryDataAvailable(request, &available));
    EXPECT_EQ(available, kFileText.size());
    EXPECT_EQ(ReadBody(request), kFileText);
    EXPECT_TRUE(WinHttpCloseHandle(request));
    EXPECT_TRUE(WinHttpCloseHandle(connection));
}

TEST_F(WinHTTP, AsynchronousGetWithCallbacks)
{
    HTTPCallbackLog log;
    gHTTPLog = &log;
    WinHttpSetStatusCallback(mSession, RecordHTTPCallback, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0);
    HINTERNET connection = Connect(mServer.GetPort());
    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/file", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(request, nullptr);
    // The final 9 is the context passed to callbacks, which RecordHTTPCallback ignores.
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 9));
    // Waits for send completion before asking for the response.
    ASSERT_TRUE(log.WaitFor(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(ReadBody(request), kFileText);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpSetStatusCallback(mSession, nullptr, 0, 0);

    std::lock_guard hold(log.lock);
    // Only the first six notifications are compared: two handle creations, for the connection and
    // the request opened after the callback was set, then sending, send complete, headers
    // available and the first read complete.
    const std::vector<DWORD> expected = {
        WINHTTP_CALLBACK_STATUS_HANDLE_CREATED,       WINHTTP_CALLBACK_STATUS_HANDLE_CREATED,
        WINHTTP_CALLBACK_STATUS_SENDING_REQUEST,      WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE,
        WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE,    WINHTTP_CALLBACK_STATUS_READ_COMPLETE};
    // Two more entries must exist, because the last two are the HANDLE_CLOSING notifications from
    // closing the request and the connection.
    ASSERT_GE(log.statuses.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<DWORD>(log.statuses.begin(), log.statuses.begin() + 6), expected);
    EXPECT_EQ(log.statuses[log.statuses.size() - 2], DWORD(WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING));
    EXPECT_EQ(log.statuses.back(), DWORD(WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING));
    gHTTPLog = nullptr;
}

TEST_F(WinHTTP, AsynchronousFailureReportsTheError)
{
    HTTPCallbackLog log;
    gHTTPLog = &log;
    // The mask is only the request-error status, so no other notification reaches the log.
    WinHttpSetStatusCallback(mSession, RecordHTTPCallback, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, 0);
    HINTERNET connection = Connect(InternetTestServer::GetClosedPort());
    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
    // The asynchronous send itself succeeds. The connection failure arrives later through the
    // callback, attributed to API_SEND_REQUEST.
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(log.WaitFor(WINHTTP_CALLBACK_STATUS_REQUEST_ERROR));
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    std::lock_guard hold(log.lock);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].dwResult, DWORD_PTR(API_SEND_REQUEST));
    EXPECT_EQ(log.errors[0].dwError, DWORD(ERROR_WINHTTP_CANNOT_CONNECT));
    // The mask held back everything but the error.
    EXPECT_EQ(log.statuses, std::vector<DWORD>{WINHTTP_CALLBACK_STATUS_REQUEST_ERROR});
    gHTTPLog = nullptr;
}

TEST_F(WinHTTP, UploadLengthRules)
{
    HINTERNET connection = Connect(mServer.GetPort());
    HINTERNET request = WinHttpOpenRequest(connection, u"POST", u"/echo", nullptr, nullptr, nullptr, 0);
    // Content-Length combined with chunked Transfer-Encoding is refused. DWORD(-1) tells WinHTTP
    // the header string is null-terminated.
    EXPECT_FALSE(WinHttpSendRequest(request, u"Content-Length: 3\r\nTransfer-Encoding: chunked", DWORD(-1), nullptr,
                                    0, 3, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    WinHttpCloseHandle(request);

    request = WinHttpOpenRequest(connection, u"POST", u"/echo", nullptr, nullptr, nullptr, 0);
    // A Content-Length of 5 that disagrees with the total length of 4 is also refused with
    // ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(WinHttpSendRequest(request, u"Content-Length: 5", DWORD(-1), nullptr, 0, 4, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    WinHttpCloseHandle(request);

    // A body still to come is written in pieces; the end of a chunked body inside a plain one ends nothing.
    request = WinHttpOpenRequest(connection, u"POST", u"/echo", nullptr, nullptr, nullptr, 0);
    // The total length is 8 with no optional data, so the whole body has to come through
    // WinHttpWriteData.
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 8, 0));
    ASSERT_TRUE(WinHttpWriteData(request, "0\r\n\r\nxyz", 8, nullptr));
    DWORD available = 99;
    // Before the zero-length write, no bytes of the response are available.
    EXPECT_TRUE(WinHttpQueryDataAvailable(request, &available));
    EXPECT_EQ(available, 0u);
    ASSERT_TRUE(WinHttpWriteData(request, nullptr, 0, nullptr));
    // The echo returns all 8 bytes prefixed with the method, including the chunk terminator, which
    // ended nothing.
    EXPECT_EQ(ReadBody(request), "POST:0\r\n\r\nxyz");
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
}

TEST_F(WinHTTP, SynchronousFailureReportsTheError)
{
    HINTERNET connection = Connect(InternetTestServer::GetClosedPort());
    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WINHTTP_CANNOT_CONNECT));
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
}

TEST_F(WinHTTP, TimeoutsAndOptions)
{
    SetLastError(0);
    // A timeout below -1 is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(WinHttpSetTimeouts(nullptr, -2, 0, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The session record stores -1 as 0 and keeps 1001 unchanged.
    ASSERT_TRUE(WinHttpSetTimeouts(mSession, -1, 1, 1001, 0));
    const CHInternet::SessionRecord* record = CHInternet::FromHandle(mSession)->GetSessionRecord();
    EXPECT_EQ(record->timeouts[0], 0u);
    EXPECT_EQ(record->timeouts[2], 1001u);

    HINTERNET connection = Connect(mServer.GetPort());
    // Timeouts are accepted only on the session; a connection handle is refused.
    EXPECT_FALSE(WinHttpSetTimeouts(connection, 1, 1, 1, 1));
    DWORD_PTR context = 1234;
    EXPECT_TRUE(WinHttpSetOption(connection, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)));
    DWORD_PTR read = 0;
    DWORD length = 4;
    // A 4-byte buffer is too small for the 8-byte context value, so the call fails and writes the
    // needed length 8, which the retry then uses.
    EXPECT_FALSE(WinHttpQueryOption(connection, WINHTTP_OPTION_CONTEXT_VALUE, &read, &length));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 8u);
    EXPECT_TRUE(WinHttpQueryOption(connection, WINHTTP_OPTION_CONTEXT_VALUE, &read, &length));
    EXPECT_EQ(read, 1234u);
    // An unknown option number fails and sets the length to 0.
    EXPECT_FALSE(WinHttpQueryOption(connection, 99, &read, &length));
    EXPECT_EQ(length, 0u);

    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
    DWORD flags = 0x10;
    // 0x10 is refused as a security flag, while SECURITY_FLAG_IGNORE_UNKNOWN_CA is accepted.
    EXPECT_FALSE(WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)));
    flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    EXPECT_TRUE(WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)));
    // A null handle returns WINHTTP_INVALID_STATUS_CALLBACK instead of a previous callback.
    EXPECT_EQ(WinHttpSetStatusCallback(nullptr, nullptr, 0, 0), WINHTTP_INVALID_STATUS_CALLBACK);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
}

TEST(WinHTTPCrackUrl, SchemesAndPorts)
{
    struct Case
    {
        const char16_t* url;
        BOOL result;
        int scheme;
        int port;
        DWORD error;
    };
    // Scheme names ignore case. A missing port takes the scheme default, an empty port gives 0,
    // and 99999 is clamped to 65535. An unknown scheme fails with
    // ERROR_WINHTTP_UNRECOGNIZED_SCHEME but still reports scheme 0, port 80 and the host.
    const Case cases[] = {
        {u"HTTP://h/", TRUE, INTERNET_SCHEME_HTTP_WINHTTP, 80, 0},
        {u"hTtPs://h/", TRUE, INTERNET_SCHEME_HTTPS_WINHTTP, 443, 0},
        {u"http://h:8080/p", TRUE, INTERNET_SCHEME_HTTP_WINHTTP, 8080, 0},
        {u"http://h:/p", TRUE, INTERNET_SCHEME_HTTP_WINHTTP, 0, 0},
        {u"http://h:99999/p", TRUE, INTERNET_SCHEME_HTTP_WINHTTP, 65535, 0},
        {u"ftp://h/", FALSE, 0, 80, ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
    };
    for (const Case& c : cases)
    {
        URL_COMPONENTSW parts{};
        // A nonzero length with a null buffer asks for the host as a pointer and length into the
        // URL itself.
        parts.dwHostNameLength = 1;
        SetLastError(0);
        EXPECT_EQ(WinHttpCrackUrl(c.url, 0, 0, &parts), c.result);
        EXPECT_EQ(parts.nScheme, c.scheme);
        EXPECT_EQ(parts.nPort, c.port);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::u16string(parts.lpszHostName, parts.dwHostNameLength), u"h");
    }
    URL_COMPONENTSW parts{};
    SetLastError(0);
    // With flags set to 1 and no components requested, the call fails but leaves the last error at
    // 0.
    EXPECT_FALSE(WinHttpCrackUrl(u"http://h/", 0, 1, &parts));
    EXPECT_EQ(GetLastError(), 0u);
}

TEST(WinHTTPCrackUrl, ShortBufferFailsOnlyItsComponent)
{
    WCHAR host[5], path[8], user[4], extra[8];
    URL_COMPONENTSW parts{};
    parts.lpszHostName = host;
    parts.dwHostNameLength = 5;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 8;
    parts.lpszUserName = user;
    parts.dwUserNameLength = 4;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 8;
    // The host hosts needs 6 characters with its terminator, but its buffer holds 5, so only that
    // component fails. The call reports ERROR_INSUFFICIENT_BUFFER, yet path, user name and extra
    // info are still copied, and the host length stays 5.
    EXPECT_FALSE(WinHttpCrackUrl(u"http://me:pw@hosts/a/b?x#y", 0, 0, &parts));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(path), u"/a/b");
    EXPECT_EQ(std::u16string(user), u"me");
    EXPECT_EQ(std::u16string(extra), u"?x#y");
    EXPECT_EQ(parts.dwHostNameLength, 5u);
}
} // namespace WinHTTPTests
