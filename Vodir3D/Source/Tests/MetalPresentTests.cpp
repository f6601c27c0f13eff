/*
 * Tests presentation on the Metal device. A frame cleared and drawn into the back buffer must
 * reach the layer's drawable, and a back buffer that is not direct is copied in by the swap blit.
 * Present waits and minimum durations follow the configuration and the OS version, and the tests
 * also cover resizing, keyboard movement and window attachment. The fixture owns a main-loop
 * thread for work that has to run there. CreateWithBackbuffer builds the device with an 8 x 8 back
 * buffer and flushes setup, and Presented waits for the GPU before reading the texture the layer
 * presented last.
 */
#include "Input/CVodirVirtualKeyboard.h"
#include "Metal/CMetalBackbufferTexture.h"
#include "MetalDrawFixture.h"
#include "Targets/iOS/Metal/CVodirMetalView.h"
#include "Testing/NMainLoopThread.h"
#include "UNotificationCenter.h"
#include "UserInterface/CVodirUIWindow.h"
#include "Window/CVodirWindow.h"

#include <gtest/gtest.h>

namespace MetalPresentTests
{
using Vodir3D::Format;

class MetalPresent : public MetalDrawFixture::Fixture
{
  protected:
    // renderToBackbuffer chooses between drawing straight into the drawable and drawing elsewhere
    // to be blitted at Swap, as the IsDirect checks show.
    static Vodir3DConfig PresentConfig(bool renderToBackbuffer)
    {
        Vodir3DConfig config = DrawConfig();
        config.SetOption<K3DConfig::Mtl::RenderToBackbuffer>(renderToBackbuffer);
        config.SetOption<K3DConfig::Mtl::PresentWithCommandBuffer>(true);
        return config;
    }

    // A device with an 8 x 8 back buffer.
    void CreateWithBackbuffer(const Vodir3DConfig& config)
    {
        ASSERT_NE(Create(config), nullptr);
        device->SetFrameBufferSize(NSizeT<float>(8, 8));
        textures.push_back(device->CreateBackbufferTexture(TargetDesc(8, 8, Format::B8G8R8A8_UNORM), "back"));
        // The fixture's textures list owns the back buffer, so this pointer stays valid until that
        // list is cleared.
        backbuffer = static_cast<CMetalBackbufferTexture*>(textures.back().get());
        ASSERT_NE(backbuffer, nullptr);
        ASSERT_TRUE(Metal().GetMetalLayer());
        Run();
    }

    std::vector<uint8_t> Presented()
    {
        MTLTestControls::WaitUntilGPUIdle();
        MTLTexture texture = Metal().GetMetalLayer().lastPresentedTexture();
        // An empty vector means nothing has been presented yet.
        return texture ? Texels(texture) : std::vector<uint8_t>();
    }

    NMainLoopThread mainLoop;
    CMetalBackbufferTexture* backbuffer = nullptr;
};

TEST_F(MetalPresent, FrameClearsDrawsAndPresentsTheDrawable)
{
    CreateWithBackbuffer(PresentConfig(true));
    EXPECT_TRUE(backbuffer->IsDirect());
    EXPECT_EQ(Metal().GetMetalLayer().pixelFormat(), MTLPixelFormatBGRA8Unorm);
    CMetalResourceView* view = MakeView(*backbuffer, Format::B8G8R8A8_UNORM);
    Bind(view);
    // The clear becomes the pass's load action, so the log shows one pass with a clear action and
    // red clear colour.
    view->Clear(Vodir3D::ClearData::Color(1, 0, 0, 1), {});
    SetBasicPipeline();
    ASSERT_TRUE(device->DrawPrimitives(0, 3));
    device->Swap();

    const std::vector<uint8_t> texels = Presented();
    ASSERT_EQ(texels.size(), 8u * 8u * 4u);
    // The red clear (1, 0, 0, 1) in BGRA byte order is 00 00 FF FF, and every texel must hold it.
    for (size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(texels.begin() + long(i), texels.begin() + long(i) + 4),
                  (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}))
            << i;
    EXPECT_EQ(Metal().GetMetalLayer().presentedCount(), 1u);
    const std::vector<MTLCommandRecord> log = TakeLog();
    const auto passes = OfKind(log, MTLCommandKind::RenderPass);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0]->loadActions[0], MTLLoadActionClear);
    EXPECT_EQ(passes[0]->clearColor.red, 1.0);
    EXPECT_EQ(passes[0]->clearColor.green, 0.0);
    EXPECT_EQ(passes[0]->clearColor.alpha, 1.0);
    EXPECT_EQ(passes[0]->destination, Metal().GetMetalLayer().lastPresentedTexture().get());
    const auto draws = OfKind(log, MTLCommandKind::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0]->pipelineState, nullptr);
    EXPECT_EQ(draws[0]->vertexCount, 3u);
    EXPECT_EQ(draws[0]->primitiveType, MTLPrimitiveTypeTriangle);
    // After Swap the back buffer no longer holds a drawable.
    EXPECT_FALSE(backbuffer->HasDrawable());
    EXPECT_EQ(Metal().GetPresentCount(), 1u);
}

