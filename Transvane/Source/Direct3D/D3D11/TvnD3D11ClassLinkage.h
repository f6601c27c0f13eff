#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xClassLinkage.h"

// Every request for a class instance is refused; the out-pointer is left as it was.
class TvnD3D11ClassLinkage final : public TvnD3D11DeviceChild<ID3D11ClassLinkage, TvnD3D1xClassLinkage>
{
  public:
    explicit TvnD3D11ClassLinkage(TvnD3D11Device& device) : TvnD3D11DeviceChild(device) {}

    HRESULT STDMETHODCALLTYPE GetClassInstance(LPCSTR, UINT, ID3D11ClassInstance**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateClassInstance(LPCSTR, UINT, UINT, UINT, UINT, ID3D11ClassInstance**) override
    {
        return E_NOTIMPL;
    }
};
