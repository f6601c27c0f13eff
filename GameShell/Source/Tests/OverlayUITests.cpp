/*
 * Exercises the overlay's web UI manager and its screen handlers. The OverlayUI fixture builds a
 * game with per-test property values, installs hooks recording notices, hides, attaches and
 * detaches, routes system-browser opens into a list, writes an empty overlay page, and only then
 * creates the manager and runs the main loop once before fetching its web view. Tests play
 * "@bridge" steps into the view and read back the scripts it received, Pushed picking out pushed
 * property names; handler state goes through GetValue, SetValue and Send. OnlineOverlayUI starts
 * the mock service and online core in BeforeOverlay, before the manager, then logs in.
 */
#include "GameShellFixture.h"

#include "User Interface/CVodirGameAlertManager.h"
#include "User Interface/CVodirNetUIManager.h"
#include "User Interface/ShowAlertDialogHandler.h"
#include "User Interface/VodirNetUI/RemoteResourceHandler.h"
#include "User Interface/VodirNetUI/VodirNetAchievementsHandler.h"
#include "User Interface/VodirNetUI/MainVodirNetHandler.h"
#include "User Interface/VodirNetUI/VodirNetChatHandler.h"
#include "User Interface/VodirNetUI/VodirNetFriendsHandler.h"
#include "User Interface/VodirNetUI/VodirNetMatchmakingHandler.h"
#include "User Interface/VodirNetUI/VodirNetNotificationsHandler.h"
#include "User Interface/VodirNetUI/VodirNetSharedItemsHandler.h"
#include "User Interface/VodirNetUI/VodirNetUIProperties.h"
#include "User Interface/VodirNetUI/VodirNetUIPropertyManager.h"

#include "Overlay/CVodirOverlayNotificationManager.h"
#include "Strings/CVodirStrings.h"
#include "System/CVodirWorkspace.h"
#include "WebView/CVodirWebView.h"
#include "WebView/FullscreenWKWebView.h"

#include "Chat/VodirNetChatMessages.h"
#include "Matchmaking/VodirNetMatchmakingMessages.h"

#include "CMockOnlineService.h"
#include "Core/CVodirNetConfig.h"
#include "Core/VodirNetCore.h"
#include "User/VodirNetUser.h"

#include "NRunLoop.h"

#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace OverlayUITests
{
// Property lookups answer from the two maps first and fall back to the base game for any code not
// set.
class OverlayGame : public CVodirGame
{
  public:
    int32_t GetPropertyNumber(unsigned int code) const override
    {
        const auto found = numbers.find(code);
        return found != numbers.end() ? found->second : CVodirGame::GetPropertyNumber(code);
    }
    const char* GetPropertyString(unsigned int code) const override
    {
        const auto found = texts.find(code);
        // The returned pointer points into the map's string, so it stays valid only until that
        // entry is replaced or the game is destroyed.
        return found != texts.end() ? found->second.c_str() : CVodirGame::GetPropertyString(code);
    }
    std::map<unsigned int, int32_t> numbers;
    std::map<unsigned int, std::string> texts;
};

// One recorded notify call; value carries the id the handler passes, e.g. 11 for a friend request
// from user 11 and 99 for a chat invite on channel 99.
struct Notice
{
    NString image;
    NString title;
    NString text;
    uint64_t value;
    bool collapse;
};

// The overlay manager on its own property manager and stand-in web view, with the overlay host's calls and
// the system's browser recorded.
class OverlayUI : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        mGame = std::make_unique<OverlayGame>();
        // Notices and opened URLs are appended under mLock, which the tests also take before
        // reading them.
        mHooks.notify = [this](const NString& image, const NString& title, const NString& text, uint64_t value,
                               bool collapse)
        {
            std::lock_guard hold(mLock);
            mNotices.push_back({image, title, text, value, collapse});
        };
        mHooks.hide = [this] { mHides++; };
        // Reports the overlay as hidden by default; the connection-lost dialog, for one, stays
        // false until the overlay is shown.
        mHooks.isVisible = [] { return false; };
        mHooks.attach = [this](bool) { mAttached++; };
        mHooks.detach = [this](bool) { mDetached++; };
        // Text lookups return the key itself, so expected titles and messages are the raw string
        // keys such as "VodirNetUI.ChatErrorTimeout".
        mHooks.text = [](const NString& key) { return key; };
        VodirNetUI::SetOverlayHooksForTesting(&mHooks);
        CVodirWorkspace::Get().SetURLHandler(
            [this](const NString& url)
            {
                std::lock_guard hold(mLock);
                mOpened.push_back(url);
            });
        // The clear-text exception list is static, so it is reset on both sides of each test.
        CVodirNetUIManager::ResetClearTextExceptionsForTesting();
        // An empty overlay page at VodirUI/Overlay in the bundle, the page the navigation rule
        // lets into the main frame.
        NFile folder = Child("Bundle").GetChild("VodirUI").GetChild("Overlay");
        folder.CreateDirectory();
        folder.GetChild("vodirNetOverlay.html").SetData(Bytes(""));
        // Subclasses set up services here, after the hooks and before the manager and its handlers
        // are created.
        BeforeOverlay();
        mUI = std::make_unique<CVodirNetUIManager>(nullptr, mGame->GetOverlayPropertyManager());
        NRunLoop::GetMain()->Run(0);
        view = mUI->GetWebView()->GetWebKitView();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        // The manager is destroyed and the main loop run once more before the hooks and URL
        // handler are removed, so anything posted while it goes still runs with them in place.
        mUI.reset();
        NRunLoop::GetMain()->Run(0);
        VodirNetUI::SetOverlayHooksForTesting(nullptr);
        CVodirWorkspace::Get().SetURLHandler(nullptr);
        CVodirNetUIManager::ResetClearTextExceptionsForTesting();
        mGame.reset();
        GameShellFixture::TearDown();
    }

    // Runs before the overlay's screens attach to the services.
    virtual void BeforeOverlay() {}

    // The array reference admits only four-character literals plus terminator, the size of a
    // property code such as "urlw".
    void SetText(const char (&code)[5], const char* text) { mGame->texts[VodirPropertyCode(code)] = text; }

    // Plays the page's steps and returns the scripts the page received meanwhile, pushes included.
    std::vector<std::string> Play(const std::string& steps)
    {
        // Counting from the script total before the steps keeps earlier scripts out; with empty
        // steps only the main loop runs, which flushes pushes already queued.
        const size_t start = view->GetScripts().size();
        if (!steps.empty())
            view->PlayPageScript(NString(steps));
        NRunLoop::GetMain()->Run(0);
        std::vector<std::string> scripts;
        for (size_t i = start; i < view->GetScripts().size(); i++)
            scripts.push_back(view->GetScripts()[i].GetStdString());
        return scripts;
    }
    // The page registers the names and reports that it has.
    void StartPage(const std::vector<std::pair<std::string, std::string>>& names)
    {
        // Startup start, the registrations, then load complete: pushes stay held until load
        // complete, so names must be registered before it.
        std::string steps = "@bridge set mainStartupStart none []\n";
        for (const auto& [name, type] : names)
            steps += "@bridge register " + name + " " + type + "\n";
        steps += "@bridge set MainPropLoadComplete none []\n";
        Play(steps);
    }
    // The names pushed to the page, in order.
    static std::vector<std::string> Pushed(const std::vector<std::string>& scripts)
    {
        std::vector<std::string> names;
        for (const std::string& script : scripts)
        {
            const std::string marker = "WKWebViewPush([\"";
            const size_t at = script.find(marker);
            if (at != std::string::npos)
                names.push_back(script.substr(at + marker.size(), script.find('"', at + marker.size()) - at - marker.size()));
        }
        return names;
    }
    template <typename T> T* Handler() { return mUI->GetPropertyManager()->GetHandler<T>(); }
    // Wraps the record as the message payload and delivers it through the handler's listener
    // interface, the way the online client's broadcasts arrive.
    template <typename T> void Send(JSInterface::PropertyHandler* handler, uint32_t code, const T& record)
    {
        const NVariant value(record);
        dynamic_cast<NListener*>(handler)->DoMessage(NBroadcastMsg(code), &value);
    }

    std::unique_ptr<OverlayGame> mGame;
    VodirNetUI::OverlayHooks mHooks;
    // Guards mNotices and mOpened, which the hooks append to and the tests read.
    std::mutex mLock;
    std::vector<Notice> mNotices;
    std::vector<NString> mOpened;
    int mHides = 0;
    int mAttached = 0;
    int mDetached = 0;
    std::unique_ptr<CVodirNetUIManager> mUI;
    // Belongs to the manager's web view, so it is valid only until mUI is reset.
    WKWebView* view = nullptr;
};