TEST_F(MetalPresent, ViewsOfTheOtherSRGBFormatReachTheDrawableThroughATextureView)
{
    ASSERT_NE(Create(PresentConfig(true)), nullptr);
    device->SetFrameBufferSize(NSizeT<float>(8, 8));
    textures.push_back(device->CreateBackbufferTexture(TargetDesc(8, 8, Format::B8G8R8A8_UNORM_SRGB), "back"));
    backbuffer = static_cast<CMetalBackbufferTexture*>(textures.back().get());
    CMetalResourceView* same = MakeView(*backbuffer, Format::B8G8R8A8_UNORM_SRGB);
    CMetalResourceView* linear = MakeView(*backbuffer, Format::B8G8R8A8_UNORM);
    // A view in the back buffer's own sRGB format returns the drawable texture itself, while the
    // linear format gets a texture view whose parent is that drawable.
    MTLTexture drawable = same->GetMTLTexture();
    ASSERT_TRUE(drawable);
    EXPECT_EQ(drawable.pixelFormat(), MTLPixelFormatBGRA8Unorm_sRGB);
    MTLTexture view = linear->GetMTLTexture();
    EXPECT_EQ(view.pixelFormat(), MTLPixelFormatBGRA8Unorm);
    EXPECT_EQ(view.parentTexture(), drawable);
    EXPECT_EQ(linear->GetMTLTexture(), view); // one view per drawable
    device->Swap();
    EXPECT_NE(same->GetMTLTexture(), drawable); // the next frame's drawable
}

TEST_F(MetalPresent, SwapBlitDrawsTheFinishedImageIntoTheDrawable)
{
    CreateWithBackbuffer(PresentConfig(false));
    EXPECT_FALSE(backbuffer->IsDirect());
    Vodir3DTextureDesc desc = TargetDesc(4, 4);
    CMetalTexture* image = MakeTexture(desc);
    std::vector<uint8_t> green(4 * 4 * 4);
    for (size_t i = 0; i < green.size(); i += 4)
        green[i + 1] = 0xFF, green[i + 3] = 0x80;
    image->UpdateSubresource(green.data(), 16, 64, CVodirVector3<unsigned>(), CVodirVector3<unsigned>(4, 4, 1), 0, 0);
    // The 4 x 4 image is blitted onto the 8 x 8 back buffer; both the first and the last presented
    // texels must be green.
    device->BlitToDeviceBackbuffer(*image, false, nullptr, nullptr);
    device->Swap();
    // The swap blit keeps no alpha: BGRA 00 FF 00 FF everywhere.
    const std::vector<uint8_t> texels = Presented();
    ASSERT_EQ(texels.size(), 8u * 8u * 4u);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<uint8_t>{0, 0xFF, 0, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(texels.end() - 4, texels.end()), (std::vector<uint8_t>{0, 0xFF, 0, 0xFF}));

    // Without a drawable the blit draws nothing and the swap presents nothing.
    MTLTestControls::SetNextDrawableAvailable(false);
    device->BlitToDeviceBackbuffer(*image, false, nullptr, nullptr);
    device->Swap();
    MTLTestControls::WaitUntilGPUIdle();
    // The layer's count stays at 1 while the device's own present count rises to 2, so Swap counts
    // a present even when no drawable was presented.
    EXPECT_EQ(Metal().GetMetalLayer().presentedCount(), 1u);
    EXPECT_EQ(Metal().GetPresentCount(), 2u);
}

