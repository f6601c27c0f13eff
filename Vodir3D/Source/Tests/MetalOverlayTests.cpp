/*
 * Tests the overlay path. The device builds Metal versions of the GUI and the image overlay, and
 * the overlay uploads an image into a texture. It then works out a clip-space quad from the draw
 * position and the target size and draws it with six indices, leaving the renderer's bound views
 * and samplers in place. The fixture presents a 200 x 100 back buffer with the profiler on, and
 * DrawnVertices reads the quad back out of the recorded command log so the bytes sent to the GPU
 * can be compared with the overlay's own copy. A second namespace uses a fake device whose
 * textures record their UpdateSubresource calls to check row pitch handling.
 */
#include "Core/Vodir3DOverlay.h"
#include "Device/Vodir3DProfiler.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DShader.h"
#include "Metal/CMetalBackbufferTexture.h"
#include "Metal/CMetalImGUI.h"
#include "Metal/CMetalOverlay.h"
#include "MetalDrawFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace MetalOverlayTests
{
using Vodir3D::Format;

// A Metal device presenting a 200 x 100 frame.
class MetalOverlay : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        Vodir3DConfig config = DrawConfig();
        // Rendering straight to the back buffer and presenting with the command buffer lets Swap
        // place the overlay draw into the drawable; the profiler is on because the tests read its
        // compilation and frame counts.
        config.SetOption<K3DConfig::Mtl::RenderToBackbuffer>(true);
        config.SetOption<K3DConfig::Mtl::PresentWithCommandBuffer>(true);
        config.SetOption<K3DConfig::Core::EnableProfiler>(true);
        ASSERT_NE(Create(config), nullptr);
        device->SetFrameBufferSize(NSizeT<float>(200, 100));
        // The back buffer is kept in the fixture's textures list, which owns it for the rest of
        // the test.
        textures.push_back(
            device->CreateBackbufferTexture(TargetDesc(200, 100, Format::B8G8R8A8_UNORM), "back"));
        ASSERT_NE(textures.back(), nullptr);
        // Flushes the setup work so its records are not in the log that the test reads next.
        Run();
    }

    static NImage Image(float width, float height)
    {
        // An image of the given size in four-byte A8R8G8B8 pixels; these tests never check the
        // pixel values.
        return NImage(NSizeT<float>(width, height), kNImageFormatA8R8G8B8);
    }

    // The vertices of the overlay draws in the log, as bound (x, y, u, v per vertex).
    static std::vector<std::vector<float>> DrawnVertices(const std::vector<MTLCommandRecord>& log)
    {
        std::vector<std::vector<float>> found;
        // Any vertex buffer binding at least kVertexBytes long is taken as the overlay quad; its
        // first 64 bytes, read from the binding offset, are the 16 floats of four vertices.
        for (const MTLCommandRecord* draw : OfKind(log, MTLCommandKind::DrawIndexed))
            for (const auto& [index, binding] : draw->vertex.buffers)
                if (binding.bytes.size() >= Vodir3DOverlay::kVertexBytes)
                {
                    std::vector<float> floats(16);
                    std::memcpy(floats.data(), binding.bytes.data() + binding.offset, 64);
                    found.push_back(floats);
                }
        return found;
    }
};

TEST_F(MetalOverlay, DeviceMakesTheMetalGUIAndOverlay)
{
    EXPECT_NE(dynamic_cast<CMetalImGUI*>(device->GetGUI()), nullptr);
    std::unique_ptr<Vodir3DOverlay> overlay = device->CreateOverlay();
    EXPECT_NE(dynamic_cast<CMetalOverlay*>(overlay.get()), nullptr);
    // Every program names its profile, checksum and entry point first.
    for (const char* source : {CMetalOverlay::kVertexSource, CMetalImGUI::kVertexSource})
        EXPECT_EQ(std::string(source).rfind(
                      "// vs_5_0\n// Checksum: ffffffff_ffffffff_ffffffff_ffffffff\n// Name: VODIR_", 0),
                  0u);
    for (const char* source : {CMetalOverlay::kFragmentSource, CMetalImGUI::kAlphaFragmentSource,
                               CMetalImGUI::kColorFragmentSource})
        EXPECT_EQ(std::string(source).rfind(
                      "// ps_5_0\n// Checksum: ffffffff_ffffffff_ffffffff_ffffffff\n// Name: VODIR_", 0),
                  0u);
    // The GUI source takes the standard library; the overlay sources only open the namespace.
    EXPECT_NE(std::string(CMetalImGUI::kVertexSource).find("#include <metal_stdlib>"), std::string::npos);
    // The overlay vertex source must contain no #include at all, unlike the GUI source checked
    // above.
    EXPECT_EQ(std::string(CMetalOverlay::kVertexSource).find("#include"), std::string::npos);
    // Compiling the GUI shaders fills in the vertex shader reflection that is read below.
    EXPECT_TRUE(static_cast<CMetalImGUI*>(device->GetGUI())->CreateShaders());
    // The projection: constant buffer 1 covers float4 registers 0 to 3.
    const Vodir3DShader* vertex = device->GetGUI()->GetVertexShader();
    ASSERT_NE(vertex, nullptr);
    const auto& ranges = vertex->GetReflection().constantBufferRanges;
    ASSERT_EQ(ranges.size(), 1u);
    ASSERT_EQ(ranges.count(1), 1u);
    const Vodir3DShaderReflection::ConstantBufferRange& projection = ranges.at(1);
    EXPECT_EQ(projection.first, 0u);
    EXPECT_EQ(projection.last, 3u);
    EXPECT_EQ(projection.count, 4u);
    EXPECT_EQ(projection.kind, 0u);
    EXPECT_EQ(projection.unsized, 0u);
}

