/*
 * Builds query and predicate facades from D3D11 descriptions and reports their descriptions back
 * from the query core. Both Create functions pack their description into the unified form and go
 * through Make, which constructs the facade under the context lock and returns null on any
 * standard exception. Predicates always store context type 0.
 */
#include "Direct3D/D3D11/TvnD3D11Query.h"

#include "Device/Vodir3DDevice.h"

#include <exception>

namespace
{
template <typename Facade> Facade* Make(TvnD3D11Device& device, const D3D1x_QUERY_DESC& desc)
{
    // The 3D device makes its query under the context lock.
    device.GetVodir3DDevice()->LockContext();
    Facade* made = nullptr;
    try
    {
        // std::bad_alloc derives from std::exception, so an allocation failure also gives null
        // instead of propagating.
        made = new Facade(device, desc);
    }
    catch (const std::exception&)
    {
        made = nullptr;
    }
    device.GetVodir3DDevice()->UnlockContext();
    return made;
}
} // namespace

TvnD3D11Query* TvnD3D11Query::Create(TvnD3D11Device& device, const D3D11_QUERY_DESC1& desc)
{
    // The description is packed in the order Query, MiscFlags, ContextType.
    return Make<TvnD3D11Query>(device, {UINT(desc.Query), desc.MiscFlags, UINT(desc.ContextType)});
}

void TvnD3D11Query::GetDesc(D3D11_QUERY_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    // The older struct has no ContextType, so that field of the core's description is dropped
    // here.
    pDesc->Query = D3D11_QUERY(TvnD3D1xQuery::GetDesc().Query);
    pDesc->MiscFlags = TvnD3D1xQuery::GetDesc().MiscFlags;
}

void TvnD3D11Query::GetDesc1(D3D11_QUERY_DESC1* pDesc1)
{
    if (pDesc1 == nullptr)
        return;
    pDesc1->Query = D3D11_QUERY(TvnD3D1xQuery::GetDesc().Query);
    pDesc1->MiscFlags = TvnD3D1xQuery::GetDesc().MiscFlags;
    pDesc1->ContextType = D3D11_CONTEXT_TYPE(TvnD3D1xQuery::GetDesc().ContextType);
}

TvnD3D11Predicate* TvnD3D11Predicate::Create(TvnD3D11Device& device, const D3D11_QUERY_DESC& desc)
{
    // D3D11_QUERY_DESC carries no context type, so 0 is stored in its place.
    return Make<TvnD3D11Predicate>(device, {UINT(desc.Query), desc.MiscFlags, 0});
}

void TvnD3D11Predicate::GetDesc(D3D11_QUERY_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    pDesc->Query = D3D11_QUERY(TvnD3D1xQuery::GetDesc().Query);
    pDesc->MiscFlags = TvnD3D1xQuery::GetDesc().MiscFlags;
}
