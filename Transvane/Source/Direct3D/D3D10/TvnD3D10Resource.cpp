/*
 * Converts between D3D10 resource records and their unified D3D1x forms for the buffer and texture
 * facades, and maps between D3D10 interfaces and the shared cores. Each Create builds a unified
 * description with misc bits masked to kTvnD3D10SharedMiscFlags, and each GetDesc converts the
 * core's description back. The Map methods call MapSubresource, which maps through the core under
 * thread ownership and the device-child lock, then repack the unified mapping into the D3D10
 * output shape.
 */
#include "Direct3D/D3D10/TvnD3D10Buffer.h"
#include "Direct3D/D3D10/TvnD3D10Device.h"
#include "Direct3D/D3D10/TvnD3D10Texture.h"

// If a D3D10 record and its unified counterpart ever differ in size, the build stops here, since
// the pointer cast in Unified depends on matching sizes.
static_assert(sizeof(D3D10_SUBRESOURCE_DATA) == sizeof(D3D1x_SUBRESOURCE_DATA));
static_assert(sizeof(D3D10_BOX) == sizeof(D3D1x_BOX));

namespace
{
// The two records have the same words in the same places.
const D3D1x_SUBRESOURCE_DATA* Unified(const D3D10_SUBRESOURCE_DATA* data)
{
    // A null pointer stays null, so a resource made without initial data passes nullptr on to its
    // core.
    return reinterpret_cast<const D3D1x_SUBRESOURCE_DATA*>(data);
}

// Usage is cast by value to the D3D11 enum and the trailing field is zeroed; misc bits outside the
// shared mask are dropped, so SHARED | TEXTURECUBE | SHARED_KEYEDMUTEX becomes SHARED |
// TEXTURECUBE.
D3D1x_BUFFER_DESC Unified(const D3D10_BUFFER_DESC& desc)
{
    return {desc.ByteWidth,
            D3D11_USAGE(desc.Usage),
            desc.BindFlags,
            desc.CPUAccessFlags,
            desc.MiscFlags & kTvnD3D10SharedMiscFlags,
            0};
}
} // namespace

// On success the caller receives one added reference and must release it; when the device is not a
// D3D10 facade, null is returned and no count changes.
ID3D10Device* TvnD3D10GetDeviceInterface(TvnD3D1xDevice& device)
{
    auto* front = dynamic_cast<TvnD3D10Device*>(&device);
    if (front == nullptr)
        return nullptr;
    front->AddRef();
    return front->GetInterface();
}

TvnD3D1xResource* TvnD3D10GetResourceCore(ID3D10Resource* resource)
{
    if (resource == nullptr)
        return nullptr;
    // UNKNOWN is the starting value, so an object that never writes the dimension falls outside
    // the accepted range; only BUFFER through TEXTURE3D pass, and the cast below still yields null
    // for an object that is not a core.
    D3D10_RESOURCE_DIMENSION dimension = D3D10_RESOURCE_DIMENSION_UNKNOWN;
    resource->GetType(&dimension);
    if (dimension < D3D10_RESOURCE_DIMENSION_BUFFER || dimension > D3D10_RESOURCE_DIMENSION_TEXTURE3D)
        return nullptr;
    return dynamic_cast<TvnD3D1xResource*>(resource);
}

ID3D10Resource* TvnD3D10GetResourceInterface(TvnD3D1xResource* core)
{
    // A cross-cast: a core whose object does not also derive from ID3D10Resource yields null.
    return core != nullptr ? dynamic_cast<ID3D10Resource*>(core) : nullptr;
}

TvnD3D10Buffer::TvnD3D10Buffer(TvnD3D1xDevice& device, const D3D10_BUFFER_DESC& desc,
                               const D3D10_SUBRESOURCE_DATA* initialData)
    : TvnD3D10Resource(device, nullptr, nullptr, false)
{
    // The D3D10 desc is stored in unified form, with misc bits masked, before InitMembers receives
    // the initial data.
    mDesc = Unified(desc);
    InitMembers(Unified(initialData));
}

HRESULT TvnD3D10Buffer::Map(D3D10_MAP MapType, UINT MapFlags, void** ppData)
{
    if (ppData == nullptr)
        return E_INVALIDARG;
    D3D1x_MAPPED_SUBRESOURCE mapped{};
    // A buffer is mapped as subresource 0; mapped starts zeroed, so *ppData is null whenever the
    // core leaves pData unset.
    const HRESULT result = MapSubresource(0, MapType, MapFlags, mapped);
    *ppData = mapped.pData;
    return result;
}

void TvnD3D10Buffer::GetDesc(D3D10_BUFFER_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    // Usage is cast back to the D3D10 enum by value, and the trailing unified field, which D3D10
    // lacks, is dropped.
    const D3D1x_BUFFER_DESC& desc = TvnD3D1xBuffer::GetDesc();
    *pDesc = {desc.ByteWidth, D3D10_USAGE(desc.Usage), desc.BindFlags, desc.CPUAccessFlags, desc.MiscFlags};
}