NString BundleOverlayPage(const char* relative)
{
    return NString("file://") + NBundle::GetMain().GetResources().GetChild("VodirUI").GetPath() + "/" + relative;
}
} // namespace OverlayUITests

namespace OverlayUITests
{
TEST_F(OverlayUI, NavigationRuleKeepsTheMainFrameHomeAndMatchesListsAtDomainBoundaries)
{
    // Hosts in urlw load in other frames (decision 0), hosts only in urlg go to the system browser
    // (1); trusted.com is in both and loads, so urlw takes precedence.
    SetText("urlw", "trusted.com,docs.example.org/guide");
    SetText("urlg", "outside.org,trusted.com");
    const struct
    {
        NString url;
        bool outsideMainFrame;
        int decision;
    } cases[] = {
        {BundleOverlayPage("Overlay/vodirNetOverlay.html"), false, 0},
        {"about:blank", false, 0},
        {"https://www.example.com/", false, 2},
        {BundleOverlayPage("Overlay/../../secret.html"), false, 2},
        {BundleOverlayPage("Overlay/%2e%2e/%2e%2e/secret.html"), false, 2},
        {"file:///etc/passwd", false, 2},
        {"https://trusted.com.evil.net/", true, 2},
        {"https://trusted.com/page", true, 0},
        {"https://shop.trusted.com/", true, 0},
        {"https://nottrusted.com/", true, 2},
        {"https://evil.net\\@trusted.com/", true, 2},
        {"https://trusted.com:x@evil.net/", true, 2},
        {"https://docs.example.org/guide/intro", true, 0},
        {"https://docs.example.org/other", true, 2},
        {"https://docs.example.org.evil.net/guide", true, 2},
        {"https://outside.org/", true, 1},
        {"http://localhost:8080/x", true, 0},
        {"http://127.0.0.1/x", true, 0},
        {"http://localhost.evil.net/", true, 2},
        {"http://evil-127.0.0.1.net/", true, 2},
        {"about:blank", true, 0},
        {"https://unknown.net/", true, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mUI->DecidePolicyForNavigation(c.url, c.outsideMainFrame, false, "N/A"), c.decision)
            << c.url.GetUTF8() << (c.outsideMainFrame ? " (other frame)" : " (main frame)");
    // With the third argument true, even about:blank in the main frame is refused.
    EXPECT_EQ(mUI->DecidePolicyForNavigation("about:blank", false, true, "N/A"), 2);
    // An empty list matches nothing.
    EXPECT_FALSE(CVodirNetUIManager::IsURLInList("https://trusted.com/", ""));

    // The web view acts on the rule: a refused main frame is not loaded, "open outside" goes to the system.
    EXPECT_EQ(view->InjectNavigation("https://www.example.com/", true), WKNavigationActionPolicyCancel);
    EXPECT_EQ(view->InjectNavigation("https://outside.org/a", false), WKNavigationActionPolicyCancel);
    NRunLoop::GetMain()->Run(0);
    std::lock_guard hold(mLock);
    EXPECT_EQ(mOpened, (std::vector<NString>{"https://outside.org/a"}));
}

TEST_F(OverlayUI, OpenURLUpgradesClearTextAndHandsPagesToTheBrowserPanel)
{
    // The transport-security exceptions come from the bundle's Info.json, so the file is written
    // and the bundle pointed at it before OpenURL runs.
    Child("Bundle").GetChild("Info.json").SetData(Bytes(
        R"({"CFBundleIdentifier":"test.shell","NSAppTransportSecurity":{"NSExceptionDomains":{"legacy.org":{"NSExceptionAllowsInsecureHTTPLoads":true},"strict.org":{"NSExceptionAllowsInsecureHTTPLoads":false}}}})"));
    NBundle::SetMainFolder(Child("Bundle"));
    SetText("urlw", "plain.org,legacy.org,strict.org");
    MainVodirNetHandler* main = Handler<MainVodirNetHandler>();

    EXPECT_TRUE(mUI->OpenURL("http://plain.org/a", "Title"));
    // plain.org has no exception, so http becomes https; BrowserLoadURL is read once and is then
    // empty, and the Browser flag turns true.
    EXPECT_EQ(main->GetValue(kPropertyVodirNetBrowserLoadURL), (NArray{NString("https://plain.org/a")}));
    EXPECT_EQ(main->GetValue(kPropertyVodirNetBrowserLoadURL), (NArray{NString()}));
    EXPECT_EQ(main->GetValue(kPropertyVodirNetBrowser), (NArray{true}));
    // The scheme is replaced whatever its case, and only the scheme.
    for (const char* mixed : {"HTTP://plain.org/http", "hTtP://plain.org/a?next=http://x"})
    {
        EXPECT_TRUE(mUI->OpenURL(mixed, ""));
        const std::string expected = "https" + std::string(std::strchr(mixed, ':'));
        EXPECT_EQ(main->GetValue(kPropertyVodirNetBrowserLoadURL), (NArray{NString(expected)})) << mixed;
    }
    // legacy.org allows insecure loads, so its http URL is kept and it is the only clear-text
    // exception; strict.org's flag is false, so it is upgraded like plain.org.
    EXPECT_TRUE(mUI->OpenURL("http://legacy.org/a", ""));
    EXPECT_EQ(main->GetValue(kPropertyVodirNetBrowserLoadURL), (NArray{NString("http://legacy.org/a")}));
    EXPECT_TRUE(mUI->OpenURL("http://strict.org/a", ""));
    EXPECT_EQ(main->GetValue(kPropertyVodirNetBrowserLoadURL), (NArray{NString("https://strict.org/a")}));
    EXPECT_EQ(mUI->GetClearTextExceptions(), (std::vector<NString>{"legacy.org"}));

    // Blocked: nothing handed over.
    EXPECT_FALSE(mUI->OpenURL("https://unknown.net/", ""));
    EXPECT_EQ(main->GetValue(kPropertyVodirNetBrowserLoadURL), (NArray{NString()}));
    // An item address opens the item on the shared items tab; a non-number path is a web page.
    EXPECT_TRUE(mUI->OpenURL("vodir://workshopitem/123", ""));
    EXPECT_FALSE(mUI->OpenURL("vodir://workshopitem/abc", ""));
}

TEST_F(OverlayUI, ActionsAndTabsPushInOrderOnceThePageHasLoaded)
{
    // Before the page reports load complete, no notifications can be shown.
    EXPECT_FALSE(mUI->CanShowNotifications());
    StartPage({{"NewLobbyId", "int"},
               {"DisplayFriendsToInvitePanel", "array<int,string,bool,string,string,string,bool,bool>"},
               {"InviteFriendsDialog", "bool"},
               {"JSLocale", "string"},
               {"ConnectionLostDialog", "bool"},
               {"ShowOverlay", "none"}});
    // Code 3 with id 42 opens the invite dialog, pushing the friends panel first and then the
    // dialog flag.
    EXPECT_TRUE(mUI->ActivateGameOverlay(3, 42));
    EXPECT_EQ(Handler<VodirNetMatchmakingHandler>()->GetValue(kPropertyInviteFriendsDialog), (NArray{true}));
    EXPECT_EQ(Pushed(Play("")), (std::vector<std::string>{"DisplayFriendsToInvitePanel", "InviteFriendsDialog"}));
    // Code 7 is not handled and returns false.
    EXPECT_FALSE(mUI->ActivateGameOverlay(7, 1));

    // Code 9 pushes the locale and the connection-lost dialog; code 0 pushes ShowOverlay among
    // others.
    mUI->ShowOverlay(9);
    EXPECT_EQ(Pushed(Play("")), (std::vector<std::string>{"JSLocale", "ConnectionLostDialog"}));
    mUI->ShowOverlay(0);
    const auto shown = Pushed(Play(""));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "ShowOverlay"), shown.end());
}

