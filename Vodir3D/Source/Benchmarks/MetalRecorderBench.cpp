// The command batch: a pass's binds (buffers, inline bytes, textures and samplers, one at a time and in
// ranges) recorded into a batch and replayed into an immediate encoder, for the vertex and fragment stages of
// a render pass and for a compute pass (_Ours); the peer issues the same binds on the immediate encoder
// directly (_Peer). Every 256 batches the command buffer is committed and a new one begun.
#include "Core/CVodirGPU.h"
#include "Device/Vodir3DDevice.h"
#include "MTLTestControls.h"
#include "Metal.h"
#include "Metal/CMetalBatchPool.h"
#include "Metal/CMetalCommandBatch.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalImmediateCommandEncoder.h"
#include "Targets/iOS/Metal/CiOSMetalDevice.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

// Each stage loop runs this many rounds with the slot index i % 8, so slots 0 to 7 are each bound
// twice; a range bind at slot 7 with length 4 covers slots 7 to 10.
constexpr int kBindsPerStage = 16;
// Both the recorded path and the direct path commit after this many iterations, so each command
// buffer holds the binds of 256 iterations on either side.
constexpr int kBatchesPerCommandBuffer = 256;

// A Metal device over the GPU stand-in, with the objects the binds use.
struct RecorderBench
{
    // Resets the test controls and registers the Metal backend before the device is created, since
    // Create goes through that backend; aborts when the device made is not a CMetalDevice.
    RecorderBench()
    {
        MTLTestControls::Reset();
        MTLTestControls::SetCommandLogKept(false);
        Vodir3DRegisterMetalBackend();
        // Made once per process and shared by every benchmark run; Metal is its only supported
        // API, so Create picks the Metal backend.
        static CVodirGPU* gpu = [] {
            auto* made = new CVodirGPU();
            made->supportedAPIs = uint32_t(Vodir3D::API::Metal);
            return made;
        }();
        device = Vodir3DDevice::Create(*gpu, nullptr, 0, 0, 0, 0, Vodir3DConfig());
        metal = dynamic_cast<CMetalDevice*>(device.get());
        if (metal == nullptr)
        {
            std::fprintf(stderr, "MetalRecorderBench: no Metal device\n");
            std::abort();
        }
        MTLDevice mtl = metal->GetMTLDevice();
        queue = MTLStrong<MTLCommandQueue>::Adopt(mtl.newCommandQueue());
        // 4096 bytes holds every offset the binds use: the fixed 64 and 128 and the range offsets
        // up to 768.
        buffer = MTLStrong<MTLBuffer>::Adopt(mtl.newBufferWithLength(4096, MTLResourceStorageModeShared));
        MTLTextureDescriptor d =
            MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 4, 4, false);
        // Shader read covers the texture binds, and render target is needed because BeginPass uses
        // the same texture as the color attachment.
        d.usage = MTLTextureUsageShaderRead | MTLTextureUsageRenderTarget;
        texture = MTLStrong<MTLTexture>::Adopt(mtl.newTextureWithDescriptor(d));
        sampler = MTLStrong<MTLSamplerState>::Adopt(mtl.newSamplerStateWithDescriptor(MTLSamplerDescriptor()));
        // The range binds take arrays of four; every slot holds the same object, owned by the
        // strong members.
        for (int i = 0; i < 4; ++i)
        {
            buffers[i] = buffer.get();
            textures[i] = texture.get();
            samplers[i] = sampler.get();
        }
    }
    // The device goes first, then the GPU is waited on, before the factory is cleared and the
    // controls are reset; pool is declared first, so it is destroyed last, after every strong
    // member has been released.
    ~RecorderBench()
    {
        device.reset();
        MTLTestControls::WaitUntilGPUIdle();
        Vodir3DSetMetalDeviceFactory(nullptr);
        MTLTestControls::Reset();
    }

    MTLAutoreleasePool pool;
    std::unique_ptr<Vodir3DDevice> device;
    CMetalDevice* metal = nullptr;
    MTLStrong<MTLCommandQueue> queue;
    MTLStrong<MTLBuffer> buffer;
    MTLStrong<MTLTexture> texture;
    MTLStrong<MTLSamplerState> sampler;
    MTLBuffer buffers[4];
    // One offset per range slot, all inside the 4096-byte buffer.
    NSUInteger offsets[4] = {0, 256, 512, 768};
    MTLTexture textures[4];
    MTLSamplerState samplers[4];
    // Per-slot LOD clamps of 0 to 8 for the clamped range sampler bind.
    float minimums[4] = {0, 0, 0, 0};
    float maximums[4] = {8, 8, 8, 8};
    uint8_t bytes[64] = {};
};

