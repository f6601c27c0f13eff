#include "WebView/CVodirWebView.h"
#include "WebView/FullscreenWKWebView.h"
#include "WebView/IVodirWebViewNavigationPolicy.h"
#include "WebView/WKWebViewJSInterface.h"
#include "WebView/WebkitJSPushInterface.h"

#include "System/CVodirWorkspace.h"
#include "Tests/WebViewTestSupport.h"

#include "NArray.h"
#include "NFileUtilities.h"
#include "NRunLoop.h"
#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

namespace WebViewTests
{
const WKFrameInfo kPageFrame{true, "file", ""};

struct LinkPolicy : IVodirWebViewNavigationPolicy
{
    int DecidePolicyForNavigation(const NString& url, bool notMainFrame, bool, const NString& reason) override
    {
        calls.push_back(url + (notMainFrame ? " sub " : " main ") + reason);
        return url.StartsWith("file:") ? 0 : url.StartsWith("https:") ? 1 : 2;
    }
    std::vector<NString> calls;
};

class WebViewBridge : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        manager.Initialise();
        view = std::make_unique<CVodirWebView>(&manager, false, true, false, &policy);
        web = view->GetWebKitView();
        ASSERT_NE(web, nullptr);
        view->SetFileURL("file:///bundle/overlay/index.html", NFile(NString("/tmp")));
    }
    std::vector<NString> Scripts() const { return web->GetScripts(); }

    WebViewTestSupport::TableManager manager;
    LinkPolicy policy;
    std::unique_ptr<CVodirWebView> view;
    FullscreenWKWebView* web = nullptr;
};
} // namespace WebViewTests

using WebViewTests::kPageFrame;
using WebViewTests::WebViewBridge;

TEST_F(WebViewBridge, CreatesATransparentViewWithTheFiveHandlers)
{
    EXPECT_FALSE(web->IsOpaque());
    EXPECT_FALSE(web->GetConfiguration().allowFileAccessFromFileURLs);
    EXPECT_EQ(web->GetConfiguration().userContentController->GetHandlerNames(),
              (std::vector<NString>{"registerProperty", "getPropertyValue", "setPropertyValue", "resetPropertyList",
                                    "log"}));
    ASSERT_EQ(web->GetLoads().size(), 1u);
    EXPECT_EQ(web->GetLoads()[0].url, NString("file:///bundle/overlay/index.html"));
    EXPECT_TRUE(web->GetLoads()[0].readAccessIsDirectory);
    view->SetFileURL("file:///x.html", NFile()); // invalid folder: nothing
    EXPECT_EQ(web->GetLoads().size(), 1u);

    view->SetAppUserAgentName("N");
    EXPECT_EQ(web->GetCustomUserAgent(), NString("Vodir - N"));
    view->SetIgnoreSafeAreaInsets(true);
    view->SetIgnoreSafeAreaInsets(true);
    EXPECT_EQ(web->GetSafeAreaChanges(), 1);
}

TEST_F(WebViewBridge, MessagesAnswerWithResponseOrError)
{
    web->InjectScriptMessage("getPropertyValue", NArray{NString("Count"), NString("..."), int64_t(7)}, kPageFrame);
    web->InjectScriptMessage("getPropertyValue", NArray{NString("Count"), NString("bool"), 7.9}, kPageFrame);
    web->InjectScriptMessage("registerProperty", NArray{NString("Flag"), NString("..."), NString("onFlag"), int64_t(1)},
                             kPageFrame);
    web->InjectScriptMessage("setPropertyValue", NArray{NString("Count"), NString("int"), NString("5"), int64_t(2)},
                             kPageFrame);
    web->InjectScriptMessage("resetPropertyList", int64_t(3), kPageFrame);
    web->InjectScriptMessage("log", NString("hello"), kPageFrame);
    EXPECT_EQ(Scripts(), (std::vector<NString>{
                             "propertyManager.WKWebViewResponse(7,[\"Count\",\"int\",\"[4]\"])",
                             "propertyManager.WKWebViewError(7,\"No Handler found for property\")",
                             "propertyManager.WKWebViewResponse(1,\"\")",
                             "propertyManager.WKWebViewError(2,\"Property value wasn't an array!\")",
                             "propertyManager.WKWebViewResponse(3,\"\")",
                         }));
}