TEST_F(OverlayUI, PushesWaitForLoadComplete)
{
    // Registering alone is not enough: the push is held until MainPropLoadComplete, then delivered
    // once.
    Play("@bridge register ConnectionLost bool\n");
    mUI->GetPropertyManager()->PushPropertyToJS(kPropertyConnectionLost);
    EXPECT_TRUE(Pushed(Play("")).empty());
    EXPECT_EQ(Pushed(Play("@bridge set MainPropLoadComplete none []\n")), (std::vector<std::string>{"ConnectionLost"}));
}

TEST_F(OverlayUI, PushesFromAnotherThreadWhileThePageReportsLoadCompleteDoNotDeadlock)
{
    StartPage({{"ConnectionLost", "bool"}});
    JSInterface::PropertyManager* manager = mUI->GetPropertyManager();
    MainVodirNetHandler* main = Handler<MainVodirNetHandler>();
    // The pusher thread pushes without pause while the test thread repeatedly reports startup
    // start and load complete, the pair that releases held pushes; the rounds must finish under
    // GameShellRunWithin's limit of 60.
    std::atomic<bool> stop{false};
    std::thread pusher(
        [&]
        {
            while (!stop)
                manager->PushPropertyToJS(kPropertyConnectionLost);
        });
    GameShellRunWithin(60,
                       [&]
                       {
                           for (int round = 0; round < 20000; round++)
                           {
                               main->SetValue(kPropertyMainStartupStart, NArray());
                               main->SetValue(kPropertyMainPropLoadComplete, NArray());
                           }
                       });
    stop = true;
    pusher.join();
    // However many pushes were made, the held ones for the name come out as a single
    // ConnectionLost push.
    EXPECT_EQ(Pushed(Play("")), (std::vector<std::string>{"ConnectionLost"}));
}

TEST_F(OverlayUI, NotificationsShowThreeAtATime)
{
    StartPage({{"PushNotification", "array<string,string,string,int>"}});
    // Five queued notices produce one push carrying the first three, n0 to n2; n3 and n4 wait in
    // the handler.
    for (int i = 0; i < 5; i++)
        mUI->QueueNotification("", NString::Format("n%d", i), "text", uint64_t(i), false);
    EXPECT_EQ(Pushed(Play("")), (std::vector<std::string>{"PushNotification"}));
    VodirNetNotificationsHandler* handler = Handler<VodirNetNotificationsHandler>();
    // The push delivered the three; the page holds them.
    const NArray none = handler->GetValue(kPropertyPushNotification);
    EXPECT_EQ(none, (NArray{NArray()}));
    auto delivered = view->GetScripts();
    std::string all;
    for (const NString& script : delivered)
        all += script.GetStdString();
    EXPECT_NE(all.find("n2"), std::string::npos);
    EXPECT_EQ(all.find("n3"), std::string::npos);

    // Each NotificationFinished retires one shown notice: after two the batch is still up, and the
    // third detaches the overlay once and releases n3 and n4 as the next batch of two.
    handler->SetValue(kPropertyNotificationFinished, NArray());
    handler->SetValue(kPropertyNotificationFinished, NArray());
    EXPECT_EQ(handler->GetValue(kPropertyPushNotification), (NArray{NArray()}));
    EXPECT_EQ(mDetached, 0);
    handler->SetValue(kPropertyNotificationFinished, NArray());
    EXPECT_EQ(mDetached, 1);
    const NArray rest = handler->GetValue(kPropertyPushNotification).GetValueArray(0);
    ASSERT_EQ(rest.GetSize(), 2u);
    EXPECT_EQ(rest.GetValueArray(0).GetValueString(1), NString("n3"));
    EXPECT_EQ(rest.GetValueArray(1).GetValueString(1), NString("n4"));
}
} // namespace OverlayUITests

