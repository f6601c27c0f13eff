/*
 * Facades that expose the D3D10 query and predicate interfaces over the shared D3D1x query and
 * predicate cores. One template supplies Begin, End, GetData and GetDataSize by forwarding each to
 * the core inside a helper that holds device thread ownership and the device-child lock for the
 * call. GetDesc reads the core's description without either. The two final classes only fix the
 * interface and core types and add a factory.
 */
#pragma once

#include "Direct3D/D3D10/TvnD3D10DeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xQuery.h"
#include "Direct3D/D3D1x/TvnD3D1xThreadOwnership.h"

// ID3D10Query and ID3D10Predicate: Begin, End and GetData run on the object itself, under the device's
// thread ownership.
template <typename Interface, typename Core>
class TvnD3D10Asynchronous : public TvnD3D10DeviceChild<Interface, Core>
{
  public:
    TvnD3D10Asynchronous(TvnD3D1xDevice& device, const D3D1x_QUERY_DESC& desc)
        : TvnD3D10DeviceChild<Interface, Core>(device, desc)
    {
    }

    void STDMETHODCALLTYPE Begin() override
    {
        Owned([this] { Core::Begin(); });
    }
    void STDMETHODCALLTYPE End() override
    {
        Owned([this] { Core::End(); });
    }
    HRESULT STDMETHODCALLTYPE GetData(void* pData, UINT DataSize, UINT GetDataFlags) override
    {
        HRESULT result = S_OK;
        Owned([&] { result = Core::GetData(pData, DataSize, GetDataFlags); });
        return result;
    }
    UINT STDMETHODCALLTYPE GetDataSize() override
    {
        UINT size = 0;
        Owned([&] { size = Core::GetDataSize(); });
        return size;
    }
    void STDMETHODCALLTYPE GetDesc(D3D10_QUERY_DESC* pDesc) override
    {
        // A null pDesc is ignored; otherwise the unified query kind is cast back to the D3D10 enum
        // by value and the core's MiscFlags are copied.
        if (pDesc != nullptr)
            *pDesc = {D3D10_QUERY(Core::GetDesc().Query), Core::GetDesc().MiscFlags};
    }

  private:
    // Ownership is taken before the lock, and both are scoped objects, so when work returns the
    // lock is released first and ownership last.
    template <typename F> void Owned(F work)
    {
        TvnD3D1xThreadOwnership ownership(Core::GetDevice());
        TvnD3D1xDeviceChild::Vodir3DDeviceStLock lock(*this);
        work();
    }
};

class TvnD3D10Query final : public TvnD3D10Asynchronous<ID3D10Query, TvnD3D1xQuery>
{
  public:
    using TvnD3D10Asynchronous::TvnD3D10Asynchronous;
    // Null when the 3D device cannot make the query.
    static TvnD3D10Query* Create(TvnD3D1xDevice& device, const D3D10_QUERY_DESC& desc);
};

class TvnD3D10Predicate final : public TvnD3D10Asynchronous<ID3D10Predicate, TvnD3D1xPredicate>
{
  public:
    using TvnD3D10Asynchronous::TvnD3D10Asynchronous;
    // Null when the 3D device cannot make the query.
    static TvnD3D10Predicate* Create(TvnD3D1xDevice& device, const D3D10_QUERY_DESC& desc);
};
