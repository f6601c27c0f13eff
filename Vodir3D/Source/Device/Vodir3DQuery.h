#pragma once

#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DResource.h"
#include "Device/Vodir3DStateDesc.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A query's answer, shared between the front end that waits and the query that answers; written once.
class Vodir3DAsyncQueryData
{
  public:
    static constexpr unsigned long kCapacity = 15;

    // Results longer than the inline buffer are refused (returns false, stays not ready).
    bool SetData(const void* data, unsigned long length);
    // 0 while not ready (without kQueryWait); the stored length, copying nothing, when `size` is too small.
    unsigned long GetData(void* out, unsigned long size, uint32_t flags) const;
    bool IsReady() const { return mReady.load(std::memory_order_acquire); }

  private:
    std::atomic<uint8_t> mReady{0};
    uint8_t mData[kCapacity] = {};
    uint64_t mLength = 0;
};

// A GPU query of the device.
class Vodir3DQuery : public Vodir3DResource
{
  public:
    Vodir3DQuery(Vodir3DDevice& device, Vodir3D::QueryType type)
        : Vodir3DResource(device, Vodir3D::ResourceType::None), mType(type)
    {
    }

    virtual void Begin() = 0;
    virtual void End(const std::shared_ptr<Vodir3DAsyncQueryData>& target) = 0;
    virtual uint32_t GetDataSize() = 0;
    virtual uint32_t GetData(void* out, unsigned long size, uint32_t flags) = 0;
    virtual void BeginGetDataAsync(const std::shared_ptr<Vodir3DAsyncQueryData>&) {}

    Vodir3D::QueryType GetType() const { return mType; }

  protected:
    // The backend's reference count of the query.
    std::atomic<uint32_t> mCounter{0};

  private:
    Vodir3D::QueryType mType;
};