namespace OverlayUITests
{
VodirNetChatMessageReceived_t Line(uint32_t user, const char* nickname, const char* text, VodirNetErr error = kKNetErr_None)
{
    // Builds a received chat line; a non-default error turns it into an error report instead of a
    // queued message.
    VodirNetChatMessageReceived_t line;
    line.mError = error;
    line.mUserID = CVodirNetUserID(user);
    line.mNickname = nickname;
    line.mMessage = text;
    return line;
}

TEST_F(OverlayUI, ChatQueuesUnreadLinesPerUserAndEncodesNotifications)
{
    StartPage({{"JoinChat", "int,string,string,bool,bool"},
               {"ChatVisibility", "bool"},
               {"MessagesReceived", "array<int,string,string,bool>"},
               {"ChatErrorMessage", "int,string"}});
    VodirNetChatHandler* chat = Handler<VodirNetChatHandler>();
    // The notice escapes &, < and > in both nickname and text and is marked to collapse, while the
    // script sent to the page keeps the raw text with only JSON escaping.
    Send(chat, kVodirNetMsgChatMessage, Line(7, "<b>x", "hi & <i>bye</i>"));
    {
        std::lock_guard hold(mLock);
        ASSERT_EQ(mNotices.size(), 1u);
        EXPECT_EQ(mNotices[0].title, NString("&lt;b&gt;x"));
        EXPECT_EQ(mNotices[0].text, NString("hi &amp; &lt;i&gt;bye&lt;/i&gt;"));
        EXPECT_TRUE(mNotices[0].collapse);
    }
    // A line from a user without a chat opens one that the player did not start.
    const std::string delivered = [&] {
        std::string all;
        for (const std::string& script : Play(""))
            all += script + "\n";
        return all;
    }();
    EXPECT_NE(delivered.find(R"(\"<b>x\",\"hi & <i>bye</i>\",false])"), std::string::npos) << delivered;
    // The JoinChat push for user 7 has empty name fields and a final false, the chat not started
    // by the player.
    EXPECT_NE(delivered.find(R"(WKWebViewPush(["JoinChat","int,string,string,bool,bool","[7,\"\",\"\",false,false]")"),
              std::string::npos)
        << delivered;

    // Lines arrive 9, 3, 9, but user 3's line is read back before both of user 9's, which keep
    // their order; the read empties the queue.
    Send(chat, kVodirNetMsgChatMessage, Line(9, "Zed", "one"));
    Send(chat, kVodirNetMsgChatMessage, Line(3, "Amy", "two"));
    Send(chat, kVodirNetMsgChatMessage, Line(9, "Zed", "three"));
    chat->NewChat(CVodirNetUserID(3), true); // already open: nothing changes
    EXPECT_EQ(chat->GetValue(kPropertyJoinChat).GetValueBool(4), false);
    EXPECT_EQ(chat->GetValue(kPropertyMessagesReceived),
              (NArray{NArray{NArray{int64_t(3), NString("Amy"), NString("two"), false},
                             NArray{int64_t(9), NString("Zed"), NString("one"), false},
                             NArray{int64_t(9), NString("Zed"), NString("three"), false}}}));
    EXPECT_EQ(chat->GetValue(kPropertyMessagesReceived), (NArray{NArray()}));

    const struct
    {
        int error;
        const char* text;
    } errors[] = {{9, "VodirNetUI.ChatErrorTimeout"},
                  {25, "VodirNetUI.ChatErrorTooManyMessages"},
                  {15, "VodirNetUI.ChatErrorServerError"}};
    // Each error line sets ChatErrorMessage to the user and the matching text key and queues no
    // message.
    for (const auto& e : errors)
    {
        Send(chat, kVodirNetMsgChatMessage, Line(5, "Err", "x", VodirNetErr(e.error)));
        EXPECT_EQ(chat->GetValue(kPropertyChatErrorMessage), (NArray{int64_t(5), NString(e.text)})) << e.error;
    }
    EXPECT_EQ(chat->GetValue(kPropertyMessagesReceived), (NArray{NArray()}));

    // Leaving the last chat hides the panel.
    for (uint32_t user : {3u, 7u, 9u})
        chat->SetValue(kPropertyLeaveChat, NArray{int64_t(user)});
    EXPECT_EQ(chat->GetValue(kPropertyChatVisibility), (NArray{false}));
}

TEST_F(OverlayUI, FriendRequestsAndChatInvitesAnnounceOnceWithEncodedNames)
{
    VodirNetFriendsHandler* friends = Handler<VodirNetFriendsHandler>();
    VodirNetFriendRequestReceived_t request;
    request.mSenderID = CVodirNetUserID(11);
    request.mNickname = "<b>x";
    // The same request twice is announced once, and the invite carrying an error is not announced,
    // so two notices remain; quotes and apostrophes are escaped as well as angle brackets.
    Send(friends, kVodirNetMsgFriendRequestReceived, request);
    Send(friends, kVodirNetMsgFriendRequestReceived, request);
    VodirNetChatRequest_t invite;
    invite.mUserID = CVodirNetUserID(12);
    invite.mNickname = "a\"b'";
    invite.mChannelID = CVodirNetChatChannelID(99);
    Send(friends, kVodirNetMsgChatRequest, invite);
    invite.mError = kKNetErr_TimeOut;
    Send(friends, kVodirNetMsgChatRequest, invite);
    {
        std::lock_guard hold(mLock);
        ASSERT_EQ(mNotices.size(), 2u);
        EXPECT_EQ(mNotices[0].title, NString("&lt;b&gt;x"));
        EXPECT_EQ(mNotices[0].text, NString("VodirNetUI.FriendRequestDescription"));
        EXPECT_EQ(mNotices[0].value, 11u);
        EXPECT_EQ(mNotices[1].title, NString("a&quot;b&apos;"));
        EXPECT_EQ(mNotices[1].value, 99u);
    }
    // Answered: a later request from the same user is announced again.
    friends->SetValue(kPropertyAcceptFriendRequest, NArray{int64_t(11)});
    Send(friends, kVodirNetMsgFriendRequestReceived, request);
    std::lock_guard hold(mLock);
    EXPECT_EQ(mNotices.size(), 3u);
}

TEST_F(OverlayUI, FriendsSortByAvailabilityThenNameAndKeepTiesApart)
{
    const auto profile = [](uint32_t id, int availability, const char* nickname)
    {
        CVodirNetUserProfile entry;
        entry.mUserID = CVodirNetUserID(id);
        entry.mAvailability = EVodirNetAvailability(availability);
        entry.mNickname = nickname;
        return entry;
    };
    // Ordered by availability, higher first, then nickname ignoring case, then id: 3 gives amy
    // before Bea, then Bob at 1, then the 0s, where the two empty names sort before Cat and split
    // by id, 6 before 8.
    VodirNetFriendsHandler::ProfileSet set;
    set.insert(profile(1, 1, "Bob"));
    set.insert(profile(2, 3, "amy"));
    set.insert(profile(3, 0, "Cat"));
    set.insert(profile(4, 3, "Bea"));
    // Two friends without a cached profile: empty, but each with its own id.
    set.insert(profile(8, 0, ""));
    set.insert(profile(6, 0, ""));
    std::vector<std::pair<uint32_t, std::string>> order;
    for (const CVodirNetUserProfile& entry : set)
        order.emplace_back(entry.mUserID.GetID(), entry.mNickname.GetStdString());
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, std::string>>{
                         {2, "amy"}, {4, "Bea"}, {1, "Bob"}, {6, ""}, {8, ""}, {3, "Cat"}}));
}

TEST_F(OverlayUI, ConfirmationDialogAndAddFriendPanelWithoutAService)
{
    StartPage({{"ConfirmationDialog", "bool"}, {"ConfirmationDialogVisible-ok", "bool"}});
    VodirNetFriendsHandler* friends = Handler<VodirNetFriendsHandler>();
    // Code 1 with id 5 opens the remove-friend confirmation with only its ok button named; the
    // plain ConfirmationDialogVisible name has no value.
    EXPECT_TRUE(mUI->ActivateGameOverlay(1, 5));
    EXPECT_EQ(friends->GetValue(kPropertyConfirmationDialog), (NArray{true}));
    EXPECT_EQ(friends->GetValue(kPropertyConfirmationDialogTitle), (NArray{NString("VodirNetUI.FriendRemoveConfirmation")}));
    EXPECT_EQ(friends->GetValue("ConfirmationDialogVisible-ok"), (NArray{true}));
    EXPECT_EQ(friends->GetValue("ConfirmationDialogVisible"), NArray());
    // "ok" with no service: busy, and no completion ever comes.
    friends->SetValue(kPropertyConfirmationDialogResponse, NArray{NString("ok")});
    // "ok" marks the dialog busy and keeps ok from closing it while cancel still may; with no
    // service, no completion clears the busy state.
    EXPECT_EQ(friends->GetValue(kPropertyConfirmationDialogBusy), (NArray{true}));
    EXPECT_EQ(friends->GetValue("ConfirmationDialogPreventClose-ok"), (NArray{true}));
    EXPECT_EQ(friends->GetValue("ConfirmationDialogPreventClose-cancel"), (NArray{false}));
    // A second "ok" returns it to asking.
    friends->SetValue(kPropertyConfirmationDialogResponse, NArray{NString("ok")});
    EXPECT_EQ(friends->GetValue(kPropertyConfirmationDialogBusy), (NArray{false}));
    // Hiding the overlay closes it.
    mUI->HideOverlay();
    EXPECT_EQ(friends->GetValue(kPropertyConfirmationDialog), (NArray{false}));

    // Setting status 2 reads back as the pair 2, 0.
    friends->SetValue(kPropertyAddFriendPanelStatus, NArray{int64_t(2)});
    EXPECT_EQ(friends->GetValue(kPropertyAddFriendPanelStatus), (NArray{int64_t(2), int64_t(0)}));
}