// Issues 12 binds per round against either a CMetalCommandBatch or the immediate encoder, so both
// sides make the same calls; 12 is the factor in Run's item count.
template <class Encoder> void RenderBinds(const RecorderBench& b, Encoder& batch)
{
    for (int i = 0; i < kBindsPerStage; ++i)
    {
        const NSUInteger index = NSUInteger(i % 8);
        batch.SetVertexBuffer(b.buffer.get(), 64, index);
        batch.SetVertexBufferOffset(128, index);
        batch.SetVertexBytes(b.bytes, sizeof(b.bytes), index);
        batch.SetVertexBuffers(b.buffers, b.offsets, NSRange{index, 4});
        batch.SetVertexTexture(b.texture.get(), index);
        batch.SetVertexSamplerState(b.sampler.get(), index);
        batch.SetFragmentBuffer(b.buffer.get(), 64, index);
        batch.SetFragmentBytes(b.bytes, sizeof(b.bytes), index);
        batch.SetFragmentTextures(b.textures, NSRange{index, 4});
        batch.SetFragmentSamplerStates(b.samplers, NSRange{index, 4});
        batch.SetFragmentSamplerState(b.sampler.get(), 0.0f, 4.0f, index);
        batch.SetFragmentSamplerStates(b.samplers, b.minimums, b.maximums, NSRange{index, 4});
    }
}

// The compute counterpart issues 10 binds per round, which is the factor 10 in Run.
template <class Encoder> void ComputeBinds(const RecorderBench& b, Encoder& batch)
{
    for (int i = 0; i < kBindsPerStage; ++i)
    {
        const NSUInteger index = NSUInteger(i % 8);
        batch.SetBuffer(b.buffer.get(), 64, index);
        batch.SetBufferOffset(128, index);
        batch.SetBytes(b.bytes, sizeof(b.bytes), index);
        batch.SetBuffers(b.buffers, b.offsets, NSRange{index, 4});
        batch.SetTexture(b.texture.get(), index);
        batch.SetTextures(b.textures, NSRange{index, 4});
        batch.SetSamplerState(b.sampler.get(), index);
        batch.SetSamplerStates(b.samplers, NSRange{index, 4});
        batch.SetSamplerState(b.sampler.get(), 0.0f, 4.0f, index);
        batch.SetSamplerStates(b.samplers, b.minimums, b.maximums, NSRange{index, 4});
    }
}

// Opens the pass the binds go to on a fresh command buffer.
void BeginPass(RecorderBench& b, CMetalImmediateCommandEncoder& encoder, bool render)
{
    // Each pass gets a new command buffer from the queue, since EndPass commits the previous one.
    encoder.AssignCommandBuffer(b.queue->commandBuffer());
    if (render)
    {
        MTLRenderPassDescriptor pass = MTLRenderPassDescriptor::renderPassDescriptor();
        pass.colorAttachments[0].texture = b.texture.get();
        pass.colorAttachments[0].storeAction = MTLStoreActionStore;
        encoder.BeginRenderEncoder(pass);
    }
    else
    {
        encoder.BeginComputeEncoder(false);
    }
}

// Encoding has to end before the command buffer is committed.
void EndPass(CMetalImmediateCommandEncoder& encoder)
{
    encoder.EndEncoding();
    encoder.CommitCommandBuffer();
}

// Binds a pass's worth per iteration: recorded into a batch and replayed (recorded), or straight on the
// immediate encoder.
void Run(benchmark::State& state, bool render, bool recorded)
{
    // b is declared before pool and encoder, so they are destroyed first while the device in b is
    // still alive.
    RecorderBench b;
    CMetalBatchPool pool;
    CMetalImmediateCommandEncoder encoder(*b.metal);
    BeginPass(b, encoder, render);
    int batches = 0;
    for (auto _ : state)
    {
        if (recorded)
        {
            // A new batch each iteration, recorded in the state of the pass that is open, then
            // replayed into the open encoder.
            CMetalCommandBatch* batch = pool.AllocateBatch();
            batch->BeginRecording(render ? IMetalCommandBufferEncoder::kStateRender
                                         : IMetalCommandBufferEncoder::kStateCompute);
            if (render)
                RenderBinds(b, *batch);
            else
                ComputeBinds(b, *batch);
            batch->EndRecording();
            encoder.EncodeAndDiscardBatch(batch);
        }
        else if (render)
        {
            RenderBinds(b, encoder);
        }
        else
        {
            ComputeBinds(b, encoder);
        }
        // Counts iterations on both paths, so recorded and direct runs commit at the same points.
        if (++batches == kBatchesPerCommandBuffer)
        {
            EndPass(encoder);
            BeginPass(b, encoder, render);
            batches = 0;
        }
    }
    // Closes and commits the last, possibly partial, buffer and waits for it before b is torn
    // down.
    EndPass(encoder);
    encoder.WaitUntilCompleted();
    // Counts single bind calls: 1000 render iterations give 1000 * 16 * 12 = 192,000 items.
    state.SetItemsProcessed(state.iterations() * kBindsPerStage * (render ? 12 : 10));
}

void RenderBinds_Ours(benchmark::State& state)
{
    Run(state, true, true);
}
BENCHMARK(RenderBinds_Ours);

void RenderBinds_Peer(benchmark::State& state)
{
    Run(state, true, false);
}
BENCHMARK(RenderBinds_Peer);

void ComputeBinds_Ours(benchmark::State& state)
{
    Run(state, false, true);
}
BENCHMARK(ComputeBinds_Ours);

void ComputeBinds_Peer(benchmark::State& state)
{
    Run(state, false, false);
}
BENCHMARK(ComputeBinds_Peer);

} // namespace
