/*
 * Tests the help overlay property manager and its handlers through a web-view bridge, as a page
 * would use them. The fixture sets the app registry key, creates the manager, a web view and a JS
 * interface joining the two. Play feeds scripted "@bridge" steps to the page, runs the main loop
 * once so queued pushes go out, and returns the scripts the view received meanwhile. Read finds a
 * handler by property name and reads its value directly. TearDown detaches the bridge before
 * releasing objects in reverse order of creation.
 */
#include "GameShellFixture.h"

#include "User Interface/GenericMainHandler.h"
#include "User Interface/HelpOverlayUI/HelpOverlayPropertyManager.h"
#include "User Interface/PGOWAnalyticsEvent.h"
#include "User Interface/RegistryHandler.h"
#include "User Interface/VariableStyleHandler.h"

#include "Core/CVodirGPU.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Strings/CVodirStrings.h"
#include "WebView/WKWebViewJSInterface.h"

#include "NRunLoop.h"

#include <atomic>
#include <thread>

namespace ShellPageHandlerTests
{
// Root of the "appRegKey" registry paths: "regFlag-appRegKey-Graphics\\HighQuality" reads
// "Software\\Test\\App\\Graphics", value HighQuality.
constexpr const char* kAppKey = "Software\\Test\\App";

// A help page's manager bound to a stand-in web view whose page plays scripted steps.
class ShellPage : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        Brixwin::SetBrixAppRegistryKey(kAppKey);
        manager = std::make_unique<HelpOverlayPropertyManager>();
        manager->Initialise();
        view = std::make_unique<WKWebView>(NRectangleT<float>(0, 0, 100, 100), WKWebViewConfiguration());
        bridge = WKWebViewJSInterface::Create(view.get(), manager.get());
        bridge->SetFilePageLoaded(true);
    }
    void TearDown() override
    {
        // The bridge is told the view is going away, and the view's message handlers are removed,
        // before either object is released.
        bridge->OnWebViewDeleted();
        view->GetConfiguration().userContentController->RemoveAllScriptMessageHandlers();
        bridge.reset();
        view.reset();
        manager.reset();
        GameShellFixture::TearDown();
    }

    // Plays the steps and answers the scripts the page received meanwhile, main-loop pushes included.
    std::vector<std::string> Play(const std::string& steps)
    {
        // Counting from the current script count returns only the scripts produced by this call.
        const size_t start = view->GetScripts().size();
        view->PlayPageScript(NString(steps));
        // Pushes queued for the main thread are delivered during this run, so they appear in the
        // returned list.
        NRunLoop::GetMain()->Run(0);
        std::vector<std::string> scripts;
        for (size_t i = start; i < view->GetScripts().size(); i++)
            scripts.push_back(view->GetScripts()[i].GetStdString());
        return scripts;
    }

    NArray Read(const char* name)
    {
        // The "any" type pattern finds a handler whatever type words the property name carries;
        // with no handler, the result is the marker "no handler" rather than a crash.
        NString type = JSInterface::kTypePatternAny;
        JSInterface::PropertyHandler* handler = manager->GetRegistry().RequestHandlerForProperty(name, type);
        return handler != nullptr ? handler->GetValue(name) : NArray{NString("no handler")};
    }

    std::unique_ptr<HelpOverlayPropertyManager> manager;
    std::unique_ptr<WKWebView> view;
    std::shared_ptr<WKWebViewJSInterface> bridge;
};

// Ends each script with a newline, so tests can search the whole output for a substring.
std::string Joined(const std::vector<std::string>& scripts)
{
    std::string all;
    for (const std::string& script : scripts)
        all += script + "\n";
    return all;
}
} // namespace ShellPageHandlerTests

using ShellPageHandlerTests::Joined;
using ShellPageHandlerTests::kAppKey;
using ShellPageHandlerTests::ShellPage;