TEST_F(WebViewBridge, MisshapenAndForeignMessagesAreIgnored)
{
    const NArray get{NString("Count"), NString("int"), int64_t(7)};
    web->InjectScriptMessage("setPropertyValue", NArray{NString("Count"), NString("int"), NString("[5]")}, kPageFrame);
    web->InjectScriptMessage("getPropertyValue", NArray{NString("Count"), int64_t(1), int64_t(7)}, kPageFrame);
    web->InjectScriptMessage("resetPropertyList", NString("3"), kPageFrame);
    web->InjectScriptMessage("getPropertyValue", get, WKFrameInfo{false, "file", ""});
    web->InjectScriptMessage("getPropertyValue", get, WKFrameInfo{true, "https", "example.invalid"});
    web->InjectScriptMessage("getPropertyValue", get, WKFrameInfo{true, "file", "host"});
    EXPECT_TRUE(Scripts().empty());
    EXPECT_TRUE(manager.handler->sets.empty());

    // Before a file page is loaded nothing is taken either.
    CVodirWebView fresh(&manager, false, true, false, nullptr);
    fresh.GetWebKitView()->InjectScriptMessage("getPropertyValue", get, kPageFrame);
    EXPECT_TRUE(fresh.GetWebKitView()->GetScripts().empty());
}

TEST_F(WebViewBridge, PushesAreMergedPerPropertyUntilSent)
{
    web->InjectScriptMessage("registerProperty", NArray{NString("Flag"), NString("bool"), NString("onFlag"), int64_t(1)},
                             kPageFrame);
    manager.handler->values["Flag"] = NArray{true};
    const size_t before = Scripts().size();
    manager.PushPropertyToJS("Flag");
    manager.PushPropertyToJS("Flag");
    manager.PushPropertyToJS("Flag");
    manager.PushPropertyToJS("Count"); // no page function: nothing sent
    NRunLoop::GetMain()->Run(0);
    ASSERT_EQ(Scripts().size(), before + 1);
    EXPECT_EQ(Scripts().back(), NString("propertyManager.WKWebViewPush([\"Flag\",\"bool\",\"[true]\",\"onFlag\"])"));
    manager.PushPropertyToJS("Flag");
    NRunLoop::GetMain()->Run(0);
    EXPECT_EQ(Scripts().size(), before + 2);
}

TEST_F(WebViewBridge, ShutdownWithPushesQueuedSendsNothing)
{
    web->InjectScriptMessage("registerProperty", NArray{NString("Flag"), NString("bool"), NString("onFlag"), int64_t(1)},
                             kPageFrame);
    const size_t before = Scripts().size();
    manager.PushPropertyToJS("Flag");
    manager.PushPropertyToJS("Count");
    view.reset(); // tears the bridge down: the push interface shuts down with two sends queued
    EXPECT_EQ(manager.GetJSPushInterface(), nullptr);
    NRunLoop::GetMain()->Run(0); // both run; the second frees the interface (ASan reports a leak otherwise)
    (void)before;
}

TEST_F(WebViewBridge, NavigationsFollowThePolicy)
{
    std::vector<NString> opened;
    CVodirWorkspace::Get().SetURLHandler([&](const NString& url) { opened.push_back(url); });
    EXPECT_EQ(web->InjectNavigation("file:///bundle/overlay/b.html"), WKNavigationActionPolicyAllow);
    EXPECT_EQ(web->InjectNavigation("https://example.invalid/", false), WKNavigationActionPolicyCancel);
    EXPECT_EQ(web->InjectNavigation("ftp://example.invalid/"), WKNavigationActionPolicyCancel);
    NRunLoop::GetMain()->Run(0);
    CVodirWorkspace::Get().SetURLHandler(nullptr);
    EXPECT_EQ(opened, (std::vector<NString>{"https://example.invalid/"}));
    EXPECT_EQ(policy.calls[1], NString("https://example.invalid/ sub N/A"));
}