TvnD3D10Texture1D* TvnD3D10Texture1D::Create(TvnD3D1xDevice& device, const D3D10_TEXTURE1D_DESC& desc,
                                             const D3D10_SUBRESOURCE_DATA* initialData)
{
    // Fields are copied in D3D10 order, with misc bits masked to the shared set as for buffers.
    const D3D1x_TEXTURE1D_DESC unified{desc.Width,
                                       desc.MipLevels,
                                       desc.ArraySize,
                                       desc.Format,
                                       D3D11_USAGE(desc.Usage),
                                       desc.BindFlags,
                                       desc.CPUAccessFlags,
                                       desc.MiscFlags & kTvnD3D10SharedMiscFlags};
    return new TvnD3D10Texture1D(device, unified, Unified(initialData));
}

HRESULT TvnD3D10Texture1D::Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags, void** ppData)
{
    if (ppData == nullptr)
        return E_INVALIDARG;
    D3D1x_MAPPED_SUBRESOURCE mapped{};
    const HRESULT result = MapSubresource(Subresource, MapType, MapFlags, mapped);
    *ppData = mapped.pData;
    return result;
}

void TvnD3D10Texture1D::GetDesc(D3D10_TEXTURE1D_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_TEXTURE1D_DESC desc;
    // The unified desc is read into a local and copied out field by field, with Usage cast back to
    // the D3D10 enum.
    TvnD3D1xTexture1D::GetDesc(&desc);
    *pDesc = {desc.Width,     desc.MipLevels,      desc.ArraySize, desc.Format, D3D10_USAGE(desc.Usage),
              desc.BindFlags, desc.CPUAccessFlags, desc.MiscFlags};
}

TvnD3D10Texture2D* TvnD3D10Texture2D::Create(TvnD3D1xDevice& device, const D3D10_TEXTURE2D_DESC& desc,
                                             const D3D10_SUBRESOURCE_DATA* initialData,
                                             TvnDXGISwapChain* swapChain)
{
    // Usage goes in as a plain UINT and the last field as zero; SampleDesc is copied whole, and
    // swapChain is handed to the constructor unchanged.
    const D3D1x_TEXTURE2D_DESC unified{desc.Width,
                                       desc.Height,
                                       desc.MipLevels,
                                       desc.ArraySize,
                                       desc.Format,
                                       desc.SampleDesc,
                                       UINT(desc.Usage),
                                       desc.BindFlags,
                                       desc.CPUAccessFlags,
                                       desc.MiscFlags & kTvnD3D10SharedMiscFlags,
                                       0};
    return new TvnD3D10Texture2D(device, unified, Unified(initialData), swapChain);
}

HRESULT TvnD3D10Texture2D::Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags,
                               D3D10_MAPPED_TEXTURE2D* pMappedTex2D)
{
    if (pMappedTex2D == nullptr)
        return E_INVALIDARG;
    D3D1x_MAPPED_SUBRESOURCE mapped{};
    const HRESULT result = MapSubresource(Subresource, MapType, MapFlags, mapped);
    *pMappedTex2D = {mapped.pData, mapped.RowPitch};
    return result;
}

void TvnD3D10Texture2D::GetDesc(D3D10_TEXTURE2D_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_TEXTURE2D_DESC desc;
    TvnD3D1xTexture2D::GetDesc(&desc);
    *pDesc = {desc.Width,          desc.Height,     desc.MipLevels,          desc.ArraySize,
              desc.Format,         desc.SampleDesc, D3D10_USAGE(desc.Usage), desc.BindFlags,
              desc.CPUAccessFlags, desc.MiscFlags};
}

TvnD3D10Texture3D* TvnD3D10Texture3D::Create(TvnD3D1xDevice& device, const D3D10_TEXTURE3D_DESC& desc,
                                             const D3D10_SUBRESOURCE_DATA* initialData)
{
    const D3D1x_TEXTURE3D_DESC unified{desc.Width,
                                       desc.Height,
                                       desc.Depth,
                                       desc.MipLevels,
                                       desc.Format,
                                       UINT(desc.Usage),
                                       desc.BindFlags,
                                       desc.CPUAccessFlags,
                                       desc.MiscFlags & kTvnD3D10SharedMiscFlags,
                                       0};
    return new TvnD3D10Texture3D(device, unified, Unified(initialData));
}

HRESULT TvnD3D10Texture3D::Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags,
                               D3D10_MAPPED_TEXTURE3D* pMappedTex3D)
{
    if (pMappedTex3D == nullptr)
        return E_INVALIDARG;
    D3D1x_MAPPED_SUBRESOURCE mapped{};
    // The 3D mapping also keeps DepthPitch, the byte step between depth slices.
    const HRESULT result = MapSubresource(Subresource, MapType, MapFlags, mapped);
    *pMappedTex3D = {mapped.pData, mapped.RowPitch, mapped.DepthPitch};
    return result;
}

void TvnD3D10Texture3D::GetDesc(D3D10_TEXTURE3D_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_TEXTURE3D_DESC desc;
    TvnD3D1xTexture3D::GetDesc(&desc);
    *pDesc = {desc.Width,     desc.Height,         desc.Depth,
              desc.MipLevels, desc.Format,         D3D10_USAGE(desc.Usage),
              desc.BindFlags, desc.CPUAccessFlags, desc.MiscFlags};
}