TEST_F(ShellPage, BridgeRoutesSuffixesAndChecksTypeWords)
{
    SetBrixRegistryFloat64("", "F", 0.0, HKEY_CURRENT_USER);
    const auto scripts = Play("@bridge get localise-No.Such-Key string,bool\n"
                              "@bridge set regFlag-absolute-B bool [1]\n"
                              "@bridge set regFlag-absolute-B bool [0]\n"
                              "@bridge set regFloat-absolute-F float [2]\n"
                              "@bridge get HasCreatedLobby int\n"
                              "@bridge get regFlag-absolute-B string\n");
    // One reply per request; the replies carry ids 1 to 6 in step order.
    ASSERT_EQ(scripts.size(), 6u);
    // The localisation handler saw the whole name, dashes after the first included.
    EXPECT_EQ(scripts[0], R"(propertyManager.WKWebViewResponse(1,["localise-No.Such-Key","string,bool","[\"No.Such-Key\",false]"]))");
    // Both writes of B are answered with an error, and no value B is left behind.
    EXPECT_NE(scripts[1].find("WKWebViewError(2,"), std::string::npos);
    EXPECT_NE(scripts[2].find("WKWebViewError(3,"), std::string::npos);
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue("", "B", HKEY_CURRENT_USER));
    // A successful float write answers with an empty string and stores 2.0.
    EXPECT_EQ(scripts[3], R"(propertyManager.WKWebViewResponse(4,""))");
    EXPECT_EQ(GetBrixRegistryFloat64("", "F", HKEY_CURRENT_USER), 2.0);
    EXPECT_EQ(scripts[4], R"(propertyManager.WKWebViewError(5,"No Handler found for property"))");
    // B exists as a flag property, but asked for with the "string" type word it gets no handler.
    EXPECT_EQ(scripts[5], R"(propertyManager.WKWebViewError(6,"No Handler found for property"))");
}

TEST_F(ShellPage, PushesWaitForLoadCompleteInOrderThenPassThroughOncePerDelivery)
{
    Play("@bridge register VariableStyle dict<string>\n@bridge register regFlag-absolute-A bool\n");
    manager->PushPropertyToJS("regFlag-absolute-A");
    manager->PushPropertyToJS("VariableStyle");
    // Before MainPropLoadComplete, pushes are held back.
    EXPECT_EQ(Joined(Play("")).find("Push"), std::string::npos); // held back

    const std::string released = Joined(Play("@bridge set MainPropLoadComplete none []\n"));
    const size_t first = released.find(R"(WKWebViewPush(["regFlag-absolute-A")");
    const size_t second = released.find(R"(WKWebViewPush(["VariableStyle")");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // When load completes, the held pushes go out in the order they were made.
    EXPECT_LT(first, second);

    // Through: pushed twice before the main thread delivers, read once.
    manager->PushPropertyToJS("VariableStyle");
    manager->PushPropertyToJS("VariableStyle");
    const auto delivered = Play("");
    // After load completes, two pushes of one property made before the main loop runs become a
    // single delivered script.
    EXPECT_EQ(delivered.size(), 1u) << Joined(delivered);

    // A reset page queues again and forgets what was waiting.
    manager->GetHandler<GenericMainHandler>()->ResetPushInterface();
    Play("@bridge register VariableStyle dict<string>\n");
    manager->PushPropertyToJS("VariableStyle");
    manager->GetHandler<GenericMainHandler>()->ResetPushInterface();
    // After a reset, the push made before it is forgotten, so the next load-complete releases
    // nothing.
    EXPECT_EQ(Joined(Play("@bridge set MainPropLoadComplete none []\n")).find("Push"), std::string::npos);
}

TEST_F(ShellPage, PushesFromAnotherThreadWhileThePageReportsLoadCompleteDoNotDeadlock)
{
    Play("@bridge register VariableStyle dict<string>\n");
    GenericMainHandler* main = manager->GetHandler<GenericMainHandler>();
    std::atomic<bool> stop{false};
    // This thread pushes without pause while the main thread switches the page between starting
    // and load-complete 20000 times; finishing within the limit shows the two paths do not
    // deadlock.
    std::thread pusher(
        [&]
        {
            while (!stop)
                manager->PushPropertyToJS("VariableStyle");
        });
    GameShellRunWithin(60,
                       [&]
                       {
                           for (int round = 0; round < 20000; round++)
                           {
                               main->SetValue("mainStartupStart", NArray());
                               main->SetValue("MainPropLoadComplete", NArray());
                           }
                       });
    stop = true;
    pusher.join();
    // The last state is load-complete, and repeated pushes collapse into one, so a single script
    // arrives.
    EXPECT_EQ(Play("").size(), 1u);
}