TEST_F(MetalPresent, PresentWaitsStartAtTheFifthFrameForOneToFourQueuedPresents)
{
    struct Case
    {
        uint32_t maxQueued;
        std::vector<uint32_t> waitsAtFrame; // 1-based frames whose swap waited
    };
    // With 2 or 4 queued presents, the swaps of frames 6 and 7 wait; with 0 or 5, none of the
    // seven frames waits.
    const Case cases[] = {{0, {}}, {2, {6, 7}}, {4, {6, 7}}, {5, {}}};
    for (const Case& c : cases)
    {
        Vodir3DConfig config = PresentConfig(true);
        config.SetOption<K3DConfig::Mtl::MetalMaxQueuedPresentOperations>(c.maxQueued);
        views.clear();
        textures.clear();
        CreateWithBackbuffer(config);
        std::vector<uint32_t> waits;
        uint32_t frame = 0;
        std::vector<uint64_t> ids;
        // Runs when a swap has to wait and records the current frame and the command buffer id it
        // waited on; the loop sets frame before each Swap.
        Metal().SetPresentWaitObserver(
            [&](uint64_t id)
            {
                waits.push_back(frame);
                ids.push_back(id);
            });
        for (frame = 1; frame <= 7; ++frame)
            device->Swap();
        EXPECT_EQ(waits, c.waitsAtFrame) << c.maxQueued;
        // Each wait is for a buffer of an earlier frame, the later frame's no older.
        for (size_t i = 0; i < ids.size(); ++i)
        {
            EXPECT_GT(ids[i], 0u);
            EXPECT_LT(ids[i], Queue().GetCurrentCommandBufferId());
            if (i > 0)
            {
                EXPECT_GE(ids[i], ids[i - 1]);
            }
        }
        // Cleared because the observer captures this iteration's locals by reference.
        Metal().SetPresentWaitObserver(nullptr);
    }
}

TEST_F(MetalPresent, ThirtyFramesPerSecondPresentsAfterJustUnderAThirtiethFromIOS10_3)
{
    // Packs major version 10 and minor version 3 into the fields at bits 16 and 8.
    MTLTestControls::SetOSVersion(0x30000000 + (10 << 16) + (3 << 8));
    CreateWithBackbuffer(PresentConfig(true));
    device->SetMaxFramesPerSecond(30);
    // At 30 frames per second the duration must be below 1/30 s but within 1e-15 of it, and the
    // layer must receive exactly this value with the present.
    const double duration = Metal().GetMinimumPresentDuration();
    EXPECT_LT(duration, 1.0 / 30.0);
    EXPECT_NEAR(duration, 1.0 / 30.0, 1e-15);
    device->Swap();
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_EQ(Metal().GetMetalLayer().presentedCount(), 1u);
    EXPECT_EQ(Metal().GetMetalLayer().lastPresentedMinimumDuration(), duration);

    // Below 10.3 the device paces by itself and presents at once.
    MTLTestControls::SetOSVersion(0x30000000 + (10 << 16) + (2 << 8));
    // Clearing views and textures first drops the back buffer and views of the previous device.
    views.clear();
    textures.clear();
    CreateWithBackbuffer(PresentConfig(true));
    device->SetMaxFramesPerSecond(30);
    device->Swap();
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_EQ(Metal().GetMetalLayer().lastPresentedMinimumDuration(), 0.0);
}

