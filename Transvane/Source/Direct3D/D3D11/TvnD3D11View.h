/*
 * Shared GetResource for the Direct3D 11 view facades, answering with the D3D11 interface of the
 * core view's resource.
 */
#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"
#include "Direct3D/D3D11/TvnD3D11Resource.h"

// The ID3D11View method of a view facade.
template <typename Interface, typename Core> class TvnD3D11View : public TvnD3D11DeviceChild<Interface, Core>
{
  public:
    using TvnD3D11DeviceChild<Interface, Core>::TvnD3D11DeviceChild;

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override
    {
        if (ppResource == nullptr)
            return;
        // A null lookup is handed back as null with no reference; otherwise the caller receives
        // one added reference.
        ID3D11Resource* resource = TvnD3D11GetResourceInterface(&Core::GetResource());
        if (resource != nullptr)
            resource->AddRef();
        *ppResource = resource;
    }
};