TEST_F(ShellPage, MainScreenFactsAndLoadComplete)
{
    EXPECT_EQ(Read("MainPlatformClass"), (NArray{NString("IOS")}));
    EXPECT_EQ(Read("MainIsGoldMaster"), (NArray{true}));
    EXPECT_EQ(Read("MainIsRelease"), (NArray{false}));
    EXPECT_EQ(Read("mainStartupDone"), NArray());
    struct Counter : NListener
    {
        // Counts only load-complete broadcasts; setting mainStartupDone must produce exactly one.
        void DoMessage(NBroadcastMsg message, const void*) override { count += message == JSInterface::kMsgPropertyLoadComplete; }
        int count = 0;
    } counter;
    manager->AddListener(&counter);
    Play("@bridge set mainStartupDone none []\n");
    EXPECT_EQ(counter.count, 1);
    manager->RemoveListener(&counter);
    GenericMainHandler bare;
    // A handler built on its own has no callback, so this call only has to return without effect.
    bare.SetValue("mainStartupDone", NArray()); // no callback: nothing
}

TEST_F(ShellPage, RegistryReadsAndWritesByRootAndPath)
{
    SetBrixRegistryInt32("", "Count", 7, HKEY_CURRENT_USER);
    SetBrixRegistryInt32("Software\\Test", "Count", 9, HKEY_CURRENT_USER);
    SetBrixRegistryBoolean(NString(kAppKey) + "\\Graphics", "HighQuality", true, HKEY_CURRENT_USER);
    const struct
    {
        const char* name;
        NArray expected;
    } reads[] = {
        {"regDWord-absolute-Count", NArray{int64_t(7)}},
        {"regDWord-absolute-Software\\Test\\Count", NArray{int64_t(9)}},
        {"regFlag-appRegKey-Graphics\\HighQuality", NArray{true}},
        {"regFloatChk-D3DConfig-Some-Value", NArray{0.0, false}},
        {"regDWordChk-absolute-Count", NArray{int64_t(7), true}},
        {"regFlag-absolute", NArray()},
    };
    for (const auto& read : reads)
        EXPECT_EQ(Read(read.name), read.expected) << read.name;
    // An unknown type word ("regOther") reads as an empty array.
    EXPECT_EQ(manager->GetHandler<RegistryHandler>()->GetValue("regOther-absolute-Count"), NArray());
    // The D3DConfig root maps to the Transvane Direct3D Config key; the last path segment names
    // the value and is dropped from the key.
    EXPECT_EQ(RegistryHandler::GetKey("D3DConfig", "A\\B\\C"), NString("Software\\Transvane\\Direct3D\\Config\\A\\B"));

    RegistryHandler* handler = manager->GetHandler<RegistryHandler>();
    handler->SetValue("regFlagChk-appRegKey-X", NArray{true, true});
    EXPECT_TRUE(GetBrixRegistryBoolean(kAppKey, "X", HKEY_CURRENT_USER));
    // Written, then deleted.
    SetBrixRegistryBoolean(kAppKey, "X", false, HKEY_CURRENT_USER);
    // For a Chk write, the second element decides: true writes the value, false deletes it.
    handler->SetValue("regFlagChk-appRegKey-X", NArray{true, false});
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(kAppKey, "X", HKEY_CURRENT_USER));
    handler->SetValue("regStringChk-BrixwinConfig-Name", NArray{NString("abc"), true});
    EXPECT_EQ(GetBrixRegistryString("Software\\Brixwin\\Config", "Name", HKEY_CURRENT_USER), NString("abc"));
    // A name with a single dash has no value path, so nothing is written.
    handler->SetValue("regDWord-absolute", NArray{int64_t(3)}); // one dash: nothing
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue("", "absolute", HKEY_CURRENT_USER));
    // Collection is off: clicks leave nothing behind.
    EXPECT_TRUE(PGOWAnalyticsEvent::GetCounters().IsEmpty());
    PGOWAnalyticsEvent::SwitchAlert("Quit");
    PGOWAnalyticsEvent::SwitchAlert("");
    EXPECT_TRUE(PGOWAnalyticsEvent::GetCurrentAlert().IsEmpty());
}

