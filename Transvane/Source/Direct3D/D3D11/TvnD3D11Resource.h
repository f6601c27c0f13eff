#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xResource.h"

// The ID3D11Resource methods of a resource facade.
template <typename Interface, typename Core>
class TvnD3D11Resource : public TvnD3D11DeviceChild<Interface, Core>
{
  public:
    using TvnD3D11DeviceChild<Interface, Core>::TvnD3D11DeviceChild;

    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) override
    {
        if (pResourceDimension != nullptr)
            *pResourceDimension = D3D11_RESOURCE_DIMENSION(Core::GetDimension());
    }
    void STDMETHODCALLTYPE SetEvictionPriority(UINT) override {}
    UINT STDMETHODCALLTYPE GetEvictionPriority() override { return 0; }
};

// The core behind a resource interface this library made; null for null.
TvnD3D1xResource* TvnD3D11GetResourceCore(ID3D11Resource* resource);
// The interface of a core made by the Direct3D 11 facades.
ID3D11Resource* TvnD3D11GetResourceInterface(TvnD3D1xResource* core);
