/*
 * Keeps a per-thread stack of autorelease frames. Autorelease appends to the innermost frame, each
 * MTLAutoreleasePool opens a frame and remembers its depth, and ending or draining a pool releases
 * the objects in its frames. The AsObject functions turn each implementation pointer into its
 * Object base for the handle template, here where the full class definitions make that conversion
 * possible.
 */
#include "MTLInternal.h"

#include <vector>

namespace
{
// Frames of autoreleased objects of this thread; frame 0 stands for "no pool" and is released when the thread ends.
struct AutoreleaseFrames
{
    // Starting with one frame means Autorelease always finds a frame, even when no pool is open.
    std::vector<std::vector<const MetalStandIn::Object*>> frames{1};

    // Runs at thread exit and releases the innermost frames first and frame 0 last.
    ~AutoreleaseFrames()
    {
        while (!frames.empty())
        {
            ReleaseFrame(frames.size() - 1);
            frames.pop_back();
        }
    }

    void ReleaseFrame(size_t depth)
    {
        // Releasing may autorelease more objects into the same frame: take the list until it stays empty.
        while (!frames[depth].empty())
        {
            std::vector<const MetalStandIn::Object*> objects;
            // Swapping the list out first means objects autoreleased during the releases land in
            // the emptied frame, not in the vector being iterated.
            objects.swap(frames[depth]);
            for (const MetalStandIn::Object* object : objects)
                object->Release();
        }
    }
};

AutoreleaseFrames& Frames()
{
    // thread_local gives each thread its own frames, destroyed when that thread ends.
    thread_local AutoreleaseFrames frames;
    return frames;
}
} // namespace

void MetalStandIn::Autorelease(const Object* object)
{
    if (object)
        Frames().frames.back().push_back(object);
}

MTLAutoreleasePool::MTLAutoreleasePool()
{
    AutoreleaseFrames& frames = Frames();
    frames.frames.emplace_back();
    mDepth = frames.frames.size() - 1;
}

MTLAutoreleasePool::~MTLAutoreleasePool()
{
    // If an outer pool ends first, it pops this pool's frame too. With depths 1 and 2, the outer
    // end leaves size 1, so the inner destructor's loop never runs.
    AutoreleaseFrames& frames = Frames();
    // Inner pools left open (out of order) end with this one.
    while (frames.frames.size() > mDepth)
    {
        frames.ReleaseFrame(frames.frames.size() - 1);
        frames.frames.pop_back();
    }
}

void MTLAutoreleasePool::drain()
{
    AutoreleaseFrames& frames = Frames();
    // A frame already popped by an outer pool's end makes drain do nothing.
    if (mDepth < frames.frames.size())
        frames.ReleaseFrame(mDepth);
}

MetalStandIn::Object* MetalStandIn::AsObject(DeviceImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(CommandQueueImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(CommandBufferImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(EncoderImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(BufferImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(TextureImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(SamplerStateImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(DepthStencilStateImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(RenderPipelineStateImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(ComputePipelineStateImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(FenceImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(LibraryImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(FunctionImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(LayerImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(DrawableImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(CaptureScopeImpl* impl)
{
    return impl;
}

MetalStandIn::Object* MetalStandIn::AsObject(CaptureManagerImpl* impl)
{
    return impl;
}
