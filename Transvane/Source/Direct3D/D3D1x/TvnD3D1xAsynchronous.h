#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include <memory>

class Vodir3DAsyncQueryData;
class Vodir3DQuery;

// Same numbering as D3D10_QUERY and D3D11_QUERY.
using D3D1x_QUERY = uint32_t;

// Bit 7 of GetData's flags: wait until the result is there.
inline constexpr UINT kTvnD3D1xGetDataWait = 0x80;

// A Direct3D query over a 3D-device query: Begin and End drive it, GetData turns its answer into the
// Direct3D result record.
class TvnD3D1xAsynchronous : public TvnD3D1xDeviceChild
{
  public:
    enum State : uint32_t
    {
        kCreated = 0,
        kBegun = 1,
        kEnded = 2,
    };

    TvnD3D1xAsynchronous(TvnD3D1xDevice& device, D3D1x_QUERY type);
    ~TvnD3D1xAsynchronous() override;

    void Begin();
    void End();
    UINT GetDataSize() const { return DataSizeOf(mType); }
    // S_OK (available), S_FALSE (not yet), DXGI_ERROR_INVALID_CALL (not ended) or E_INVALIDARG (room too small
    // for the record).
    HRESULT GetData(void* data, UINT dataSize, UINT flags);
    // As GetData, read from the result the threaded context supplied.
    HRESULT GetDataAsync(void* data, UINT dataSize);
    // The result block the next End fills; may be empty.
    void SetAsyncResult(std::shared_ptr<Vodir3DAsyncQueryData> result) { mAsyncResult = std::move(result); }

    D3D1x_QUERY GetQueryType() const { return mType; }
    Vodir3DQuery* GetQuery() const { return mQuery.get(); }
    State GetState() const { return mState; }

    static UINT DataSizeOf(D3D1x_QUERY type);

  private:
    // Step 4 of GetData over a reader of the device-layer answer.
    template <typename Reader> HRESULT Answer(void* data, UINT dataSize, Reader&& read);

    D3D1x_QUERY mType;
    State mState = kCreated;
    std::unique_ptr<Vodir3DQuery> mQuery;
    std::shared_ptr<Vodir3DAsyncQueryData> mAsyncResult;
};
