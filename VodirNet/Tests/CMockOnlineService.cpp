#include "CMockOnlineService.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace VodirNetMock
{
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::string MockRequest::GetHeader(const std::string& name) const
{
    const auto it = headers.find(name);
    return it != headers.end() ? it->second : std::string();
}

std::string MockRequest::GetParam(const std::string& key) const
{
    const auto it = params.find(key);
    return it != params.end() ? it->second : std::string();
}

void MockStream::Send(const std::string& text)
{
    {
        std::lock_guard hold(mLock);
        mChunks.push_back(text);
    }
    mChanged.notify_all();
}

void MockStream::Close()
{
    {
        std::lock_guard hold(mLock);
        mClosed = true;
    }
    mChanged.notify_all();
}

bool MockStream::IsClosed() const
{
    std::lock_guard hold(mLock);
    return mClosed;
}

bool MockStream::WaitForClient(std::chrono::milliseconds timeout)
{
    std::unique_lock hold(mLock);
    return mChanged.wait_for(hold, timeout, [this] { return mConnected; });
}

CMockOnlineService::CMockOnlineService() : mServer(std::make_unique<httplib::Server>())
{
    mServer->new_task_queue = [] { return new httplib::ThreadPool(16); };
    mServer->set_keep_alive_max_count(1);
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"})
    {
        const std::string name = method;
        auto handler = [this, name](const httplib::Request& request, httplib::Response& response) {
            Serve(name == "GET" && request.method == "HEAD" ? "HEAD" : name, &request, &response);
        };
        if (name == "GET")
            mServer->Get(".*", handler);
        else if (name == "POST")
            mServer->Post(".*", handler);
        else if (name == "PUT")
            mServer->Put(".*", handler);
        else if (name == "DELETE")
            mServer->Delete(".*", handler);
        else if (name == "PATCH")
            mServer->Patch(".*", handler);
        else
            mServer->Options(".*", handler);
    }
}

CMockOnlineService::~CMockOnlineService()
{
    Stop();
}

bool CMockOnlineService::Start()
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

void CMockOnlineService::Stop()
{
    std::vector<std::shared_ptr<MockStream>> streams;
    {
        std::lock_guard hold(mLock);
        streams = mStreams;
    }
    for (const auto& stream : streams)
        stream->Close();
    if (mThread.joinable())
    {
        mServer->stop();
        mThread.join();
    }
}

std::string CMockOnlineService::GetURL(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

void CMockOnlineService::AddRoute(const std::string& method, const std::string& path, const MockReply& reply)
{
    std::lock_guard hold(mLock);
    Route& route = mRoutes[{method, path}];
    route.handler = nullptr;
    route.replies.push_back(reply);
}

void CMockOnlineService::SetRoute(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard hold(mLock);
    Route& route = mRoutes[{method, path}];
    route.replies.clear();
    route.handler = std::move(handler);
}

void CMockOnlineService::ClearRoutes()
{
    std::lock_guard hold(mLock);
    mRoutes.clear();
}

std::vector<MockRequest> CMockOnlineService::GetRequests() const
{
    std::lock_guard hold(mLock);
    return mRequests;
}

size_t CMockOnlineService::GetRequestCount() const
{
    std::lock_guard hold(mLock);
    return mRequests.size();
}

void CMockOnlineService::ClearRequests()
{
    std::lock_guard hold(mLock);
    mRequests.clear();
}

bool CMockOnlineService::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock hold(mLock);
    return mLogged.wait_for(hold, timeout, [&] { return mRequests.size() >= count; });
}

void CMockOnlineService::Serve(const std::string& method, const void* opaqueRequest, void* opaqueResponse)
{
    const auto& request = *static_cast<const httplib::Request*>(opaqueRequest);
    auto& response = *static_cast<httplib::Response*>(opaqueResponse);

    MockRequest logged;
    logged.method = method;
    logged.path = request.path;
    const size_t question = request.target.find('?');
    if (question != std::string::npos)
        logged.query = request.target.substr(question + 1);
    for (const auto& [key, value] : request.params)
        logged.params.emplace(key, value);
    for (const auto& [name, value] : request.headers)
    {
        // httplib adds these for its own bookkeeping.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        logged.headers.emplace(name, value);
    }
    logged.body = request.body;

    MockReply reply;
    bool found = false;
    Handler handler;
    {
        std::lock_guard hold(mLock);
        mRequests.push_back(logged);
        const auto it = mRoutes.find({method, request.path});
        if (it != mRoutes.end())
        {
            found = true;
            if (it->second.handler)
                handler = it->second.handler;
            else if (!it->second.replies.empty())
            {
                reply = it->second.replies.front();
                if (it->second.replies.size() > 1)
                    it->second.replies.pop_front();
            }
        }
    }
    mLogged.notify_all();

    if (handler)
        reply = handler(logged);
    else if (!found)
        reply = MockReply::JSON("{\"error\":\"no route\"}", 404);

    if (reply.delay.count() > 0)
        std::this_thread::sleep_for(reply.delay);

    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);

    if (reply.stream)
    {
        std::shared_ptr<MockStream> stream = reply.stream;
        {
            std::lock_guard hold(mLock);
            mStreams.push_back(stream);
        }
        {
            std::lock_guard hold(stream->mLock);
            stream->mConnected = true;
        }
        stream->mChanged.notify_all();
        response.set_chunked_content_provider(reply.contentType, [stream](size_t, httplib::DataSink& sink) {
            std::unique_lock hold(stream->mLock);
            stream->mChanged.wait_for(hold, std::chrono::milliseconds(50),
                                      [&] { return stream->mClosed || !stream->mChunks.empty(); });
            while (!stream->mChunks.empty())
            {
                const std::string chunk = std::move(stream->mChunks.front());
                stream->mChunks.pop_front();
                hold.unlock();
                if (!sink.write(chunk.data(), chunk.size()))
                    return false;
                hold.lock();
            }
            if (stream->mClosed)
            {
                hold.unlock();
                sink.done();
                return true;
            }
            return sink.is_writable();
        });
        return;
    }
    if (!reply.body.empty() || reply.status != 304)
        response.set_content(reply.body, reply.contentType);
}
} // namespace VodirNetMock
