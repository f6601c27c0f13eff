/*
 * Checks how a Metal device that is ready to draw tracks its state. Each setter compares the new
 * value with the stored one and sets bits in a dirty mask only when something must be applied
 * again; the tests clear the mask, call a setter and read the mask back. The fixture's SetUp
 * creates the device with the draw configuration and clears the mask, so every test starts from
 * zero. Further tests cover the attachmentless dummy target and when it is reused, whether a
 * shader set can draw, and the capture manager's scopes and menu commands, which share
 * process-wide capture state and a frame counter.
 */
#include "Events/CVodirEvent.h"
#include "Metal/CMetalCaptureManager.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "MetalDrawFixture.h"
#include "Window/CVodirMenuItem.h"

#include <gtest/gtest.h>

namespace MetalDeviceStateTests
{
class MetalDeviceState : public MetalDrawFixture::Fixture
{
  protected:
    // Creates the device with synchronous shader and pipeline creation and the capture manager
    // enabled. It then zeroes the dirty mask, so a test's first expectation sees only the bits its
    // own setter caused.
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        ASSERT_NE(Create(DrawConfig()), nullptr);
        Metal().ClearDirtyState();
    }
};

TEST_F(MetalDeviceState, ViewportsMarkDirtyOnlyWhenTheyChange)
{
    const Vodir3D::Viewport first{0, 0, 64, 32, 0, 1};
    const Vodir3D::Viewport second{8, 8, 16, 16, 0, 1};
    const Vodir3D::Viewport both[2] = {first, second};
    // Each row is compared against the state the row before it left, so the order matters: the
    // second row repeats the first and must find nothing changed.
    struct Case
    {
        unsigned count;
        const Vodir3D::Viewport* viewports;
        uint32_t dirty;
    };
    // The device starts with one all-zero viewport.
    const Case cases[] = {
        {1, &first, 0x18},  // new
        {1, &first, 0x0},   // the same again
        {2, both, 0x18},    // another count, same first viewport
        {2, both, 0x0},
    };
    for (const Case& c : cases)
    {
        // Clearing before each row keeps only the bits caused by this one call.
        Metal().ClearDirtyState();
        device->SetViewports(c.count, c.viewports);
        EXPECT_EQ(Metal().GetDirtyState(), c.dirty) << c.count;
    }
    // The stored list takes the count of the last call, two here.
    EXPECT_EQ(Metal().GetViewports().size(), 2u);
}

TEST_F(MetalDeviceState, ScissorCountZeroKeepsTheOldRectangles)
{
    const Vodir3D::Rect rect{1, 2, 30, 40};
    device->SetScissorRects(1, &rect);
    EXPECT_EQ(Metal().GetDirtyState(), 0x8u);
    Metal().ClearDirtyState();
    // A count of zero still marks the scissor bit and sets the active count to 0. The rectangle
    // stored by the previous call stays in the list.
    device->SetScissorRects(0, nullptr);
    EXPECT_EQ(Metal().GetDirtyState(), 0x8u);
    EXPECT_EQ(Metal().GetScissorRectCount(), 0u);
    ASSERT_EQ(Metal().GetScissorRects().size(), 1u);
    EXPECT_EQ(Metal().GetScissorRects()[0].right, 30);
    EXPECT_EQ(Metal().GetScissorRects()[0].bottom, 40);
}