TEST_F(ShellPage, GPUChangeRepushesRemappedPropertiesOnce)
{
    const NString d3d = "Software\\Transvane\\Direct3D\\Config";
    // Registry keys and values listed under AutoValueRemap\GPURemap mark which properties must be
    // pushed again when the GPU changes.
    SetBrixRegistryInt32("AutoValueRemap\\GPURemap\\keys", "Software\\Transvane", 1, HKEY_CURRENT_USER);
    SetBrixRegistryInt32("AutoValueRemap\\GPURemap\\keys", d3d, 1, HKEY_CURRENT_USER);
    SetBrixRegistryInt32("AutoValueRemap\\GPURemap\\values", "Software\\Test\\Remapped", 1, HKEY_CURRENT_USER);
    Play("@bridge register regDWord-D3DConfig-Level int\n"
         "@bridge register regDWord-absolute-Software\\Test\\Remapped int\n"
         "@bridge register regDWord-absolute-Software\\Test\\Plain int\n"
         "@bridge set MainPropLoadComplete none []\n");
    EXPECT_TRUE(manager->GetHandler<RegistryHandler>()->IsListening());
    // After load completes the registry handler listens, so this broadcast pushes the Level
    // property (its key is listed) and Remapped (its value is listed) but not Plain.
    CVodirGPU::sBroadcaster.BroadcastMessage(kVodirGPUMsgCurrentChanged, nullptr);
    const std::string pushes = Joined(Play(""));
    EXPECT_NE(pushes.find("regDWord-D3DConfig-Level"), std::string::npos);
    // Backslashes are escaped in the pushed JSON, so the search string doubles them.
    EXPECT_NE(pushes.find("Software\\\\Test\\\\Remapped"), std::string::npos);
    EXPECT_EQ(pushes.find("Plain"), std::string::npos);
}

TEST_F(ShellPage, StyleVariablesReadWithTypesAndDefaults)
{
    VariableStyleHandler* style = manager->GetHandler<VariableStyleHandler>();
    EXPECT_EQ(Read("VariableStyle"), (NArray{NDictionary()}));
    style->SetStyleVariables(NDictionary{{"lt", NString("a<b")}, {"yes", NString("yes")}, {"n", NString("12")},
                                         {"odd", NString("x")}, {"t", NString("true")}});
    style->SetValue("VariableStyleUsage",
                    NArray{NArray{NArray{NString("f"), NString("float")}, NArray{NString("odd"), NString("color")},
                                  NArray{NString("gone"), NString("color")}, NString("skipped"),
                                  NArray{NString("n"), NString("string")}, NArray{NString("n"), NString("int")}}});
    // VariableStyle now holds only names in use: f, unset, defaults to "0"; gone, an unset color,
    // is left out; odd and n keep their text.
    EXPECT_EQ(Read("VariableStyle"),
              (NArray{NDictionary{{"f", NString("0")}, {"n", NString("12")}, {"odd", NString("x")}}}));
    // The non-pair "skipped" entry is dropped, n keeps its last type "int", and the usage list
    // comes back sorted by name.
    EXPECT_EQ(Read("VariableStyleUsage"),
              (NArray{NArray{NArray{NString("f"), NString("float")}, NArray{NString("gone"), NString("color")},
                             NArray{NString("n"), NString("int")}, NArray{NString("odd"), NString("color")}}}));
    const struct
    {
        const char* name;
        NArray expected;
    } reads[] = {
        {"VariableStyleVar_string-lt", NArray{NString("a&lt;b")}},
        {"VariableStyleVar_bool-yes", NArray()},
        {"VariableStyleVar_bool-t", NArray{true}},
        {"VariableStyleVar_int-n", NArray{int64_t(12)}},
        {"VariableStyleVar_float-n", NArray{12.0}},
        {"VariableStyleVar_int-odd", NArray()},
        {"VariableStyleVar_float-missing", NArray{0.0}},
        {"VariableStyleVar_string", NArray()},
    };
    for (const auto& read : reads)
        EXPECT_EQ(Read(read.name), read.expected) << read.name;
    EXPECT_EQ(style->GetValue("VariableStyleVar_color-missing"), NArray());
    // Clearing the usage empties the VariableStyle view again.
    style->ResetStyleVariableUsage();
    EXPECT_EQ(Read("VariableStyle"), (NArray{NDictionary()}));
}

TEST_F(ShellPage, LocalisationExpandsSubstitutions)
{
    CVodirStrings::Get().AddSubstitution("Who", "Ann & Bo", true);
    // Substitutions are expanded without escaping, so "&" stays as it is.
    EXPECT_EQ(Read("substitute-Hi #{Who}"), (NArray{NString("Hi Ann & Bo")}));
    CVodirStrings::Get().RemoveSubstitution("Who");
    // An unknown key comes back as itself together with false, and a bare "localise" with no key
    // reads empty.
    EXPECT_EQ(Read("localise-Menu.Title"), (NArray{NString("Menu.Title"), false}));
    EXPECT_EQ(Read("localise"), NArray());
}
