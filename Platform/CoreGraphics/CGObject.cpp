/*
 * Every object keeps an atomic reference count that starts at 1, and adds itself to a process-wide
 * live tally while it exists. The CF retain, release and count calls forward to these members,
 * treating every non-null reference as an Object.
 */
#include "CGObject.h"

#include "CFData.h"
#include "CGTestControls.h"

namespace
{
std::atomic<long> sLiveObjects{0};
} // namespace

namespace CoreGraphicsStandIn
{
Object::Object()
{
    sLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

Object::~Object()
{
    sLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

void Object::Release() const
{
    // The thread that sees the count fall from 1 deletes the object. Acquire-release ordering
    // makes the other threads' earlier writes visible before the destructor runs.
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

const Object* AsObject(CFTypeRef object)
{
    return static_cast<const Object*>(object);
}
} // namespace CoreGraphicsStandIn

CFTypeRef CFRetain(CFTypeRef object)
{
    if (object != nullptr)
        CoreGraphicsStandIn::AsObject(object)->Retain();
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (object != nullptr)
        CoreGraphicsStandIn::AsObject(object)->Release();
}

CFIndex CFGetRetainCount(CFTypeRef object)
{
    return object != nullptr ? CoreGraphicsStandIn::AsObject(object)->GetCount() : 0;
}

long CGTestControls::GetLiveObjectCount()
{
    return sLiveObjects.load(std::memory_order_relaxed);
}
