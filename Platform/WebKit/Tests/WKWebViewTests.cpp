/*
 * Exercises the headless WKWebView through its test surface. The first test checks creation
 * counting, the recording of loads and evaluated scripts, delivery of injected script messages to
 * a handler registered by name, and a navigation delegate that decides which navigations become
 * loads. The second test checks that snapshot completions wait for the main run loop and carry the
 * error that was set when each snapshot was taken.
 */
#include "WKWebView.h"

#include "NRunLoop.h"

#include <gtest/gtest.h>

namespace WKWebViewTests
{
struct Recorder : WKScriptMessageHandler
{
    void DidReceiveScriptMessage(const WKScriptMessage& message) override { names.push_back(message.name); }
    std::vector<NString> names;
};
struct Refuser : WKNavigationDelegate
{
    WKNavigationActionPolicy DecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action) override
    {
        // Only addresses starting with "file:" are allowed, so the test can tell which navigations
        // reach the load list.
        return action.url.StartsWith("file:") ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel;
    }
};
} // namespace WKWebViewTests

TEST(WKWebView, RecordsLoadsScriptsAndRoutesInjectedInput)
{
    WKWebViewConfiguration configuration;
    auto recorder = std::make_shared<WKWebViewTests::Recorder>();
    configuration.userContentController->AddScriptMessageHandler(recorder, "log");
    const int created = WKWebView::GetCreatedCount();
    WKWebView view(NRectangleT<float>(), configuration);
    EXPECT_EQ(WKWebView::GetCreatedCount(), created + 1);
    EXPECT_EQ(WKWebView::GetLastCreated(), &view);

    view.LoadFileURL("file:///a/index.html", "/a", true);
    view.EvaluateJavaScript("one()");
    view.EvaluateJavaScript("two()");
    EXPECT_EQ(view.GetScripts(), (std::vector<NString>{"one()", "two()"}));
    // Delivery succeeds only for a name with a registered handler; "other" has none, so the
    // recorder sees only "log".
    EXPECT_TRUE(view.InjectScriptMessage("log", NString("x"), WKFrameInfo{}));
    EXPECT_FALSE(view.InjectScriptMessage("other", NString("x"), WKFrameInfo{}));
    EXPECT_EQ(recorder->names, (std::vector<NString>{"log"}));

    WKWebViewTests::Refuser refuser;
    view.SetNavigationDelegate(&refuser);
    EXPECT_EQ(view.InjectNavigation("https://example.invalid/"), WKNavigationActionPolicyCancel);
    EXPECT_EQ(view.InjectNavigation("file:///a/b.html"), WKNavigationActionPolicyAllow);
    // Two loads are expected: the file load and the allowed navigation, because the cancelled
    // navigation is not recorded.
    ASSERT_EQ(view.GetLoads().size(), 2u);
    EXPECT_EQ(view.GetLoads()[1].url, NString("file:///a/b.html"));
}

TEST(WKWebView, SnapshotsCompleteOnTheMainLoopWithTheChosenResult)
{
    WKWebView view(NRectangleT<float>(), WKWebViewConfiguration{});
    std::vector<std::pair<uint32_t, NString>> results;
    const auto record = [&](std::shared_ptr<WKSnapshotImage> image, NString error)
    { results.emplace_back(image ? image->width * 1000 + image->height : 0, error); };
    WKSnapshotConfiguration configuration{NRectangleT<float>(0, 0, 100, 50), 100};
    view.TakeSnapshot(configuration, record);
    // The error is read when TakeSnapshot is called, so clearing it right afterwards still leaves
    // the second snapshot failed.
    WKWebView::SetSnapshotError("failed");
    view.TakeSnapshot(configuration, record);
    WKWebView::SetSnapshotError("");
    EXPECT_TRUE(results.empty());
    // Running the main loop delivers both queued completions; the test expects them in the order
    // the snapshots were taken.
    NRunLoop::GetMain()->Run(0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, 100050u);
    EXPECT_EQ(results[1].second, NString("failed"));
}