TEST_F(OverlayUI, LobbyInvitesGetKeysAndTheDialogFollowsItsStates)
{
    VodirNetMatchmakingHandler* lobby = Handler<VodirNetMatchmakingHandler>();
    VodirNetLobbyInviteReceived_t invite;
    invite.mInviteID = 500;
    invite.mSenderID = CVodirNetUserID(21);
    // Each message is kept, duplicates included, and the page refers to them by keys 1 and 2;
    // without a sender profile nothing is announced.
    Send(lobby, kVodirNetMsgLobbyInviteReceived, invite);
    Send(lobby, kVodirNetMsgLobbyInviteReceived, invite);
    EXPECT_EQ(lobby->GetInviteCount(), 2u);
    // No profile of the sender: kept, not announced.
    EXPECT_TRUE(mNotices.empty());
    // Rejecting 2 removes it without hiding; accepting the removed 2 does nothing; accepting 1
    // hides the overlay and empties the list.
    lobby->SetValue(kPropertyRejectLobbyInvite, NArray{int64_t(2)});
    EXPECT_EQ(mHides, 0);
    lobby->SetValue(kPropertyAcceptLobbyInvite, NArray{int64_t(2)}); // gone already
    EXPECT_EQ(mHides, 0);
    lobby->SetValue(kPropertyAcceptLobbyInvite, NArray{int64_t(1)});
    EXPECT_EQ(mHides, 1);
    EXPECT_EQ(lobby->GetInviteCount(), 0u);

    // Dialog: closing an open dialog hides the overlay; closing a closed one does nothing; a completion after
    // closing changes nothing.
    lobby->SetValue(kPropertyNewLobbyId, NArray{int64_t(42)});
    VodirNetCallSucceeded_t failed;
    failed.mError = kKNetErr_TimeOut;
    // After a failure and then a default result, the error flag reads true.
    lobby->InviteToLobbyCallback(failed);
    lobby->InviteToLobbyCallback(VodirNetCallSucceeded_t());
    EXPECT_EQ(lobby->GetValue(kPropertyInviteFriendsDialogError), (NArray{true}));
    // Closing the open dialog hides the overlay once; closing it again does not, and a failure
    // arriving after closing leaves both flags false.
    lobby->SetValue(kPropertyInviteFriendsDialog, NArray{false});
    EXPECT_EQ(mHides, 2);
    lobby->SetValue(kPropertyInviteFriendsDialog, NArray{false});
    EXPECT_EQ(mHides, 2);
    lobby->InviteToLobbyCallback(failed);
    EXPECT_EQ(lobby->GetValue(kPropertyInviteFriendsDialog), (NArray{false}));
    EXPECT_EQ(lobby->GetValue(kPropertyInviteFriendsDialogError), (NArray{false}));
}

TEST_F(OverlayUI, SharedItemEntriesRateVoteAndKeepPreviewsUnderTheDataRoot)
{
    // Ten up and none down rates 60/110, about 0.545; none up and ten down rates 0.
    EXPECT_FLOAT_EQ(VodirNetSharedItemsHandler::Rating(10, 0), float(60.0 / 110.0));
    EXPECT_EQ(VodirNetSharedItemsHandler::Rating(0, 10), 0.0f);
    const struct
    {
        int64_t page;
        int32_t sent;
    } votes[] = {{1, 1}, {-1, -1}, {0, 0}, {5, 0}, {-2, 0}};
    // Only 1 and -1 pass through as votes; 0 and anything else, such as 5 or -2, are sent as 0.
    for (const auto& v : votes)
        EXPECT_EQ(VodirNetSharedItemsHandler::VoteFromPage(v.page), v.sent) << v.page;

    NFile root = Child("Data");
    root.CreateDirectory();
    const NString base = root.GetPath() + "/";
    const struct
    {
        const char* preview;
        NString path;
    } previews[] = {{"/images/a.png", base + "images/a.png"},
                    {"/etc/passwd", base + "etc/passwd"}, // below the root all the same
                    {"images/a.png", NString()},           // would name a sibling of the root
                    {"/../x", NString()},
                    {"/a/../../x", NString()},
                    {"../x", NString()},
                    {"/a\\..\\x", NString()},
                    {"", NString()}};
    // A preview must start with a slash and is joined under the root, so /etc/passwd stays inside
    // it; any .. part, even between backslashes, no leading slash or no text gives an empty
    // string.
    for (const auto& p : previews)
        EXPECT_EQ(VodirNetSharedItemsHandler::PreviewPath(root, p.preview), p.path) << p.preview;
    // A root that does not exist gives an empty string even for a plain preview.
    EXPECT_EQ(VodirNetSharedItemsHandler::PreviewPath(root.GetChild("missing"), "/a.png"), NString());

    VodirNetRemoteItemDetails details;
    details.fileId = 77;
    details.title = "Park";
    details.votesUp = 10;
    details.tags = {"green"};
    details.access = kVodirNetRemoteItemAccessInvisible;
    details.dictionary["vodir_preview"] = "../secret.png";
    NArray entry;
    // The entry has 13 fields: id at 0, rating at 3, tags at 8, preview at 11 and access at 12;
    // the "../secret.png" preview is refused, so field 11 is empty.
    VodirNetSharedItemsHandler::MakeItemFromDetails(entry, details);
    ASSERT_EQ(entry.GetSize(), 13u);
    EXPECT_EQ(entry.GetValueUInt64(0), 77u);
    EXPECT_FLOAT_EQ(entry.GetValueFloat32(3), float(60.0 / 110.0));
    EXPECT_EQ(entry.GetValueArray(8), (NArray{NString("green")}));
    EXPECT_EQ(entry.GetValueString(11), NString());
    EXPECT_EQ(entry.GetValueString(12), NString("invisible"));
    // Nothing opened yet: the empty entry, which the page's type word accepts.
    const auto scripts = Play("@bridge get UpdateSingleItem int,string,string,float,int,int,bool,bool,array<string>,int,int,string,string\n");
    // The page's get is answered with one WKWebViewResponse script even though no item has been
    // opened.
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("WKWebViewResponse"), std::string::npos) << scripts[0];
}
} // namespace OverlayUITests