TEST_F(MetalPresent, RotationKeepsTheFrameBufferAndAPendingBackbufferTakesOverAtSwap)
{
    CreateWithBackbuffer(PresentConfig(false));
    MTLStrong<CAMetalLayer> layer = Metal().GetMetalLayer();
    EXPECT_TRUE(device->SetFrameBufferSize(NSizeT<float>(8, 8)));
    // 4 x 16 has the same area as 8 x 8 and is treated as a rotation, so the frame buffer width
    // stays at 8.
    device->SetFrameBufferSize(NSizeT<float>(4, 16)); // same area
    EXPECT_EQ(device->GetFrameBufferSize().width, 8.0f);
    // A back buffer created while one exists becomes pending and replaces the current one only at
    // Swap. Its R8G8B8A8 sRGB request is stored as BGRA sRGB, and the layer's pixel format
    // follows.
    textures.push_back(device->CreateBackbufferTexture(TargetDesc(8, 8, Format::R8G8B8A8_UNORM_SRGB), "next"));
    auto* next = static_cast<CMetalBackbufferTexture*>(textures.back().get());
    EXPECT_EQ(Metal().GetPendingBackbufferTexture(), next);
    EXPECT_EQ(Metal().GetBackbufferTexture(), backbuffer);
    device->Swap();
    EXPECT_EQ(Metal().GetBackbufferTexture(), next);
    EXPECT_EQ(Metal().GetPendingBackbufferTexture(), nullptr);
    EXPECT_EQ(Metal().GetBackbufferStorageFormat(), Format::B8G8R8A8_UNORM_SRGB);
    EXPECT_EQ(layer->pixelFormat(), MTLPixelFormatBGRA8Unorm_sRGB);
    // The old one dying after its replacement leaves the current one alone.
    textures.erase(textures.end() - 2);
    EXPECT_EQ(Metal().GetBackbufferTexture(), next);
}

TEST_F(MetalPresent, KeyboardMovesTheBackbufferOnlyWhenItCoversTheFocusArea)
{
    CreateWithBackbuffer(PresentConfig(true));
    CVodirVirtualKeyboard* keyboard = CVodirVirtualKeyboard::Get();
    keyboard->SetShouldMoveScreen(true);
    struct Case
    {
        NRectangleT<float> focus;
        float offset;
    };
    // The view is 8 x 8 points over an 8 x 8 frame buffer; the keyboard covers rows 5 to 8.
    const Case cases[] = {
        {NRectangleT<float>(0, 0, 0, 0), -3.0f},     // no focus area: up by the keyboard's height
        {NRectangleT<float>(0, 4, 8, 2), 5 - 6 - 30}, // covered: keyboard top - focus bottom - 30
        {NRectangleT<float>(0, 0, 8, 2), 5 - 6 - 30}, // not covered: left as it was
    };
    // The third focus area ends at row 2, above the keyboard top at row 5, so the offset stays at
    // the -31 left by the second case (5 - 6 - 30).
    for (const Case& c : cases)
    {
        keyboard->SetFocusArea(c.focus);
        NDictionary info;
        info.SetValue(kUKeyboardFrameEndUserInfoKey, NRectangleT<float>(0, 5, 8, 3));
        // The notification is posted on the main loop thread, and RunSync is called before the
        // offset is read.
        mainLoop.RunSync([&] { UNotificationCenter::Post(kUKeyboardWillShowNotification, nullptr, info); });
        EXPECT_EQ(device->GetBackBufferOffsetY(), c.offset) << c.focus.origin.y;
    }
    EXPECT_EQ(backbuffer->GetBackbufferOffset(), -31);
    // An offset back buffer is cleared and drawn through the blit from the next frame on.
    device->Swap();
    // With a nonzero offset the back buffer stops rendering straight into the drawable.
    EXPECT_FALSE(backbuffer->IsDirect());
    mainLoop.RunSync([&] { UNotificationCenter::Post(kUKeyboardWillHideNotification, nullptr, NDictionary()); });
    EXPECT_EQ(device->GetBackBufferOffsetY(), 0.0f);
    device->Swap();
    EXPECT_TRUE(backbuffer->IsDirect());
    // Resets the shared keyboard object so later tests find it unmoved and without a focus area.
    keyboard->SetShouldMoveScreen(false);
    keyboard->SetFocusArea(NRectangleT<float>());
}
} // namespace MetalPresentTests

