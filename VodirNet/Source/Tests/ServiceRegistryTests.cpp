/*
 * Tests the service registry: `Add` runs `Init` at once and `DoneAdding` runs `PostInit` in index
 * order, after which `Get` answers and `Add` refuses. Services update in cycles that advance by
 * themselves, so the tests sleep in `WaitUntil` and record events in a mutex-guarded `Journal`
 * reached through `sJournal`. The fixture sets `sJournal` in `SetUp` and clears it only after
 * `DestroyAll` in `TearDown`. Triggers deliver a result first to the owning service's `DoMessage`,
 * then to a bound handler at the time its callback type chooses. Further cases cover config checks
 * in `VodirNetCore::Init`, server URLs, event queuing, message forwarding, login-gated services
 * and the call facade.
 */
#include "VodirNetTestSupport.h"

#include "Core/CVodirNetCore.h"
#include "Core/VodirNetCore.h"
#include "Service/CVodirNetAuthenticatedService.h"
#include "Service/CVodirNetService.h"
#include "User/CVodirNetUser.h"

#include "Achievements/CVodirNetAchievements.h"
#include "Chat/CVodirNetChat.h"
#include "Friends/CVodirNetFriends.h"
#include "GameServer/CVodirNetGameServer.h"
#include "Leaderboards/CVodirNetLeaderboards.h"
#include "Matchmaking/CVodirNetMatchmaking.h"
#include "RemoteStorage/CVodirNetRemoteStorage.h"
#include "Sockets/CVodirNetSockets.h"
#include "Stats/CVodirNetStats.h"

#include "NListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ServiceRegistryTests
{
using namespace VodirNetTestSupport;

// What the services and handlers of a test did, in order.
struct Journal
{
    // Guards `lines`, which both the test thread and the updating services write to.
    std::mutex lock;
    std::vector<std::string> lines;
    // Bumped by `Recorder<0>` at each `UpdateBegin`, and read without the lock.
    std::atomic<int> cycles{0};

    void Add(const std::string& line)
    {
        std::lock_guard hold(lock);
        lines.push_back(line);
    }
    // Returns a copy, so callers can scan it while services keep adding.
    std::vector<std::string> Get()
    {
        std::lock_guard hold(lock);
        return lines;
    }
    // Index of the first exact match at or after `from`, or -1.
    ptrdiff_t Find(const std::string& line, size_t from = 0)
    {
        std::lock_guard hold(lock);
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i] == line)
                return ptrdiff_t(i);
        return -1;
    }
};

Journal* sJournal = nullptr;

struct TestResult_t
{
    // The low 16 bits are 0x07D0, which is 2000, the code that appears in journal lines such as
    // "0.DoMessage 2000 10".
    static constexpr uint32_t kMessageCode = 0x4B4E07D0;
    VodirNetErr mError = kKNetErr_None;
    int mValue = 0;
};

// Records its phases; the first one also counts the cycles.
template <int N> class Recorder : public CVodirNetService
{
  public:
    void Init() override
    {
        // Records whether `Get` found this service during its own `Init`. The field defaults to
        // true, so the false value seen in the tests shows both that `Init` ran inside `Add` and
        // that `Get` answered null.
        mSawSelfInInit = Get<Recorder<N>>() != nullptr;
    }
    void PostInit() override { Note("PostInit"); }
    void PreShutdown() override {}
    void Shutdown() override {}
    void UpdateBegin() override
    {
        // Only the first recorder counts, so each cycle counts once however many recorders exist.
        if (N == 0 && sJournal != nullptr)
            ++sJournal->cycles;
        if (mVerbose)
            Note("UpdateBegin");
    }
    void UpdateEnd() override
    {
        if (mVerbose)
            Note("UpdateEnd");
    }
    void DoMessage(unsigned int code, const NVariant& payload, const NDictionary&) override
    {
        const auto* result = payload.GetValue<TestResult_t>();
        // Only the low 16 bits of the code are logged, and the value only when the payload holds a
        // `TestResult_t`.
        Note("DoMessage " + std::to_string(code & 0xFFFF) + (result ? " " + std::to_string(result->mValue) : ""));
    }
    void Note(const std::string& what)
    {
        if (sJournal != nullptr)
            sJournal->Add(std::to_string(N) + "." + what);
    }

    bool mSawSelfInInit = true;
    // Atomic because the test toggles it while the services update.
    std::atomic<bool> mVerbose{false};
};

