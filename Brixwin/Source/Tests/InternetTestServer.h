/*
 * Starts a cpp-httplib server on a free loopback port in the constructor and stops it in the
 * destructor, so a test holds one for its own lifetime. The constructor registers fixed routes,
 * binds, runs listen_after_bind on a member thread and waits up to ten seconds for the server to
 * report running; IsRunning tells tests whether that worked. The echo route appends each request's
 * method and its "A" header under mLock from the server's threads, and the getters return copies
 * under the same lock.
 */
#pragma once

// A local HTTP server on 127.0.0.1 for the internet tests: serves "/file", echoes bodies, methods and headers.

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace BrixInternetTestSupport
{
inline const std::string kFileText = "The quick brown fox jumps over the lazy dog";

class InternetTestServer
{
  public:
    InternetTestServer()
    {
        // Allows one request per connection, so each request a test makes opens its own
        // connection.
        mServer.set_keep_alive_max_count(1);
        mServer.Get("/file", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kFileText, "text/plain");
            response.set_header("X-Twice", "first");
        });
        // Shared by five methods on /echo. The reply is the method, a colon and the body, so a
        // POST with body "x" is answered with "POST:x".
        auto echo = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard hold(mLock);
                mMethods.push_back(request.method);
                mHeaders.push_back(request.get_header_value("A"));
            }
            response.set_content(request.method + ":" + request.body, "text/plain");
        };
        mServer.Get("/echo", echo);
        mServer.Post("/echo", echo);
        mServer.Put("/echo", echo);
        mServer.Delete("/echo", echo);
        mServer.Options("/echo", echo);
        mServer.Get("/query", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("q=" + request.get_param_value("q"), "text/plain");
        });
        mServer.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("none", "text/plain");
        });
        // bind_to_any_port picks a free port and returns it, or a value not above zero on failure;
        // in that case no thread is started and the destructor has nothing to join.
        mPort = mServer.bind_to_any_port("127.0.0.1");
        if (mPort > 0)
        {
            mThread = std::thread([this] { mServer.listen_after_bind(); });
            // Polls every millisecond for at most 10 seconds; if the server is still not running
            // after that, IsRunning reports false.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!mServer.is_running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~InternetTestServer()
    {
        if (mThread.joinable())
        {
            // stop makes listen_after_bind return, so the join that follows can finish.
            mServer.stop();
            mThread.join();
        }
    }

    bool IsRunning() { return mPort > 0 && mServer.is_running(); }
    int GetPort() const { return mPort; }
    std::string GetURL(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(mPort) + path;
    }

    std::vector<std::string> GetMethods()
    {
        std::lock_guard hold(mLock);
        return mMethods;
    }
    std::vector<std::string> GetHeaderValues()
    {
        std::lock_guard hold(mLock);
        return mHeaders;
    }

    // A port on 127.0.0.1 where nothing listens.
    static int GetClosedPort()
    {
        // Binding to port 0 lets the system choose an unused port, whose number is read back with
        // getsockname before the socket is closed. The result is 0 if bind or getsockname fails.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        int port = 0;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(probe);
        return port;
    }

  private:
    httplib::Server mServer;
    std::thread mThread;
    int mPort = 0;
    std::mutex mLock;
    std::vector<std::string> mMethods;
    std::vector<std::string> mHeaders;
};
} // namespace BrixInternetTestSupport
