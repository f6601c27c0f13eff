// Texture data to and from the GPU: a 4096x4096 BGRA8 texture (64 MiB) copied into a shared buffer by a blit
// and read from the buffer's contents, and filled from host memory with replaceRegion, each against memcpy of
// the same 64 MiB; render targets cleared by a pass, against memset.
#include "Metal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// One row is 4096 texels of 4 bytes (16384 bytes), so the texture is 16384 × 4096 = 67,108,864
// bytes.
constexpr NSUInteger kSide = 4096;
constexpr NSUInteger kRow = kSide * 4;
constexpr size_t kBytes = size_t(kRow) * kSide;

// Aborts instead of returning, so a wrong result ends the run before anything is timed.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "MTLTextureCopyBench: %s\n", what);
    std::abort();
}

// Deterministic xorshift data, so every call yields identical bytes and the texture cannot hold
// uniform or trivially repeating content.
std::vector<uint8_t> Texels()
{
    std::vector<uint8_t> texels(kBytes);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < kBytes; i += 4)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(&texels[i], &x, 4);
    }
    return texels;
}

struct Gpu
{
    Gpu()
    {
        device = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
        if (!device)
            Fail("no device");
        queue = MTLStrong<MTLCommandQueue>::Adopt(device->newCommandQueue());
        MTLTextureDescriptor d =
            MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatBGRA8Unorm, kSide, kSide, false);
        texture = MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(d));
        // Shared storage makes the buffer's contents readable by the CPU after the blit.
        buffer = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(kBytes, MTLResourceStorageModeShared));
        if (!queue || !texture || !buffer)
            Fail("no queue, texture or buffer");
    }

    // Fills mip level 0 from host memory with a row pitch of kRow; this is a CPU-side write with
    // no command buffer.
    void Upload(const uint8_t* texels) const
    {
        texture->replaceRegion(MTLRegionMake2D(0, 0, kSide, kSide), 0, texels, kRow);
    }

    // The texture into the buffer by a blit; the buffer's contents once the GPU is done.
    const uint8_t* Readback() const
    {
        // A pool per call releases each readback's command buffer and encoder, so repeated
        // iterations do not pile them up.
        MTLAutoreleasePool pool;
        MTLCommandBuffer commands = queue->commandBuffer();
        MTLBlitCommandEncoder blit = commands.blitCommandEncoder();
        // Slice 0, level 0 and the whole texture go to buffer offset 0, with kRow per row and
        // kBytes per image.
        blit.copyFromTextureToBuffer(texture, 0, 0, {0, 0, 0}, {kSide, kSide, 1}, buffer, 0, kRow, kBytes);
        blit.endEncoding();
        commands.commit();
        // The CPU must not read contents before the copy finishes, so the call waits for the GPU
        // here.
        commands.waitUntilCompleted();
        return static_cast<const uint8_t*>(buffer->contents());
    }

    // Declared first, so it exists before the constructor body runs and is torn down after the
    // strong references are released.
    MTLAutoreleasePool pool;
    MTLStrong<MTLDevice> device;
    MTLStrong<MTLCommandQueue> queue;
    MTLStrong<MTLTexture> texture;
    MTLStrong<MTLBuffer> buffer;
};

// Both directions once before timing: what the texture hands back must be what went in, as memcpy's copy is.
void Check(Gpu& gpu, const std::vector<uint8_t>& texels)
{
    std::vector<uint8_t> copy(kBytes);
    std::memcpy(copy.data(), texels.data(), kBytes);
    gpu.Upload(texels.data());
    // Checks the upload-and-blit path against an independent memcpy copy of the same data.
    if (std::memcmp(gpu.Readback(), copy.data(), kBytes) != 0)
        Fail("the blit read back other bytes than the upload and memcpy");
    std::vector<uint8_t> direct(kBytes);
    // Reads the texture back without a blit, so a fault in replaceRegion is not hidden by a
    // matching fault in the blit.
    gpu.texture->getBytes(direct.data(), kRow, MTLRegionMake2D(0, 0, kSide, kSide), 0);
    if (direct != copy)
        Fail("replaceRegion stored other bytes than memcpy");
}

