#pragma once

// Base of the stand-in's objects (not part of its interface): the reference count and the live-object tally.

#include "CGBase.h"

#include <atomic>

namespace CoreGraphicsStandIn
{
class Object
{
  public:
    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void Retain() const { mCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const;
    long GetCount() const { return mCount.load(std::memory_order_relaxed); }

  protected:
    virtual ~Object();

  private:
    mutable std::atomic<long> mCount{1};
};

const Object* AsObject(CFTypeRef object);
} // namespace CoreGraphicsStandIn