TEST_F(MetalOverlay, DrawBeforeAnImageMakesItsObjectsButDrawsNothing)
{
    std::unique_ptr<Vodir3DOverlay> overlay = device->CreateOverlay();
    // Drawing with no image still creates the buffers, shaders, blend state and vertex array, so
    // they are checked here; without a texture, no indexed draw reaches the log.
    overlay->Draw(NPointT<float>(0, 0), false);
    EXPECT_NE(overlay->GetVertexBuffer(), nullptr);
    EXPECT_NE(overlay->GetIndexBuffer(), nullptr);
    ASSERT_NE(overlay->GetVertexShader(), nullptr);
    EXPECT_TRUE(overlay->GetVertexShader()->IsCompiled());
    EXPECT_TRUE(overlay->GetFragmentShader()->IsCompiled());
    EXPECT_NE(overlay->GetBlendState(), nullptr);
    EXPECT_NE(overlay->GetVertexArray(), nullptr);
    EXPECT_TRUE(OfKind(Run(), MTLCommandKind::DrawIndexed).empty());

    // An image without pixels makes no texture either.
    overlay->SetImage(NImage(), Format::B8G8R8A8_UNORM, false);
    EXPECT_EQ(overlay->GetTexture(), nullptr);
}

TEST_F(MetalOverlay, ImageLandsAtItsClipCornersAndLeavesTheRendererBindings)
{
    SetBasicPipeline();
    CMetalTexture* frameTexture = MakeTexture(TargetDesc(4, 4));
    Vodir3DResourceView* frameView = MakeView(*frameTexture, Format::R8G8B8A8_UNORM);
    states.push_back(device->CreateSamplerState(Vodir3DSamplerDesc()));
    auto* frameSampler = static_cast<Vodir3DSamplerState*>(states.back().get());
    // A frame view and sampler are bound to pixel slot 0, as the renderer would bind them, so the
    // test can check that they are still bound after the overlay draws.
    device->SetShaderStageResource(Vodir3D::ShaderType::Pixel, 0, frameView);
    device->SetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0, frameSampler);

    std::unique_ptr<Vodir3DOverlay> overlay = device->CreateOverlay();
    overlay->SetImage(Image(100, 50), Format::B8G8R8A8_UNORM, false);
    ASSERT_NE(overlay->GetTexture(), nullptr);
    EXPECT_EQ(overlay->GetTexture()->GetDesc().mipCount, 6u); // floor(log2(100))
    // Compilations are counted from this point, so the two programs compiled by the first Draw
    // show up as +2.
    const uint32_t compiled = device->GetProfiler()->GetShaderCompilations();
    overlay->Draw(NPointT<float>(10, 20), false);
    EXPECT_EQ(device->GetProfiler()->GetShaderCompilations(),
              compiled + 2); // the compiler reports each program

    // Bottom-left, top-left, bottom-right, top-right; the texture is the image's size: 0..1 both ways.
    const std::vector<float> expected = {-0.9f, -0.4f, 0, 1, -0.9f, 0.6f, 0, 0,
                                         0.1f,  -0.4f, 1, 1, 0.1f,  0.6f, 1, 0};
    // At position (10, 20) on the 200 x 100 target, left x = -1 + 2*10/200 = -0.9, and the
    // 100-pixel width adds 1.0 to give 0.1. Top y = 1 - 2*20/100 = 0.6, and the 50-pixel height
    // takes 1.0 off to give -0.4.
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_NEAR(overlay->GetLastVertices()[i], expected[i], 1e-6) << i;
    // The same 16 floats must reach the GPU as bound vertex bytes, not only appear in
    // GetLastVertices.
    const std::vector<MTLCommandRecord> log = Run();
    const auto draws = OfKind(log, MTLCommandKind::DrawIndexed);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->indexCount, 6u);
    const auto vertices = DrawnVertices(log);
    ASSERT_EQ(vertices.size(), 1u);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_NEAR(vertices[0][i], expected[i], 1e-6) << i;

    // Only the blend, depth-stencil, rasterizer and vertex-array records are the overlay's now.
    EXPECT_EQ(device->GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0), frameView);
    EXPECT_EQ(device->GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0), frameSampler);
    // The blend state and vertex array are left bound to the overlay's objects, so code that draws
    // after the overlay has to bind its own.
    EXPECT_EQ(device->GetBlendState(), overlay->GetBlendState());
    EXPECT_EQ(device->GetVertexArray(), overlay->GetVertexArray());
}