// Counts what reaches it while a user service decides whether the session is offline.
class Authenticated : public CVodirNetAuthenticatedService
{
  public:
    void Init() override {}
    void PostInit() override {}
    void PreShutdown() override {}
    void Shutdown() override {}
    void DoAuthenticatedMessage(unsigned int, const NVariant&, const NDictionary&) override { ++mOther; }
    void OnLogin(const VodirNetLogin_t&) override { ++mLogins; }
    void OnLogout(const VodirNetLogout_t&) override { ++mLogouts; }

    // Atomic because the user service may deliver on the update thread while the test reads.
    std::atomic<int> mLogins{0}, mLogouts{0}, mOther{0};
};

class ServiceRegistry : public ::testing::Test
{
  protected:
    void SetUp() override { sJournal = &mJournal; }
    void TearDown() override
    {
        // Services are destroyed before the journal pointer is cleared, so none writes through it
        // afterwards.
        CVodirNetService::DestroyAll();
        sJournal = nullptr;
    }
    // Waits for `count` more cycles to start.
    bool WaitCycles(int count)
    {
        // The target is taken from the count now, so already finished cycles do not count.
        const int target = mJournal.cycles.load() + count;
        return WaitUntil([&] { return mJournal.cycles.load() >= target; });
    }

    Journal mJournal;
};

TEST_F(ServiceRegistry, InitRefusesABadConfigurationAndMakesTheServicesOnce)
{
    TempFolder folder;
    const CVodirNetConfig good = MakeConfig(folder, "http://127.0.0.1:1");
    struct Case
    {
        const char* what;
        std::function<void(CVodirNetConfig&)> spoil;
    };
    // Each case breaks one field of a valid config; every one must make `Init` fail and leave no
    // service, no config and no initialised state.
    const Case cases[] = {
        {"custom environment without URL", [](CVodirNetConfig& c) { c.mCustomURL.Clear(); }},
        {"production with a custom URL", [](CVodirNetConfig& c) { c.mEnvironment = 0; }},
        {"no game code", [](CVodirNetConfig& c) { c.mGameCode.Clear(); }},
        {"no login code", [](CVodirNetConfig& c) { c.mLoginCode.Clear(); }},
        {"no delivery method", [](CVodirNetConfig& c) { c.mDeliveryMethod.Clear(); }},
        {"no game version", [](CVodirNetConfig& c) { c.mGameVersion.Clear(); }},
        {"no reply cache folder", [](CVodirNetConfig& c) { c.mCacheFolders[0].Clear(); }},
        {"no saves folder", [](CVodirNetConfig& c) { c.mCacheFolders[1].Clear(); }},
    };
    for (const Case& test : cases)
    {
        CVodirNetConfig config = good;
        test.spoil(config);
        EXPECT_FALSE(VodirNetCore::Init(config)) << test.what;
        EXPECT_EQ(CVodirNetService::Get(0), nullptr) << test.what;
        EXPECT_EQ(VodirNetCore::GetConfig(), nullptr) << test.what;
        EXPECT_FALSE(CVodirNetService::IsInitialised()) << test.what;
    }

    // Neither the avatar folder nor the log folder is required.
    CVodirNetConfig config = good;
    // The avatar folder and the log folder are both optional.
    config.mCacheFolders[2].Clear();
    config.mLogFolder.Clear();
    ASSERT_TRUE(VodirNetCore::Init(config));
    CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    ASSERT_NE(core, nullptr);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(VodirNetCore::GetConfig(), core->GetConfig());
    // Made in the fixed order, each in its own slot.
    const std::vector<CVodirNetService*> made = {
        CVodirNetService::Get<CVodirNetAchievements>(), CVodirNetService::Get<CVodirNetChat>(), core,
        CVodirNetService::Get<CVodirNetFriends>(),      CVodirNetService::Get<CVodirNetGameServer>(),
        CVodirNetService::Get<CVodirNetLeaderboards>(), CVodirNetService::Get<CVodirNetMatchmaking>(),
        CVodirNetService::Get<CVodirNetRemoteStorage>(), CVodirNetService::Get<CVodirNetSockets>(),
        CVodirNetService::Get<CVodirNetStats>(),        user};
    // Each service's index must find it again through `Get`, and the indices must rise in the
    // listed order.
    for (size_t i = 0; i < made.size(); ++i)
    {
        ASSERT_NE(made[i], nullptr) << i;
        EXPECT_EQ(CVodirNetService::Get(made[i]->GetIndex()), made[i]) << i;
        if (i > 0)
        {
            EXPECT_LT(made[i - 1]->GetIndex(), made[i]->GetIndex()) << i;
        }
    }

    CVodirNetConfig other = good;
    other.mGameCode = "another";
    // A second `Init` succeeds but makes no new services and keeps the first game code.
    EXPECT_TRUE(VodirNetCore::Init(other));
    EXPECT_EQ(CVodirNetService::Get<CVodirNetCore>(), core);
    EXPECT_EQ(CVodirNetService::Get<CVodirNetUser>(), user);
    EXPECT_EQ(core->GetGameCode(), "vodir-game");

    // Once initialised, the registry refuses further services, so `Get` stays null too.
    EXPECT_EQ(CVodirNetService::Add<Recorder<0>>(), nullptr);
    EXPECT_EQ(CVodirNetService::Get<Recorder<0>>(), nullptr);
}

