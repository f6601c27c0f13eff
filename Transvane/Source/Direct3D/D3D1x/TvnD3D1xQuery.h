#pragma once

#include "Direct3D/D3D1x/TvnD3D1xAsynchronous.h"

struct D3D1x_QUERY_DESC
{
    D3D1x_QUERY Query = 0;
    UINT MiscFlags = 0;
    UINT ContextType = 0;
};

// A query with its description.
class TvnD3D1xQuery : public TvnD3D1xAsynchronous
{
  public:
    TvnD3D1xQuery(TvnD3D1xDevice& device, const D3D1x_QUERY_DESC& desc)
        : TvnD3D1xAsynchronous(device, desc.Query), mDesc(desc)
    {
    }

    const D3D1x_QUERY_DESC& GetDesc() const { return mDesc; }

  private:
    D3D1x_QUERY_DESC mDesc;
};

// A query made as a predicate; any query type may be one.
class TvnD3D1xPredicate : public TvnD3D1xQuery
{
  public:
    using TvnD3D1xQuery::TvnD3D1xQuery;

    // A context that predicates on it keeps it from deletion.
    bool IsBound(TvnD3D1xDeviceContext* context) const override;
};
