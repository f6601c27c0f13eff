/*
 * Builds an unordered-access view over a buffer or texture. The constructor takes the caller's
 * description or a default one, picks the storage resource type, and translates the description
 * into a Vodir3D view through CreateView. It then adds a 4-byte counter buffer for append or
 * counter buffer views and finally caches slice information. Buffer views are raw, structured or
 * typed, and each case sizes its elements differently. The destructor tears down the counter view,
 * the counter buffer and the main view under the device lock.
 */
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"

#include <cstring>

TvnD3D1xUnorderedAccessView::TvnD3D1xUnorderedAccessView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                                         const D3D1x_UNORDERED_ACCESS_VIEW_DESC* desc)
    : TvnD3D1xView(device, resource, desc != nullptr ? desc->Format : resource.GetFormat()),
      mDesc(desc != nullptr ? *desc : MakeDefaultDesc(resource))
{
    // Records the format as declared, with UNKNOWN stored as 0, whereas the base class has already
    // resolved UNKNOWN on textures to the resource format.
    SetDeclaredFormat(mDesc.Format);
    // Raw and structured buffer views get a different storage resource type from typed views.
    const bool special =
        mDesc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER && (IsRawView() || IsStructuredView());
    mResourceType = TvnD3D1x::GetK3DUAVResourceType(mDesc.ViewDimension, special);
    CreateView();
    // The counter is made only when IsComplete reports true, and only for buffer views carrying
    // the append or counter flag.
    if (IsComplete() && mDesc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER &&
        (mDesc.Buffer.Flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)) != 0)
        CreateAtomicCounter();
    // This runs in the derived constructor rather than the base one, so the virtual Calculate
    // methods dispatch to this class's overrides.
    CalculateSliceInfo();
}

TvnD3D1xUnorderedAccessView::~TvnD3D1xUnorderedAccessView()
{
    Vodir3DDeviceStLock lock(*this);
    // The counter view is released before the buffer it was created from.
    mCounterView.reset();
    mCounterBuffer.reset();
    SetK3DResourceView(nullptr);
}

