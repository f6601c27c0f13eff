/*
 * Shared scaffolding for the chat and matchmaking tests. It provides a process-wide clock that the
 * HTTP responders read in place of real time, a listener that keeps every broadcast with a copy of
 * its payload, and a holder that captures one asynchronous result. SocialFixture ties these
 * together: SetUp resets and installs the clock before the online fixture starts and serves an
 * account whose every module URL points at the mock service. LogIn then serves a friend list and
 * logs in, blocking until the result arrives. Tests inspect the mock's request log through
 * RequestsTo and WaitForRequests.
 */
#pragma once

// Shared set-up of the chat and matchmaking tests: a logged-in player on the mock service, a clock the test
// advances, and listeners that record what they hear.

#include "VodirNetTestSupport.h"

#include "Http/CVodirNetHttpResponder_Base.h"
#include "User/VodirNetUser.h"

#include "NListener.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace SocialTestSupport
{
using namespace VodirNetTestSupport;
using VodirNetMock::MockAccount;
using VodirNetMock::MockFriendship;
using VodirNetMock::MockReply;
using VodirNetMock::MockRequest;
using VodirNetMock::MockStream;

// The user id whose friend list the mock serves at LogIn.
inline constexpr uint32_t kSelf = 4242;

inline std::atomic<double>& Clock()
{
    // One static shared by every test in the process; SocialFixture::SetUp sets it back to 1000 so
    // each test starts from the same time.
    static std::atomic<double> now{1000.0};
    return now;
}

inline NTime ClockNow()
{
    return Clock().load();
}

inline void Advance(double seconds)
{
    Clock() = Clock().load() + seconds;
}

// Listener messages in arrival order.
class Heard : public NListener
{
  public:
    // Detaching in the destructor keeps a broadcaster from delivering to a destroyed listener.
    ~Heard() override { RemoveFromBroadcasters(); }
    void DoMessage(NBroadcastMsg code, const void* message) override
    {
        std::lock_guard hold(mLock);
        // The payload is copied into the log, so the sender's NVariant may go away once DoMessage
        // returns; a null message is stored as an empty NVariant.
        mMessages.emplace_back(uint32_t(code), message != nullptr ? *static_cast<const NVariant*>(message) : NVariant());
    }
    size_t Count(uint32_t code)
    {
        std::lock_guard hold(mLock);
        size_t found = 0;
        for (const auto& [heard, payload] : mMessages)
            found += heard == code ? 1 : 0;
        return found;
    }
    // The codes heard, in order, of those in `codes`.
    std::vector<uint32_t> Codes(const std::vector<uint32_t>& codes)
    {
        std::lock_guard hold(mLock);
        std::vector<uint32_t> heard;
        for (const auto& [code, payload] : mMessages)
            if (std::find(codes.begin(), codes.end(), code) != codes.end())
                heard.push_back(code);
        return heard;
    }
    // Returns copies of the payloads that carry this code and hold a T; messages with the same
    // code but another payload type are skipped.
    template <typename T> std::vector<T> Records(uint32_t code)
    {
        std::lock_guard hold(mLock);
        std::vector<T> records;
        for (const auto& [heard, payload] : mMessages)
            if (heard == code)
                if (const T* record = payload.template GetValue<T>())
                    records.push_back(*record);
        return records;
    }

  private:
    std::mutex mLock;
    std::vector<std::pair<uint32_t, NVariant>> mMessages;
};

// A result bound through a ref, read once it arrived.
template <typename T> class Pending
{
  public:
    // The state is shared with the bound callback, so a result that arrives after this Pending is
    // gone still writes into memory that is alive.
    explicit Pending(CVodirNetCallbackRef<T>& ref) : mState(std::make_shared<State>())
    {
        auto state = mState;
        ref.Bind([state](const T& result) {
            std::lock_guard hold(state->lock);
            state->result = result;
        });
    }
    explicit Pending(CVodirNetCallback<T>* callback) : mState(std::make_shared<State>())
    {
        CVodirNetCallbackRef<T> ref;
        ref.SetCallback(callback);
        auto state = mState;
        ref.Bind([state](const T& result) {
            std::lock_guard hold(state->lock);
            state->result = result;
        });
    }
    bool Arrived() const
    {
        std::lock_guard hold(mState->lock);
        return mState->result.has_value();
    }
    // If WaitUntil returns before the result has arrived, the empty optional comes back, so
    // callers check has_value.
    std::optional<T> Wait() const
    {
        WaitUntil([&] { return Arrived(); });
        std::lock_guard hold(mState->lock);
        return mState->result;
    }

  private:
    struct State
    {
        std::mutex lock;
        std::optional<T> result;
    };
    std::shared_ptr<State> mState;
};

inline std::string ModuleURLs(const std::string& base)
{
    std::string json = "{";
    for (const char* name : {"achievements", "chat", "friendship", "groups", "leaderboards", "matchmaking", "storage",
                             "stats", "stun", "turn", "user-accounts"})
        json += std::string(json.size() > 1 ? "," : "") + "\"" + name + "\":\"" + base + "\"";
    return json + "}";
}

// The id, nickname and availability are put into the XML as given.
inline std::string Friendship(uint32_t id, const std::string& nickname, const std::string& availability)
{
    return "<friendship><nickname id=\"" + std::to_string(id) + "\">" + nickname + "</nickname><availability>" +
           availability + "</availability></friendship>";
}

// A logged-in player whose online client runs on the test's clock.
class SocialFixture : public OnlineFixture
{
  protected:
    void SetUp() override
    {
        // The clock is reset and installed before the base set-up, so anything that set-up starts
        // already reads the test clock.
        Clock() = 1000.0;
        CVodirNetHttpResponder_Base::SetClock(&ClockNow);
        OnlineFixture::SetUp();
        // Every module, user-accounts included, then talks to the mock.
        mAccount.moduleURLs = ModuleURLs(mService.GetURL());
        mService.ServeAccounts(mAccount);
    }
    void TearDown() override
    {
        OnlineFixture::TearDown();
        // The clock is cleared only after the base tear-down, so the shutdown still reads the test
        // clock.
        CVodirNetHttpResponder_Base::SetClock(nullptr);
    }

    void LogIn(const MockFriendship& friendship = MockFriendship())
    {
        // The friend list is served before login because the login downloads it by itself.
        mService.ServeFriendship(kSelf, friendship);
        CVodirNetCallbackRef<VodirNetLogin_t> ref;
        // A failed ASSERT here returns from LogIn only; the calling test goes on unless it checks
        // for a fatal failure.
        ASSERT_EQ(VodirNetUser::Login(&ref, NString(mAccount.username), NString(mAccount.password), false,
                                      VodirNetDelivery_t{"receipt", "r"}),
                  kKNetErr_None);
        const std::optional<VodirNetLogin_t> login = Pending<VodirNetLogin_t>(ref).Wait();
        ASSERT_TRUE(login.has_value());
        ASSERT_EQ(login->mError, kKNetErr_None);
    }

    std::vector<MockRequest> RequestsTo(const std::string& method, const std::string& path)
    {
        std::vector<MockRequest> found;
        for (const MockRequest& request : mService.GetRequests())
            if (request.method == method && request.path == path)
                found.push_back(request);
        return found;
    }
    bool WaitForRequests(const std::string& method, const std::string& path, size_t count)
    {
        // Succeeds once at least count matching requests are logged; otherwise it returns whatever
        // WaitUntil gives when it stops waiting.
        return WaitUntil([&] { return RequestsTo(method, path).size() >= count; });
    }

    MockAccount mAccount;
};
} // namespace SocialTestSupport
