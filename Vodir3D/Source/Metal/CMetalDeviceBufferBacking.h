#pragma once

#include "Metal/CMetalBufferPool.h"
#include "Metal/MetalTimePoint.h"
#include "MTLBuffer.h"
#include "NString.h"

#include <cstdint>
#include <vector>

class CMetalDevice;

// Where the instances of a device buffer live: the Metal buffer and byte offset of each instance, and when the
// GPU last used it.
class CMetalDeviceBufferBacking
{
  public:
    virtual ~CMetalDeviceBufferBacking() = default;

    virtual uint64_t GetBufferOffset(uint32_t index) const = 0;
    virtual bool GetIsPooledBacked() const = 0;
    virtual uint32_t GetInstanceCount() const { return uint32_t(mBuffers.size()); }
    // False, changing nothing, when the memory could not be had.
    virtual bool AllocateMoreInstances(uint32_t count) = 0;
    virtual bool AllocateMoreInstancesInPlace(uint32_t count, uint32_t current, uint32_t last) = 0;
    virtual void SetInstanceLastRead(uint32_t index, MetalTimePoint point) = 0;
    virtual MetalTimePoint GetInstanceLastRead(uint32_t index) const = 0;
    virtual void SetInstanceLastWrite(uint32_t index, MetalTimePoint point) = 0;
    virtual MetalTimePoint GetInstanceLastWrite(uint32_t index) const = 0;
    virtual MetalTimePoint GetInstanceLastAccess(uint32_t index) const = 0;
    virtual void SetName(const NString&) {}
    // The device is gone: the destructor then touches neither the device's queue nor its pools.
    virtual void Abandon() = 0;

    MTLBuffer GetBuffer(uint32_t index) const { return mBuffers[index]; }

  protected:
    std::vector<MTLBuffer> mBuffers; // index = instance
};

// One Metal buffer of the backing's own holding every instance, instance i at i x stride.
class CMetalDeviceBufferDirectBacking final : public CMetalDeviceBufferBacking
{
  public:
    CMetalDeviceBufferDirectBacking(CMetalDevice& device, NSUInteger options, uint64_t stride, const void* data,
                                    uint64_t allocatedSize, const NString& name);
    ~CMetalDeviceBufferDirectBacking() override;

    bool IsValid() const { return bool(mBuffer); }
    void Abandon() override { mAbandoned = true; }
    uint64_t GetBufferOffset(uint32_t index) const override { return uint64_t(index) * mStride; }
    bool GetIsPooledBacked() const override { return false; }
    bool AllocateMoreInstances(uint32_t count) override;
    bool AllocateMoreInstancesInPlace(uint32_t, uint32_t, uint32_t) override { return true; }
    void SetInstanceLastRead(uint32_t index, MetalTimePoint point) override { Stamp(index, point); }
    MetalTimePoint GetInstanceLastRead(uint32_t index) const override { return mTimes[index]; }
    void SetInstanceLastWrite(uint32_t index, MetalTimePoint point) override { Stamp(index, point); }
    MetalTimePoint GetInstanceLastWrite(uint32_t index) const override { return mTimes[index]; }
    MetalTimePoint GetInstanceLastAccess(uint32_t index) const override { return mTimes[index]; }

  private:
    // Reads and writes share one time point; ids grow with positions here.
    void Stamp(uint32_t index, MetalTimePoint point)
    {
        if (point.commandBufferId >= mTimes[index].commandBufferId)
            mTimes[index] = point;
    }

    uint64_t mStride;
    MTLStrong<MTLBuffer> mBuffer;
    CMetalDevice& mDevice;
    NSUInteger mOptions;
    std::vector<MetalTimePoint> mTimes;
    bool mAbandoned = false;
};

// Each instance a slice of the device's buffer pool for the backing's resource options.
class CMetalDeviceBufferPooledBacking final : public CMetalDeviceBufferBacking
{
  public:
    CMetalDeviceBufferPooledBacking(CMetalBufferPool& pool, uint64_t instanceSize, const NString& name);
    ~CMetalDeviceBufferPooledBacking() override;

    bool IsValid() const { return !mInstances.empty(); }
    void Abandon() override { mInstances.clear(); } // the slices died with their pool
    uint64_t GetBufferOffset(uint32_t index) const override { return mInstances[index]->GetOffset(); }
    bool GetIsPooledBacked() const override { return true; }
    bool AllocateMoreInstances(uint32_t count) override;
    bool AllocateMoreInstancesInPlace(uint32_t count, uint32_t current, uint32_t last) override;
    void SetInstanceLastRead(uint32_t index, MetalTimePoint point) override;
    MetalTimePoint GetInstanceLastRead(uint32_t index) const override { return mInstances[index]->lastRead; }
    void SetInstanceLastWrite(uint32_t index, MetalTimePoint point) override;
    MetalTimePoint GetInstanceLastWrite(uint32_t index) const override { return mInstances[index]->lastWrite; }
    MetalTimePoint GetInstanceLastAccess(uint32_t index) const override;
    CMetalBufferPool::CBufferInstance* GetPoolInstance(uint32_t index) const { return mInstances[index]; }

  private:
    static void Release(CMetalBufferPool::CBufferInstance* instance);
    // Fresh slices; false (none kept) when the pool could not supply them all.
    bool Take(uint32_t count, std::vector<CMetalBufferPool::CBufferInstance*>& out);

    uint64_t mInstanceSize;
    CMetalBufferPool& mPool;
    std::vector<CMetalBufferPool::CBufferInstance*> mInstances;
};