void Memcpy(benchmark::State& state)
{
    const std::vector<uint8_t> texels = Texels();
    // Zero-filled ahead of time, so page faults on the destination fall outside the timed loop.
    std::vector<uint8_t> out(kBytes, 0);
    for (auto _ : state)
    {
        std::memcpy(out.data(), texels.data(), kBytes);
        // DoNotOptimize and ClobberMemory keep the compiler from dropping a copy whose result is
        // never read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Reported as bytes so the results read as throughput comparable with the GPU runs.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void TextureReadback_Ours(benchmark::State& state)
{
    Gpu gpu;
    const std::vector<uint8_t> texels = Texels();
    Check(gpu, texels);
    // Uploaded once, so every timed iteration reads back the same contents and only the readback
    // is measured.
    gpu.Upload(texels.data());
    for (auto _ : state)
    {
        const uint8_t* read = gpu.Readback();
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
// Real time is used because the thread spends most of each iteration waiting on the GPU rather
// than using CPU.
BENCHMARK(TextureReadback_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void TextureReadback_Peer(benchmark::State& state)
{
    Memcpy(state);
}
BENCHMARK(TextureReadback_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

void TextureUpload_Ours(benchmark::State& state)
{
    Gpu gpu;
    const std::vector<uint8_t> texels = Texels();
    Check(gpu, texels);
    for (auto _ : state)
    {
        gpu.Upload(texels.data());
        // Nothing reads the texture here, so ClobberMemory is what stops the upload loop from
        // being treated as dead.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(TextureUpload_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void TextureUpload_Peer(benchmark::State& state)
{
    Memcpy(state);
}
BENCHMARK(TextureUpload_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Render targets cleared by a pass's load actions: a 1024x1024 BGRA8 colour target and a Depth32Float_Stencil8
// target (depth and stencil), against memset of the same bytes.
constexpr NSUInteger kTargetSide = 1024;
// 1024 × 1024 texels at 4 colour bytes plus 8 depth-and-stencil bytes gives 12,582,912 bytes per
// clear.
constexpr size_t kTargetBytes = size_t(kTargetSide) * kTargetSide * (4 + 8);

void RenderTargetClear_Ours(benchmark::State& state)
{
    Gpu gpu;
    auto target = [&](MTLPixelFormat format) {
        MTLTextureDescriptor d =
            MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(format, kTargetSide, kTargetSide, false);
        d.usage = MTLTextureUsageRenderTarget;
        return MTLStrong<MTLTexture>::Adopt(gpu.device->newTextureWithDescriptor(d));
    };
    MTLStrong<MTLTexture> colour = target(MTLPixelFormatBGRA8Unorm);
    MTLStrong<MTLTexture> depth = target(MTLPixelFormatDepth32Float_Stencil8);
    if (!colour || !depth)
        Fail("no render targets");
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = colour;
    pass.colorAttachments[0].loadAction = MTLLoadActionClear;
    pass.colorAttachments[0].clearColor = MTLClearColorMake(0.25, 0.5, 0.75, 1.0);
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = MTLLoadActionClear;
    pass.depthAttachment.clearDepth = 1.0;
    // The same combined texture serves as both the depth and the stencil attachment.
    pass.stencilAttachment.texture = depth;
    pass.stencilAttachment.loadAction = MTLLoadActionClear;
    for (auto _ : state)
    {
        MTLAutoreleasePool pool;
        MTLCommandBuffer commands = gpu.queue->commandBuffer();
        // An encoder with no draws still applies the clear load actions, so beginning and ending
        // it is the whole clear.
        MTLRenderCommandEncoder encoder = commands.renderCommandEncoderWithDescriptor(pass);
        encoder.endEncoding();
        commands.commit();
        commands.waitUntilCompleted();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTargetBytes));
}
BENCHMARK(RenderTargetClear_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void RenderTargetClear_Peer(benchmark::State& state)
{
    std::vector<uint8_t> colour(size_t(kTargetSide) * kTargetSide * 4), depth(size_t(kTargetSide) * kTargetSide * 8);
    for (auto _ : state)
    {
        // Fixed fill bytes stand for the clear values, over the same byte counts the GPU pass
        // writes.
        std::memset(colour.data(), 0x40, colour.size());
        std::memset(depth.data(), 0x3F, depth.size());
        benchmark::DoNotOptimize(colour.data());
        benchmark::DoNotOptimize(depth.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTargetBytes));
}
BENCHMARK(RenderTargetClear_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
