/*
 * Sets the HTTP responder's clock to a settable fake time before the base fixture starts. Gives
 * the account a JSON map that sends every module to the mock service's own URL. LogIn and LogOut
 * wrap the asynchronous user calls, and RequestsTo filters what the mock recorded.
 */
#pragma once

// A mock service with the account routes and every module at its address, and a logged-in user on demand,
// for the tests of the achievement, statistic, leaderboard and game-server services.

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

namespace RecordsTestSupport
{
using namespace VodirNetTestSupport;

// Atomic, so tests can set the fake time while the responder reads it.
inline std::atomic<double> sNow{5000.0};
inline NTime FakeNow()
{
    return sNow.load();
}

// The codes a service broadcast, in order.
class CodeLog : public NListener
{
  public:
    void DoMessage(NBroadcastMsg code, const void*) override
    {
        // The lock guards both the push and Count, so a count taken while broadcasts arrive is
        // consistent.
        std::lock_guard hold(mLock);
        mCodes.push_back(uint32_t(code));
    }
    size_t Count(uint32_t code)
    {
        std::lock_guard hold(mLock);
        return size_t(std::count(mCodes.begin(), mCodes.end(), code));
    }

  private:
    std::mutex mLock;
    std::vector<uint32_t> mCodes;
};

class RecordsFixture : public OnlineFixture
{
  protected:
    static constexpr uint32_t kUser = 4242;

    void SetUp() override
    {
        // The clock is installed and reset before the base SetUp runs.
        CVodirNetHttpResponder_Base::SetClock(&FakeNow);
        sNow = 5000.0;
        OnlineFixture::SetUp();
        // Builds a JSON object in which a comma is added only after the first entry, e.g.
        // {"achievements":"URL","chat":"URL",...}.
        std::string urls = "{";
        for (const char* name : {"achievements", "chat", "friendship", "groups", "leaderboards",
                                 "matchmaking", "storage", "stats", "stun", "turn", "user-accounts"})
            urls +=
                std::string(urls.size() > 1 ? "," : "") + "\"" + name + "\":\"" + mService.GetURL() + "\"";
        mAccount.moduleURLs = urls + "}";
        mService.ServeAccounts(mAccount);
    }
    void TearDown() override
    {
        OnlineFixture::TearDown();
        // The clock hook is cleared only after the base teardown has finished.
        CVodirNetHttpResponder_Base::SetClock(nullptr);
    }

    bool LogIn()
    {
        CVodirNetCallbackRef<VodirNetLogin_t> ref;
        // False on an error returned by the call itself; otherwise waits for the login result and
        // requires that it carry no error.
        if (VodirNetUser::Login(&ref, NString(mAccount.username), NString(mAccount.password), false,
                                VodirNetDelivery_t{"receipt", "r"}) != kKNetErr_None)
            return false;
        const std::optional<VodirNetLogin_t> login = Await(ref);
        return login.has_value() && login->mError == kKNetErr_None;
    }

    bool LogOut()
    {
        CVodirNetCallbackRef<VodirNetLogout_t> ref;
        return VodirNetUser::Logout(&ref, false) == kKNetErr_None && Await(ref).has_value();
    }

    std::vector<VodirNetMock::MockRequest> RequestsTo(const std::string& method, const std::string& path)
    {
        std::vector<VodirNetMock::MockRequest> found;
        for (const VodirNetMock::MockRequest& request : mService.GetRequests())
            if (request.method == method && request.path == path)
                found.push_back(request);
        return found;
    }

    VodirNetMock::MockAccount mAccount;
};
} // namespace RecordsTestSupport
