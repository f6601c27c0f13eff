#pragma once

// Forward declarations of the GPU interface stand-in.

namespace MetalStandIn
{
// Object is the base that the AsObject overloads return; the other names are the classes that the
// handles point to.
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

// The object base of each implementation class, so that handles need not see the classes themselves.
Object* AsObject(DeviceImpl* impl);
Object* AsObject(CommandQueueImpl* impl);
Object* AsObject(CommandBufferImpl* impl);
Object* AsObject(EncoderImpl* impl);
Object* AsObject(BufferImpl* impl);
Object* AsObject(TextureImpl* impl);
Object* AsObject(SamplerStateImpl* impl);
Object* AsObject(DepthStencilStateImpl* impl);
Object* AsObject(RenderPipelineStateImpl* impl);
Object* AsObject(ComputePipelineStateImpl* impl);
Object* AsObject(FenceImpl* impl);
Object* AsObject(LibraryImpl* impl);
Object* AsObject(FunctionImpl* impl);
Object* AsObject(LayerImpl* impl);
Object* AsObject(DrawableImpl* impl);
Object* AsObject(CaptureScopeImpl* impl);
Object* AsObject(CaptureManagerImpl* impl);
} // namespace MetalStandIn

// The public handle types and the two descriptor structs, in the global namespace like the real
// interface.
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
