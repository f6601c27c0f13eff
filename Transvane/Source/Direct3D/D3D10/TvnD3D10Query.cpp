/*
 * Both D3D10 query factories share one helper that builds the facade while the 3D device's context
 * lock is held, turning a std::exception from the constructor into a null result.
 */
#include "Direct3D/D3D10/TvnD3D10Query.h"

#include "Device/Vodir3DDevice.h"

#include <exception>

namespace
{
template <typename Facade> Facade* Make(TvnD3D1xDevice& device, const D3D10_QUERY_DESC& desc)
{
    // The 3D device makes its query under the context lock.
    device.GetVodir3DDevice()->LockContext();
    Facade* made = nullptr;
    try
    {
        // The D3D10 query kind and misc flags carry over unchanged, and the third field of the
        // unified description is zero.
        made = new Facade(device, D3D1x_QUERY_DESC{UINT(desc.Query), desc.MiscFlags, 0});
    }
    catch (const std::exception&)
    {
        made = nullptr;
    }
    device.GetVodir3DDevice()->UnlockContext();
    return made;
}
} // namespace

TvnD3D10Query* TvnD3D10Query::Create(TvnD3D1xDevice& device, const D3D10_QUERY_DESC& desc)
{
    return Make<TvnD3D10Query>(device, desc);
}

TvnD3D10Predicate* TvnD3D10Predicate::Create(TvnD3D1xDevice& device, const D3D10_QUERY_DESC& desc)
{
    return Make<TvnD3D10Predicate>(device, desc);
}
