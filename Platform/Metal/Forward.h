#pragma once

// Forward declarations of the GPU interface stand-in.

namespace MetalStandIn
{
class Object;
class DeviceImpl;
class CommandQueueImpl;
class CommandBufferImpl;
class EncoderImpl;
class BufferImpl;
class TextureImpl;
class SamplerStateImpl;
class DepthStencilStateImpl;
class RenderPipelineStateImpl;
class ComputePipelineStateImpl;
class FenceImpl;
class LibraryImpl;
class FunctionImpl;
class LayerImpl;
class DrawableImpl;
class CaptureScopeImpl;
class CaptureManagerImpl;
} // namespace MetalStandIn

class MTLDevice;
class MTLCommandQueue;
class MTLCommandBuffer;
class MTLRenderCommandEncoder;
class MTLComputeCommandEncoder;
class MTLBlitCommandEncoder;
class MTLBuffer;
class MTLTexture;
class MTLSamplerState;
class MTLDepthStencilState;
class MTLRenderPipelineState;
class MTLComputePipelineState;
class MTLFence;
class MTLLibrary;
class MTLFunction;
class CAMetalLayer;
class CAMetalDrawable;
class MTLCaptureScope;
class MTLCaptureManager;
struct MTLTextureDescriptor;
struct MTLRenderPassDescriptor;