namespace MetalPresentTests
{
TEST_F(MetalPresent, TheMetalViewBecomesTheWindowsRootView)
{
    std::unique_ptr<CVodirWindow> window;
    // Window creation and the native view queries below run on the main loop thread through
    // RunSync.
    mainLoop.RunSync([&] { window = std::make_unique<CVodirWindow>(NRectangleT<float>(0, 0, 320, 240), 0); });
    ASSERT_NE(window->GetNativeWindow(), nullptr);
    Create(); // the fixture's device goes first
    // A second device is created for the window and replaces the fixture's device; its Metal view
    // must become the window's root view.
    device = Vodir3DDevice::Create(Vodir3DTestDevice::MetalOnlyGPU(), window.get(), 0, 0, 0, 0,
                                   PresentConfig(false));
    ASSERT_NE(device, nullptr);
    device->SetFrameBufferSize(NSizeT<float>(640, 480));
    ASSERT_NE(Metal().GetMetalView(), nullptr);
    std::shared_ptr<UView> root;
    mainLoop.RunSync([&] { root = window->GetNativeWindow()->GetRootView(); });
    EXPECT_EQ(root.get(), Metal().GetMetalView());
    // The view keeps the window's 320-point width, while the layer's drawable takes the 640-pixel
    // frame buffer width.
    EXPECT_EQ(Metal().GetMetalView()->GetFrame().size.width, 320.0f);
    EXPECT_EQ(Metal().GetMetalLayer().drawableSize().width, 640.0);
    EXPECT_TRUE(Metal().GetMetalLayer().isOpaque());
    EXPECT_FALSE(Metal().GetMetalLayer().framebufferOnly());
    device->Hide3DView();
    EXPECT_TRUE(Metal().GetMetalLayer().isHidden());
    device->Show3DView();
    EXPECT_FALSE(Metal().GetMetalLayer().isHidden());

    // Overlays go over the Metal view; detaching them removes every subview.
    auto overlay = std::make_shared<UView>(NRectangleT<float>(5, 5, 10, 10));
    auto other = std::make_shared<UView>(NRectangleT<float>(0, 0, 1, 1));
    mainLoop.RunSync(
        [&]
        {
            // The overlay view is sized to the Metal view's width, and both views become subviews
            // of the Metal view.
            device->AttachVodirNetOverlay(overlay.get());
            device->AttachView(other.get());
        });
    EXPECT_EQ(overlay->GetFrame().size.width, 320.0f);
    EXPECT_EQ(overlay->autoresizingMask, 18u);
    EXPECT_EQ(overlay->GetSuperview(), Metal().GetMetalView());
    EXPECT_EQ(other->GetSuperview(), Metal().GetMetalView());
    mainLoop.RunSync([&] { device->DetachVodirNetOverlay(); });
    // Detaching the overlay empties the Metal view's subviews, which removes the other view as
    // well.
    EXPECT_TRUE(Metal().GetMetalView()->GetSubviews().empty());
    EXPECT_EQ(other->GetSuperview(), nullptr);
    // Teardown order: the root view reference and the device go first, and the window is destroyed
    // last on the main loop thread.
    root.reset();
    device.reset();
    mainLoop.RunSync([&] { window.reset(); });
}
} // namespace MetalPresentTests

namespace MetalPresentTests
{
TEST_F(MetalPresent, AFrameWithoutDrawsPresentsAClearedDrawable)
{
    CreateWithBackbuffer(PresentConfig(true));
    CMetalResourceView* view = MakeView(*backbuffer, Format::B8G8R8A8_UNORM);
    Bind(view);
    view->Clear(Vodir3D::ClearData::Color(1, 1, 1, 1), {});
    SetBasicPipeline();
    ASSERT_TRUE(device->DrawPrimitives(0, 3));
    device->Swap();
    // The white clear fills every channel, so all 256 bytes are 0xFF.
    EXPECT_EQ(Presented(), std::vector<uint8_t>(8 * 8 * 4, 0xFF));
    // The layer hands out its drawables in turn: the fourth frame reuses the first one's texture.
    Bind(nullptr);
    for (int frame = 2; frame <= 4; ++frame)
    {
        device->Swap();
        EXPECT_FALSE(backbuffer->HasDeferredClears()) << frame;
    }
    // Frame 4 reuses frame 1's texture, and reading all zeros shows that the white was cleared
    // rather than kept.
    EXPECT_EQ(Presented(), std::vector<uint8_t>(8 * 8 * 4, 0));
    EXPECT_EQ(Metal().GetMetalLayer().presentedCount(), 4u);
}
} // namespace MetalPresentTests
