#pragma once

#include "Device/Vodir3DResourceDesc.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include <dxgiformat.h>

#include <cstdint>
#include <memory>

class TvnD3D1xResource;
class TvnD3D1xTextureBase;
class Vodir3DResourceView;

// The core of the four view kinds: the viewed resource (held by an internal reference), the effective
// 3D-layer format and type, the slices the view covers, and the 3D-layer view made for it.
class TvnD3D1xView : public TvnD3D1xDeviceChild
{
  public:
    // `format` 0 takes the resource's format, unless the resource is a buffer.
    TvnD3D1xView(TvnD3D1xDevice& device, TvnD3D1xResource& resource, DXGI_FORMAT format);
    ~TvnD3D1xView() override;

    virtual UINT CalculateFirstMipSlice() const = 0;
    virtual UINT CalculateFirstArraySlice() const = 0;
    virtual UINT CalculateMipSliceSize() const = 0;
    virtual UINT CalculateArraySliceSize() const = 0;
    void CalculateSliceInfo();

    TvnD3D1xTextureBase* GetTexBase() const;
    Vodir3DResourceViewDesc GetDefaultK3DResourceViewDesc() const;
    void SetK3DResourceView(std::unique_ptr<Vodir3DResourceView> view);

    TvnD3D1xResource& GetResource() const { return *mResource; }
    Vodir3DResourceView* GetK3DResourceView() const { return mView.get(); }
    // The 3D layer made the view: the description fitted the resource.
    bool IsComplete() const { return mView != nullptr; }
    Vodir3D::Format GetFormat() const { return Vodir3D::Format(mFormat); }
    Vodir3D::Format GetDeclaredFormat() const { return Vodir3D::Format(mDeclaredFormat); }
    Vodir3D::ResourceType GetResourceType() const { return mResourceType; }
    UINT GetBindFlags() const { return mBindFlags; }
    UINT GetFirstMip() const { return mFirstMip; }
    UINT GetFirstArraySlice() const { return mFirstArraySlice; }
    UINT GetMipCount() const { return mMipCount; }
    UINT GetArraySliceCount() const { return mArraySliceCount; }

  protected:
    // Asks the storage for the view when the description lies inside the resource; otherwise no view is made.
    void CreateK3DResourceView(const Vodir3DResourceViewDesc& desc);
    // Whether the range lies inside the resource: bytes of a buffer, or mips and slices (layers for 3D) of a
    // texture. A mip count of 0xFF means every mip from the first.
    bool Fits(const Vodir3DResourceViewDesc& desc) const;
    void SetDeclaredFormat(DXGI_FORMAT format);

    Vodir3D::ResourceType mResourceType = Vodir3D::ResourceType::None;
    uint16_t mFormat = 0;

  private:
    TvnD3D1xResource* mResource;
    UINT mBindFlags;
    UINT mFirstMip = 0;
    UINT mFirstArraySlice = 0;
    UINT mMipCount = 0;
    UINT mArraySliceCount = 0;
    uint16_t mDeclaredFormat = 0;
    std::unique_ptr<Vodir3DResourceView> mView;
};

// A count of elements of `elementSize` bytes from `first` in bytes; false when it does not fit 64 bits.
bool TvnD3D1xViewByteRange(uint64_t first, uint64_t count, uint64_t elementSize, uint64_t& firstByte,
                           uint64_t& byteCount);