TEST_F(MetalDeviceState, BlendColourAndRasterizerSetTheirBits)
{
    const float colour[4] = {0.5f, 0, 0, 1};
    device->SetBlendColor(colour);
    EXPECT_EQ(Metal().GetDirtyState(), 0x1u);
    Metal().ClearDirtyState();
    // Setting the same colour again leaves the mask empty, so the colour is compared by value.
    device->SetBlendColor(colour);
    EXPECT_EQ(Metal().GetDirtyState(), 0x0u);
    std::unique_ptr<Vodir3DRasterizerState> rasterizer = device->CreateRasterizerState(Vodir3DRasterizerDesc());
    device->SetRasterizerState(rasterizer.get());
    EXPECT_EQ(Metal().GetDirtyState(), 0xAu);
    Metal().ClearDirtyState();
    // Setting the same state object twice marks nothing.
    device->SetRasterizerState(rasterizer.get());
    EXPECT_EQ(Metal().GetDirtyState(), 0x0u);
    // Unbinds the state before `rasterizer` is destroyed at the end of the test.
    device->SetRasterizerState(nullptr);
    // Every depth-stencil set is applied again before the next draw, the same state too.
    std::unique_ptr<Vodir3DDepthStencilState> depth =
        device->CreateDepthStencilState(Vodir3DDepthStencilDesc());
    for (int i = 0; i < 2; ++i)
    {
        Metal().ClearDirtyState();
        device->SetDepthStencilState(depth.get(), 0, 0.0f, 1.0f);
        EXPECT_EQ(Metal().GetDirtyState(), 0x4u) << i;
    }
    // Unbinds the state before `depth` is destroyed.
    device->SetDepthStencilState(nullptr, 0, 0.0f, 1.0f);
}

TEST_F(MetalDeviceState, DummyTargetTakesTheMappedSampleCountAndIsReused)
{
    // Index 2 is the entry for a request of 3 samples, so the request below becomes 4 samples.
    Metal().sampleCountTable[2] = 4; // a device that maps 3 samples to 4
    device->SetRenderPipelineAttachmentlessParameters(NSizeT<unsigned>(64, 32), 3);
    MTLTexture made = Metal().GetDummyRenderTarget(true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made.sampleCount(), 4u);
    EXPECT_EQ(made.width(), 64u);
    EXPECT_EQ(made.height(), 32u);
    EXPECT_EQ(made.pixelFormat(), MTLPixelFormatR8Unorm);
    EXPECT_TRUE(Metal().IsAttachmentlessPass());
    EXPECT_EQ(Metal().GetRenderPassDescriptor().colorAttachments[0].texture.get(), made);

    // Smaller or equal requests keep it; a larger one grows it to cover both.
    device->SetRenderPipelineAttachmentlessParameters(NSizeT<unsigned>(16, 32), 3);
    EXPECT_EQ(Metal().GetDummyRenderTarget(true), made);
    // The pass width follows the latest request, 16, although the reused texture stays 64 wide.
    EXPECT_EQ(Metal().GetRenderTargetWidth(), 16u);
    device->SetRenderPipelineAttachmentlessParameters(NSizeT<unsigned>(32, 64), 3);
    // Growing takes the larger value on each side: max(64, 32) by max(32, 64) gives a new 64 by 64
    // texture.
    EXPECT_NE(Metal().GetDummyRenderTarget(true), made);
    EXPECT_EQ(Metal().GetDummyRenderTarget(true).width(), 64u);
    EXPECT_EQ(Metal().GetDummyRenderTarget(true).height(), 64u);
    EXPECT_FALSE(Metal().GetDummyRenderTarget(false));
}

TEST_F(MetalDeviceState, RenderPipelineShadersReportWhetherTheSetCanDraw)
{
    Vodir3DShader* set[Vodir3D::kRenderStageCount] = {};
    set[unsigned(Vodir3D::ShaderType::Pixel)] =
        MakeShader(Vodir3D::ShaderType::Pixel, "fragment float4 ps() {}", "ps");
    // A pixel shader alone gives false, because the set also needs a vertex shader.
    EXPECT_FALSE(device->SetRenderPipelineShaders(set));
    set[unsigned(Vodir3D::ShaderType::Vertex)] =
        MakeShader(Vodir3D::ShaderType::Vertex, "vertex float4 vs() {}", "vs");
    EXPECT_TRUE(device->SetRenderPipelineShaders(set));
    // The key keeps the vertex shader, which sits at slot 0 of the set.
    EXPECT_EQ(Metal().GetRenderPipelineKey().GetShader(Vodir3D::ShaderType::Vertex), set[0]);
    // A geometry stage draws only where geometry runs as compute.
    set[unsigned(Vodir3D::ShaderType::Geometry)] =
        MakeShader(Vodir3D::ShaderType::Geometry, "kernel void gs() {}", "gs");
    std::bitset<64> bits = Metal().GetCapBits();
    for (bool compute : {false, true})
    {
        // Cap bit 58 is toggled and pushed back through SetCaps with the limits and floats
        // unchanged. The answer of SetRenderPipelineShaders follows the bit.
        bits.set(58, compute);
        Metal().SetCaps(bits, Metal().GetCapLimits(), Metal().GetCapFloats());
        EXPECT_EQ(device->SetRenderPipelineShaders(set), compute);
    }
}

