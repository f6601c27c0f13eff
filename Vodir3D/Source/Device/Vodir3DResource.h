#pragma once

#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DResourceDesc.h"
#include "Forward.h"
#include "NString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Everything a device creates: knows its device, carries a debug name and a type, and tells the device when
// it is born and when it dies. A resource may outlive its device; it then leaves the device alone.
class Vodir3DResource
{
  public:
    Vodir3DResource(Vodir3DDevice& device, Vodir3D::ResourceType type);
    virtual ~Vodir3DResource();
    Vodir3DResource(const Vodir3DResource&) = delete;
    Vodir3DResource& operator=(const Vodir3DResource&) = delete;

    // Lets the backend label its native object.
    virtual void UpdateName() {}

    void SetName(const NString& name);
    const NString& GetName() const { return mName; }
    Vodir3DDevice& GetDevice() const { return mDevice; }
    bool IsDeviceAlive() const { return !mWeakDevice.expired(); }
    Vodir3D::ResourceType GetResourceType() const { return mType; }

  private:
    Vodir3DDevice& mDevice;
    std::weak_ptr<Vodir3DDevice> mWeakDevice;
    NString mName;
    Vodir3D::ResourceType mType;
};

// The result of an asynchronous read-back, shared by the front end that asks and the storage that answers.
// Written once, before the ready flag; read only after it.
class Vodir3DAsyncReadData
{
  public:
    struct MapInfo
    {
        void* data = nullptr;
        uint32_t rowPitch = 0;
        uint32_t slicePitch = 0;
    };

    void SetAsyncReadData(std::vector<MapInfo>& maps, std::unique_ptr<uint8_t[]>& bytes);
    // False, leaving `out` alone, before the data is ready or for a sub-resource it does not hold.
    bool GetAsyncReadData(unsigned subresource, MapInfo& out) const;
    bool IsReady() const { return mReady.load(); }

  private:
    std::atomic<bool> mReady{false};
    std::vector<MapInfo> mMaps;
    std::unique_ptr<uint8_t[]> mBytes;
};

// Memory with a description: textures and buffers.
class Vodir3DResourceStorage : public Vodir3DResource
{
  public:
    Vodir3DResourceStorage(Vodir3DDevice& device, const Vodir3DResourceStorageDesc& desc);

    virtual std::unique_ptr<Vodir3DResourceView> CreateResourceView(const Vodir3DResourceViewDesc&) { return nullptr; }
    virtual void BeginAsyncRead(const std::shared_ptr<Vodir3DAsyncReadData>&) {}
    virtual void EndAsyncRead() {}
    virtual void CompleteAsyncRead() {}
    virtual bool SupportsFutureMapping() const { return true; }
    virtual void AdvanceToFutureInstance() {}
    virtual void ResetDiscardInstances() {}

    const Vodir3DResourceStorageDesc& GetStorageDesc() const { return mStorageDesc; }

  private:
    Vodir3DResourceStorageDesc mStorageDesc;
};

// Bookkeeping of a ring of copies ("instances") of storage the GPU may still read while it is replaced.
class Vodir3DResourceInstance
{
  public:
    Vodir3DResourceInstance() = default;
    virtual ~Vodir3DResourceInstance() = default;

    virtual unsigned GetInstanceCount() const { return 0; }
    // The count to grow to: ceil(growth factor x current), at least from 1, at most the maximum and 65,535.
    uint16_t GetNewInstanceCount() const;

    void SetMaxInstanceCount(uint64_t count) { mMaxInstanceCount = count; }
    uint64_t GetMaxInstanceCount() const { return mMaxInstanceCount; }
    void SetGrowthFactor(float factor) { mGrowthFactor = factor; }
    float GetGrowthFactor() const { return mGrowthFactor; }

  protected:
    // Low 16 bits: the current instance; high 16 bits: instances reserved ahead by future maps.
    std::atomic<uint32_t> mInstanceState{0};
    uint64_t mMaxInstanceCount = 0;
    uint64_t mInstanceStride = 0;
    uint64_t mInstanceOffset = 0;
    uint32_t mCurrentInstance = 0;
    float mGrowthFactor = 1.5f;
};

// A typed window on a storage; dies before its storage.
class Vodir3DResourceView : public Vodir3DResource
{
  public:
    Vodir3DResourceView(Vodir3DResourceStorage& storage, const Vodir3DResourceViewDesc& desc);

    virtual void Clear(const Vodir3D::ClearData& data, const Vodir3D::Rect& rect) = 0;
    virtual void GenerateMips() = 0;
    virtual void FlushDeferredClears() {}

    const Vodir3DResourceViewDesc& GetDesc() const { return mDesc; }
    Vodir3DResourceStorage& GetStorage() const { return mStorage; }
    Vodir3D::Format GetFormat() const { return Vodir3D::Format(mFormat); }

  protected:
    uint16_t mFormat;

  private:
    Vodir3DResourceViewDesc mDesc;
    Vodir3DResourceStorage& mStorage;
};
