#pragma once

// A stand-in for the online service on 127.0.0.1: scripted routes, a log of every request and streamed
// replies. Tests of the online client talk to it only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib
{
class Server;
}

namespace VodirNetMock
{
// Case-insensitive header names.
struct NoCaseLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::multimap<std::string, std::string, NoCaseLess>;

// One part of a multipart body.
struct MockPart
{
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// One request as the service received it.
struct MockRequest
{
    std::string method;
    std::string path;
    std::string query; // the raw query string, without "?"
    std::multimap<std::string, std::string> params; // decoded query parameters
    HeaderMap headers;
    std::string body;
    std::vector<MockPart> parts; // a multipart/form-data body, part by part in body order (body stays empty)
    std::string target; // the request line's target as sent, still percent-encoded

    bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
    // Empty when absent.
    std::string GetHeader(const std::string& name) const;
    std::string GetParam(const std::string& key) const;
    // The fields of an application/x-www-form-urlencoded body, decoded, in body order.
    std::vector<std::pair<std::string, std::string>> GetForm() const;
    // The first value of a form field; empty when absent.
    std::string GetFormField(const std::string& key) const;
};

// The account the token endpoint knows.
struct MockAccount
{
    std::string username = "mayor@example.com";
    std::string password = "secret-pw";
    std::string nickname = "Mayor";
    uint32_t id = 4242;
    std::string refreshToken = "refresh-1";
    std::string scope = "VODIR1 AppStore";
    std::string country = "GB";
    int64_t serverTime = 1700000000000;
    // The JSON object sent as "module_urls"; empty leaves the key out.
    std::string moduleURLs;
};

// A stream the test writes to while the client reads (event streams); closed by Close or by the service.
class MockStream
{
  public:
    void Send(const std::string& text);
    // Sends `text` cut after each of the given offsets, one chunk per piece, with a short pause between
    // pieces so that the client reads them apart.
    void SendSplit(const std::string& text, const std::vector<size_t>& cuts);
    void Close();
    bool IsClosed() const;
    // Whether a client has connected to it.
    bool WaitForClient(std::chrono::milliseconds timeout);

  private:
    friend class CMockOnlineService;

    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<std::string> mChunks;
    bool mClosed = false;
    bool mConnected = false;
};

// The friendship and account modules' answers for one user (see ServeFriendship).
struct MockFriendship
{
    std::string friendships = "<friendships/>"; // "/friendships/<id>.xml"
    std::string requests = "<list/>";           // "/requests/<id>.xml"
    std::string blocks = "<blocks/>";           // "/users/<id>/blocks.xml"
    std::string games = "<list/>";              // "/games.xml"
    std::map<uint32_t, std::string> nicknames;  // "/nicknames" names the asked ids found here
    std::shared_ptr<MockStream> events;         // "/users/<id>/events" streams it when set
};

// Holds a reply back until the test opens it: a request stays running for exactly as long as the test needs.
class MockGate
{
  public:
    void Open()
    {
        {
            std::lock_guard hold(mLock);
            mOpen = true;
        }
        mChanged.notify_all();
    }
    // False when the safety deadline passed first.
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::unique_lock hold(mLock);
        return mChanged.wait_for(hold, limit, [this] { return mOpen; });
    }

  private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mOpen = false;
};

// What a route answers.
struct MockReply
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};     // before the reply
    std::shared_ptr<MockGate> gate;          // when set, the reply waits until it opens
    std::shared_ptr<MockStream> stream;      // when set, the body is streamed from it until it closes

    static MockReply JSON(const std::string& body, int status = 200)
    {
        MockReply reply;
        reply.status = status;
        reply.body = body;
        return reply;
    }
    // A multipart/mixed reply of the given parts (each with its Content-Type and, when named, a
    // Content-Disposition naming it).
    static MockReply Multipart(const std::vector<MockPart>& parts, const std::string& boundary = "vodir-part-boundary");
    MockReply& Header(const std::string& name, const std::string& value)
    {
        headers.emplace_back(name, value);
        return *this;
    }
};

// A long poll: each request waits until the test answers it; closing answers every waiting and later one
// with 503.
class MockLongPoll
{
  public:
    // Answers the oldest waiting request, or the next one to arrive.
    void Answer(const MockReply& reply);
    void Close();
    // The number of requests that arrived so far.
    size_t GetArrived() const;
    bool WaitForArrived(size_t count, std::chrono::milliseconds timeout) const;

  private:
    friend class CMockOnlineService;
    MockReply Wait();

    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    std::deque<MockReply> mAnswers;
    size_t mArrived = 0;
    bool mClosed = false;
};

// The chat module's answers for one channel (see ServeChannel).
struct MockChannel
{
    uint32_t channel = 0;
    uint32_t user = 0;                  // the logged-in user, for the leave path
    std::string joinReply;              // POST "/channels.xml" (the "chat-channel" XML)
    std::shared_ptr<MockStream> events; // GET "/channels/<id>/events"
    int sendStatus = 200;               // POST "/channels/<id>/messages"
    int leaveStatus = 200;              // DELETE "/channels/<id>/participants/<user>"
};

// The matchmaking module's answers for one lobby of a game (see ServeLobby).
struct MockLobby
{
    std::string game = "vodir-game";
    uint32_t lobby = 0;
    uint32_t user = 0;                  // the logged-in user, for the member-properties path
    std::string joinReply = "{\"event-id\": 1}";
    std::string members = "{\"lobby-members\": {}}";
    std::string lobbyInfo;              // GET "/games/<game>/lobbies/<id>.json"
    std::shared_ptr<MockStream> events; // GET "/games/<game>/lobbies/<id>/events"
};