bool TvnD3D1xUnorderedAccessView::IsStructuredView() const
{
    // Structured views need a structured buffer and an UNKNOWN format; CreateView then uses the
    // buffer's stride as the element size.
    return mDesc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER && GetResource().IsBuffer() &&
           (GetResource().GetMiscFlags() & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0 &&
           mDesc.Format == DXGI_FORMAT_UNKNOWN;
}

bool TvnD3D1xUnorderedAccessView::IsRawView() const
{
    return mDesc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER && GetResource().IsBuffer() &&
           (GetResource().GetMiscFlags() & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) != 0 &&
           (mDesc.Buffer.Flags & D3D11_BUFFER_UAV_FLAG_RAW) != 0 && mDesc.Format == DXGI_FORMAT_R32_TYPELESS;
}

D3D1x_UNORDERED_ACCESS_VIEW_DESC
TvnD3D1xUnorderedAccessView::MakeDefaultDesc(const TvnD3D1xResource& resource)
{
    D3D1x_UNORDERED_ACCESS_VIEW_DESC desc;
    // Zeroing leaves every mip slice, first slice and first element at 0, so defaults start at the
    // top mip and the first element. An unrecognised dimension leaves ViewDimension at 0.
    std::memset(&desc, 0, sizeof(desc));
    desc.Format = resource.GetFormat();
    // The texture cast is skipped for buffers. The array choice uses IsArray, which counts cube
    // slices by six.
    const bool isArray = !resource.IsBuffer() && static_cast<const TvnD3D1xTextureBase&>(resource).IsArray();
    switch (resource.GetDimension())
    {
        case D3D11_RESOURCE_DIMENSION_BUFFER:
            desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
            // For buffers, GetArraySize supplies the element count.
            desc.Buffer.NumElements = resource.GetArraySize();
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
            desc.ViewDimension = isArray ? D3D11_UAV_DIMENSION_TEXTURE1DARRAY : D3D11_UAV_DIMENSION_TEXTURE1D;
            if (isArray)
                desc.Texture1DArray.ArraySize = resource.GetArraySize();
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
            desc.ViewDimension = isArray ? D3D11_UAV_DIMENSION_TEXTURE2DARRAY : D3D11_UAV_DIMENSION_TEXTURE2D;
            if (isArray)
                desc.Texture2DArray.ArraySize = resource.GetArraySize();
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
            desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE3D;
            // The default 3D view covers the full top-level depth.
            desc.Texture3D.WSize = static_cast<const TvnD3D1xTextureBase&>(resource).GetDepth();
            break;
        default:
            break;
    }
    return desc;
}

void TvnD3D1xUnorderedAccessView::CreateView()
{
    TvnD3D1xResource& resource = GetResource();
    // A buffer description on a texture, or a texture description on a buffer, leaves the view
    // uncreated.
    if ((mDesc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER) != resource.IsBuffer())
        return;
    Vodir3DResourceViewDesc desc = GetDefaultK3DResourceViewDesc();
    desc.binding = Vodir3D::kBindUnorderedAccess;
    switch (mDesc.ViewDimension)
    {
        case D3D11_UAV_DIMENSION_BUFFER:
        {
            // The element size is the structure stride for structured views and the format's bytes
            // per block otherwise. The byte range is rejected if first or count times that size
            // overflows 64 bits. Example: first 2 with 10 elements of 16 bytes covers bytes 32 to
            // 192.
            const uint64_t size = IsStructuredView()
                                      ? static_cast<TvnD3D1xBuffer&>(resource).GetDesc().StructureByteStride
                                      : Vodir3DPixelFormat::GetBytesPerBlock(GetFormat());
            if (!TvnD3D1xViewByteRange(mDesc.Buffer.FirstElement, mDesc.Buffer.NumElements, size, desc.first,
                                       desc.count))
                return;
            if (IsStructuredView())
                desc.SetFormat(TvnD3D1xStructuredViewFormat());
            break;
        }
        case D3D11_UAV_DIMENSION_TEXTURE1D:
        // Texture2D is read through Texture1D because MipSlice is the first member of both union
        // structs. Mip slices above 255 cannot fit the 8-bit firstMip and leave no view.
        case D3D11_UAV_DIMENSION_TEXTURE2D:
            if (mDesc.Texture1D.MipSlice > 0xFF)
                return;
            desc.firstMip = uint8_t(mDesc.Texture1D.MipSlice);
            break;
        case D3D11_UAV_DIMENSION_TEXTURE1DARRAY:
        // Texture1DArray and Texture2DArray hold MipSlice, FirstArraySlice and ArraySize at the
        // same offsets, so one read serves both.
        case D3D11_UAV_DIMENSION_TEXTURE2DARRAY:
            if (mDesc.Texture1DArray.MipSlice > 0xFF)
                return;
            desc.firstMip = uint8_t(mDesc.Texture1DArray.MipSlice);
            desc.first = mDesc.Texture1DArray.FirstArraySlice;
            desc.count = mDesc.Texture1DArray.ArraySize;
            break;
        case D3D11_UAV_DIMENSION_TEXTURE3D:
            if (mDesc.Texture3D.MipSlice > 0xFF)
                return;
            desc.firstMip = uint8_t(mDesc.Texture3D.MipSlice);
            // 3D views select depth layers of one mip rather than array slices.
            desc.firstLayer = mDesc.Texture3D.FirstWSlice;
            desc.layerCount = mDesc.Texture3D.WSize;
            if (mDesc.Texture3D.WSize == 0xFFFFFFFF)
            {
                // The rest of the depth of the mip; nothing when the first slice is past it.
                UINT width = 0, height = 0, depth = 0;
                static_cast<TvnD3D1xTextureBase&>(resource).GetSubresourceDimension(
                    mDesc.Texture3D.MipSlice, width, height, depth, false);
                desc.layerCount =
                    mDesc.Texture3D.FirstWSlice < depth ? depth - mDesc.Texture3D.FirstWSlice : 0;
            }
            break;
        default:
            break;
    }
    // Fits in the base class rejects ranges past the resource before the storage view is made.
    CreateK3DResourceView(desc);
}

void TvnD3D1xUnorderedAccessView::CreateAtomicCounter()
{
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 0;
    desc.binding = Vodir3D::kBindUnorderedAccess;
    // The 4-byte buffer holds one 32-bit counter, starts at zero and is named after the view with
    // an _atomic_counter suffix. If creation fails, no counter view is made.
    desc.usage = 6;
    desc.storageFlags = 1;
    desc.bufferBinding = 13;
    desc.size = 4;
    const uint32_t zero = 0;
    NString name(GetName());
    name += "_atomic_counter";
    mCounterBuffer = GetDevice().GetVodir3DDevice()->CreateBuffer(desc, &zero, name, false);
    if (mCounterBuffer == nullptr)
        return;
    Vodir3DResourceViewDesc view;
    view.first = 0;
    // The counter view spans the whole 4 bytes of the buffer.
    view.count = 4;
    view.firstLayer = 0;
    view.layerCount = 1;
    view.kind = 0;
    view.binding = Vodir3D::kBindUnorderedAccess;
    view.format = 0;
    view.firstMip = 0;
    view.mipCount = 1;
    view.type = Vodir3D::ResourceType::Buffer;
    mCounterView = mCounterBuffer->CreateResourceView(view);
}

void TvnD3D1xUnorderedAccessView::SetAtomicCounterValue(UINT value)
{
    if (value == 0xFFFFFFFF || mCounterBuffer == nullptr)
        return;
    // Overwrites the whole counter at offset 0.
    mCounterBuffer->BufferSubData(0, 4, &value);
}

UINT TvnD3D1xUnorderedAccessView::CalculateFirstMipSlice() const
{
    // Buffers and unknown dimensions report mip 0. The 2D cases reuse the 1D members through the
    // shared union layout.
    switch (mDesc.ViewDimension)
    {
        case D3D11_UAV_DIMENSION_TEXTURE1D:
        case D3D11_UAV_DIMENSION_TEXTURE2D:
            return mDesc.Texture1D.MipSlice;
        case D3D11_UAV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_UAV_DIMENSION_TEXTURE2DARRAY:
            return mDesc.Texture1DArray.MipSlice;
        case D3D11_UAV_DIMENSION_TEXTURE3D:
            return mDesc.Texture3D.MipSlice;
        default:
            return 0;
    }
}

UINT TvnD3D1xUnorderedAccessView::CalculateFirstArraySlice() const
{
    // Only array views report a first slice other than 0 or more than one slice; every other view,
    // including 3D, reports slice 0 and one slice.
    return mDesc.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE1DARRAY ||
                   mDesc.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2DARRAY
               ? mDesc.Texture1DArray.FirstArraySlice
               : 0;
}

UINT TvnD3D1xUnorderedAccessView::CalculateArraySliceSize() const
{
    return mDesc.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE1DARRAY ||
                   mDesc.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2DARRAY
               ? mDesc.Texture1DArray.ArraySize
               : 1;
}

bool TvnD3D1xUnorderedAccessView::IsBound(TvnD3D1xDeviceContext* context) const
{
    // A null context counts as not bound.
    return context != nullptr && context->HasBound(this);
}
