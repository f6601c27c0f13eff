#include "WebView/CVodirWebView.h"
#include "WebView/CVodirWebViewRenderToImage.h"
#include "WebView/FullscreenWKWebView.h"

#include "Images/CImage.h"
#include "Tests/OverlayTestSupport.h"
#include "Tests/WebViewTestSupport.h"

#include "NRunLoop.h"
#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace WebRenderToImageTests
{
struct Results
{
    CVodirWebViewRenderToImage::Completion Record()
    {
        return [this](bool success, std::unique_ptr<CImage> image)
        {
            std::lock_guard<std::mutex> hold(lock);
            outcomes.push_back(success);
            withImage.push_back(image != nullptr);
        };
    }
    std::vector<bool> Outcomes()
    {
        std::lock_guard<std::mutex> hold(lock);
        return outcomes;
    }
    std::mutex lock;
    std::vector<bool> outcomes;
    std::vector<bool> withImage;
};

class WebRenderToImage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        auto owned = std::make_unique<WebViewTestSupport::TableManager>();
        manager = owned.get();
        renderer = std::make_unique<CVodirWebViewRenderToImage>(std::move(owned), scope.window);
    }
    void TearDown() override
    {
        renderer.reset(); // delivers a pending render into `results`
        WKWebView::SetSnapshotError("");
    }
    void RunMain() { NRunLoop::GetMain()->Run(0); }

    OverlayTestSupport::DeviceScope scope;
    WebViewTestSupport::TableManager* manager = nullptr;
    std::unique_ptr<CVodirWebViewRenderToImage> renderer;
    Results results;
    NFile folder{NString("/tmp")};
};
} // namespace WebRenderToImageTests

using WebRenderToImageTests::WebRenderToImage;

TEST_F(WebRenderToImage, TheSecondOfTwoQueuedRendersIsTheOnlyOneLoaded)
{
    EXPECT_EQ(manager->handler->registered, 1); // the renderer initialised the manager
    renderer->RenderFileURL("file:///help/a.html", folder, NSizeT<float>(200, 100), results.Record());
    renderer->RenderFileURL("file:///help/b.html", folder, NSizeT<float>(200, 100), results.Record());
    EXPECT_EQ(results.Outcomes(), (std::vector<bool>{false}));
    RunMain();
    ASSERT_NE(renderer->GetWebView(), nullptr);
    FullscreenWKWebView* view = renderer->GetWebView()->GetWebKitView();
    ASSERT_EQ(view->GetLoads().size(), 1u);
    EXPECT_EQ(view->GetLoads()[0].url, NString("file:///help/b.html"));
    EXPECT_TRUE(view->IsFullscreen());
    EXPECT_EQ(scope.device.views.size(), 1u);

    manager->OnLoadComplete();
    EXPECT_TRUE(scope.device.views.empty()); // detached for the snapshot
    RunMain();
    EXPECT_EQ(results.Outcomes(), (std::vector<bool>{false, true}));
    EXPECT_EQ(results.withImage, (std::vector<bool>{false, true}));
    EXPECT_EQ(renderer->GetWebView(), nullptr); // not pre-warming: the view is gone
    renderer->RestoreId();
    EXPECT_FALSE(renderer->CancelRenderFileURL());
    EXPECT_EQ(results.Outcomes().size(), 2u);
}

TEST_F(WebRenderToImage, AFailedSnapshotDeliversFalseAndLeavesTheRendererReady)
{
    WKWebView::SetSnapshotError("failed");
    renderer->RenderFileURL("file:///help/a.html", folder, NSizeT<float>(64, 64), results.Record());
    RunMain();
    manager->OnLoadComplete();
    RunMain();
    renderer->RestoreId();
    WKWebView::SetSnapshotError("no bitmap");
    renderer->RenderFileURL("file:///help/a.html", folder, NSizeT<float>(64, 64), results.Record());
    RunMain();
    manager->OnLoadComplete();
    RunMain();
    renderer->RestoreId();
    WKWebView::SetSnapshotError("");
    renderer->RenderFileURL("file:///help/a.html", folder, NSizeT<float>(64, 64), results.Record());
    RunMain();
    manager->OnLoadComplete();
    RunMain();
    EXPECT_EQ(results.Outcomes(), (std::vector<bool>{false, false, true}));
}