TEST_F(MetalOverlay, FitStretchesOverTheTargetKeepingTheAspect)
{
    std::unique_ptr<Vodir3DOverlay> overlay = device->CreateOverlay();
    overlay->SetImage(Image(100, 100), Format::B8G8R8A8_UNORM, false);
    overlay->Draw(NPointT<float>(0, 0), true);
    // r = 2: sx 0.5, sy 1; the quad covers the target and u runs from -0.5 to 1.5.
    const float(&v)[16] = overlay->GetLastVertices();
    // Each vertex is x, y, u, v: v[0] and v[1] are the bottom-left position and v[12] and v[13]
    // the top-right; v[2] and v[10] are the left and right u, and v[3] and v[7] the bottom and top
    // v.
    EXPECT_FLOAT_EQ(v[0], -1.0f);
    EXPECT_FLOAT_EQ(v[1], -1.0f);
    EXPECT_FLOAT_EQ(v[12], 1.0f);
    EXPECT_FLOAT_EQ(v[13], 1.0f);
    EXPECT_FLOAT_EQ(v[2], -0.5f);
    EXPECT_FLOAT_EQ(v[10], 1.5f);
    EXPECT_FLOAT_EQ(v[7], 0.0f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
}

TEST_F(MetalOverlay, SameSizeAndFormatReuseTheTexture)
{
    std::unique_ptr<Vodir3DOverlay> overlay = device->CreateOverlay();
    overlay->SetImage(Image(16, 8), Format::B8G8R8A8_UNORM, false);
    Vodir3DTexture* first = overlay->GetTexture();
    // Reuse depends on both size and format: the same 16 x 8 BGRA image keeps the texture, while a
    // new size or a new format replaces it.
    overlay->SetImage(Image(16, 8), Format::B8G8R8A8_UNORM, true);
    EXPECT_EQ(overlay->GetTexture(), first);
    overlay->SetImage(Image(8, 8), Format::B8G8R8A8_UNORM, true);
    EXPECT_NE(overlay->GetTexture(), first);
    Vodir3DTexture* second = overlay->GetTexture();
    overlay->SetImage(Image(8, 8), Format::R8G8B8A8_UNORM, true);
    EXPECT_NE(overlay->GetTexture(), second);
    EXPECT_EQ(overlay->GetTexture()->GetDesc().GetFormat(), Format::R8G8B8A8_UNORM);
}

TEST_F(MetalOverlay, SwapPresentsOverlaysIntoTheDrawable)
{
    // Slot adapter: during Swap the device calls Present on the attached overlay, which draws the
    // image at (10, 20).
    class ImageOverlay : public IVodir3DDeviceOverlay
    {
      public:
        explicit ImageOverlay(Vodir3DOverlay& overlay) : mOverlay(overlay) {}
        void Present() override { mOverlay.Draw(NPointT<float>(10, 20), false); }
        void Detached() override {}
        void SetFrameBufferSize(NSizeT<float>) override {}

      private:
        Vodir3DOverlay& mOverlay;
    };
    std::unique_ptr<Vodir3DOverlay> overlay = device->CreateOverlay();
    overlay->SetImage(Image(100, 50), Format::B8G8R8A8_UNORM, false);
    ImageOverlay slot(*overlay);
    device->AttachK3DOverlay(&slot, IVodir3DDeviceOverlay::kSlot0);
    // One swap with the overlay attached must produce exactly one indexed draw, which is the
    // overlay's quad.
    device->Swap();
    device->DetachK3DOverlay(&slot, IVodir3DDeviceOverlay::kSlot0);
    // Waits for the GPU so the command log is complete before it is taken.
    MTLTestControls::WaitUntilGPUIdle();
    std::vector<MTLCommandRecord> log = TakeLog();
    auto draws = OfKind(log, MTLCommandKind::DrawIndexed);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0]->pipelineState, nullptr);
    EXPECT_EQ(DrawnVertices(log).size(), 1u);

    // With the GUI shown, its profiler window is drawn first and the overlay last.
    device->GetGUI()->SetVisible(true);
    device->AttachK3DOverlay(&slot, IVodir3DDeviceOverlay::kSlot0);
    device->Swap();
    // Two more swaps bring the profiler's frame count to three, counting the first swap above.
    device->Swap();
    device->DetachK3DOverlay(&slot, IVodir3DDeviceOverlay::kSlot0);
    MTLTestControls::WaitUntilGPUIdle();
    log = TakeLog();
    draws = OfKind(log, MTLCommandKind::DrawIndexed);
    ASSERT_GT(draws.size(), 2u);
    EXPECT_NE(draws[0]->pipelineState, nullptr);
    // Only the last draw's vertex bindings are searched, so the quad must come after every GUI
    // draw.
    EXPECT_EQ(DrawnVertices({*draws.back()}).size(), 1u);
    EXPECT_EQ(device->GetProfiler()->GetFrameCount(), 3u);
    const auto passes = OfKind(log, MTLCommandKind::RenderPass);
    ASSERT_FALSE(passes.empty());
    // The fresh drawable's zero clear runs before the overlay, which loads it: nothing clears after the draw.
    EXPECT_EQ(passes.back()->loadActions[0], MTLLoadActionLoad);
    EXPECT_EQ(log.back().kind, MTLCommandKind::DrawIndexed);
    // The final pass targets the texture that the layer presented, so the overlay lands in the
    // drawable.
    EXPECT_EQ(passes.back()->destination, Metal().GetMetalLayer().lastPresentedTexture().get());
}
} // namespace MetalOverlayTests

