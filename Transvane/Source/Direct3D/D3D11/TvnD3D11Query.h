/*
 * Declares the D3D11 query and predicate facades. Each facade joins its COM interface to the
 * matching unified core through TvnD3D11DeviceChild. Objects are meant to come from the static
 * Create functions, and the asynchronous core answers GetDataSize.
 */
#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xQuery.h"

// ID3D11Query1 over the query core; Begin, End and GetData go through a device context.
class TvnD3D11Query final : public TvnD3D11DeviceChild<ID3D11Query1, TvnD3D1xQuery>
{
  public:
    TvnD3D11Query(TvnD3D11Device& device, const D3D1x_QUERY_DESC& desc) : TvnD3D11DeviceChild(device, desc) {}

    static TvnD3D11Query* Create(TvnD3D11Device& device, const D3D11_QUERY_DESC1& desc);

    UINT STDMETHODCALLTYPE GetDataSize() override { return TvnD3D1xAsynchronous::GetDataSize(); }
    void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D11_QUERY_DESC1* pDesc1) override;
};

// ID3D11Predicate over the predicate core. It exposes only the older description, which has no
// context type.
class TvnD3D11Predicate final : public TvnD3D11DeviceChild<ID3D11Predicate, TvnD3D1xPredicate>
{
  public:
    TvnD3D11Predicate(TvnD3D11Device& device, const D3D1x_QUERY_DESC& desc) : TvnD3D11DeviceChild(device, desc) {}

    static TvnD3D11Predicate* Create(TvnD3D11Device& device, const D3D11_QUERY_DESC& desc);

    UINT STDMETHODCALLTYPE GetDataSize() override { return TvnD3D1xAsynchronous::GetDataSize(); }
    void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* pDesc) override;
};