TEST_F(WebRenderToImage, PrewarmingKeepsOneWebViewAcrossRenders)
{
    renderer->BeginPrewarmWebView();
    const int created = WKWebView::GetCreatedCount();
    for (int i = 0; i < 2; i++)
    {
        renderer->RenderFileURL("file:///help/a.html", folder, NSizeT<float>(64, 64), results.Record());
        RunMain();
        manager->OnLoadComplete();
        EXPECT_EQ(scope.device.views.size(), 1u); // back in the window once the page is ready
        RunMain();
        renderer->RestoreId();
    }
    EXPECT_EQ(WKWebView::GetCreatedCount(), created + 1);
    EXPECT_EQ(results.Outcomes(), (std::vector<bool>{true, true}));
    renderer->EndPrewarmWebView();
    RunMain();
    EXPECT_EQ(renderer->GetWebView(), nullptr);
    EXPECT_TRUE(scope.device.views.empty());
}

TEST_F(WebRenderToImage, NonFileNavigationsAreCancelled)
{
    RenderToImageNavPolicy policy;
    EXPECT_EQ(policy.DecidePolicyForNavigation("file:///help/b.html", false, false, "N/A"), 0);
    EXPECT_EQ(policy.DecidePolicyForNavigation("file:///help/b.html", true, false, "N/A"), 2);
    EXPECT_EQ(policy.DecidePolicyForNavigation("https://example.invalid/", false, false, "N/A"), 2);

    renderer->RenderFileURL("file:///help/a.html", folder, NSizeT<float>(64, 64), results.Record());
    RunMain();
    FullscreenWKWebView* view = renderer->GetWebView()->GetWebKitView();
    EXPECT_EQ(view->InjectNavigation("https://example.invalid/"), WKNavigationActionPolicyCancel);
    EXPECT_EQ(view->InjectNavigation("file:///help/c.html"), WKNavigationActionPolicyAllow);
}

TEST_F(WebRenderToImage, DestroyingWithADeliveryOutstandingNeitherBlocksNorCallsBack)
{
    renderer->RenderFileURL("file:///help/a.html", folder, NSizeT<float>(64, 64), results.Record());
    RunMain();
    manager->OnLoadComplete(); // snapshot taken, its completion queued
    renderer.reset();          // unacknowledged: must not wait
    RunMain();
    EXPECT_TRUE(results.Outcomes().empty());
}

TEST(WebRenderToImageThreads, AWorkersCancelDuringALoadWaitsForDeliveryAndAcknowledgement)
{
    NMainLoopThread main;
    OverlayTestSupport::DeviceScope scope;
    auto owned = std::make_unique<WebViewTestSupport::TableManager>();
    WebViewTestSupport::TableManager* manager = owned.get();
    auto renderer = std::make_unique<CVodirWebViewRenderToImage>(std::move(owned), scope.window);
    WebRenderToImageTests::Results results;
    renderer->RenderFileURL("file:///help/a.html", NFile(NString("/tmp")), NSizeT<float>(64, 64), results.Record());
    main.Flush(); // claimed and loading

    std::atomic<int> cancelled{-1};
    std::thread worker([&] { cancelled = renderer->CancelRenderFileURL() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(cancelled.load(), -1);
    main.RunSync([&] { manager->OnLoadComplete(); });
    main.Flush();
    EXPECT_EQ(results.Outcomes(), (std::vector<bool>{true}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(cancelled.load(), -1); // still waiting for the acknowledgement
    renderer->RestoreId();
    worker.join();
    EXPECT_EQ(cancelled.load(), 0);
    EXPECT_EQ(results.Outcomes().size(), 1u);
    renderer.reset();
}
