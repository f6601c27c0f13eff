#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "NString.h"

// An HTTP server on an ephemeral port of 127.0.0.1, running on its own thread until stopped or destroyed.
class GameLibTestServer
{
  public:
    GameLibTestServer() : mServer(std::make_unique<httplib::Server>())
    {
        // One request per connection, so stopping never waits for an idle client.
        mServer->set_keep_alive_max_count(1);
    }
    ~GameLibTestServer() { Stop(); }

    httplib::Server& Get() { return *mServer; }

    bool Start()
    {
        mPort = mServer->bind_to_any_port("127.0.0.1");
        if (mPort <= 0)
            return false;
        mThread = std::thread([this] { mServer->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!mServer->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return mServer->is_running();
    }

    void Stop()
    {
        if (mThread.joinable())
        {
            mServer->stop();
            mThread.join();
        }
    }

    NString GetURL(const std::string& path) const
    {
        return NString("http://127.0.0.1:" + std::to_string(mPort) + path);
    }

  private:
    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;
};
