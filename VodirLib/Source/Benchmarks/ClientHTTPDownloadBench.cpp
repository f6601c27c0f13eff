// Downloading: 64 MiB fetched into memory by the HTTP client from a server on 127.0.0.1, against a bare libcurl
// easy handle fetching the same URL.
#include "Network/CClientHTTP.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{

// 64 MiB in all, a multiple of 4, so the 4-byte fill in Payload never writes past the end; kChunk
// caps each server write at 1 MiB.
constexpr size_t kBytes = 64u << 20;
constexpr size_t kChunk = 1u << 20;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "ClientHTTPDownloadBench: %s\n", what);
    std::abort();
}

const std::string& Payload()
{
    // Built once, on first call, as a function-local static, and shared by the server and both
    // checks; the shift-and-xor steps from a fixed seed give the same bytes on every run.
    static const std::string payload = []
    {
        std::string bytes(kBytes, '\0');
        uint32_t x = 88172645u;
        for (size_t i = 0; i < kBytes; i += 4)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            std::memcpy(&bytes[i], &x, 4);
        }
        return bytes;
    }();
    return payload;
}

// Serves the payload at /payload on an ephemeral port of 127.0.0.1, straight from memory in 1 MiB writes.
class Server
{
  public:
    Server()
    {
        mServer.Get("/payload",
                    [](const httplib::Request&, httplib::Response& response)
                    {
                        // The provider is called with the current offset and the bytes still owed,
                        // and writes at most kChunk from that offset; the library calls it again
                        // at the advanced offset until kBytes have gone out, e.g. 64 calls of 1
                        // MiB.
                        response.set_content_provider(
                            kBytes, "application/octet-stream",
                            [](size_t offset, size_t length, httplib::DataSink& sink)
                            { return sink.write(Payload().data() + offset, std::min(length, kChunk)); });
                    });
        mPort = mServer.bind_to_any_port("127.0.0.1");
        if (mPort <= 0)
            Fail("no port");
        // listen_after_bind blocks, so it runs on its own thread; the loop below polls for up to
        // 10 seconds until the server is running, or the first fetch could find nothing listening.
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!mServer.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!mServer.is_running())
            Fail("server did not start");
        mURL = "http://127.0.0.1:" + std::to_string(mPort) + "/payload";
    }

    ~Server()
    {
        // stop must come before join: it makes listen_after_bind return, and without that the join
        // would wait forever.
        mServer.stop();
        mThread.join();
    }

    const std::string& URL() const { return mURL; }

  private:
    httplib::Server mServer;
    int mPort = 0;
    std::thread mThread;
    std::string mURL;
};

Server& SharedServer()
{
    // One server for every benchmark, started at first use and stopped at program exit.
    static Server server;
    return server;
}

NData FetchOurs(CClientHTTP& client, const std::string& url)
{
    NData body;
    MsgHTTPComplete complete;
    // A nonzero return from GetURLSync or any status but 200 aborts the run, so a timing never
    // stands for a failed fetch.
    if (client.GetURLSync(NString(url), &body, &complete) != 0 || complete.statusCode != 200)
        Fail("the client's request failed");
    return body;
}

size_t Append(char* bytes, size_t size, size_t count, void* user)
{
    // libcurl treats a return other than size * count as a write error and aborts the transfer, so
    // the full count is always accepted.
    static_cast<std::string*>(user)->append(bytes, size * count);
    return size * count;
}

std::string FetchPeer(CURL* easy, const std::string& url)
{
    std::string body;
    // The options are set on every call because WRITEDATA must point at this call's string; the
    // handle itself is reused, so libcurl can keep its connection between fetches.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200)
        Fail("the bare handle's request failed");
    return body;
}

// Both sides once, before timing: each must have received exactly the payload.
void Check(CClientHTTP& client, CURL* easy)
{
    const std::string& url = SharedServer().URL();
    const NData ours = FetchOurs(client, url);
    const std::string peer = FetchPeer(easy, url);
    if (ours.GetSize() != kBytes || std::memcmp(ours.GetData(), Payload().data(), kBytes) != 0 || peer != Payload())
        Fail("the two sides received different bytes");
}

struct Clients
{
    // Built inside each benchmark function before its timing loop, so creating the clients and the
    // Check downloads are not timed.
    Clients() : client(CClientHTTP::Create("bench")), easy(curl_easy_init())
    {
        if (!client || !easy)
            Fail("no client");
        Check(*client, easy);
    }
    ~Clients() { curl_easy_cleanup(easy); }

    std::shared_ptr<CClientHTTP> client;
    CURL* easy;
};

void Download_Ours(benchmark::State& state)
{
    Clients clients;
    const std::string& url = SharedServer().URL();
    for (auto _ : state)
    {
        NData body = FetchOurs(*clients.client, url);
        benchmark::DoNotOptimize(body.GetData());
    }
    // Iterations times 64 MiB lets the library report throughput; UseRealTime times by wall clock
    // because part of each transfer runs on the server thread.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(Download_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void Download_Peer(benchmark::State& state)
{
    Clients clients;
    const std::string& url = SharedServer().URL();
    for (auto _ : state)
    {
        std::string body = FetchPeer(clients.easy, url);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(Download_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
