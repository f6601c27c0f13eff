/*
 * Exercises the downloader and form-request clients against loopback servers that each test starts
 * for itself. Server runs an httplib server on its own thread and records the last request to
 * /post or /moved under m_lock. RawServer accepts one connection on a plain socket, so the exact
 * header and body bytes can be compared. Each test starts a client with Restart, or gets one
 * already started, and polls WaitDone until its worker thread ends before checking results.
 * Destroying Server releases a stalled /stall provider before stopping, so the listener thread can
 * be joined.
 */
#include "blkMemBlock.h"
#include "webDownloader.h"
#include "webHttpRequest.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace webClientTests
{

// A server on 127.0.0.1: "/big" has 1000 bytes, "/missing" is 404, "/moved" answers 302, "/post" records the
// raw request, "/stall" sends 10 bytes and then waits until released.
class Server
{
  public:
    Server()
    {
        // Each connection serves one request and is then closed, so every client transfer uses a
        // connection of its own.
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/big", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(1000, 'b'), "application/octet-stream");
        });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
        // Shared by POST /post and POST /moved: it drains the body through the content reader,
        // records the request, and answers 302 only for /moved so redirect handling can be tested.
        auto record = [this](const httplib::Request& req, httplib::Response& r,
                             const httplib::ContentReader& reader) {
            std::string body;
            reader([&](const char* data, size_t size) {
                body.append(data, size);
                return true;
            });
            // Handlers run on the server's threads, so the recorded fields are written under
            // m_lock.
            std::lock_guard<std::mutex> hold(m_lock);
            method = req.method;
            contentType = req.get_header_value("Content-Type");
            contentLength = req.get_header_value("Content-Length");
            this->body = body;
            r.status = req.path == "/moved" ? 302 : 200;
        };
        m_server.Post("/post", record);
        m_server.Post("/moved", record);
        // Records a GET on /post, which lets a test see that a form with no fields is sent as a
        // GET rather than a POST.
        m_server.Get("/post", [this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> hold(m_lock);
            method = req.method;
            contentType = req.get_header_value("Content-Type");
            body = req.body;
        });
        m_server.Get("/stall", [this](const httplib::Request&, httplib::Response& r) {
            // Declares 1000 bytes. The call at offset 0 writes 10 of them; the next call, at
            // offset 10, blocks until Release or 10 s, then returns false, which ends the response
            // after only 10 bytes.
            r.set_content_provider(1000, "application/octet-stream",
                                   [this](size_t offset, size_t, httplib::DataSink& sink) {
                                       if (offset == 0)
                                           return sink.write("0123456789", 10);
                                       std::unique_lock<std::mutex> hold(m_lock);
                                       m_released.wait_for(hold, std::chrono::seconds(10), [this] { return release; });
                                       return false;
                                   });
        });
        // The kernel picks a free port. The spin below waits for the listener to run, so the first
        // request cannot arrive before it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server()
    {
        Release();
        m_server.stop();
        m_thread.join();
    }
    // Sets the flag under the lock that the provider's wait uses and wakes it. The destructor
    // calls this first so stop and join need not wait out the 10 s timeout.
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        release = true;
        m_released.notify_all();
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    std::mutex m_lock;
    std::string method, contentType, contentLength, body;
    bool release = false;

  private:
    std::condition_variable m_released;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Takes one request on 127.0.0.1 as raw bytes (the multipart body is not parsed) and answers 302.
class RawServer
{
  public:
    RawServer()
    {
        // sin_port stays zero from value-initialization, so bind takes any free loopback port, and
        // getsockname reads back which one.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Shutting down the listener lets a Serve still blocked in accept get an error and return, so
    // join does not hang when no request came.
    ~RawServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/bugs"; }
    std::string head, body;

  private:
    void Serve()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::string data;
        char buffer[4096];
        // Total bytes expected: npos until the blank line after the header is seen, then header +
        // 4 + Content-Length. Example: a 120-byte header with "Content-Length:50" gives 174.
        size_t need = std::string::npos;
        while (need == std::string::npos || data.size() < need)
        {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            data.append(buffer, size_t(n));
            const size_t end = data.find("\r\n\r\n");
            if (need == std::string::npos && end != std::string::npos)
            {
                head = data.substr(0, end);
                const size_t at = head.find("Content-Length:");
                // The match is case-sensitive; stoul skips the whitespace after the 15-character
                // "Content-Length:". With no such header only the header itself is awaited.
                need = end + 4 + (at != std::string::npos ? std::stoul(head.substr(at + 15)) : 0);
            }
        }
        // The body, everything after the blank line, is kept only when all the declared bytes
        // arrived before the peer closed or recv failed.
        if (need != std::string::npos && data.size() >= need)
            body = data.substr(head.size() + 4);
        // sizeof - 1 leaves out the terminating NUL. MSG_NOSIGNAL makes sending to a closed peer
        // return an error instead of raising SIGPIPE.
        const char reply[] = "HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(client, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
        ::close(client);
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Polls up to 1000 times at 5 ms, about 5 s in all, and reports whether the client's worker thread
// finished.
template <class Client> bool WaitDone(Client& client)
{
    for (int i = 0; i < 1000 && client.IsThreadRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !client.IsThreadRunning();
}

// Limit 100 cuts the 1000-byte body to 100, 5000 reads all 1000, 0 reads nothing without error,
// and a 404 is an error that stores no bytes. The block's size must match GetRead each time.
TEST(WebDownloader, ByteLimitAndFailures)
{
    Server server;
    const struct
    {
        const char* path;
        unsigned limit;
        bool error;
        unsigned read;
    } cases[] = {{"/big", 100, false, 100}, {"/big", 5000, false, 1000}, {"/big", 0, false, 0},
                 {"/missing", 100, true, 0}};
    for (const auto& c : cases)
    {
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
        YOK::RCPtr<YOK::IDownloader> d = YOK::CreateDownloader(server.Url(c.path).c_str(), c.limit, "test", block,
                                                                0x10000);
        d->Restart();
        ASSERT_TRUE(WaitDone(*d)) << c.path;
        EXPECT_EQ(d->IsError(), c.error) << c.path << " " << c.limit;
        EXPECT_EQ(d->GetRead(), c.read) << c.path << " " << c.limit;
        EXPECT_EQ(block->GetSize(), c.read) << c.path << " " << c.limit;
    }
}

TEST(WebDownloader, StopDuringStalledTransferWaitsForThread)
{
    Server server;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    YOK::RCPtr<YOK::IDownloader> d = YOK::CreateDownloader(server.Url("/stall").c_str(), 1000, "test", block, 4);
    d->Restart();
    // Gives the transfer time to take the first 10 bytes and block in the provider's second call.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(d->IsThreadRunning());
    std::atomic<bool> stopped{false};
    // Stop runs on another thread because it is expected to block while the transfer is stalled.
    // stoppedEarly is sampled before the release.
    std::thread stopper([&] {
        d->Stop();
        stopped = true;
    });
    // Stop has no time limit: it returns only once the transfer thread is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool stoppedEarly = stopped;
    // Lets the provider return false, which ends the stalled response so the transfer thread, and
    // with it Stop, can finish.
    server.Release();
    stopper.join();
    // If Stop had returned before the release, the transfer thread must already have been gone.
    EXPECT_FALSE(stoppedEarly && d->IsThreadRunning());
    EXPECT_FALSE(d->IsThreadRunning());
    // An interrupted transfer is not reported as an error, and the block holds exactly the bytes
    // counted as read.
    EXPECT_FALSE(d->IsError());
    EXPECT_EQ(block->GetSize(), d->GetRead());
    d = nullptr; // frees the downloader: its thread must be gone
}

// Space, '&' and '=' are percent-escaped: "x y&c=3" becomes "x%20y%26c%3D3", so the value cannot
// add a field c.
TEST(WebForm, UrlEncodedBodyIsEscaped)
{
    Server server;
    std::unique_ptr<YOK::HttpRequest> request(
        YOK::CreatePostFormRequest(server.Url("/post").c_str(), {{"a", "1"}, {"b", "x y&c=3"}}, {}));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetBody(), "a=1&b=x%20y%26c%3D3");
    request->Restart();
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsError());
    EXPECT_EQ(server.method, "POST");
    EXPECT_EQ(server.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(server.body, "a=1&b=x%20y%26c%3D3");

    // With no fields the request reaches the GET handler, which records method "GET".
    std::unique_ptr<YOK::HttpRequest> empty(YOK::CreatePostFormRequest(server.Url("/post").c_str(), {}, {}));
    empty->Restart();
    ASSERT_TRUE(WaitDone(*empty));
    EXPECT_FALSE(empty->IsError());
    EXPECT_EQ(server.method, "GET");
}

// Multipart parts use bare LF line endings. The file holds a NUL byte, so its content length comes
// from the block, not from strlen.
TEST(WebForm, MultipartBodyMatchesContentLength)
{
    RawServer server;
    const char kBoundary[] = "-=-=-=-834hvn4j438-=-=-=-=-";
    YOK::RCPtr<YOK::IBlock> file = YOK::CreateStaticMemBlock("a\0z", 3);
    std::unique_ptr<YOK::HttpRequest> request(YOK::CreatePostFormRequest(
        server.Url().c_str(), {{"summary", "crash"}}, {{"file", "logs/x.log", "binary", file}}));
    ASSERT_NE(request, nullptr);
    const std::string b = kBoundary;
    const std::string expected = "--" + b + "\nContent-disposition: form-data; name=\"summary\"\n\ncrash\n" + "--" +
                                 b + "\nContent-disposition: form-data; name=\"file\"; filename=\"logs/x.log\"\n" +
                                 "Content-type: binary\nContent-Transfer-Encoding: binary\n\n" +
                                 std::string("a\0z", 3) + "\n--" + b + "--\n";
    EXPECT_EQ(request->GetBody(), expected);
    request->Restart();
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsError()); // 302 counts as success
    EXPECT_EQ(server.body, expected);
    // RawServer reads exactly Content-Length bytes, so this header must equal the body's real
    // size, written with no space after the colon.
    EXPECT_NE(server.head.find("Content-Length:" + std::to_string(expected.size())), std::string::npos)
        << server.head;
    EXPECT_NE(server.head.find("multipart/form-data, boundary=" + b), std::string::npos) << server.head;
    // The request line targets the URL's path and is the first line of the header.
    EXPECT_EQ(server.head.find("POST /bugs "), 0u) << server.head;
}

// A field value containing "--" plus the usual boundary forces another boundary, and the body must
// still open with that chosen one. Port 1 is never contacted because these requests are not
// restarted.
TEST(WebForm, BoundaryAvoidsContentAndHeaderParametersAreChecked)
{
    const std::string b = "-=-=-=-834hvn4j438-=-=-=-=-";
    YOK::RCPtr<YOK::IBlock> file = YOK::CreateStaticMemBlock("x", 1);
    std::unique_ptr<YOK::HttpRequest> request(
        YOK::CreatePostFormRequest("http://127.0.0.1:1/", {{"v", "--" + b}}, {{"file", "f", "binary", file}}));
    ASSERT_NE(request, nullptr);
    EXPECT_NE(request->GetBoundary(), b);
    EXPECT_EQ(request->GetBody().find("--" + request->GetBoundary() + "\nContent-disposition"), 0u);

    // A quote, CR or LF in a file name or a field name refuses the whole request with nullptr.
    for (const char* bad : {"a\"b", "a\rb", "a\nb"})
    {
        EXPECT_EQ(YOK::CreatePostFormRequest("http://127.0.0.1:1/", {}, {{"file", bad, "binary", file}}), nullptr);
        EXPECT_EQ(YOK::CreatePostFormRequest("http://127.0.0.1:1/", {{bad, "v"}}, {{"file", "f", "binary", file}}),
                  nullptr);
    }
    // Past 3999999 bytes there is no request.
    YOK::RCPtr<YOK::IBlock> big = YOK::CreateDynamicMemBlock(1 << 20);
    // 3999990 file bytes plus the multipart framing come to more than 3999999, so no request is
    // made.
    big->SetSize(3999990);
    EXPECT_EQ(YOK::CreatePostFormRequest("http://127.0.0.1:1/", {}, {{"file", "f", "binary", big}}), nullptr);
}

// MantisPostBugBeta returns a request already started, so the test only waits for it to end.
TEST(WebForm, BugReportPostsSummaryDescriptionAndFile)
{
    RawServer server;
    // No file system is installed: the open fails, is reported, and the file part goes with no bytes.
    std::unique_ptr<YOK::HttpRequest> request(YOK::MantisPostBugBeta(server.Url(), "sum", "desc", "logs/a.log"));
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsError());
    EXPECT_NE(server.body.find("name=\"summary\"\n\nsum\n"), std::string::npos);
    EXPECT_NE(server.body.find("name=\"description\"\n\ndesc\n"), std::string::npos);
    EXPECT_NE(server.body.find("name=\"file\"; filename=\"logs/a.log\"\nContent-type: binary\n"), std::string::npos);
    // All-empty arguments yield no request.
    EXPECT_EQ(YOK::MantisPostBug("", "", "", "", "", "", ""), nullptr);
}

TEST(WebForm, FailedRequestReportsError)
{
    Server server;
    // Built directly, with no form body. A 404 counts as an error, unlike the 302 that the form
    // tests accept.
    YOK::HttpRequest request(server.Url("/missing").c_str(), 0, "test", 0, nullptr, nullptr);
    request.Restart();
    ASSERT_TRUE(WaitDone(request));
    EXPECT_TRUE(request.IsError());
}

} // namespace webClientTests