TEST_F(ServiceRegistry, ServerAddressesByEnvironment)
{
    TempFolder folder;
    CVodirNetConfig config = MakeConfig(folder, "http://custom.example:8/service");
    // A custom URL wins; with none, environment 1 gives the test server and an unknown value falls
    // back to production.
    EXPECT_EQ(CVodirNetCore(config).GetServerURL(), "http://custom.example:8/service");
    config.mCustomURL.Clear();
    config.mEnvironment = 1;
    EXPECT_EQ(CVodirNetCore(config).GetServerURL(), CVodirNetCore::kTestServerURL);
    config.mEnvironment = 7; // unknown, accepted, production
    EXPECT_TRUE(CVodirNetCore::ValidateConfig(config));
    CVodirNetCore core(config);
    EXPECT_EQ(core.GetServerURL(), CVodirNetCore::kProductionServerURL);
    EXPECT_TRUE(NString(CVodirNetCore::kProductionServerURL).StartsWith("https://"));
    EXPECT_TRUE(NString(CVodirNetCore::kProductionServerURL).EndsWith("/service"));

    EXPECT_EQ(core.GetModuleName(kModuleURLFriendship), "friendship");
    EXPECT_EQ(core.GetModuleName(kModuleURLUserAccounts), "user-accounts");
    // Module URLs are empty until set; `kModuleURLServer` answers with the server URL.
    EXPECT_EQ(core.GetURL(kModuleURLFriendship), "");
    core.SetURL(kModuleURLFriendship, "https://friends.example/f");
    EXPECT_EQ(core.GetURL(kModuleURLFriendship), "https://friends.example/f");
    EXPECT_EQ(core.GetURL(kModuleURLNone), "");
    EXPECT_EQ(core.GetURL(kModuleURLServer), CVodirNetCore::kProductionServerURL);
}

TEST_F(ServiceRegistry, GetAnswersOnlyOnceAddingIsDone)
{
    auto* first = CVodirNetService::Add<Recorder<0>>();
    auto* second = CVodirNetService::Add<Recorder<1>>();
    ASSERT_NE(first, nullptr);
    // `Init` ran inside `Add`, before `DoneAdding`, and could not find its own service.
    EXPECT_FALSE(first->mSawSelfInInit);
    EXPECT_EQ(CVodirNetService::Get<Recorder<0>>(), nullptr);
    CVodirNetService::DoneAdding();
    EXPECT_EQ(CVodirNetService::Get<Recorder<0>>(), first);
    EXPECT_EQ(CVodirNetService::Get<Recorder<1>>(), second);
    // `Add` is refused once adding is done.
    EXPECT_EQ(CVodirNetService::Add<Recorder<2>>(), nullptr);
    // PostInit ran in index order.
    EXPECT_LT(mJournal.Find("0.PostInit"), mJournal.Find("1.PostInit"));
}