namespace OverlayUITests
{
NData BlockData(const CryptoPP::SecByteBlock& block)
{
    // Copies the signature bytes into NData for writing to the signature file.
    return NData(block.size(), block.data());
}

TEST_F(OverlayUI, EmergencyScriptReachesThePageOnlyWithAValidSignature)
{
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::ed25519Signer signer;
    // A fresh key pair per run; its 32-byte public key goes into the bundle under the emergency
    // key name, where the handler reads it.
    signer.AccessPrivateKey().GenerateRandom(random);
    CryptoPP::ed25519Verifier verifier(signer);
    const auto& publicKey = dynamic_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
    const NData key(32, publicKey.GetPublicKeyBytePtr());
    NFile folder = Child("Bundle").GetChild("VodirUI");
    folder.GetChild(MainVodirNetHandler::kEmergencyKeyName).SetData(NData(32, key.GetData()));

    const std::string script = "window.fix = 1;";
    CryptoPP::SecByteBlock signature(CryptoPP::ed25519PrivateKey::SIGNATURE_LENGTH);
    signer.SignMessage(random, reinterpret_cast<const uint8_t*>(script.data()), script.size(), signature);

    MainVodirNetHandler* main = Handler<MainVodirNetHandler>();
    ASSERT_TRUE(main->GetEmergencyFile().IsValid());
    // The URL appears only when both the script and a signature that verifies against the bundled
    // key are on disk; each read checks the files again.
    EXPECT_EQ(main->GetValue(kPropertyMainUpdateFileURL), (NArray{NString()})); // nothing downloaded
    main->GetEmergencyFile().SetData(NData(script.size(), script.data()));
    EXPECT_EQ(main->GetValue(kPropertyMainUpdateFileURL), (NArray{NString()})); // no signature
    main->GetEmergencySignatureFile().SetData(BlockData(signature));
    EXPECT_EQ(main->GetValue(kPropertyMainUpdateFileURL),
              (NArray{NString("file://") + main->GetEmergencyFile().GetPath()}));

    // A changed script, a changed signature or another key: refused.
    main->GetEmergencyFile().SetData(NData(script.size() - 1, script.data()));
    // One byte short of the signed script.
    EXPECT_EQ(main->GetValue(kPropertyMainUpdateFileURL), (NArray{NString()}));
    main->GetEmergencyFile().SetData(NData(script.size(), script.data()));
    // The full script is restored first, so only the signature differs; after that a 31-byte key
    // passed directly is refused too.
    signature[0] ^= 1;
    main->GetEmergencySignatureFile().SetData(BlockData(signature));
    EXPECT_EQ(main->GetValue(kPropertyMainUpdateFileURL), (NArray{NString()}));
    EXPECT_FALSE(MainVodirNetHandler::VerifyEmergencyScript(NData(script.size(), script.data()), BlockData(signature),
                                                            NData(31, key.GetData())));
}

TEST_F(OverlayUI, MainScreenLoginStateBrowserAndConnection)
{
    MainVodirNetHandler* main = Handler<MainVodirNetHandler>();
    // Before any login the profile is id -1 with the offline-mode text, and the player is not
    // logged in.
    EXPECT_EQ(main->GetValue(kPropertyUpdateUserProfile),
              (NArray{int64_t(-1), NString("VodirNetUI.OfflineMode"), NString()}));
    EXPECT_EQ(main->GetValue(kPropertyIsUserLoggedIn), (NArray{false}));
    // Closing the browser hides the overlay only when it was open: false alone does nothing, true
    // then false hides once.
    main->SetValue(kPropertyVodirNetBrowser, NArray{false});
    EXPECT_EQ(mHides, 0);
    main->SetValue(kPropertyVodirNetBrowser, NArray{true});
    main->SetValue(kPropertyVodirNetBrowser, NArray{false});
    EXPECT_EQ(mHides, 1);

    // With the overlay hidden, a disconnect sets ConnectionLost but holds back the dialog; reading
    // ShowOverlay brings it up.
    main->DoMessage(NBroadcastMsg(kVodirNetMsgDisconnected), nullptr);
    EXPECT_EQ(main->GetValue(kPropertyConnectionLost), (NArray{true}));
    EXPECT_EQ(main->GetValue(kPropertyConnectionLostDialog), (NArray{false})); // overlay hidden
    main->GetValue(kPropertyShowOverlay);
    EXPECT_EQ(main->GetValue(kPropertyConnectionLostDialog), (NArray{true}));
    // A failed friend list leaves the connection lost; a good one restores it.
    VodirNetFriendshipsDownloaded_t downloaded;
    downloaded.mError = kKNetErr_TimeOut;
    Send(main, kVodirNetMsgFriendshipsDownloaded, downloaded);
    EXPECT_EQ(main->GetValue(kPropertyConnectionLost), (NArray{true}));
    downloaded.mError = kKNetErr_None;
    Send(main, kVodirNetMsgFriendshipsDownloaded, downloaded);
    EXPECT_EQ(main->GetValue(kPropertyConnectionLost), (NArray{false}));

    // No login attempted (no login manager): the start-up notice is never posted.
    main->SetValue(kPropertyMainStartupDone, NArray());
    EXPECT_TRUE(mNotices.empty());
}

TEST_F(OverlayUI, RemoteResourcesShowTheResourceThatReportedLast)
{
    StartPage({{RemoteResourceHandler::kPropertyRemoteResourceName, "string"}});
    RemoteResourceHandler* resources = Handler<RemoteResourceHandler>();
    EXPECT_EQ(resources->GetValue(RemoteResourceHandler::kPropertyRemoteResourceStatusVisible), (NArray{false}));
    int cancelled = 0;
    CVodirRemoteResourceUI::ResourceProgress progress;
    progress.cancellable = true;
    // a, b, then a again: a's later call does not replace its name, so the display stays on Pack A
    // with its cancel callback, which runs once.
    resources->OnResourceBegin({"a", "Pack A"}, progress, [&] { cancelled++; });
    resources->OnResourceBegin({"b", "Pack B"}, progress, nullptr);
    resources->OnResourceBegin({"a", "Renamed"}, progress, nullptr);
    EXPECT_EQ(resources->GetValue(RemoteResourceHandler::kPropertyRemoteResourceName), (NArray{NString("Pack A")}));
    EXPECT_EQ(resources->GetValue(RemoteResourceHandler::kPropertyRemoteResourceCancelEnabled), (NArray{true}));
    resources->SetValue(RemoteResourceHandler::kPropertyRemoteResourceCancel, NArray());
    EXPECT_EQ(cancelled, 1);
    progress.progress = 0.5;
    progress.cancellable = false;
    // Progress from b moves the display to b, with the progress written as NNumber's string form
    // and cancel disabled as reported.
    resources->OnResourceProgress("b", progress);
    EXPECT_EQ(resources->GetValue(RemoteResourceHandler::kPropertyRemoteResourceName), (NArray{NString("Pack B")}));
    EXPECT_EQ(resources->GetValue(RemoteResourceHandler::kPropertyRemoteResourceProgress),
              (NArray{NNumber(0.5).GetString()}));
    EXPECT_EQ(resources->GetValue(RemoteResourceHandler::kPropertyRemoteResourceCancelEnabled), (NArray{false}));
    resources->OnActionSucceed(CVodirRemoteResourceUI::Action(1)); // restoring: stays
    EXPECT_EQ(resources->GetValue(RemoteResourceHandler::kPropertyRemoteResourceStatusVisible), (NArray{true}));
    // A failed download clears the shown resource's name.
    resources->OnActionFail(CVodirRemoteResourceUI::kActionDownload, CVodirRemoteResource::Error());
    EXPECT_EQ(resources->GetValue(RemoteResourceHandler::kPropertyRemoteResourceName), (NArray{NString()}));
    // Updates pass the held-back pushes of the main screen.
    EXPECT_FALSE(Pushed(Play("")).empty());
}

TEST_F(OverlayUI, AchievementsGiveStablePageIdsAndAnnounceUnlocks)
{
    VodirNetAchievementsHandler* achievements = Handler<VodirNetAchievementsHandler>();
    const struct
    {
        const char* key;
        const char* id;
    } ids[] = {{"Builder", "Builder"},        {"a-b_c:d.e", "a-b_c:d.e"}, {"1st", "vodir_substitution_0"},
               {"has space", "vodir_substitution_1"}, {"1st", "vodir_substitution_0"}, {"a/b", "vodir_substitution_2"},
               {"a#b", "vodir_substitution_3"}, {"", "vodir_substitution_4"}};
    // Builder and a-b_c:d.e are used as they are, while 1st, has space, a/b, a#b and the empty key
    // get vodir_substitution_N numbered in first-seen order; a repeated key keeps its id, so 1st
    // gives _0 both times.
    for (const auto& entry : ids)
        EXPECT_EQ(achievements->GetPageID(entry.key), NString(entry.id)) << entry.key;

    // The clock is pinned and the overlay reported visible for the unlock, then the clock is
    // restored so later tests see the real one.
    VodirNetAchievementsHandler::SetClockForTesting([] { return 100.0; });
    mHooks.isVisible = [] { return true; };
    VodirNetAchievementsHandler::AchievementUnlocked unlocked;
    unlocked.mID = "Builder";
    Send(achievements, VodirNetAchievementsHandler::kMsgAchievementUnlocked, unlocked);
    VodirNetAchievementsHandler::SetClockForTesting(nullptr);
    {
        std::lock_guard hold(mLock);
        ASSERT_EQ(mNotices.size(), 1u);
        EXPECT_EQ(mNotices[0].title, NString("VodirNetUI.AchievementUnlocked"));
    }
    // Without definitions the key gives no entry, and a second read has nothing pending.
    EXPECT_EQ(achievements->GetValue(kPropertyUpdateAchievements), (NArray{NArray()}));
    EXPECT_EQ(achievements->GetValue(kPropertyUpdateAchievements), (NArray{NArray()}));
    EXPECT_EQ(achievements->GetValue(kPropertyOfflineAndNoAchievements), (NArray{false}));
}

struct AlertAnswers
{
    // Each callback result in call order; the callback returns keepOpen, and true keeps the alert
    // dialog open.
    std::vector<int> results;
    bool keepOpen = false;
    CVodirAlert::Callback Callback()
    {
        return [this](const CVodirAlert*, int result) {
            results.push_back(result);
            return keepOpen;
        };
    }
};

CVodirAlert MakeAlert(const char* uuid, AlertAnswers* answers)
{
    CVodirAlert alert;
    alert.SetUUID(uuid);
    alert.SetAlertMessage("Title");
    // Two buttons with codes 5 and 6; the first becomes the default label and the second the
    // cancel label.
    alert.AddButton("A", 5, kAlertButtonDefault, true);
    alert.AddButton("B", 6, kAlertButtonDefault, true);
    if (answers != nullptr)
        alert.SetCallBack(answers->Callback());
    return alert;
}

TEST_F(OverlayUI, GameAlertManagerRoutesByTheFeature)
{
    AlertAnswers answers;
    CVodirGameAlertManager manager;
    CVodirAlert modal = MakeAlert("u1", &answers);
    modal.mPresetResult = 6;
    manager.Push(modal); // feature off: answered before Push returns
    EXPECT_EQ(answers.results, (std::vector<int>{6}));
    EXPECT_FALSE(manager.IsCurrentlyAsync());
    // Quit does not reach the target while alerts are answered synchronously.
    int quits = 0;
    manager.SetQuitTarget([&](bool) { quits++; });
    manager.Quit();
    EXPECT_EQ(quits, 0);

    // The feature switch lives in the bundle info: once set, the same manager turns asynchronous
    // and Push queues instead of answering.
    SetInfo(NDictionary{{"Features", NVariant(NDictionary{{"UseVodirUIAlerts", NVariant(true)}})}});
    EXPECT_TRUE(manager.IsCurrentlyAsync());
    manager.Push(modal);
    manager.Push(modal);
    CVodirAlert other = MakeAlert("", nullptr);
    manager.Push(other);
    manager.Push(other);
    // Four pushes leave three pending.
    EXPECT_EQ(manager.GetPendingCount(), 3u);
    manager.Quit();
    EXPECT_EQ(quits, 1);
    // Native-only alerts make it synchronous again, so this push is answered at once, giving the
    // second result.
    manager.SetNativeAlertsOnly(true);
    EXPECT_FALSE(manager.IsCurrentlyAsync());
    manager.Push(modal);
    EXPECT_EQ(answers.results.size(), 2u);

    const AlertDialogInfo info = CVodirGameAlertManager::VodirAlertToAlertDialogInfo(modal);
    EXPECT_EQ(info.defaultLabel, NString("A"));
    EXPECT_EQ(info.cancelLabel, NString("B"));
    EXPECT_TRUE(info.customLabel.IsEmpty());
    EXPECT_TRUE(info.preventCloseDefault && info.preventCloseCancel && info.preventCloseCustom);
    CVodirAlert custom = MakeAlert("", nullptr);
    // A custom alert has no default label and lets its default button close.
    custom.SetCustomID("Survey");
    const AlertDialogInfo customInfo = CVodirGameAlertManager::VodirAlertToAlertDialogInfo(custom);
    EXPECT_TRUE(customInfo.defaultLabel.IsEmpty() && !customInfo.preventCloseDefault);
}

TEST_F(OverlayUI, AlertDialogShowsQueuedAlertsInTurn)
{
    StartPage({{"AlertDialog", "bool"}, {"AlertDialogTitle", "string"}, {"CustomAlertDialog-Survey", "bool"}});
    ShowAlertDialogHandler* dialog = Handler<ShowAlertDialogHandler>();
    EXPECT_EQ(dialog->GetValue("AlertDialog"), (NArray{false}));
    AlertAnswers answers;
    CVodirAlert first = MakeAlert("first.one", &answers);
    first.mTextFields.resize(2);
    dialog->ShowAlertDialog(CVodirGameAlertManager::VodirAlertToAlertDialogInfo(first));
    // Two alerts queued: the first shows and the second waits.
    dialog->ShowAlertDialog(CVodirGameAlertManager::VodirAlertToAlertDialogInfo(MakeAlert("second", nullptr)));
    EXPECT_NE(Pushed(Play("")).size(), 0u);
    EXPECT_EQ(dialog->GetValue("AlertDialog"), (NArray{true}));
    EXPECT_EQ(dialog->GetValue("AlertDialogVisible-cancel"), (NArray{true}));
    EXPECT_EQ(dialog->GetValue("AlertDialogVisible-custom"), (NArray{false}));
    EXPECT_EQ(dialog->GetValue("AlertDialogInitialiseTextFieldList"), (NArray{int64_t(2)}));
    EXPECT_EQ(dialog->GetValue("AlertDialogTextFieldVisible-2"), (NArray{false}));
    EXPECT_EQ(dialog->GetValue("AlertDialogTextFieldVisible-1"), (NArray{true}));
    // A UUID with a "." is no class name.
    EXPECT_EQ(dialog->GetValue("AlertDialogClass"), (NArray{NString("-equalButtons")}));

    // Kept open by its callback: nothing closes.
    answers.keepOpen = true;
    // "ok" records 5, and the dialog stays up because the callback asked for it.
    dialog->SetValue("AlertDialogResponse", NArray{NString("ok")});
    EXPECT_EQ(dialog->GetValue("AlertDialog"), (NArray{true}));
    // "cancel" answered: the native side closes, the next read removes it and shows the second.
    answers.keepOpen = false;
    // "cancel" records 6 and closes; the queue still holds the second, whose UUID now appears in
    // the class, and the page closing the dialog removes it.
    dialog->SetValue("AlertDialogResponse", NArray{NString("cancel")});
    EXPECT_EQ(answers.results, (std::vector<int>{5, 6}));
    EXPECT_EQ(dialog->GetValue("AlertDialog"), (NArray{false}));
    EXPECT_EQ(dialog->GetQueueSize(), 1u);
    EXPECT_EQ(dialog->GetValue("AlertDialogClass"), (NArray{NString("-equalButtons +alertUUID-second")}));
    dialog->SetValue("AlertDialog", NArray{false});
    EXPECT_EQ(dialog->GetQueueSize(), 0u);

    // Custom alerts wait for the page's list; one the page cannot show is skipped, a duplicate dropped.
    CVodirAlert survey = MakeAlert("", nullptr);
    survey.SetCustomID("Survey");
    CVodirAlert unknown = MakeAlert("", nullptr);
    unknown.SetCustomID("Unknown");
    // Unknown and Survey queue and the second Survey is dropped; when the page lists only Survey
    // among its imports, Unknown is skipped and Survey shows as its own dialog, not the standard
    // one.
    dialog->ShowAlertDialog(CVodirGameAlertManager::VodirAlertToAlertDialogInfo(unknown));
    dialog->ShowAlertDialog(CVodirGameAlertManager::VodirAlertToAlertDialogInfo(survey));
    dialog->ShowAlertDialog(CVodirGameAlertManager::VodirAlertToAlertDialogInfo(survey));
    EXPECT_EQ(dialog->GetQueueSize(), 2u);
    Play("");
    dialog->SetValue("importDoneProperty", NArray{NArray{NString("CustomAlertDialog-Survey")}});
    EXPECT_EQ(dialog->GetQueueSize(), 1u);
    const auto pushed = Pushed(Play(""));
    EXPECT_NE(std::find(pushed.begin(), pushed.end(), "CustomAlertDialog-Survey"), pushed.end());
    EXPECT_EQ(dialog->GetValue("CustomAlertDialog-Survey"), (NArray{true}));
    EXPECT_EQ(dialog->GetValue("AlertDialog"), (NArray{false}));
}
} // namespace OverlayUITests

