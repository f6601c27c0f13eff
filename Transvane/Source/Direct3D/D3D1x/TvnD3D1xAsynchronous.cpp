/*
 * Implements Direct3D queries on a device-layer query object. The constructor creates the
 * device-layer query when the device has a 3D device, and Begin and End drive it and advance the
 * state. Once End has run, GetData reads the answer with the caller's flags, while GetDataAsync
 * reads from the result block set through SetAsyncResult. Both feed Answer, which turns the raw
 * bytes into the record of the query type.
 */
#include "Direct3D/D3D1x/TvnD3D1xAsynchronous.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DQuery.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

#include <cstring>

namespace
{
// The device-layer kind of a Direct3D query type. The device layer counts samples for kind 2 only, so the
// occlusion predicate reads a sample count too; types without a kind never become available.
Vodir3D::QueryType KindOf(D3D1x_QUERY type)
{
    switch (type)
    {
    case D3D11_QUERY_EVENT:
        return Vodir3D::QueryType::Event;
    case D3D11_QUERY_OCCLUSION:
    case D3D11_QUERY_OCCLUSION_PREDICATE:
        return Vodir3D::QueryType::Occlusion;
    case D3D11_QUERY_TIMESTAMP:
        return Vodir3D::QueryType::Timestamp;
    case D3D11_QUERY_TIMESTAMP_DISJOINT:
        return Vodir3D::QueryType::TimestampFrequency;
    default:
        return Vodir3D::QueryType(0);
    }
}

constexpr uint64_t kTimestampFrequency = 1000000000;
} // namespace

TvnD3D1xAsynchronous::TvnD3D1xAsynchronous(TvnD3D1xDevice& device, D3D1x_QUERY type)
    : TvnD3D1xDeviceChild(device, false, false), mType(type)
{
    // Without a 3D device, mQuery stays empty and every read returns nothing, so most types report
    // S_FALSE.
    if (Vodir3DDevice* vodir = device.GetVodir3DDevice())
        mQuery = vodir->CreateQuery(KindOf(type));
}

TvnD3D1xAsynchronous::~TvnD3D1xAsynchronous()
{
    {
        // The device-layer query is destroyed under the device lock; the async block is released
        // afterwards, outside it.
        Vodir3DDeviceStLock lock(*this);
        mQuery.reset();
    }
    mAsyncResult.reset();
}

UINT TvnD3D1xAsynchronous::DataSizeOf(D3D1x_QUERY type)
{
    switch (type)
    {
    case D3D11_QUERY_EVENT:
    case D3D11_QUERY_OCCLUSION_PREDICATE:
        // Event and occlusion predicate report a 32-bit BOOL, occlusion and timestamp a 64-bit
        // value; unknown types report no data.
        return 4;
    case D3D11_QUERY_OCCLUSION:
    case D3D11_QUERY_TIMESTAMP:
        return 8;
    case D3D11_QUERY_TIMESTAMP_DISJOINT:
        return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
    default:
        return 0;
    }
}

void TvnD3D1xAsynchronous::Begin()
{
    if (mQuery)
        mQuery->Begin();
    mState = kBegun;
}

void TvnD3D1xAsynchronous::End()
{
    // Passing mAsyncResult lets the device-layer End fill that block.
    if (mQuery)
        mQuery->End(mAsyncResult);
    // The state advances even without a device-layer query, so GetData accepts calls after End.
    mState = kEnded;
}

template <typename Reader> HRESULT TvnD3D1xAsynchronous::Answer(void* data, UINT dataSize, Reader&& read)
{
    switch (mType)
    {
    case D3D11_QUERY_EVENT:
    {
        // The record is a 32-bit BOOL: a smaller room is refused rather than overrun.
        if (data != nullptr && dataSize < sizeof(BOOL))
            return E_INVALIDARG;
        uint8_t done = 0;
        // One byte is read; the call returns S_OK only when it is exactly 1, and the BOOL written
        // is that byte widened.
        if (read(&done, 1) == 0)
            return S_FALSE;
        if (data != nullptr)
        {
            const BOOL value = done;
            std::memcpy(data, &value, sizeof(value));
        }
        return done == 1 ? S_OK : S_FALSE;
    }
    case D3D11_QUERY_OCCLUSION:
    case D3D11_QUERY_TIMESTAMP:
    {
        uint64_t value = 0;
        if (read(&value, sizeof(value)) == 0)
            return S_FALSE;
        // A size other than 8 still returns S_OK but writes nothing.
        if (data != nullptr && dataSize == sizeof(value))
            std::memcpy(data, &value, sizeof(value));
        return S_OK;
    }
    case D3D11_QUERY_TIMESTAMP_DISJOINT:
    {
        // A null data answers S_OK at once, without reading the device-layer query.
        if (data == nullptr)
            return S_OK;
        if (dataSize < sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT))
            return E_INVALIDARG;
        uint8_t disjoint = 0;
        if (read(&disjoint, 1) == 0)
            disjoint = 0;
        D3D11_QUERY_DATA_TIMESTAMP_DISJOINT record{};
        // The frequency is fixed at 1,000,000,000 ticks per second and is not read from the device
        // layer.
        record.Frequency = kTimestampFrequency;
        record.Disjoint = disjoint;
        std::memcpy(data, &record, sizeof(record));
        return S_OK;
    }
    case D3D11_QUERY_OCCLUSION_PREDICATE:
    {
        uint64_t count = 0;
        if (read(&count, sizeof(count)) == 0)
            return S_FALSE;
        // Any nonzero sample count means the predicate passed; the BOOL is written only when
        // dataSize is exactly 4.
        if (data != nullptr && dataSize == sizeof(BOOL))
        {
            const BOOL passed = count != 0 ? TRUE : FALSE;
            std::memcpy(data, &passed, sizeof(passed));
        }
        return S_OK;
    }
    default:
        // The other types, pipeline statistics and stream output among them, never become available.
        return S_FALSE;
    }
}

HRESULT TvnD3D1xAsynchronous::GetData(void* data, UINT dataSize, UINT flags)
{
    if (mState != kEnded)
        return DXGI_ERROR_INVALID_CALL;
    // Only two flag bits are translated: do-not-flush and the local wait bit 0x80.
    uint32_t vodirFlags = 0;
    if ((flags & D3D11_ASYNC_GETDATA_DONOTFLUSH) != 0)
        vodirFlags |= Vodir3D::kQueryDoNotFlush;
    if ((flags & kTvnD3D1xGetDataWait) != 0)
        vodirFlags |= Vodir3D::kQueryWait;
    return Answer(data, dataSize, [&](void* out, unsigned long size) -> uint32_t {
        return mQuery ? mQuery->GetData(out, size, vodirFlags) : 0;
    });
}

HRESULT TvnD3D1xAsynchronous::GetDataAsync(void* data, UINT dataSize)
{
    if (!mAsyncResult)
        return DXGI_ERROR_INVALID_CALL;
    // The local copy holds its own reference to the block for the whole read, and these reads
    // never flush.
    const std::shared_ptr<Vodir3DAsyncQueryData> result = mAsyncResult;
    return Answer(data, dataSize, [&](void* out, unsigned long size) -> uint32_t {
        return uint32_t(result->GetData(out, size, Vodir3D::kQueryDoNotFlush));
    });
}