TEST_F(ServiceRegistry, ACycleRunsItsPhasesInOrder)
{
    auto* first = CVodirNetService::Add<Recorder<0>>();
    auto* second = CVodirNetService::Add<Recorder<1>>();
    CVodirNetService::DoneAdding();

    // Triggers are made on the second service first, then the first, so delivery in index order
    // differs from creation order.
    CVodirNetTrigger late = second->CreateTrigger<TestResult_t>();
    CVodirNetTrigger early = first->CreateTrigger<TestResult_t>();
    // The after-update ref logs "type1" and the immediate ref logs "type2".
    CVodirNetCallbackRef<TestResult_t> lateRef(kVodirNetCallbackAfterUpdate);
    CVodirNetCallbackRef<TestResult_t> earlyRef(kVodirNetCallbackImmediate);
    lateRef.SetCallback(late.GetCallback<TestResult_t>());
    earlyRef.SetCallback(early.GetCallback<TestResult_t>());
    lateRef.Bind([](const TestResult_t& r) { sJournal->Add("type1 " + std::to_string(r.mValue)); });
    earlyRef.Bind([](const TestResult_t& r) { sJournal->Add("type2 " + std::to_string(r.mValue)); });
    // After `Bind`, the ref no longer reports a callback.
    EXPECT_EQ(lateRef.GetCallback(), nullptr);

    // Waiting one cycle first means the cycles are already running when the results are fired.
    ASSERT_TRUE(WaitCycles(1));
    first->mVerbose = true;
    second->mVerbose = true;
    ASSERT_TRUE(CVodirNetService::TriggerCallback(late, TestResult_t{kKNetErr_None, 1}));
    ASSERT_TRUE(CVodirNetService::TriggerCallback(early, TestResult_t{kKNetErr_None, 2}));
    ASSERT_TRUE(WaitUntil([&] { return mJournal.Find("type1 1") >= 0; }));
    first->mVerbose = false;
    second->mVerbose = false;

    const ptrdiff_t type2 = mJournal.Find("type2 2");
    const ptrdiff_t type1 = mJournal.Find("type1 1");
    ASSERT_GE(type2, 0);
    // Each service saw its own result before any handler ran.
    const ptrdiff_t seenFirst = mJournal.Find("0.DoMessage " + std::to_string(0x07D0) + " 2");
    const ptrdiff_t seenSecond = mJournal.Find("1.DoMessage " + std::to_string(0x07D0) + " 1");
    ASSERT_GE(seenFirst, 0);
    ASSERT_GE(seenSecond, 0);
    // Services see results in index order, not in the order the triggers fired, and both before
    // any handler.
    EXPECT_LT(seenFirst, seenSecond);
    EXPECT_LT(seenSecond, type2);
    // Type 2 before every UpdateEnd of the cycle, type 1 after them.
    const ptrdiff_t begin = mJournal.Find("1.UpdateBegin");
    const ptrdiff_t end0 = mJournal.Find("0.UpdateEnd", size_t(type2));
    const ptrdiff_t end1 = mJournal.Find("1.UpdateEnd", size_t(type2));
    ASSERT_GE(begin, 0);
    EXPECT_LT(begin, seenFirst);
    // The immediate handler ran before both `UpdateEnd` calls of its cycle, and the after-update
    // handler after them.
    EXPECT_LT(type2, end0);
    EXPECT_LT(end0, end1);
    EXPECT_LT(end1, type1);
    // No later `0.UpdateBegin` comes before "type1", so both handlers ran in the same cycle.
    EXPECT_EQ(mJournal.Find("0.UpdateBegin", size_t(type2)) == -1 ||
                  mJournal.Find("0.UpdateBegin", size_t(type2)) > type1,
              true);
}

TEST_F(ServiceRegistry, AResultWaitsForItsHandlerAndTheFirstResultWins)
{
    auto* service = CVodirNetService::Add<Recorder<0>>();
    CVodirNetService::DoneAdding();

    CVodirNetTrigger trigger = service->CreateTrigger<TestResult_t>();
    ASSERT_TRUE(CVodirNetService::TriggerCallback(trigger, TestResult_t{kKNetErr_None, 10}));
    // A trigger takes one result; the second call fails and its value is never delivered.
    EXPECT_FALSE(CVodirNetService::TriggerCallback(trigger, TestResult_t{kKNetErr_Busy, 11}));
    ASSERT_TRUE(WaitCycles(3));
    // With no handler bound, the result stays pending and the service has not yet seen it, even
    // after three cycles.
    EXPECT_EQ(service->GetPendingTriggerCount(), 1u);
    EXPECT_EQ(mJournal.Find("0.DoMessage 2000 10"), -1);

    std::atomic<int> seen{0};
    CVodirNetCallbackRef<TestResult_t> ref;
    ref.SetCallback(trigger.GetCallback<TestResult_t>());
    ref.Bind([&](const TestResult_t& result) { seen = result.mValue; });
    ASSERT_TRUE(WaitUntil([&] { return seen.load() != 0; }));
    EXPECT_EQ(seen.load(), 10);
    // Binding a handler releases the held result, the first one, to the service and the handler.
    EXPECT_EQ(service->GetPendingTriggerCount(), 0u);
    EXPECT_EQ(mJournal.Find("0.DoMessage 2000 11"), -1);

    // Empty handles and handles of services that are gone fire nothing.
    EXPECT_FALSE(CVodirNetService::TriggerCallback(CVodirNetTrigger(), TestResult_t{}));
}

