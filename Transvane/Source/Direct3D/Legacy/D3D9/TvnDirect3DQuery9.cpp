/*
 * Exposes a 3D-device query through IDirect3DQuery9. Create maps the Direct3D query type to a
 * device query type and makes the query under the context lock. The object then holds a reference
 * on the core device until its destructor frees the query, still under the lock, and releases the
 * device. Issue and GetData take thread ownership, then the context lock, and drive the query's
 * Begin, End and GetData. Only event and occlusion queries get an answer, as a 32-bit value.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DQuery9.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <algorithm>
#include <cstring>

namespace
{
// The capability bit that QueryTypeSupported tests on the 3D device before accepting event
// queries.
constexpr unsigned kEventQueryCapability = 29;

Vodir3D::QueryType DeviceQueryType(D3DQUERYTYPE type)
{
    switch (type)
    {
    case D3DQUERYTYPE_EVENT: return Vodir3D::QueryType::Event;
    case D3DQUERYTYPE_OCCLUSION: return Vodir3D::QueryType::Occlusion;
    case D3DQUERYTYPE_TIMESTAMP: return Vodir3D::QueryType::Timestamp;
    case D3DQUERYTYPE_TIMESTAMPFREQ: return Vodir3D::QueryType::TimestampFrequency;
    // Every other type, supported or not, becomes a disjoint-timestamp query.
    default: return Vodir3D::QueryType::TimestampDisjoint;
    }
}

// The 32-bit answer, cut to the caller's buffer.
void WriteAnswer(void* data, DWORD size, uint32_t value)
{
    // A null buffer or a zero size writes nothing; a size of 2 copies only the first two bytes of
    // the value.
    if (data != nullptr && size != 0)
        std::memcpy(data, &value, std::min<DWORD>(size, 4));
}
} // namespace

TvnDirect3DQuery9::TvnDirect3DQuery9(TvnDirect3DDevice& device, IDirect3DDevice9* device9, D3DQUERYTYPE type,
                                     std::unique_ptr<Vodir3DQuery> query)
    : mDevice(device), mDevice9(device9), mType(type), mQuery(std::move(query))
{
    // Held until the destructor, so the device outlives the query.
    mDevice.AddRef();
}

TvnDirect3DQuery9::~TvnDirect3DQuery9()
{
    {
        StTvnContextLock lock(mDevice.GetVodir3DDevice());
        // The query is freed while the context lock is held and before the device reference is
        // dropped.
        mQuery.reset();
    }
    mDevice.Release();
}

TvnDirect3DQuery9* TvnDirect3DQuery9::Create(TvnDirect3DDevice& device, IDirect3DDevice9* device9, D3DQUERYTYPE type)
{
    Vodir3DDevice* vodir3D = device.GetVodir3DDevice();
    // Without a 3D device no query can be made.
    if (vodir3D == nullptr)
        return nullptr;
    std::unique_ptr<Vodir3DQuery> query;
    {
        StTvnContextLock lock(vodir3D);
        query = vodir3D->CreateQuery(DeviceQueryType(type));
    }
    if (!query)
        return nullptr;
    auto* created = new TvnDirect3DQuery9(device, device9, type, std::move(query));
    created->AddRef();
    return created;
}

bool TvnDirect3DQuery9::QueryTypeSupported(D3DQUERYTYPE type, const Vodir3DDevice* device)
{
    switch (type)
    {
    case D3DQUERYTYPE_EVENT: return device != nullptr && device->GetCapBits().test(kEventQueryCapability);
    // Visibility results answer occlusion queries on every device, counting or not.
    case D3DQUERYTYPE_OCCLUSION: return device != nullptr;
    // Timestamp types are accepted even with a null device, while event and occlusion queries need
    // one.
    case D3DQUERYTYPE_TIMESTAMP:
    case D3DQUERYTYPE_TIMESTAMPFREQ: return true;
    default: return false;
    }
}

HRESULT TvnDirect3DQuery9::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (riid == IID_IDirect3DQuery9 || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirect3DQuery9*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TvnDirect3DQuery9::GetDevice(IDirect3DDevice9** device)
{
    TvnThreadOwnership ownership(mDevice);
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = mDevice9;
    if (mDevice9 != nullptr)
        mDevice9->AddRef();
    return D3D_OK;
}

D3DQUERYTYPE TvnDirect3DQuery9::GetType()
{
    TvnThreadOwnership ownership(mDevice);
    return mType;
}

DWORD TvnDirect3DQuery9::GetDataSize()
{
    TvnThreadOwnership ownership(mDevice);
    // Matches GetData: only event and occlusion queries produce a 4-byte answer.
    return mType == D3DQUERYTYPE_EVENT || mType == D3DQUERYTYPE_OCCLUSION ? 4 : 0;
}

HRESULT TvnDirect3DQuery9::Issue(DWORD flags)
{
    TvnThreadOwnership ownership(mDevice);
    StTvnContextLock lock(mDevice.GetVodir3DDevice());
    switch (mType)
    {
    case D3DQUERYTYPE_EVENT:
    case D3DQUERYTYPE_OCCLUSION:
        // The flags must equal one value exactly; a combination of flags, or zero, is refused.
        if (flags == D3DISSUE_END)
            mQuery->End(nullptr);
        else if (flags == D3DISSUE_BEGIN)
            mQuery->Begin();
        else
            return D3DERR_INVALIDCALL;
        return D3D_OK;
    case D3DQUERYTYPE_TIMESTAMP:
    case D3DQUERYTYPE_TIMESTAMPFREQ:
        // Timestamp queries only accept an end.
        if (flags != D3DISSUE_END)
            return D3DERR_INVALIDCALL;
        mQuery->End(nullptr);
        return D3D_OK;
    default: return D3DERR_INVALIDCALL;
    }
}

HRESULT TvnDirect3DQuery9::GetData(void* data, DWORD size, DWORD flags)
{
    TvnThreadOwnership ownership(mDevice);
    StTvnContextLock lock(mDevice.GetVodir3DDevice());
    // Only bit 31 of the flags is read; it asks the query to wait.
    const uint32_t queryFlags = (flags & 0x80000000u) != 0 ? uint32_t(Vodir3D::kQueryWait) : 0u;
    if (mType == D3DQUERYTYPE_EVENT)
    {
        uint8_t passed = 0;
        // The device's return value is not checked; a zero byte counts as not yet signalled, and
        // FALSE is still written out.
        mQuery->GetData(&passed, 1, queryFlags);
        WriteAnswer(data, size, passed != 0 ? TRUE : FALSE);
        return passed != 0 ? S_OK : S_FALSE;
    }
    if (mType == D3DQUERYTYPE_OCCLUSION)
    {
        uint64_t samples = 0;
        // Fewer than 8 bytes back means the result is not ready, and nothing is written.
        if (mQuery->GetData(&samples, 8, queryFlags) < 8)
            return S_FALSE;
        // The sample count is cut to 32 bits, so 0x100000005 samples read back as 5.
        WriteAnswer(data, size, uint32_t(samples));
        return S_OK;
    }
    // Timestamp queries have no data here.
    return D3DERR_INVALIDCALL;
}
