/*
 * An in-process HTTP server on a loopback port for tests. Routes are keyed by method and exact
 * path, and each either returns queued canned replies or runs a handler; every request is logged
 * so tests can inspect it and wait for it. Serve is the single entry point for all methods: it
 * logs and picks the reply under mLock, then applies delay, gate, headers and body, or hands the
 * response to a MockStream that feeds chunks until it is closed. MockLongPoll holds requests until
 * a test answers them. MockClosingServer is a raw-socket server that drops the connection after
 * any POST and answers other requests with a fixed reply after a delay.
 */
#include "CMockOnlineService.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace VodirNetMock
{
// Compares character by character after lowercasing, so "Content-Type" and "content-type" order as
// equal keys.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// A missing header or param reads as an empty string, so absent and empty values look the same to
// callers.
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

namespace
{
// The parts of the multipart post being served on this thread.
thread_local std::vector<MockPart> tPendingParts;

// Decodes form text: '+' becomes a space and %XX becomes one byte. A '%' not followed by two hex
// digits is kept as is; for example, "a+b%21%zz" gives "a b!%zz".
std::string DecodeFormText(const std::string& text)
{
    std::string out;
    for (size_t index = 0; index < text.size(); ++index)
    {
        const char c = text[index];
        if (c == '+')
            out += ' ';
        else if (c == '%' && index + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[index + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(text[index + 2])))
        {
            out += char(std::stoi(text.substr(index + 1, 2), nullptr, 16));
            index += 2;
        }
        else
            out += c;
    }
    return out;
}

// Wraps text in double quotes, escaping only '"' and backslash.
std::string JSONText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}
} // namespace