namespace OverlayUITests
{
bool WaitFor(const std::function<bool()>& done)
{
    // Polls up to 5000 times with 2 ms sleeps, about ten seconds, then checks once more so the
    // result reflects the final state.
    for (int i = 0; i < 5000 && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

std::string Friendship(uint32_t id, const std::string& nickname, const std::string& availability)
{
    // Builds one friendship element, e.g. 1, Bob, online gives <friendship><nickname
    // id="1">Bob</nickname><availability>online</availability></friendship>.
    return "<friendship><nickname id=\"" + std::to_string(id) + "\">" + nickname + "</nickname><availability>" +
           availability + "</availability></friendship>";
}

// The overlay's screens on a logged-in player of the mock online service.
class OnlineOverlayUI : public OverlayUI
{
  protected:
    void BeforeOverlay() override
    {
        // An ASSERT here returns from BeforeOverlay only; SetUp then goes on to build the manager.
        ASSERT_TRUE(mService.Start());
        std::string modules = "{";
        for (const char* name : {"achievements", "chat", "friendship", "groups", "leaderboards", "matchmaking",
                                 "storage", "stats", "stun", "turn", "user-accounts"})
            modules += std::string(modules.size() > 1 ? "," : "") + "\"" + name + "\":\"" + mService.GetURL() + "\"";
        mAccount.moduleURLs = modules + "}";
        mService.ServeAccounts(mAccount);
        VodirNetMock::MockFriendship friendship;
        // Two friends share the nickname Twin with ids 5 and 6, to check that equal names stay
        // separate entries.
        friendship.friendships = "<friendships>" + Friendship(1, "Bob", "online") + Friendship(2, "amy", "away") +
                                 Friendship(3, "Cat", "offline") + Friendship(4, "Bea", "away") +
                                 Friendship(5, "Twin", "offline") + Friendship(6, "Twin", "offline") +
                                 "</friendships>";
        mService.ServeFriendship(mAccount.id, friendship);
        CVodirNetConfig config;
        config.mEnvironment = 2;
        config.mCustomURL = NString(mService.GetURL());
        config.mLogFolder = Child("Net").GetChild("Logs");
        config.mLogFolder.CreateDirectory();
        config.mGameCode = "vodir-game";
        config.mLoginCode = "VODIR1";
        config.mDeliveryMethod = "AppStore";
        config.mGameVersion = "1.0.0";
        // Three cache folders indexed 0 to 2 under the test's Net folder; the core starts here,
        // before the manager is created.
        config.mCacheFolders[0] = Child("Net").GetChild("Cache");
        config.mCacheFolders[1] = Child("Net").GetChild("Saves");
        config.mCacheFolders[2] = Child("Net").GetChild("Avatars");
        ASSERT_TRUE(VodirNetCore::Init(config));
    }
    void TearDown() override
    {
        // The manager goes first, then the core, then the service it talks to.
        OverlayUI::TearDown();
        VodirNetCore::Shutdown();
        mService.Stop();
    }

    void LogIn()
    {
        CVodirNetCallbackRef<VodirNetLogin_t> ref;
        ASSERT_EQ(VodirNetUser::Login(&ref, NString(mAccount.username), NString(mAccount.password), false,
                                      VodirNetDelivery_t{"receipt", "r"}),
                  kKNetErr_None);
        // The result slot is shared, so a callback arriving after LogIn returns still writes to
        // live memory; -1 means no answer yet.
        auto done = std::make_shared<std::atomic<int>>(-1);
        ref.Bind([done](const VodirNetLogin_t& result) { *done = int(result.mError); });
        ASSERT_TRUE(WaitFor([&] { return *done != -1; }));
        ASSERT_EQ(*done, int(kKNetErr_None));
    }

    VodirNetMock::CMockOnlineService mService;
    VodirNetMock::MockAccount mAccount;
};

TEST_F(OnlineOverlayUI, FriendListFollowsTheFriendsServiceSorted)
{
    LogIn();
    VodirNetFriendsHandler* friends = Handler<VodirNetFriendsHandler>();
    NArray list;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            list = friends->GetValue(kPropertyUpdateFriendsList);
            // Waits until field 2 is true and field 0 counts 6; each entry has eight fields, id
            // first and nickname second.
            return list.GetValueBool(2) && list.GetValueInt64(0) == 6;
        }))
        << list.GetValueInt64(0);
    std::vector<std::pair<int64_t, std::string>> order;
    for (const NVariant& entry : list.GetValueArray(1))
    {
        const NArray* fields = entry.GetValue<NArray>();
        ASSERT_NE(fields, nullptr);
        ASSERT_EQ(fields->GetSize(), 8u);
        order.emplace_back(fields->GetValueInt64(0), fields->GetValueString(1).GetStdString());
    }
    // Equal names stay two entries.
    EXPECT_EQ(order, (std::vector<std::pair<int64_t, std::string>>{
                         {2, "amy"}, {4, "Bea"}, {1, "Bob"}, {3, "Cat"}, {5, "Twin"}, {6, "Twin"}}));
    // The main screen's profile carries the logged-in account's id.
    EXPECT_EQ(Handler<MainVodirNetHandler>()->GetValue(kPropertyUpdateUserProfile).GetValueInt64(0),
              int64_t(mAccount.id));

