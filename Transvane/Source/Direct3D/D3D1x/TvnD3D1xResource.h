#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include <cstdint>
#include <memory>

class Vodir3DAsyncReadData;
class Vodir3DResourceStorage;

// Unified resource words: the Direct3D 11 numbering, which the Direct3D 10 words share.
using D3D1x_USAGE = uint32_t;
using D3D1x_RESOURCE_DIMENSION = uint32_t;
using D3D1x_BOX = D3D11_BOX;
using D3D1x_MAPPED_SUBRESOURCE = D3D11_MAPPED_SUBRESOURCE;
using D3D1x_SUBRESOURCE_DATA = D3D11_SUBRESOURCE_DATA;

// Misc bit 31: storage flag 0x80 in the 3D layer.
constexpr uint32_t kD3D1xResourceMiscHighBit = 0x80000000u;

// The core of every Direct3D 10/11 resource: its description words, their 3D-layer translations, the storage
// that holds the bytes, and the map and copy operations buffers and textures share.
class TvnD3D1xResource : public TvnD3D1xDeviceChild
{
  public:
    TvnD3D1xResource(TvnD3D1xDevice& device, D3D1x_RESOURCE_DIMENSION dimension, DXGI_FORMAT format,
                     bool noDeviceReference);
    ~TvnD3D1xResource() override;

    virtual HRESULT MapBase(UINT subresource, D3D1x_MAP type, UINT mapFlags, const D3D1x_BOX* box,
                            D3D1x_MAPPED_SUBRESOURCE* mapped);
    virtual void UnmapBase(UINT subresource);
    virtual UINT GetRowPitchForSubresource(UINT) const { return 0; }
    virtual UINT GetDepthPitchForSubresource(UINT) const { return 0; }
    virtual void CopyResource(TvnD3D1xResource*) {}
    virtual void CopySubresourceRegion(UINT, UINT, UINT, UINT, TvnD3D1xResource*, UINT, const D3D1x_BOX*,
                                       UINT)
    {
    }
    virtual void UpdateSubresource(UINT, const D3D1x_BOX*, const void*, UINT, UINT, UINT) {}
    virtual void ResolveSubresource(UINT, TvnD3D1xResource*, UINT, Vodir3D::Format) {}
    virtual void CopyMultipleSubresources(UINT, TvnD3D1xResource*, UINT, UINT) {}

    // Note the order: CPU access before bind flags.
    void SetUsage(D3D1x_USAGE usage, UINT cpuAccessFlags, UINT bindFlags, UINT miscFlags);
    void SetTotalSubresources(UINT count) { mTotalSubresources = count; }
    void GetType(D3D1x_RESOURCE_DIMENSION* dimension) const;
    void SetEvictionPriority(UINT) {}
    UINT GetEvictionPriority() const { return 0; }

    uint32_t GetK3DBufferUsage() const;
    uint32_t GetK3DMapAccess() const;
    uint32_t GetK3DBufferStorageFlags() const;
    uint32_t GetK3DResourceBinding() const;

    bool GetAsyncReadData(UINT subresource, D3D1x_MAPPED_SUBRESOURCE* out) const;
    void SetAsyncReadData(std::shared_ptr<Vodir3DAsyncReadData> data) { mAsyncRead = std::move(data); }
    bool HasAsyncReadData() const { return mAsyncRead != nullptr; }
    void AdvanceToFutureInstance();
    void ResetDiscardInstances();

    Vodir3DResourceStorage* GetStorage() const { return mStorage.get(); }
    // The 3D layer made the storage.
    bool IsComplete() const { return mStorage != nullptr; }
    D3D1x_RESOURCE_DIMENSION GetDimension() const { return mDimension; }
    DXGI_FORMAT GetFormat() const { return mFormat; }
    D3D1x_USAGE GetUsage() const { return mUsage; }
    UINT GetBindFlags() const { return mBindFlags; }
    UINT GetCPUAccessFlags() const { return mCPUAccessFlags; }
    UINT GetMiscFlags() const { return mMiscFlags; }
    UINT GetMipLevels() const { return mMipLevels; }
    UINT GetArraySize() const { return mArraySize; }
    UINT GetSampleCount() const { return mSampleCount; }
    UINT GetTotalSubresources() const { return mTotalSubresources; }
    bool IsBuffer() const { return mDimension == D3D11_RESOURCE_DIMENSION_BUFFER; }

    // "DynamicResourcesUseClientStorage", read once per process; tests reset it.
    static void ResetClientStorageSettingForTesting();

  protected:
    // Takes the new storage; the old one is destroyed under the context lock.
    void SetStorage(std::unique_ptr<Vodir3DResourceStorage> storage);

    UINT mMipLevels = 0;
    UINT mArraySize = 0;
    UINT mSampleCount = 1;

  private:
    bool UseClientStorage() const;

    std::unique_ptr<Vodir3DResourceStorage> mStorage;
    DXGI_FORMAT mFormat;
    D3D1x_USAGE mUsage = 0;
    UINT mBindFlags = 0;
    UINT mCPUAccessFlags = 0;
    UINT mMiscFlags = 0;
    D3D1x_RESOURCE_DIMENSION mDimension;
    UINT mTotalSubresources = 0;
    std::shared_ptr<Vodir3DAsyncReadData> mAsyncRead;
};
