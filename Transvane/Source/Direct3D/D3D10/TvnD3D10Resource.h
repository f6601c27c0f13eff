#pragma once

#include "Direct3D/D3D10/TvnD3D10DeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xResource.h"
#include "Direct3D/D3D1x/TvnD3D1xThreadOwnership.h"

// Only these misc bits mean the same in both versions; the others are Direct3D 10 sharing words.
inline constexpr UINT kTvnD3D10SharedMiscFlags =
    D3D10_RESOURCE_MISC_GENERATE_MIPS | D3D10_RESOURCE_MISC_SHARED | D3D10_RESOURCE_MISC_TEXTURECUBE;

// The ID3D10Resource methods of a resource facade, and its maps under the device's thread ownership.
template <typename Interface, typename Core>
class TvnD3D10Resource : public TvnD3D10DeviceChild<Interface, Core>
{
  public:
    using TvnD3D10DeviceChild<Interface, Core>::TvnD3D10DeviceChild;

    void STDMETHODCALLTYPE GetType(D3D10_RESOURCE_DIMENSION* rType) override
    {
        if (rType != nullptr)
            *rType = D3D10_RESOURCE_DIMENSION(Core::GetDimension());
    }
    void STDMETHODCALLTYPE SetEvictionPriority(UINT) override {}
    UINT STDMETHODCALLTYPE GetEvictionPriority() override { return 0; }

  protected:
    HRESULT MapSubresource(UINT subresource, D3D10_MAP type, UINT flags, D3D1x_MAPPED_SUBRESOURCE& mapped)
    {
        TvnD3D1xThreadOwnership ownership(Core::GetDevice());
        TvnD3D1xDeviceChild::Vodir3DDeviceStLock lock(*this);
        return Core::MapBase(subresource, D3D1x_MAP(type), flags, nullptr, &mapped);
    }
    void UnmapSubresource(UINT subresource)
    {
        TvnD3D1xThreadOwnership ownership(Core::GetDevice());
        TvnD3D1xDeviceChild::Vodir3DDeviceStLock lock(*this);
        Core::UnmapBase(subresource);
    }
};

// The core behind a Direct3D 10 resource: by its dimension, buffer to 3D texture; null for null or any other.
TvnD3D1xResource* TvnD3D10GetResourceCore(ID3D10Resource* resource);
// The Direct3D 10 interface of a core made by the Direct3D 10 facades; null otherwise.
ID3D10Resource* TvnD3D10GetResourceInterface(TvnD3D1xResource* core);