namespace OverlayUploadTests
{
// Records what the overlay uploads.
class UploadTexture : public Vodir3DTestDevice::TestTexture
{
  public:
    using TestTexture::TestTexture;
    // Records the pointer, pitches and extent of each upload instead of copying pixels, so the
    // test can compare them with the image.
    void UpdateSubresource(const void* data, unsigned rowPitch, unsigned slicePitch,
                           const CVodirVector3<unsigned>&, const CVodirVector3<unsigned>& size, unsigned,
                           unsigned) override
    {
        uploads.push_back({data, rowPitch, slicePitch, size.x, size.y});
    }
    struct Upload
    {
        const void* data;
        unsigned rowPitch, slicePitch, width, height;
    };
    std::vector<Upload> uploads;
};

class UploadDevice : public Vodir3DTestDevice::TestDevice
{
  public:
    // Returns an UploadTexture and ignores any initial data, so that only UpdateSubresource calls
    // are recorded; an invalid description gives null.
    std::unique_ptr<Vodir3DTexture> CreateTexture(const Vodir3DTextureDesc& desc,
                                                  const std::vector<Vodir3DSubresourceDataDesc>&, bool,
                                                  const char*) override
    {
        if (!CheckTextureDesc(desc))
            return nullptr;
        return std::make_unique<UploadTexture>(*this, desc);
    }
};

TEST(OverlayUpload, PaddedRowsKeepTheirPitchAndShortImagesUploadNothing)
{
    UploadDevice device;
    Vodir3DOverlay overlay(device);
    // 2 x 2 pixels in rows of 12 bytes: read with that pitch, not the packed 8.
    const std::vector<uint8_t> rows(24, 1);
    overlay.SetImage(NImage(NSizeT<float>(2, 2), kNImageFormatA8R8G8B8, rows.data(), 12),
                     Vodir3D::Format::B8G8R8A8_UNORM, false);
    auto* texture = static_cast<UploadTexture*>(overlay.GetTexture());
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->uploads.size(), 1u);
    // The upload points at the image's own pixel memory, so no repacked copy is made for padded
    // rows.
    EXPECT_EQ(texture->uploads[0].data, overlay.GetImage().GetPixels());
    EXPECT_EQ(texture->uploads[0].rowPitch, 12u);
    EXPECT_EQ(texture->uploads[0].slicePitch, 24u);
    EXPECT_EQ(texture->uploads[0].width, 2u);

    // One byte a pixel cannot fill a four-byte format: the texture is made, nothing is read.
    overlay.SetImage(NImage(NSizeT<float>(4, 4), kNImageFormatA8), Vodir3D::Format::B8G8R8A8_UNORM, false);
    texture = static_cast<UploadTexture*>(overlay.GetTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->uploads.empty());
}
} // namespace OverlayUploadTests