TEST_F(MetalDeviceState, CaptureScopesAndTheCaptureCommand)
{
    CMetalCaptureManager* capture = Metal().GetCaptureManager();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(Metal().HasMetalFeature(CMetalDevice::kFeatureCaptureScopes));

    // Two frame boundaries: the default scope is made on the first, ended once and begun twice.
    EXPECT_FALSE(capture->GetDefaultScope());
    // Each flush with these arguments is a frame boundary for the capture manager.
    Queue().Flush(false, true, false);
    Queue().Flush(false, true, false);
    MTLCaptureScope scope = capture->GetDefaultScope();
    ASSERT_TRUE(scope);
    // The scope is begun at each boundary and ended before it is begun again, which gives 2 begins
    // and 1 end.
    EXPECT_EQ(scope.beginScopeCount(), 2u);
    EXPECT_EQ(scope.endScopeCount(), 1u);
    EXPECT_EQ(scope.label(), "Vodir3D default device capture scope");
    // The default scope is also installed as the shared capture manager's default.
    EXPECT_EQ(MTLCaptureManager::sharedCaptureManager().defaultCaptureScope(), scope);

    // The device's capture operations make, start, begin, end and drop one temporary scope.
    const uint64_t captures = MTLCaptureManager::sharedCaptureManager().captureCount();
    // BeginCaptureScope starts a capture, which raises the shared capture count by one.
    device->BeginCaptureScope();
    MTLStrong<MTLCaptureScope> temporary = capture->GetTemporaryScope();
    ASSERT_TRUE(temporary);
    EXPECT_EQ(temporary->label(), "Vodir3D temporary capture scope for 0 frame(s)");
    EXPECT_EQ(temporary->beginScopeCount(), 1u);
    EXPECT_EQ(MTLCaptureManager::sharedCaptureManager().captureCount(), captures + 1);
    device->EndCaptureScope();
    EXPECT_EQ(temporary->endScopeCount(), 1u);
    // EndCaptureScope ends the temporary scope, and the manager then drops it.
    EXPECT_FALSE(capture->GetTemporaryScope());
    // Stops the capture started above so that no capture stays active for later tests.
    MTLCaptureManager::sharedCaptureManager().stopCapture();

    struct Case
    {
        int32_t command;
        NStatus status;
        bool enabled;
    };
    // Command 2501 returns status 0, enables the item and requests one captured frame. Command
    // 2502 returns -12, leaves the item disabled and requests no frame.
    for (const Case& c : {Case{2501, 0, true}, Case{2502, -12, false}})
    {
        auto* item = new CVodirMenuItem(NString("Capture"), c.command);
        // The item starts disabled, so any enabling comes from the update handler.
        item->SetEnabled(false);
        CVodirEvent event(kKEventClassCommand, kKEventCommandUpdateStatus);
        event.SetCommandID(c.command);
        event.SetCommandMenuItem(item);
        // The frame count is process-wide. Resetting it before each case stops a request from the
        // previous case from being counted.
        Vodir3DDevice::SignalCaptureGPUFrames(0);
        EXPECT_EQ(capture->DoEventCommandUpdateStatus(event), c.status) << c.command;
        EXPECT_EQ(item->IsEnabled(), c.enabled) << c.command;
        EXPECT_EQ(capture->DoEventCommandProcess(event), c.status) << c.command;
        EXPECT_EQ(Vodir3DDevice::GetCaptureGPUFrames(), c.enabled ? 1u : 0u) << c.command;
        // The event drops its pointer to the item before the item's reference is released.
        event.SetCommandMenuItem(nullptr);
        item->Release();
    }
    // Leaves the process-wide frame count at zero for later tests.
    Vodir3DDevice::SignalCaptureGPUFrames(0);
}
} // namespace MetalDeviceStateTests