// A bare server on 127.0.0.1 that keeps connections alive: each GET is answered 200 and its connection kept
// for the next request; each POST is read whole, counted, and its connection closed without a reply, as a
// server that fails after acting on a request does.
class MockClosingServer
{
  public:
    MockClosingServer();
    ~MockClosingServer();
    MockClosingServer(const MockClosingServer&) = delete;
    MockClosingServer& operator=(const MockClosingServer&) = delete;

    // "http://127.0.0.1:<port>" followed by `path`; empty when no port could be bound.
    std::string GetURL(const std::string& path = std::string()) const;
    int GetPostCount() const;
    int GetGetCount() const;
    // A GET is answered after this long (longer keeps more connections open at once).
    void SetGetDelay(std::chrono::milliseconds delay) { mGetDelay = delay; }

  private:
    void Accept();
    void Serve(int connection);

    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStopping{false};
    std::atomic<std::chrono::milliseconds> mGetDelay{std::chrono::milliseconds(0)};
    std::thread mAcceptor;
    mutable std::mutex mLock;
    std::vector<int> mConnections;
    std::vector<std::thread> mWorkers;
    int mPosts = 0;
    int mGets = 0;
};

class CMockOnlineService
{
  public:
    using Handler = std::function<MockReply(const MockRequest&)>;

    CMockOnlineService();
    ~CMockOnlineService();
    CMockOnlineService(const CMockOnlineService&) = delete;
    CMockOnlineService& operator=(const CMockOnlineService&) = delete;

    // Listens on an ephemeral port of 127.0.0.1; false when it could not.
    bool Start();
    void Stop();
    int GetPort() const { return mPort; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string GetURL(const std::string& path = std::string()) const;

    // Scripted answers for a method and an exact path. Replies added to one route are used in order; the last
    // one then repeats. A path without a route answers 404.
    void AddRoute(const std::string& method, const std::string& path, const MockReply& reply);
    void SetRoute(const std::string& method, const std::string& path, Handler handler);
    void ClearRoutes();

    // The account service: "/user-accounts/v1/tokens" (password, third_party and refresh_token grants;
    // access tokens "access-1", "access-2", ...) and "/user-accounts/v1/revoke" answering `revokeStatus`.
    void ServeAccounts(const MockAccount& account, int revokeStatus = 200);
    std::vector<std::string> GetRevokedTokens() const;
    // An avatar image under "/users/<id>/avatar.png" with its entity tag; a matching If-None-Match gets 304.
    void SetAvatar(uint32_t user, const std::string& image, const std::string& etag);
    // Accepts endpoint publications of the user under "/users/<id>/endpoints"; the last one is kept.
    void ServeEndpoints(uint32_t user, int status = 200);
    std::vector<std::string> GetPublishedEndpoints(uint32_t user) const;
    // The friend list, pending requests, blocks, game names, nicknames and friend event stream of the user,
    // each as XML; routes set later for the same paths replace these.
    void ServeFriendship(uint32_t user, const MockFriendship& data);

    // The unlocked achievements of a user (id to milliseconds since 1970) under
    // "/games/<game>/users/<id>/unlocked.xml": GET lists them as XML; POST takes the posted "id" and
    // "unlock_time" pairs, holds all but the refused ids and answers with everything it holds.
    void ServeAchievements(const std::string& game, uint32_t user, const std::map<std::string, uint64_t>& unlocked,
                           const std::vector<std::string>& refused = {});
    std::map<std::string, uint64_t> GetUnlocked(uint32_t user) const;
    // A user's statistics under "/games/<game>/users/<id>.json": GET answers {"statistics":{"values":...}}
    // with `values` (a JSON object); POST replaces the held body with the one posted.
    void ServeStats(const std::string& game, uint32_t user, const std::string& values);
    std::string GetStatsBody(uint32_t user) const;
    // Game-server registration under "/games/<game>/game-servers.json": ids from `firstID` up.
    void ServeGameServers(const std::string& game, uint32_t firstID);
    // A long poll on a route: each request waits for the poll's next answer.
    void SetLongPoll(const std::string& method, const std::string& path, std::shared_ptr<MockLongPoll> poll);
    // Join, events, send and leave routes of one chat channel.
    void ServeChannel(const MockChannel& data);
    // Join, members, fetch, update, member-properties, leave and events routes of one lobby.
    void ServeLobby(const MockLobby& data);

    std::vector<MockRequest> GetRequests() const;
    size_t GetRequestCount() const;
    void ClearRequests();
    // Waits until at least `count` requests were logged.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct Route
    {
        std::deque<MockReply> replies;
        Handler handler;
    };

    void Serve(const std::string& method, const void* request, void* response);

    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;
    mutable std::mutex mLock;
    mutable std::condition_variable mLogged;
    std::map<std::pair<std::string, std::string>, Route> mRoutes;
    std::vector<MockRequest> mRequests;
    std::vector<std::shared_ptr<MockStream>> mStreams;
    std::vector<std::string> mRevoked;
    std::map<uint32_t, std::vector<std::string>> mEndpoints;
    std::map<uint32_t, std::map<std::string, uint64_t>> mUnlocked;
    std::map<uint32_t, std::string> mStats;
    uint32_t mNextGameServer = 0;
    std::vector<std::shared_ptr<MockLongPoll>> mLongPolls;
    int mNextToken = 1;
};
} // namespace VodirNetMock