TEST_F(ServiceRegistry, TypeZeroHandlersRunOnlyInUpdateAndAreReleasedUnrunAtShutdown)
{
    auto* service = CVodirNetService::Add<Recorder<0>>();
    CVodirNetService::DoneAdding();

    // `token` is captured by both handlers, so its use count shows whether they were destroyed.
    auto token = std::make_shared<int>(0);
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    CVodirNetTrigger first = service->CreateTrigger<TestResult_t>();
    {
        CVodirNetCallbackRef<TestResult_t> ref(kVodirNetCallbackOnUpdate);
        ref.SetCallback(first.GetCallback<TestResult_t>());
        ref.Bind([&, token](const TestResult_t&) {
            ++calls;
            ranOn = std::this_thread::get_id();
        });
    }
    ASSERT_TRUE(CVodirNetService::TriggerCallback(first, TestResult_t{kKNetErr_None, 1}));
    ASSERT_TRUE(WaitUntil([&] { return mJournal.Find("0.DoMessage 2000 1") >= 0; }));
    ASSERT_TRUE(WaitCycles(2));
    // Cycles alone never run an on-update handler.
    EXPECT_EQ(calls.load(), 0);
    // The handler runs inside this call, on the calling thread.
    VodirNetCore::Update();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    CVodirNetTrigger second = service->CreateTrigger<TestResult_t>();
    {
        CVodirNetCallbackRef<TestResult_t> ref(kVodirNetCallbackOnUpdate);
        ref.SetCallback(second.GetCallback<TestResult_t>());
        ref.Bind([&, token](const TestResult_t&) { ++calls; });
    }
    ASSERT_TRUE(CVodirNetService::TriggerCallback(second, TestResult_t{kKNetErr_None, 2}));
    ASSERT_TRUE(WaitUntil([&] { return mJournal.Find("0.DoMessage 2000 2") >= 0; }));
    first = CVodirNetTrigger();
    second = CVodirNetTrigger();
    // The second result reached the service but was never handed to its handler, which
    // `DestroyAll` releases unrun.
    CVodirNetService::DestroyAll();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(token.use_count(), 1); // both handlers are gone
}

// Queues a second event on the service while the first one is being broadcast.
class ReQueuer : public NListener
{
  public:
    void DoMessage(NBroadcastMsg message, const void*) override
    {
        sJournal->Add("event " + std::to_string(message & 0xFFFF) + " in cycle " +
                      std::to_string(sJournal->cycles.load()));
        // On event 256 it queues event 257 on the same service, while the first is still being
        // broadcast.
        if (message == 0x4B4E0100)
            mService->QueueExternalEvent(0x4B4E0101, NVariant(int(1)));
    }
    CVodirNetService* mService = nullptr;
};

TEST_F(ServiceRegistry, AnEventQueuedWhileBroadcastingArrivesInTheNextCycle)
{
    auto* service = CVodirNetService::Add<Recorder<0>>();
    CVodirNetService::DoneAdding();
    ReQueuer listener;
    listener.mService = service;
    service->AddListener(&listener);

    service->QueueExternalEvent(0x4B4E0100, NVariant(int(0)));
    auto events = [&] {
        std::vector<std::string> found;
        for (const std::string& line : mJournal.Get())
            if (line.rfind("event ", 0) == 0)
                found.push_back(line);
        return found;
    };
    ASSERT_TRUE(WaitUntil([&] { return events().size() >= 2; }));
    service->RemoveListener(&listener);
    const std::vector<std::string> lines = events();
    // The cycle number is the last word of the first event line.
    const int firstCycle = std::stoi(lines[0].substr(lines[0].rfind(' ') + 1));
    EXPECT_EQ(lines[0].rfind("event 256 in cycle", 0), 0u);
    // The event queued during the broadcast arrives exactly one cycle later.
    EXPECT_EQ(lines[1], "event 257 in cycle " + std::to_string(firstCycle + 1));
}

