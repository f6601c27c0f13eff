#include "reEngineLink.h"

#include "reD3DNames.h"
#include "reIndexBuffer.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reRenderVars.h"
#include "reVertexBuffer.h"

#include <atomic>

namespace QV
{
namespace
{
std::atomic<EngineLink*> s_pEngineLink{nullptr};
}

void SetEngineLink(EngineLink* link)
{
    s_pEngineLink.store(link);
}

EngineLink& GetEngineLink()
{
    static EngineLink s_defaultLink;
    EngineLink* link = s_pEngineLink.load();
    return link != nullptr ? *link : s_defaultLink;
}

bool EngineLink::CreateVertexBuffer(VertexBuffer& buffer, int count, int stride, unsigned usage, D3DPOOL pool,
                                    const char* file, int line)
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    IDirect3DVertexBuffer9* created = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    if (device != nullptr && count > 0 && stride > 0)
    {
        if (Vars::EvictManagedAtCreate && pool == D3DPOOL_DEFAULT)
            device->EvictManagedResources();
        result = device->CreateVertexBuffer(UINT(count) * UINT(stride), usage, 0, pool, &created, nullptr);
    }
    if (result < 0 || created == nullptr)
    {
        QV_ERROR(DbgCat_QV, "%s(%d): failed to create a vertex buffer (%s, %s)\n", file != nullptr ? file : "", line,
                 PoolName(pool), UsageName(usage).c_str());
        buffer.Set(nullptr, 0, 0, 0);
        return false;
    }
    buffer.Set(created, 0, unsigned(count), unsigned(stride));
    created->Release(); // the wrapper keeps the only reference
    return true;
}

bool EngineLink::CreateIndexBuffer(IndexBuffer& buffer, unsigned count, unsigned usage, D3DPOOL pool,
                                   const char* file, int line)
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    IDirect3DIndexBuffer9* created = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    if (device != nullptr && count > 0)
    {
        if (Vars::EvictManagedAtCreate && pool == D3DPOOL_DEFAULT)
            device->EvictManagedResources();
        result = device->CreateIndexBuffer(count * 2, usage, D3DFMT_INDEX16, pool, &created, nullptr);
    }
    if (result < 0 || created == nullptr)
    {
        QV_ERROR(DbgCat_QV, "%s(%d): failed to create an index buffer (%s, %s)\n", file != nullptr ? file : "", line,
                 PoolName(pool), UsageName(usage).c_str());
        buffer.Set(nullptr, 0, 0);
        return false;
    }
    buffer.Set(created, 0, count);
    created->Release();
    return true;
}

} // namespace QV