    // The player's own nickname, in other letter case, is refused without a request; a friend's too.
    friends->SetValue(kPropertyAddFriendNickname, NArray{NString("mAYOR")});
    // Both names are refused without a request; the second status field tells the cases apart, 3
    // for the player's own name and 2 for a friend's.
    EXPECT_EQ(friends->GetValue(kPropertyAddFriendPanelStatus), (NArray{int64_t(3), int64_t(3)}));
    friends->SetValue(kPropertyAddFriendNickname, NArray{NString("BOB")});
    EXPECT_EQ(friends->GetValue(kPropertyAddFriendPanelStatus), (NArray{int64_t(3), int64_t(2)}));
}

TEST_F(OnlineOverlayUI, VotesFromThePageAreSentAsUpDownOrNone)
{
    LogIn();
    // Both votes post to the same route, which answers with an empty JSON object.
    mService.AddRoute("POST", "/games/vodir-game/users/4242/votes/55", VodirNetMock::MockReply::JSON("{}"));
    StartPage({{"UpdateSharedItems", "int,int,array<int,string,string,float,int,int,bool,bool,array<string>,int,int,"
                                     "string,string>,bool"}});
    // The page sends 5 and -1; 5 is sent as 0, so the bodies are "0" and "-1".
    Play("@bridge set SetSharedItemVote int,int [55,5]\n@bridge set SetSharedItemVote int,int [55,-1]\n");
    const auto votes = [&]
    {
        std::vector<std::string> bodies;
        for (const VodirNetMock::MockRequest& request : mService.GetRequests())
            if (request.path == "/games/vodir-game/users/4242/votes/55")
                bodies.push_back(request.body);
        return bodies;
    };
    // The two requests run side by side and may arrive in either order.
    ASSERT_TRUE(WaitFor([&] { return votes().size() == 2; }));
    std::vector<std::string> sent = votes();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"-1", "0"}));
    bool pushed = false;
    // After the votes the shared items are pushed again; with nothing loaded they read as zero
    // counts, an empty list and false.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            for (const std::string& name : Pushed(Play("")))
                pushed = pushed || name == "UpdateSharedItems";
            return pushed;
        }));
    EXPECT_EQ(Handler<VodirNetSharedItemsHandler>()->GetValue(kPropertyUpdateSharedItems),
              (NArray{uint64_t(0), uint64_t(0), NArray(), false}));
}
} // namespace OverlayUITests
