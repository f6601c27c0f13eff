/*
 * Tests the application layer by driving the kit's simulated application through
 * UApplicationDriver and checking what reaches the Vodir objects. The Launched fixture runs
 * UApplicationMain on a thread of its own with a CVodirUIApplication delegate. It clears the
 * shared state of the kit, alert presenter, notification center, delegate and analytics queue
 * before each test, and stops that thread and restores the main run loop afterwards. TestApp
 * records the events and registry updates sent to the application object, and PushServer records
 * the HTTP requests the push code sends to a local server. Callbacks land on the launched thread,
 * so most checks poll with Eventually instead of expecting results at once.
 */
#include "EventLogHandler.h"
#include "NetworkTestSupport.h"

#include "Analytics/CVodirAnalytics.h"
#include "Application/CVodirApplication.h"
#include "Application/CVodirInputAutomationManager.h"
#include "Application/CVodirProcess.h"
#include "Application/CVodirPushNotifications.h"
#include "Application/CVodirUIApplication.h"
#include "Window/CVodirWindow.h"
#include "System/CProcessUtilities.h"

#include "NArray.h"
#include "NRunLoop.h"
#include "NTimeUtilities.h"
#include "UAlertPresenter.h"
#include "UApplicationMain.h"
#include "UUserNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace application_tests
{
// Waits, within a bound, until `done` holds.
template <typename F> bool Eventually(F done)
{
    // Polls every 5 ms for 2000 rounds, about 10 seconds in all, then checks once more so that a
    // condition met during the last sleep still counts.
    for (int i = 0; i < 2000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// An application object that keeps the application events it handles, with the pause state at the time.
class TestApp : public CVodirApplication
{
  public:
    // Events may be dispatched on the launched thread while the test thread reads, so the lock
    // guards both vectors. The pause state is sampled at dispatch time, which lets the pause test
    // see whether an event came before or after the change. Returning kNoErr marks each event
    // handled.
    NStatus DoEvent(CVodirEvent& event) override
    {
        std::lock_guard guard(lock);
        kinds.push_back(event.GetKind());
        pausedWhenSeen.push_back(CProcessUtilities::IsApplicationPaused());
        return kNoErr;
    }
    // Records each update's name and value in arrival order; RegistryUpdatesByTypeWord reads and
    // clears this list under the same lock.
    void UpdateRegistryValue(NString name, NVariant value) override
    {
        std::lock_guard guard(lock);
        updates.emplace_back(name, value);
    }
    // Swapping with an empty vector hands back everything seen so far and leaves the list empty,
    // so each call returns only the events since the previous call.
    std::vector<KEventKind> TakeKinds()
    {
        std::lock_guard guard(lock);
        std::vector<KEventKind> taken;
        taken.swap(kinds);
        return taken;
    }

    std::mutex lock;
    std::vector<KEventKind> kinds;
    std::vector<bool> pausedWhenSeen;
    std::vector<std::pair<NString, NVariant>> updates;
};

// Thrown from the exit function installed for testing, so termination unwinds back into the test
// with its exit arguments instead of ending the test process.
struct ExitCalled
{
    int status;
    bool fast;
};

// The kit's main function turning on a thread of its own, with the framework's delegate; the test thread
// gets the main thread back afterwards.
class Launched : public ::testing::Test
{
  protected:
    // Clears shared state, including analytics queued earlier, so counts and records left by a
    // previous test don't leak into this one.
    void SetUp() override
    {
        UApplication::ResetForTesting();
        UAlertPresenter::Reset();
        UUserNotificationCenter::ResetForTesting();
        CVodirUIApplication::ResetForTesting();
        CVodirAnalytics::Get()->TakeQueued();
    }
    void TearDown() override
    {
        // Stops only when a launch happened. Joining first ends the kit's main function before the
        // test thread takes the main run loop back with AdoptMain.
        if (mThread.joinable())
        {
            UApplicationDriver::Stop();
            mThread.join();
        }
        NRunLoop::AdoptMain();
        CVodirUIApplication::ResetForTesting();
        UApplication::ResetForTesting();
        UAlertPresenter::Reset();
        // Removes the throwing exit function and clears the push base address that
        // PushServer::Start sets, so later tests neither throw nor reach a stopped test server.
        CVodirProcess::SetExitFunctionForTesting(nullptr);
        CVodirProcess::Get()->ResetForTesting();
        CVodirPushNotifications::SetBaseAddress(NString());
    }

    // The factory given to UApplicationMain builds the delegate on the new thread. Waiting up to
    // 10 seconds for the driver to report running makes the callbacks and Run calls that follow
    // reach a live main loop.
    void Launch()
    {
        mThread = std::thread(
            []
            {
                UApplicationMain([] { return std::make_unique<CVodirUIApplication>(); });
            });
        ASSERT_TRUE(UApplicationDriver::WaitUntilRunning(10.0));
    }

    static CVodirUIApplication* Delegate() { return CVodirUIApplication::SharedInstance(); }

    std::thread mThread;
};

TEST_F(Launched, RunProcedureRunsOnceShortlyAfterLaunchOnTheMainThread)
{
    std::atomic<int> runs{0};
    std::atomic<bool> onMain{false};
    std::atomic<double> ranAt{0.0};
    const double before = NTimeUtilities::GetUpTime();
    // The procedure is stored before launch and records when and on which thread it ran. The check
    // below wants at least 10 ms between the start time taken above and the run, so launch defers
    // it instead of running it at once.
    CVodirUIApplication::SetRunProc(
        [&]
        {
            ranAt = NTimeUtilities::GetUpTime();
            onMain = NRunLoop::GetMain()->IsCurrent();
            ++runs;
        });
    Launch();
    ASSERT_TRUE(Eventually([&] { return runs.load() == 1; }));
    EXPECT_TRUE(onMain.load());
    EXPECT_GE(ranAt.load() - before, 0.01);
    // Launching also turns shake-to-edit off and sets the ambient audio category.
    EXPECT_FALSE(UApplication::GetSupportsShakeToEdit());
    EXPECT_EQ(UApplication::GetAudioCategory(), "ambient");

    // Further RunApp calls on the main thread leave the count at one, because the stored procedure
    // runs only once.
    UApplicationDriver::Run([] { Delegate()->RunApp(); });
    UApplicationDriver::Run([] { Delegate()->RunApp(); });
    EXPECT_EQ(runs.load(), 1);

    // With no procedure stored, runApp does nothing.
    CVodirUIApplication::ResetForTesting();
    UApplicationDriver::Run([] { Delegate()->RunApp(); });
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(Launched, CallbacksReachTheApplicationObjectAsEvents)
{
    Launch();
    // Launching alone binds no application object.
    EXPECT_EQ(CVodirApplication::Get(), nullptr);
    {
        // Constructing the object makes it the application, the delegate's event source and the
        // input automation source. Leaving the block undoes the first two, as the checks after the
        // block show.
        TestApp app;
        EXPECT_EQ(CVodirApplication::Get(), &app);
        EXPECT_EQ(Delegate()->GetSource(), &app);
        EXPECT_EQ(CVodirInputAutomationManager::Get().GetVodirEventSource(), &app);

        // The five callbacks map one to one onto event kinds, in call order; none of them disables
        // the idle timer yet.
        UApplicationDriver::BecomeActive();
        UApplicationDriver::ResignActive();
        UApplicationDriver::MemoryWarning();
        UApplicationDriver::AudioRouteChange();
        UApplicationDriver::OrientationChange();
        EXPECT_EQ(app.TakeKinds(),
                  (std::vector<KEventKind>{kKEventAppDidActivate, kKEventAppDidDeactivate, kKEventAppLowMemory,
                                           kKEventAppAudioRouteDidChange, kKEventAppOrientationDidChange}));
        EXPECT_FALSE(UApplication::IsIdleTimerDisabled());

        // While the delegate is locked active, activate and deactivate produce no events and the
        // badge stays at 4. After unlocking, the next activation sends its event, zeroes the badge
        // and disables the idle timer.
        UApplication::SetBadgeNumber(4);
        UApplicationDriver::Run([] { Delegate()->LockActive(); });
        UApplicationDriver::BecomeActive();
        UApplicationDriver::ResignActive();
        EXPECT_TRUE(app.TakeKinds().empty());
        EXPECT_EQ(UApplication::GetBadgeNumber(), 4) << "the badge is left alone while locked";
        UApplicationDriver::Run([] { Delegate()->UnlockActive(); });
        UApplicationDriver::BecomeActive();
        EXPECT_EQ(app.TakeKinds(), std::vector<KEventKind>{kKEventAppDidActivate});
        EXPECT_EQ(UApplication::GetBadgeNumber(), 0);
        EXPECT_TRUE(UApplication::IsIdleTimerDisabled());
        EXPECT_EQ(CVodirPushNotifications::GetLiveSenderCount(), 0u) << "no token: no badge request";

        // Terminate: the event, then the terminators oldest first, then the end of the process.
        std::vector<int> order;
        CVodirProcess::Get()->AddTerminator([&order] { order.push_back(1); });
        CVodirProcess::Get()->AddTerminator([&order] { order.push_back(2); });
        // The exit function throws, so Terminate never returns normally; reaching ADD_FAILURE
        // would mean the process end was skipped.
        CVodirProcess::SetExitFunctionForTesting([](int status, bool fast) { throw ExitCalled{status, fast}; });
        try
        {
            UApplicationDriver::Terminate();
            ADD_FAILURE() << "the process did not end";
        }
        catch (const ExitCalled& exit)
        {
            // A normal quit: status 0, not the fast path.
            EXPECT_EQ(exit.status, 0);
            EXPECT_FALSE(exit.fast);
        }
        EXPECT_EQ(app.TakeKinds(), std::vector<KEventKind>{kKEventAppShouldQuit});
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
    }
    // With the object destroyed, an application event dispatched through the delegate finds no
    // handler and reports kNErrNotHandled.
    EXPECT_EQ(CVodirApplication::Get(), nullptr);
    EXPECT_EQ(Delegate()->GetSource(), nullptr) << "the last handler out unbinds the source";
    CVodirEvent event(kKEventClassApplication, kKEventAppDidActivate);
    EXPECT_EQ(Delegate()->DispatchEvent(&event), kNErrNotHandled);
}

TEST(ApplicationPause, AnnouncedBeforePausingAndAfterResuming)
{
    // No launch is needed, because the pause calls reach the registered TestApp directly.
    TestApp app;
    // Two pauses and one unpause give exactly one pause and one resume event. Both events see the
    // application unpaused: the pause is announced before the state changes, and the resume after
    // the state is cleared.
    CProcessUtilities::PauseApplication();
    CProcessUtilities::PauseApplication();
    CProcessUtilities::UnpauseApplication();
    std::lock_guard guard(app.lock);
    EXPECT_EQ(app.kinds, (std::vector<KEventKind>{kKEventAppDidPause, kKEventAppDidResume}));
    EXPECT_EQ(app.pausedWhenSeen, (std::vector<bool>{false, false}));
}

TEST(DeviceToken, PrintedFormBecomesHexadecimalText)
{
    // The printed form loses its angle brackets and the space between groups. Describing bytes
    // goes the other way: lowercase hex, four bytes to a space-separated group. So nine bytes give
    // two full groups plus a one-byte group 09, and no bytes give just the brackets.
    EXPECT_EQ(CVodirUIApplication::GetTokenText("<a1b2c3d4 e5f60718>"), "a1b2c3d4e5f60718");
    const uint8_t bytes[] = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18, 0x09};
    EXPECT_EQ(CVodirUIApplication::DescribeDeviceToken(NData(sizeof(bytes), bytes)), "<a1b2c3d4 e5f60718 09>");
    EXPECT_EQ(CVodirUIApplication::DescribeDeviceToken(NData()), "<>");
}

// A push service on 127.0.0.1 that keeps every request.
struct PushRequest
{
    std::string path;
    std::string body;
    std::string contentType;
};

class PushServer
{
  public:
    // Registers one POST handler for every path under /service/v1/. It may run on the server's own
    // threads, hence the lock around the request list, and it answers each request with an empty
    // JSON object.
    PushServer()
    {
        mServer.Get().Post(R"(/service/v1/.*)",
                           [this](const httplib::Request& request, httplib::Response& response)
                           {
                               std::lock_guard guard(mLock);
                               mRequests.push_back({request.path, request.body, request.get_header_value("Content-Type")});
                               response.set_content("{}", "application/json");
                           });
    }
    // The push code is pointed at this server only after a successful start, so a failed start
    // leaves the push base address untouched.
    bool Start()
    {
        if (!mServer.Start())
            return false;
        CVodirPushNotifications::SetBaseAddress(mServer.GetURL("/service/v1/"));
        return true;
    }
    // Returns a copy taken under the lock, so callers can index it while the handler keeps
    // appending.
    std::vector<PushRequest> Requests()
    {
        std::lock_guard guard(mLock);
        return mRequests;
    }

  private:
    NetworkTestServer mServer;
    std::mutex mLock;
    std::vector<PushRequest> mRequests;
};

TEST_F(Launched, PushRegistrationAndBadgeRequests)
{
    PushServer server;
    ASSERT_TRUE(server.Start());
    Launch();

    // No token yet: a notification while active resets the badge all the same, with an empty middle segment.
    NDictionary available;
    available.SetValue("content-available", int64_t(1));
    NDictionary silent;
    silent.SetValue("aps", available);
    // Delivery returns 0 at once, and the badge request is sent asynchronously, hence the poll.
    EXPECT_EQ(UApplicationDriver::DeliverNotification(silent, kUApplicationStateActive), 0);
    ASSERT_TRUE(Eventually([&] { return server.Requests().size() == 1; }));
    EXPECT_EQ(server.Requests()[0].path, "/service/v1/devices//badge");

    // The form body is built from a one-field dictionary so that the registration request below
    // can be compared byte for byte against it.
    const NData form = CClientHTTP::GetPostDataForDictionary([] {
        NDictionary fields;
        fields.SetValue("platform", NString("iOS"));
        return fields;
    }());
    // Registering requests notification options 7 from the notification center and makes one
    // remote notification registration; the registration count is checked by polling.
    Delegate()->RegisterForRemoteNotificationsWithData(&form);
    EXPECT_EQ(UUserNotificationCenter::GetLastRequestedOptions(), 7u);
    EXPECT_TRUE(Eventually([] { return UApplication::GetRemoteNotificationRegistrations() == 1; }));

    const uint8_t token[] = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18};
    // Delivering the token stores its hex text and sends the stored form as a urlencoded
    // registration under the token's path. It also queues one analytics event that carries the
    // token.
    UApplicationDriver::DeliverDeviceToken(NData(sizeof(token), token));
    EXPECT_EQ(CVodirUIApplication::GetStoredDeviceToken(), "a1b2c3d4e5f60718");
    ASSERT_TRUE(Eventually([&] { return server.Requests().size() == 2; }));
    PushRequest registration = server.Requests()[1];
    EXPECT_EQ(registration.path, "/service/v1/devices/a1b2c3d4e5f60718/registrations");
    EXPECT_EQ(registration.body, std::string(form.begin(), form.end()));
    EXPECT_EQ(registration.contentType, "application/x-www-form-urlencoded");

    const std::vector<CVodirAnalyticsEvent> analytics = CVodirAnalytics::Get()->TakeQueued();
    ASSERT_EQ(analytics.size(), 1u);
    EXPECT_EQ(analytics[0].GetName(), "Vodir.VodirLib.PushNotifications");
    EXPECT_EQ(analytics[0].GetValues().GetValueString("Push_Notification_Token"), "a1b2c3d4e5f60718");

    // With a token stored, the activation and the active notification each send one badge request
    // under the token's path with an empty body. These become requests 3 and 4.
    UApplication::SetBadgeNumber(2);
    UApplicationDriver::BecomeActive();
    EXPECT_EQ(UApplicationDriver::DeliverNotification(silent, kUApplicationStateActive), 0);
    ASSERT_TRUE(Eventually([&] { return server.Requests().size() == 4; }));
    for (size_t i = 2; i < 4; ++i)
    {
        EXPECT_EQ(server.Requests()[i].path, "/service/v1/devices/a1b2c3d4e5f60718/badge");
        EXPECT_TRUE(server.Requests()[i].body.empty());
    }
    EXPECT_TRUE(Eventually([] { return CVodirPushNotifications::GetLiveSenderCount() == 0; }))
        << "every sender goes once its transfer has ended";

    // A failed registration keeps the token stored earlier.
    UApplicationDriver::FailRegistration("offline");
    EXPECT_EQ(CVodirUIApplication::GetStoredDeviceToken(), "a1b2c3d4e5f60718");
}

TEST_F(Launched, SenderEndsOnceOnTheMainLoop)
{
    Launch();
    // The main thread is kept busy while final messages arrive from another thread, more than one per
    // sender: the deletions wait for the main loop, and each sender goes once.
    UApplicationDriver::Run(
        []
        {
            // This lambda runs on the main thread, so the main loop stays blocked until it
            // returns.
            std::vector<CVodirPushNotifications::Sender*> senders;
            for (int i = 0; i < 2; ++i)
                senders.push_back(new CVodirPushNotifications::Sender("devices//badge", nullptr));
            // Each sender gets two final messages, complete and then an unexpected-disconnect
            // status, from a thread other than the main one.
            std::thread transfer(
                [&senders]
                {
                    MsgHTTPStatus status;
                    status.status = kHTTPStatusUnexpectedDisconnect;
                    for (CVodirPushNotifications::Sender* sender : senders)
                    {
                        sender->DoMessage(kMsgHTTPComplete, nullptr);
                        sender->DoMessage(kMsgHTTPStatus, &status);
                    }
                });
            transfer.join();
            // Still two: the deletions are queued for the main loop, which is busy running this
            // lambda.
            EXPECT_EQ(CVodirPushNotifications::GetLiveSenderCount(), 2u);
        });
    // The count falls to zero once the loop is free to run the queued deletions.
    EXPECT_TRUE(Eventually([] { return CVodirPushNotifications::GetLiveSenderCount() == 0; }));
}

// Builds a payload whose aps holds an alert with a fixed title and body, plus an actions array
// that is always present, even when empty. A url-args array is added only when withURLArgs is set,
// which lets cases tell a missing array from an empty one.
NDictionary Notification(const std::vector<NVariant>& urlArgs, bool withURLArgs, const std::vector<NString>& actions)
{
    NDictionary alert;
    alert.SetValue("title", NString("Hello"));
    alert.SetValue("body", NString("Body text"));
    NDictionary aps;
    aps.SetValue("alert", alert);
    if (withURLArgs)
    {
        NArray args;
        for (const NVariant& v : urlArgs)
            args.AppendValue(v);
        aps.SetValue("url-args", args);
    }
    NArray titles;
    for (const NString& t : actions)
        titles.AppendValue(t);
    aps.SetValue("actions", titles);
    NDictionary payload;
    payload.SetValue("aps", aps);
    return payload;
}

TEST_F(Launched, NotificationLinksOpenOnlyForSafeSchemes)
{
    Launch();
    // The own scheme registered here is accepted alongside https.
    CVodirUIApplication::SetOwnURLSchemes({"vodirgame"});
    struct Case
    {
        std::vector<NVariant> args;
        bool present;
        bool opened;
    };
    const Case cases[] = {
        {{NString("https://example.org/news")}, true, true},
        {{NString("vodirgame://open/shop")}, true, true},
        {{NString("HTTPS://example.org/")}, true, true},
        {{NString("http://example.org/")}, true, false},
        {{NString("javascript:alert(1)")}, true, false},
        {{NString("file:///etc/passwd")}, true, false},
        {{NString("https:")}, true, false},
        {{NString("")}, true, false},
        {{}, true, false},  // empty array
        {{}, false, false}, // missing array
        {{int64_t(5)}, true, false},
    };
    // Each case starts with no opened URLs. Delivery in the inactive state opens a link only for
    // the first three cases: https, the own scheme, and https in uppercase. A bare https:, an
    // empty string, an empty or missing array and a number all open nothing.
    for (const Case& c : cases)
    {
        UApplication::ResetForTesting();
        EXPECT_EQ(UApplicationDriver::DeliverNotification(Notification(c.args, c.present, {}), kUApplicationStateInactive),
                  0);
        // The failure message names the first argument, or ? when it isn't a string.
        EXPECT_EQ(UApplication::GetOpenedURLs().size(), c.opened ? 1u : 0u)
            << (c.args.empty() ? "" : c.args[0].GetString().value_or("?").GetStdString());
    }
}

TEST_F(Launched, ActiveNotificationShowsAnAlert)
{
    Launch();
    // No link: one action.
    UApplicationDriver::DeliverNotification(Notification({}, false, {"OK"}), kUApplicationStateActive);
    // In the active state the alert takes the payload's title and body, with one button per action
    // title. Polling on applied answers waits until the alert has been answered.
    ASSERT_TRUE(Eventually([] { return UAlertPresenter::GetAnswersApplied() == 1; }));
    std::vector<UAlertRecord> shown = UAlertPresenter::GetShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Hello");
    EXPECT_EQ(shown[0].message, "Body text");
    ASSERT_EQ(shown[0].buttons.size(), 1u);
    EXPECT_EQ(shown[0].buttons[0].title, "OK");

    // A link and the second action pressed: the link opens. Too few titles leave the second one empty.
    UAlertPresenter::Script(UAlertAnswer::Press(1));
    UApplicationDriver::DeliverNotification(Notification({NString("https://example.org/a")}, true, {"Later"}),
                                            kUApplicationStateActive);
    ASSERT_TRUE(Eventually([] { return UAlertPresenter::GetAnswersApplied() == 2; }));
    shown = UAlertPresenter::GetShown();
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[1].buttons.size(), 2u);
    EXPECT_EQ(shown[1].buttons[0].title, "Later");
    EXPECT_EQ(shown[1].buttons[1].title, "");
    EXPECT_TRUE(Eventually([] { return UApplication::GetOpenedURLs().size() == 1; }));
    EXPECT_EQ(CVodirPushNotifications::GetLiveSenderCount(), 0u) << "no token: no badge request";
}

TEST_F(Launched, RegistryUpdatesByTypeWord)
{
    Launch();
    // Constructed after launch, so registry updates reach it as the application object.
    TestApp app;
    struct Case
    {
        const char* type;
        NVariant value;
        NVariant expected; // empty: no update
    };
    // The bytes the data case expects; the payload's integer value must come out as exactly these
    // eight.
    const uint8_t minusTwo[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // An integer is narrowed to a 32-bit value, strings and doubles pass unchanged, data turns the
    // integer into bytes, and the boolean type word yields no update at all.
    const Case cases[] = {
        {"integer", NVariant(int64_t(42)), NVariant(int32_t(42))},
        {"string", NVariant(NString("abc")), NVariant(NString("abc"))},
        {"double", NVariant(2.5), NVariant(2.5)},
        {"data", NVariant(int64_t(-2)), NVariant(NData(8, minusTwo))},
        {"boolean", NVariant(int64_t(1)), NVariant()},
    };
    for (const Case& c : cases)
    {
        NDictionary key;
        key.SetValue("name", NString("Setting"));
        key.SetValue("type", NString(c.type));
        key.SetValue("value", c.value);
        NDictionary data;
        data.SetValue("registryKey", key);
        NDictionary aps;
        aps.SetValue("content-available", int64_t(1));
        NDictionary payload;
        payload.SetValue("aps", aps);
        payload.SetValue("data", data);
        // Each payload is a silent background notification that carries data.registryKey with
        // name, type and value. The updates are read right after delivery, without polling.
        EXPECT_EQ(UApplicationDriver::DeliverNotification(payload, kUApplicationStateBackground), 0);
        std::lock_guard guard(app.lock);
        if (c.expected.GetType() == typeid(void))
            EXPECT_TRUE(app.updates.empty()) << c.type;
        else
        {
            ASSERT_EQ(app.updates.size(), 1u) << c.type;
            EXPECT_EQ(app.updates[0].first, "Setting");
            EXPECT_TRUE(app.updates[0].second == c.expected) << c.type;
        }
        app.updates.clear();
    }
    // Silent registry notifications show no alert.
    EXPECT_TRUE(UAlertPresenter::GetShown().empty());
}

TEST(ApplicationObject, AccessibilityNoticeAndZoomRegistration)
{
    UApplication::ResetForTesting();
    UAlertPresenter::Reset();
    // A plain CVodirApplication, with no launch.
    CVodirApplication app;
    // Only a true argument registers for zoom conflicts, once per call here.
    app.DoAccessibilityDialogs(false);
    EXPECT_EQ(UApplication::GetZoomConflictRegistrations(), 0u);
    app.DoAccessibilityDialogs(true);
    EXPECT_EQ(UApplication::GetZoomConflictRegistrations(), 1u);
    UApplication::SetVoiceOverRunning(true); // the notice's text is empty here: no alert
    app.DoAccessibilityDialogs(false);
    EXPECT_TRUE(UAlertPresenter::GetShown().empty());
    // The dialogs leave the application active.
    EXPECT_TRUE(app.IsActive());
    UApplication::ResetForTesting();
}

TEST(InputAutomationManager, HoldsTheLastRegisteredSourceAndAFullPool)
{
    EventLogHandler handler;
    CVodirWindow first;
    CVodirWindow second;
    // Adding a handler to a window makes that window the input automation source, so the most
    // recent window wins.
    first.AddEventHandler(&handler);
    second.AddEventHandler(&handler);
    EXPECT_EQ(CVodirInputAutomationManager::Get().GetVodirEventSource(), &second);
    // The pool already holds 1024 events, all distinct pointers as the set check shows.
    const std::vector<CVodirEvent*>& pool = CVodirInputAutomationManager::Get().GetEventPool();
    EXPECT_EQ(pool.size(), 1024u);
    EXPECT_EQ(std::set<CVodirEvent*>(pool.begin(), pool.end()).size(), 1024u);
    first.RemoveEventHandlers();
    second.RemoveEventHandlers();
}

TEST(AppStore, ReviewRequestIsRecorded)
{
    // Draining the queue first ensures that the single queued event checked below is the review
    // request's own.
    CVodirAnalytics::Get()->TakeQueued();
    const size_t before = UApplication::GetStoreReviewRequests();
    CVodirAppStore::RequestReview();
    // The kit's count rises by exactly one per request.
    EXPECT_EQ(UApplication::GetStoreReviewRequests(), before + 1);
    const std::vector<CVodirAnalyticsEvent> events = CVodirAnalytics::Get()->TakeQueued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetName(), "Vodir.AppStore.ReviewRequested");
}
} // namespace application_tests
