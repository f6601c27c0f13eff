/*
 * Registers the engine's link in a process-wide atomic pointer, and answers with a built-in
 * default link when none is registered. Also implements the link's default vertex and 16-bit index
 * buffer creation on the render device. Both creators size the request and skip the device call
 * when there is no device or no bytes. For DEFAULT-pool buffers they run the report and optional
 * eviction first. On any failure they log through DX9Error, set the wrapper empty and return
 * false.
 */
#include "reEngineLink.h"

#include "reDX9Error.h"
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
// Null until a link is registered, and again after SetEngineLink(nullptr). Loads and stores are
// atomic, so a read racing a registration sees either the old or the new pointer.
std::atomic<EngineLink*> s_pEngineLink{nullptr};
}

void SetEngineLink(EngineLink* link)
{
    s_pEngineLink.store(link);
}

EngineLink& GetEngineLink()
{
    // Function-local static built on first call, so a link is returned even before any
    // registration.
    static EngineLink s_defaultLink;
    EngineLink* link = s_pEngineLink.load();
    return link != nullptr ? *link : s_defaultLink;
}

namespace
{
const char* BufferPoolName(D3DPOOL pool)
{
    switch (pool)
    {
    case D3DPOOL_DEFAULT: return "DEFAULT";
    case D3DPOOL_MANAGED: return "MANAGED";
    case D3DPOOL_SYSTEMMEM: return "SYSTEMMEM";
    default: return "UNKNOWN POOL";
    }
}

// The whole usage word must match exactly, so zero or any other flag combination gives an empty
// name in the message.
const char* BufferUsageName(unsigned usage)
{
    switch (usage)
    {
    case D3DUSAGE_WRITEONLY: return "WRITEONLY";
    case D3DUSAGE_DYNAMIC: return "DYNAMIC";
    case D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY: return "DYNAMIC+WRITEONLY";
    default: return "";
    }
}

// Before a buffer is made: the optional report of DEFAULT-pool buffers, and room for them.
void BeforeCreateBuffer(IDirect3DDevice9* device, D3DPOOL pool, const char* kind, const char* file, int line)
{
    // Only DEFAULT-pool creations are reported or preceded by eviction; MANAGED and SYSTEMMEM
    // requests return here.
    if (pool != D3DPOOL_DEFAULT)
        return;
    if (Vars::ReportDefaultPool != 0 && DbgCat_QV.IsEnabled())
        DbgCat_QV.Print("%s(%d): creating DEFAULT %s buffer", file, line, kind);
    if (Vars::EvictManagedAtCreate)
        device->EvictManagedResources();
}

void BufferFailed(HRESULT result, D3DPOOL pool, unsigned usage, const char* kind, const char* file, int line,
                  unsigned bytes, bool deviceRefused)
{
    // The size is rounded down to whole kilobytes, so a 1000-byte request logs as 0 Kb.
    DX9Error(result, "%s(%d): Failed to allocate %s %s %s buffer (%u Kb)", file, line, BufferPoolName(pool),
             BufferUsageName(usage), kind, bytes / 1024);
    // An empty request or a missing device is the caller's matter, not a shortage of memory.
    if (deviceRefused)
        RenderDevice::ReportResourceFailure();
}
} // namespace

bool EngineLink::CreateVertexBuffer(VertexBuffer& buffer, int count, int stride, unsigned usage, D3DPOOL pool,
                                    const char* file, int line)
{
    // The file name feeds the %s formats of the log messages, so null becomes an empty string.
    if (file == nullptr)
        file = "";
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    IDirect3DVertexBuffer9* created = nullptr;
    // Starts as a failure code, so the no-device and zero-size paths reach the failure branch
    // without a device call.
    HRESULT result = D3DERR_INVALIDCALL;
    // A non-positive count or stride gives 0 bytes, which stops the request; e.g. count 100 and
    // stride 32 give 3200 bytes.
    const unsigned bytes = count > 0 && stride > 0 ? unsigned(count) * unsigned(stride) : 0u;
    // Records whether the device was really called; only then is the failure reported to
    // RenderDevice as a resource failure.
    const bool asked = device != nullptr && bytes > 0;
    if (asked)
    {
        BeforeCreateBuffer(device, pool, "vertex", file, line);
        result = device->CreateVertexBuffer(bytes, usage, 0, pool, &created, nullptr);
    }
    // A negative HRESULT and a null interface both count as failure.
    if (result < 0 || created == nullptr)
    {
        BufferFailed(result, pool, usage, "vertex", file, line, bytes, asked);
        // On failure the wrapper is set to a null buffer with zero count and stride.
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
    if (file == nullptr)
        file = "";
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    IDirect3DIndexBuffer9* created = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    const bool asked = device != nullptr && count > 0;
    if (asked)
    {
        BeforeCreateBuffer(device, pool, "index", file, line);
        // D3DFMT_INDEX16 fixes two bytes per index, hence count * 2; e.g. 300 indices ask for 600
        // bytes.
        result = device->CreateIndexBuffer(count * 2, usage, D3DFMT_INDEX16, pool, &created, nullptr);
    }
    if (result < 0 || created == nullptr)
    {
        // The failure log reports the same doubled byte count that was requested.
        BufferFailed(result, pool, usage, "index", file, line, count * 2, asked);
        buffer.Set(nullptr, 0, 0);
        return false;
    }
    buffer.Set(created, 0, count);
    created->Release();
    return true;
}

} // namespace QV