TEST_F(ServiceRegistry, ForwardedMessagesReachEveryOtherServiceInIndexOrder)
{
    auto* first = CVodirNetService::Add<Recorder<0>>();
    CVodirNetService::Add<Recorder<1>>();
    CVodirNetService::Add<Recorder<2>>();
    CVodirNetService::DoneAdding();
    first->ForwardMessage(0x4B4E0042, NVariant(int(5)), NDictionary());
    // The sender does not receive its own message; 0x42 is 66.
    EXPECT_EQ(mJournal.Find("0.DoMessage 66"), -1);
    const ptrdiff_t one = mJournal.Find("1.DoMessage 66");
    const ptrdiff_t two = mJournal.Find("2.DoMessage 66");
    ASSERT_GE(one, 0);
    EXPECT_LT(one, two);
}

TEST_F(ServiceRegistry, OfflineAuthenticatedServicesHearOnlyLoginAndLogout)
{
    auto* service = CVodirNetService::Add<Authenticated>();
    auto* user = CVodirNetService::Add<CVodirNetUser>();
    CVodirNetService::DoneAdding();

    // While offline, the authenticated service hears the logout but not other messages.
    user->ForwardMessage(kVodirNetMsgLogout, NVariant(VodirNetLogout_t()), NDictionary());
    user->ForwardMessage(0x4B4E0006, NVariant(int(1)), NDictionary());
    EXPECT_EQ(service->mLogouts.load(), 1);
    EXPECT_EQ(service->mOther.load(), 0);

    VodirNetLogin_t login;
    login.mToken = "access";
    login.mRefreshToken = "refresh";
    // The user's own `DoMessage` with a login turns the session online, after which other messages
    // reach the service.
    user->DoMessage(kVodirNetMsgLogin, NVariant(login), NDictionary());
    EXPECT_EQ(service->mLogins.load(), 1);
    user->ForwardMessage(0x4B4E0006, NVariant(int(1)), NDictionary());
    EXPECT_EQ(service->mOther.load(), 1);
    // A payload of the wrong type is ignored.
    user->ForwardMessage(kVodirNetMsgLogin, NVariant(int(3)), NDictionary());
    EXPECT_EQ(service->mLogins.load(), 1);
}

// A facade of a test service: the request fires its result at once.
VodirNetErr StartRequest(CVodirNetCallbackRef<TestResult_t>* ref, bool canStart)
{
    // A null callback from the lambda becomes `kKNetErr_Busy`; with no service yet the facade
    // answers `kKNetErr_Unknown`.
    return VodirNetCallFacade<Recorder<0>, TestResult_t>(ref, [canStart](Recorder<0>& service) -> CVodirNetCallback<TestResult_t>* {
        if (!canStart)
            return nullptr;
        CVodirNetTrigger trigger = service.CreateTrigger<TestResult_t>();
        // The result fires before any handler is bound, so it waits as a pending result until a
        // ref binds.
        CVodirNetService::TriggerCallback(trigger, TestResult_t{kKNetErr_None, 77});
        return trigger.GetCallback<TestResult_t>();
    });
}

TEST_F(ServiceRegistry, FacadesAnswerUnknownBeforeInitAndBusyWhenNothingStarts)
{
    CVodirNetCallbackRef<TestResult_t> ref;
    // With no service, the facade leaves the ref without a callback.
    EXPECT_EQ(StartRequest(&ref, true), kKNetErr_Unknown);
    EXPECT_EQ(ref.GetCallback(), nullptr);
    EXPECT_EQ(StartRequest(nullptr, true), kKNetErr_Unknown);

    auto* service = CVodirNetService::Add<Recorder<0>>();
    CVodirNetService::DoneAdding();
    EXPECT_EQ(StartRequest(&ref, false), kKNetErr_Busy);
    EXPECT_EQ(StartRequest(nullptr, false), kKNetErr_Busy);

    // Without a ref the request still runs: the service sees the result, nobody else.
    EXPECT_EQ(StartRequest(nullptr, true), kKNetErr_None);
    ASSERT_TRUE(WaitUntil([&] { return mJournal.Find("0.DoMessage 2000 77") >= 0; }));
    // With no ref, the result reaches the service and nothing stays pending.
    EXPECT_EQ(service->GetPendingTriggerCount(), 0u);

    std::atomic<int> seen{0};
    EXPECT_EQ(StartRequest(&ref, true), kKNetErr_None);
    ASSERT_NE(ref.GetCallback(), nullptr);
    ref.Bind([&](const TestResult_t& result) { seen = result.mValue; });
    // The result fired inside the facade reaches a handler bound afterwards.
    ASSERT_TRUE(WaitUntil([&] { return seen.load() == 77; }));
}
} // namespace ServiceRegistryTests
