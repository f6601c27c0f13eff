/*
 * Checks that a scripted file page plays its bridge steps as script messages on the main run loop,
 * and that snapshots follow the answers the page receives. Echo records each message and, for
 * main-frame file pages, evaluates an answer made of a prefix and the body's first element.
 */
#include "WKWebView.h"

#include "NArray.h"
#include "NData.h"
#include "NFile.h"
#include "NRunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ScriptedPageTests
{
// Answers every property message by evaluating its body's first element, as a page bridge would.
struct Echo : WKScriptMessageHandler
{
    explicit Echo(WKWebView*& view) : view(view) {}
    void DidReceiveScriptMessage(const WKScriptMessage& message) override
    {
        const NArray* body = message.body.GetValue<NArray>();
        // Records "name:first-element", or "name:#" when the body is not an array.
        messages.push_back(message.name + ":" + (body != nullptr ? body->GetValueString(0) : NString("#")));
        if (view != nullptr && message.frame.mainFrame && message.frame.originProtocol == "file")
            view->EvaluateJavaScript(answer + (body != nullptr ? body->GetValueString(0) : NString()));
    }
    WKWebView*& view;
    NString answer = "a";
    std::vector<NString> messages;
};

std::vector<uint32_t> Snapshot(WKWebView& view)
{
    WKSnapshotConfiguration configuration;
    configuration.rect = NRectangleT<float>(0, 0, 4, 2);
    configuration.snapshotWidth = 4;
    std::vector<uint32_t> pixels;
    // Runs the main loop after asking, so a completion queued on it can fill the pixels; a null
    // image leaves them empty.
    view.TakeSnapshot(configuration, [&](std::shared_ptr<WKSnapshotImage> image, NString)
                      { pixels = image != nullptr ? image->pixels : std::vector<uint32_t>(); });
    NRunLoop::GetMain()->Run(0);
    return pixels;
}
} // namespace ScriptedPageTests

using ScriptedPageTests::Snapshot;

TEST(WKWebViewScriptedPage, PlaysStepsAndSnapshotsFollowPageAndAnswers)
{
    // mkdtemp replaces the Xs in place, so the buffer then names the created directory.
    char pattern[] = "/tmp/wkpage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    NFile page = NFile(NString(pattern)).GetChild("page.html");
    // The indented step still plays, as the expected messages show; reset has no array body, so it
    // is recorded with "#".
    const std::string text = "<p>\n@bridge register A int\n  @bridge get A int\n@bridge set B none [1, 2]\n@bridge reset\n";
    ASSERT_EQ(page.SetData(NData(text.size(), text.data())), kNoErr);

    WKWebView* target = nullptr;
    auto echo = std::make_shared<ScriptedPageTests::Echo>(target);
    WKWebViewConfiguration configuration;
    for (const char* name : {"registerProperty", "getPropertyValue", "setPropertyValue", "resetPropertyList"})
        configuration.userContentController->AddScriptMessageHandler(echo, name);
    WKWebView view(NRectangleT<float>(), configuration);
    // The view exists only now; the handler reaches it through its reference to this pointer.
    target = &view;
    const NString url = NString("file://") + page.GetPath();
    view.LoadFileURL(url, NString(pattern), true);
    EXPECT_TRUE(echo->messages.empty()); // played on the main run loop
    NRunLoop::GetMain()->Run(0);
    const std::vector<uint32_t> first = Snapshot(view);
    EXPECT_EQ(echo->messages, (std::vector<NString>{"registerProperty:A", "getPropertyValue:A",
                                                    "setPropertyValue:B", "resetPropertyList:#"}));
    // A 4 x 2 rectangle at snapshot width 4 gives 8 pixels.
    ASSERT_EQ(first.size(), 8u);

    view.LoadFileURL(url, NString(pattern), true);
    NRunLoop::GetMain()->Run(0);
    EXPECT_EQ(Snapshot(view), first); // the same page and answers repeat exactly

    // A different prefix changes the evaluated scripts, and so the pixels.
    echo->answer = "b";
    view.LoadFileURL(url, NString(pattern), true);
    NRunLoop::GetMain()->Run(0);
    EXPECT_NE(Snapshot(view), first); // other answers, other pixels
    // Cleared so that no later message reaches the view after it is destroyed.
    target = nullptr;
    NFile(NString(pattern)).Delete();
}