// Splits the body on '&' and each field at its first '='. A field without '=' gets an empty value,
// and empty fields are skipped; for example, "a=1&&b" gives (a, 1) and (b, "").
std::vector<std::pair<std::string, std::string>> MockRequest::GetForm() const
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < body.size())
    {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string field = body.substr(start, end - start);
        const size_t equals = field.find('=');
        if (!field.empty())
            fields.emplace_back(DecodeFormText(field.substr(0, equals)),
                                equals == std::string::npos ? std::string() : DecodeFormText(field.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

// When a key repeats, the first match wins.
std::string MockRequest::GetFormField(const std::string& key) const
{
    for (const auto& [name, value] : GetForm())
        if (name == key)
            return value;
    return std::string();
}

// Each part gets a boundary line, a Content-Type (application/octet-stream when unset), a
// Content-Disposition only when it has a name, a blank line, and its content. A closing boundary
// ends the body.
MockReply MockReply::Multipart(const std::vector<MockPart>& parts, const std::string& boundary)
{
    MockReply reply;
    reply.contentType = "multipart/mixed; boundary=" + boundary;
    for (const MockPart& part : parts)
    {
        reply.body += "--" + boundary + "\r\n";
        reply.body += "Content-Type: " + (part.contentType.empty() ? "application/octet-stream" : part.contentType) + "\r\n";
        if (!part.name.empty())
            reply.body += "Content-Disposition: attachment; name=\"" + part.name + "\"" +
                          (part.filename.empty() ? "" : "; filename=\"" + part.filename + "\"") + "\r\n";
        reply.body += "\r\n" + part.content + "\r\n";
    }
    reply.body += "--" + boundary + "--\r\n";
    return reply;
}

// Cuts are absolute offsets and must rise; a cut at or before the previous one, or at or past the
// end, is skipped. For a 10-byte text with cuts {3, 3, 7, 12}, this sends bytes 0-3, then 3-7,
// then 7-10, with a 20 ms pause after each cut piece.
void MockStream::SendSplit(const std::string& text, const std::vector<size_t>& cuts)
{
    size_t start = 0;
    for (size_t cut : cuts)
    {
        if (cut <= start || cut >= text.size())
            continue;
        Send(text.substr(start, cut - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        start = cut;
    }
    Send(text.substr(start));
}

// Queued under the lock; the chunked content provider in Serve waits on mChanged and picks it up.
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

// Serve sets mConnected when it starts answering a route with this stream; false means the timeout
// passed first.
bool MockStream::WaitForClient(std::chrono::milliseconds timeout)
{
    std::unique_lock hold(mLock);
    return mChanged.wait_for(hold, timeout, [this] { return mConnected; });
}

CMockOnlineService::CMockOnlineService() : mServer(std::make_unique<httplib::Server>())
{
    // Sixteen worker threads allow several held requests (long polls, gates, streams) to be open
    // at once, and a keep-alive count of 1 limits each connection to one request.
    mServer->new_task_queue = [] { return new httplib::ThreadPool(16); };
    mServer->set_keep_alive_max_count(1);
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"})
    {
        const std::string name = method;
        // HEAD requests reach the GET handler; they are logged and routed as HEAD, so tests must
        // register HEAD routes separately.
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
    // Posts are read through a content reader so that multipart forms keep their parts in order.
    mServer->Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
        // A copy is taken because the body and form params are filled in here from the content
        // reader.
        httplib::Request copy = request;
        std::vector<MockPart> parts;
        if (request.is_multipart_form_data())
        {
            reader(
                [&](const httplib::MultipartFormData& header) {
                    // Each multipart header starts a new part, and the data callbacks that follow
                    // append to the most recent part.
                    parts.push_back({header.name, header.filename, header.content_type, std::string()});
                    return true;
                },
                [&](const char* data, size_t size) {
                    if (!parts.empty())
                        parts.back().content.append(data, size);
                    return true;
                });
        }
        else
        {
            reader([&](const char* data, size_t size) {
                copy.body.append(data, size);
                return true;
            });
            // Params of a url-encoded form are parsed from the body just read, so logged params
            // include them.
            if (copy.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == 0)
                httplib::detail::parse_query_text(copy.body, copy.params);
        }
        // Serve takes only the request and response, so the parts travel through a thread-local
        // that Serve moves out on this same thread.
        tPendingParts = std::move(parts);
        Serve("POST", &copy, &response);
    });
}

CMockOnlineService::~CMockOnlineService()
{
    Stop();
}

bool CMockOnlineService::Start()
{
    // Binds an OS-chosen loopback port and runs listening on mThread. Start then polls for up to
    // 10 seconds until the server reports it is running.
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0)
        return false;
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mServer->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return mServer->is_running();
}

// Streams and long polls are closed first, using copies taken under mLock, so handlers blocked on
// them return before the server is stopped and its thread joined; their Close calls take their own
// locks outside mLock.
void CMockOnlineService::Stop()
{
    std::vector<std::shared_ptr<MockStream>> streams;
    {
        std::lock_guard hold(mLock);
        streams = mStreams;
    }
    for (const auto& stream : streams)
        stream->Close();
    std::vector<std::shared_ptr<MockLongPoll>> polls;
    {
        std::lock_guard hold(mLock);
        polls = mLongPolls;
    }
    for (const auto& poll : polls)
        poll->Close();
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
    // Replies queue in order per route, and adding one drops any handler set on the route.
    Route& route = mRoutes[{method, path}];
    route.handler = nullptr;
    route.replies.push_back(reply);
}

void CMockOnlineService::SetRoute(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard hold(mLock);
    Route& route = mRoutes[{method, path}];
    // A handler replaces any queued replies on the route.
    route.replies.clear();
    route.handler = std::move(handler);
}

void CMockOnlineService::ClearRoutes()
{
    std::lock_guard hold(mLock);
    mRoutes.clear();
}

void CMockOnlineService::ServeAccounts(const MockAccount& account, int revokeStatus)
{
    // A password grant needs the account's username and password, third_party is always accepted,
    // and refresh_token must match. Any other grant gets a 400 invalid_grant.
    SetRoute("POST", "/user-accounts/v1/tokens", [this, account](const MockRequest& request) {
        const std::string grant = request.GetFormField("grant_type");
        bool accepted = false;
        if (grant == "password")
            accepted = request.GetFormField("username") == account.username &&
                       request.GetFormField("password") == account.password;
        else if (grant == "third_party")
            accepted = true;
        else if (grant == "refresh_token")
            accepted = request.GetFormField("refresh_token") == account.refreshToken;
        if (!accepted)
            return MockReply::JSON("{\"error\":\"invalid_grant\",\"additional_error\":\"\"}", 400);
        std::string token;
        {
            std::lock_guard hold(mLock);
            // Each issued access token gets its own number from mNextToken, which increments under
            // mLock.
            token = "access-" + std::to_string(mNextToken++);
        }
        std::string body = "{\"access_token\":" + JSONText(token) + ",\"refresh_token\":" +
                           JSONText(account.refreshToken) + ",\"nickname\":" + JSONText(account.nickname) +
                           ",\"numeric_id\":" + std::to_string(account.id) + ",\"scope\":" + JSONText(account.scope) +
                           ",\"ip_country\":" + JSONText(account.country) +
                           ",\"server_time\":" + std::to_string(account.serverTime);
        // moduleURLs is inserted as raw JSON, not as a quoted string.
        if (!account.moduleURLs.empty())
            body += ",\"module_urls\":" + account.moduleURLs;
        return MockReply::JSON(body + "}");
    });
    SetRoute("POST", "/user-accounts/v1/revoke", [this, revokeStatus](const MockRequest& request) {
        {
            std::lock_guard hold(mLock);
            // Every revoke request is recorded and answered with revokeStatus, whatever the token.
            mRevoked.push_back(request.GetFormField("token"));
        }
        return MockReply::JSON("{}", revokeStatus);
    });
}

std::vector<std::string> CMockOnlineService::GetRevokedTokens() const
{
    std::lock_guard hold(mLock);
    return mRevoked;
}

void CMockOnlineService::SetAvatar(uint32_t user, const std::string& image, const std::string& etag)
{
    SetRoute("GET", "/users/" + std::to_string(user) + "/avatar.png", [image, etag](const MockRequest& request) {
        MockReply reply;
        reply.contentType = "image/png";
        reply.Header("ETag", etag);
        // A matching If-None-Match gets 304 with the ETag header and no body, and Serve then sets
        // no content.
        if (request.GetHeader("If-None-Match") == etag)
        {
            reply.status = 304;
            return reply;
        }
        reply.body = image;
        return reply;
    });
}

void CMockOnlineService::ServeEndpoints(uint32_t user, int status)
{
    // Records the form's address values in order, replacing the user's previous list, even with an
    // empty one.
    SetRoute("POST", "/users/" + std::to_string(user) + "/endpoints", [this, user, status](const MockRequest& request) {
        std::vector<std::string> addresses;
        for (const auto& [name, value] : request.GetForm())
            if (name == "address")
                addresses.push_back(value);
        {
            std::lock_guard hold(mLock);
            mEndpoints[user] = addresses;
        }
        return MockReply::JSON("{}", status);
    });
}

std::vector<std::string> CMockOnlineService::GetPublishedEndpoints(uint32_t user) const
{
    std::lock_guard hold(mLock);
    const auto it = mEndpoints.find(user);
    return it != mEndpoints.end() ? it->second : std::vector<std::string>();
}

void CMockOnlineService::ServeFriendship(uint32_t user, const MockFriendship& data)
{
    const std::string id = std::to_string(user);
    auto xml = [](const std::string& body) {
        MockReply reply;
        reply.body = body;
        reply.contentType = "application/xml";
        return reply;
    };
    // AddRoute queues, so calling this twice for one user serves the first data once and then
    // repeats the second.
    AddRoute("GET", "/friendships/" + id + ".xml", xml(data.friendships));
    AddRoute("GET", "/requests/" + id + ".xml", xml(data.requests));
    AddRoute("GET", "/users/" + id + "/blocks.xml", xml(data.blocks));
    AddRoute("GET", "/games.xml", xml(data.games));
    const std::map<uint32_t, std::string> nicknames = data.nicknames;
    // Answers only ids found in nicknames; ids with no entry are left out of the reply.
    SetRoute("POST", "/nicknames", [nicknames, xml](const MockRequest& request) {
        std::string body = "<nicknames>";
        for (const auto& [name, value] : request.GetForm())
        {
            if (name != "id")
                continue;
            const auto found = nicknames.find(uint32_t(std::strtoul(value.c_str(), nullptr, 10)));
            if (found != nicknames.end())
                body += "<nickname id=\"" + value + "\">" + found->second + "</nickname>";
        }
        return xml(body + "</nicknames>");
    });
    if (data.events)
    {
        MockReply stream;
        stream.contentType = "text/event-stream";
        stream.stream = data.events;
        AddRoute("GET", "/users/" + id + "/events", stream);
    }
}

namespace
{
// Escapes only &, < and >; used for element text.
std::string XMLText(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Entries come out in map key order, one unlocked-achievement element each, with its date as a
// decimal number.
MockReply UnlockedXML(const std::map<std::string, uint64_t>& unlocked)
{
    MockReply reply;
    reply.contentType = "application/xml";
    reply.body = "<list>\n";
    for (const auto& [id, date] : unlocked)
        reply.body += "\t<unlocked-achievement>\n\t\t<id>" + XMLText(id) + "</id>\n\t\t<unlocked-date>" +
                      std::to_string(date) + "</unlocked-date>\n\t</unlocked-achievement>\n";
    reply.body += "</list>\n";
    return reply;
}
} // namespace

void CMockOnlineService::ServeAchievements(const std::string& game, uint32_t user,
                                           const std::map<std::string, uint64_t>& unlocked,
                                           const std::vector<std::string>& refused)
{
    {
        std::lock_guard hold(mLock);
        // State is kept in mUnlocked so the POST route can add to it and GetUnlocked can read it
        // back.
        mUnlocked[user] = unlocked;
    }
    const std::string path = "/games/" + game + "/users/" + std::to_string(user) + "/unlocked.xml";
    SetRoute("GET", path, [this, user](const MockRequest&) {
        std::lock_guard hold(mLock);
        return UnlockedXML(mUnlocked[user]);
    });
    SetRoute("POST", path, [this, user, refused](const MockRequest& request) {
        std::lock_guard hold(mLock);
        std::string id;
        // Pairs are read in order, and each unlock_time applies to the most recent id before it.
        // For example, "id=a&unlock_time=5&id=b&unlock_time=6" records a=5 and b=6. Ids in refused
        // are not recorded, but the reply still lists the current state.
        for (const auto& [name, value] : request.GetForm())
        {
            if (name == "id")
                id = value;
            else if (name == "unlock_time" && !id.empty() &&
                     std::find(refused.begin(), refused.end(), id) == refused.end())
                mUnlocked[user][id] = std::strtoull(value.c_str(), nullptr, 10);
        }
        return UnlockedXML(mUnlocked[user]);
    });
}

std::map<std::string, uint64_t> CMockOnlineService::GetUnlocked(uint32_t user) const
{
    std::lock_guard hold(mLock);
    const auto it = mUnlocked.find(user);
    return it != mUnlocked.end() ? it->second : std::map<std::string, uint64_t>();
}

void CMockOnlineService::ServeStats(const std::string& game, uint32_t user, const std::string& values)
{
    {
        std::lock_guard hold(mLock);
        mStats[user] = "{\"statistics\":{\"values\":" + values + "}}";
    }
    const std::string path = "/games/" + game + "/users/" + std::to_string(user) + ".json";
    SetRoute("GET", path, [this, user](const MockRequest&) {
        std::lock_guard hold(mLock);
        return MockReply::JSON(mStats[user]);
    });
    // The posted body replaces the stored stats verbatim, so a later GET returns exactly what was
    // posted.
    SetRoute("POST", path, [this, user](const MockRequest& request) {
        std::lock_guard hold(mLock);
        mStats[user] = request.body;
        return MockReply::JSON("{}");
    });
}

std::string CMockOnlineService::GetStatsBody(uint32_t user) const
{
    std::lock_guard hold(mLock);
    const auto it = mStats.find(user);
    return it != mStats.end() ? it->second : std::string();
}

void CMockOnlineService::ServeGameServers(const std::string& game, uint32_t firstID)
{
    {
        std::lock_guard hold(mLock);
        mNextGameServer = firstID;
    }
    // Each POST returns the next id, starting at firstID.
    SetRoute("POST", "/games/" + game + "/game-servers.json", [this](const MockRequest&) {
        std::lock_guard hold(mLock);
        return MockReply::JSON("{\"game-server-id\":" + std::to_string(mNextGameServer++) + "}");
    });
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
    // Serve notifies mLogged after logging each request, which re-checks the count here.
    return mLogged.wait_for(hold, timeout, [&] { return mRequests.size() >= count; });
}

// Logs the request and picks the reply under mLock, runs any handler outside the lock, then
// applies delay, gate, status, headers and either a body or a stream.
void CMockOnlineService::Serve(const std::string& method, const void* opaqueRequest, void* opaqueResponse)
{
    const auto& request = *static_cast<const httplib::Request*>(opaqueRequest);
    auto& response = *static_cast<httplib::Response*>(opaqueResponse);

    MockRequest logged;
    logged.method = method;
    logged.path = request.path;
    // The raw query string is kept alongside the parsed params.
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
    // Parts are taken only for POST, and clearing the thread-local leaves it empty for the next
    // request on this thread.
    if (method == "POST")
    {
        logged.parts = std::move(tPendingParts);
        tPendingParts.clear();
    }
    logged.target = request.target;

    MockReply reply;
    bool found = false;
    Handler handler;
    {
        std::lock_guard hold(mLock);
        mRequests.push_back(logged);
        // Matches the exact path only. Queued replies are used once each in order, except the
        // last, which stays and repeats.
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

    // A route with neither a handler nor a reply answers with a default-constructed MockReply;
    // only unknown routes get the 404.
    if (handler)
        reply = handler(logged);
    else if (!found)
        reply = MockReply::JSON("{\"error\":\"no route\"}", 404);

    // Delay and gate hold this worker thread before any status or header is set.
    if (reply.delay.count() > 0)
        std::this_thread::sleep_for(reply.delay);
    if (reply.gate)
        reply.gate->Wait();

    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);

    if (reply.stream)
    {
        // Registered in mStreams so Stop can close it; setting mConnected wakes WaitForClient.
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
            // Each provider call waits up to 50 ms, then writes every queued chunk, unlocking
            // around each write. A closed stream ends the response after its last chunk; otherwise
            // the call returns whether the client can still take data, so httplib calls it again.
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
    // A bodiless 304 is left without content.
    if (!reply.body.empty() || reply.status != 304)
        response.set_content(reply.body, reply.contentType);
}
void MockLongPoll::Answer(const MockReply& reply)
{
    {
        std::lock_guard hold(mLock);
        mAnswers.push_back(reply);
    }
    mChanged.notify_all();
}

void MockLongPoll::Close()
{
    {
        std::lock_guard hold(mLock);
        mClosed = true;
    }
    mChanged.notify_all();
}

size_t MockLongPoll::GetArrived() const
{
    std::lock_guard hold(mLock);
    return mArrived;
}

bool MockLongPoll::WaitForArrived(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock hold(mLock);
    return mChanged.wait_for(hold, timeout, [&] { return mArrived >= count; });
}

// Counts the arrival for WaitForArrived, then blocks up to 60 seconds for an answer. Answers are
// served in order, each once, and a close or timeout with none queued gives 503.
MockReply MockLongPoll::Wait()
{
    std::unique_lock hold(mLock);
    ++mArrived;
    mChanged.notify_all();
    mChanged.wait_for(hold, std::chrono::seconds(60), [&] { return mClosed || !mAnswers.empty(); });
    if (mAnswers.empty())
        return MockReply::JSON("{}", 503);
    MockReply reply = mAnswers.front();
    mAnswers.pop_front();
    return reply;
}

void CMockOnlineService::SetLongPoll(const std::string& method, const std::string& path,
                                     std::shared_ptr<MockLongPoll> poll)
{
    {
        std::lock_guard hold(mLock);
        mLongPolls.push_back(poll);
    }
    // The route serves only the poll's Wait, and Stop closes registered polls so held requests
    // return.
    SetRoute(method, path, [poll](const MockRequest&) { return poll->Wait(); });
}

void CMockOnlineService::ServeChannel(const MockChannel& data)
{
    const std::string base = "/channels/" + std::to_string(data.channel);
    // Built with JSON then switched to an XML content type; the body stays as given.
    MockReply join = MockReply::JSON(data.joinReply);
    join.contentType = "application/xml";
    AddRoute("POST", "/channels.xml", join);
    if (data.events)
    {
        MockReply stream;
        stream.stream = data.events;
        stream.contentType = "text/event-stream";
        AddRoute("GET", base + "/events", stream);
    }
    // Answered with empty bodies and the given statuses.
    AddRoute("POST", base + "/messages", MockReply::JSON("", data.sendStatus));
    AddRoute("DELETE", base + "/participants/" + std::to_string(data.user), MockReply::JSON("", data.leaveStatus));
}

void CMockOnlineService::ServeLobby(const MockLobby& data)
{
    const std::string base = "/games/" + data.game + "/lobbies/" + std::to_string(data.lobby);
    AddRoute("POST", base + "/join-requests.json", MockReply::JSON(data.joinReply));
    AddRoute("GET", base + "/members.json", MockReply::JSON(data.members));
    // The lobby info GET is routed only when provided; otherwise Serve's 404 applies.
    if (!data.lobbyInfo.empty())
        AddRoute("GET", base + ".json", MockReply::JSON(data.lobbyInfo));
    AddRoute("PUT", base + ".json", MockReply::JSON("{}"));
    AddRoute("POST", base + ".json", MockReply::JSON("{}"));
    AddRoute("POST", base + "/properties/" + std::to_string(data.user) + ".json", MockReply::JSON("{}"));
    if (data.events)
    {
        MockReply stream;
        stream.stream = data.events;
        stream.contentType = "text/event-stream";
        AddRoute("GET", base + "/events", stream);
    }
}
// Binds port 0 on loopback and reads back the assigned port. On any failure, no port is recorded
// and no acceptor thread starts, so GetURL returns an empty string.
MockClosingServer::MockClosingServer()
{
    mListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(mListener, 32) != 0)
        return;
    mPort = ntohs(address.sin_port);
    mAcceptor = std::thread([this] { Accept(); });
}

// Shutting down the listener makes accept fail so Accept returns, and shutting down the open
// connections wakes workers blocked in recv. Descriptors are closed only after all threads are
// joined.
MockClosingServer::~MockClosingServer()
{
    mStopping = true;
    if (mListener >= 0)
        shutdown(mListener, SHUT_RDWR);
    if (mAcceptor.joinable())
        mAcceptor.join();
    {
        std::lock_guard hold(mLock);
        for (int connection : mConnections)
            shutdown(connection, SHUT_RDWR);
    }
    for (std::thread& worker : mWorkers)
        worker.join();
    for (int connection : mConnections)
        close(connection);
    if (mListener >= 0)
        close(mListener);
}

std::string MockClosingServer::GetURL(const std::string& path) const
{
    return mPort == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(mPort) + path;
}

int MockClosingServer::GetPostCount() const
{
    std::lock_guard hold(mLock);
    return mPosts;
}

int MockClosingServer::GetGetCount() const
{
    std::lock_guard hold(mLock);
    return mGets;
}

void MockClosingServer::Accept()
{
    for (;;)
    {
        const int connection = accept(mListener, nullptr, nullptr);
        if (connection < 0)
            return;
        // mStopping is checked under mLock, so a connection accepted after shutdown began is
        // closed without a worker.
        std::lock_guard hold(mLock);
        if (mStopping)
        {
            close(connection);
            return;
        }
        mConnections.push_back(connection);
        mWorkers.emplace_back([this, connection] { Serve(connection); });
    }
}

// A minimal HTTP/1.1 loop: it reads up to the blank line, takes Content-Length (any letter case)
// and consumes that many body bytes. A POST is counted and the connection is shut with no reply.
// Any other request is counted, held for mGetDelay and answered with a fixed 200 "ok", then the
// loop reads the next request on the same connection.
void MockClosingServer::Serve(int connection)
{
    std::string pending;
    char buffer[4096];
    for (;;)
    {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos)
        {
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return;
            pending.append(buffer, size_t(got));
        }
        const std::string head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        size_t bodySize = 0;
        for (size_t line = 0; line < head.size();)
        {
            const size_t next = head.find("\r\n", line);
            static const std::string kLength = "content-length:";
            // Only the first 15 characters of each line are lowercased and compared; the head ends
            // with a blank CRLF line, so every line has a terminating CRLF.
            std::string name = head.substr(line, std::min(kLength.size(), next - line));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (name == kLength)
                bodySize = size_t(std::strtoul(head.c_str() + line + kLength.size(), nullptr, 10));
            line = next + 2;
        }
        while (pending.size() < bodySize)
        {
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return;
            pending.append(buffer, size_t(got));
        }
        // Body bytes are discarded, and anything after them stays in pending as the start of the
        // next request.
        pending.erase(0, bodySize);
        if (head.compare(0, 5, "POST ") == 0)
        {
            {
                std::lock_guard hold(mLock);
                ++mPosts;
            }
            shutdown(connection, SHUT_RDWR);
            return;
        }
        {
            std::lock_guard hold(mLock);
            ++mGets;
        }
        std::this_thread::sleep_for(mGetDelay.load());
        static const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok";
        send(connection, kReply.data(), kReply.size(), MSG_NOSIGNAL);
    }
}
} // namespace VodirNetMock
