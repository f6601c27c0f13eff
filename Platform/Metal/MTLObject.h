#pragma once

// Object model of the GPU interface stand-in.
//
// Every platform object (device, queue, command buffer, encoder, buffer, texture, state, library, function, fence,
// layer, drawable, capture scope) is a reference-counted object behind a one-pointer handle, the counterpart of an
// `id<...>`: handles copy freely and own nothing. `[obj retain]` / `[obj release]` / `[obj autorelease]` become
// `obj.retain()` / `obj.release()` / `obj.autorelease()`. A message `[obj doThing:a with:b]` becomes the method
// `obj.doThing(a, b)`, named after the selector's first part. A call on a null handle does nothing and returns
// zero (a null handle, 0, false, an empty string), as a message to nil does.
//
// Methods named new... return an object the caller owns (+1). Other factories (commandBuffer,
// renderCommandEncoderWithDescriptor, nextDrawable, ...) return an autoreleased object that lives until the
// innermost MTLAutoreleasePool of the calling thread ends (or, without one, until the thread ends).
//
// MTLStrong<Handle> is an owning reference (a strong property): descriptors hold their objects through it.

#include "Forward.h"
#include "NRefCounted.h"

#include <cstdint>
#include <string>
#include <utility>

namespace MetalStandIn
{
// Base of every implementation object.
class Object : public NRefCounted
{
  public:
    std::string mLabel;

  protected:
    ~Object() override = default;
};

void Autorelease(const Object* object);
} // namespace MetalStandIn

template <class Derived, class Impl>
class MTLHandle
{
  public:
    MTLHandle() = default;
    MTLHandle(std::nullptr_t) {}
    explicit MTLHandle(Impl* impl) : mImpl(impl) {}

    explicit operator bool() const { return mImpl != nullptr; }
    friend bool operator==(const MTLHandle& a, const MTLHandle& b) { return a.mImpl == b.mImpl; }
    friend bool operator!=(const MTLHandle& a, const MTLHandle& b) { return a.mImpl != b.mImpl; }

    Derived retain() const
    {
        if (mImpl)
            MetalStandIn::AsObject(mImpl)->Retain();
        return Derived(mImpl);
    }
    void release() const
    {
        if (mImpl)
            MetalStandIn::AsObject(mImpl)->Release();
    }
    Derived autorelease() const
    {
        if (mImpl)
            MetalStandIn::Autorelease(MetalStandIn::AsObject(mImpl));
        return Derived(mImpl);
    }
    int32_t retainCount() const { return mImpl ? MetalStandIn::AsObject(mImpl)->GetRetainCount() : 0; }

    std::string label() const { return mImpl ? MetalStandIn::AsObject(mImpl)->mLabel : std::string(); }
    void setLabel(const std::string& label) const
    {
        if (mImpl)
            MetalStandIn::AsObject(mImpl)->mLabel = label;
    }

    // The implementation object; also the identity the command log records.
    Impl* get() const { return mImpl; }

  protected:
    Impl* mImpl = nullptr;
};

// Owning reference: retains what it is given and releases it when replaced or destroyed.
template <class Handle>
class MTLStrong
{
  public:
    MTLStrong() = default;
    MTLStrong(std::nullptr_t) {}
    MTLStrong(Handle handle) : mHandle(handle.retain()) {}
    MTLStrong(const MTLStrong& other) : mHandle(other.mHandle.retain()) {}
    MTLStrong(MTLStrong&& other) noexcept : mHandle(std::exchange(other.mHandle, Handle())) {}
    ~MTLStrong() { mHandle.release(); }

    MTLStrong& operator=(const MTLStrong& other)
    {
        Handle kept = other.mHandle.retain();
        mHandle.release();
        mHandle = kept;
        return *this;
    }
    MTLStrong& operator=(MTLStrong&& other) noexcept
    {
        if (this != &other)
        {
            mHandle.release();
            mHandle = std::exchange(other.mHandle, Handle());
        }
        return *this;
    }
    MTLStrong& operator=(Handle handle) { return *this = MTLStrong(handle); }
    MTLStrong& operator=(std::nullptr_t) { return *this = MTLStrong(); }

    // Takes over a reference the caller already owns (the result of a new... call) without retaining again.
    static MTLStrong Adopt(Handle handle)
    {
        MTLStrong strong;
        strong.mHandle = handle;
        return strong;
    }

    operator Handle() const { return mHandle; }
    const Handle* operator->() const { return &mHandle; }
    Handle get() const { return mHandle; }
    explicit operator bool() const { return bool(mHandle); }

  private:
    Handle mHandle;
};

// Scope of autoreleased objects on this thread; pools nest and must end in reverse order on their own thread.
class MTLAutoreleasePool
{
  public:
    MTLAutoreleasePool();
    ~MTLAutoreleasePool();
    MTLAutoreleasePool(const MTLAutoreleasePool&) = delete;
    MTLAutoreleasePool& operator=(const MTLAutoreleasePool&) = delete;

    // Releases what was autoreleased into this pool so far; the pool stays open.
    void drain();

  private:
    size_t mDepth;
};
