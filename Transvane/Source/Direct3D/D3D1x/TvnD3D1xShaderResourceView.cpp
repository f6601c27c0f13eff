/*
 * Builds Direct3D 11 shader-resource views on the 3D layer. The constructor completes the
 * description (MakeDefaultDesc when none is given) and picks the resource type, then CreateView
 * turns the mip, array and element ranges into a Vodir3DResourceViewDesc and creates the main
 * view. The Calculate methods read the same description back as mip and slice ranges. At bind time
 * IsResourceTypeCompatible decides whether the main view serves the shader's expected type or
 * whether a 2D/2D-array variant is needed, which GetK3DResourceViewVariant creates once and keeps
 * in mVariants until the destructor.
 */
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DResource.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"
#include "Direct3D/DXGI/TvnDXGI.h"

#include <cstring>

namespace
{
using RT = Vodir3D::ResourceType;
// Capability: a 2D-array view may stand where a 2D texture is expected.
constexpr unsigned kCapArrayAsSingle = 16;
constexpr UINT kAll = 0xFFFFFFFF;

// The rest of the array from `first`; 0 when `first` is past it.
uint64_t Rest(UINT size, UINT first)
{
    // For example size 6 and first 2 give 4; a first of 6 or more gives 0.
    return first < size ? size - first : 0;
}
} // namespace

Vodir3D::Format TvnD3D1xStructuredViewFormat()
{
    // sAlignStructuredBuffers picks a four-component 32-bit typeless format, otherwise a single
    // 32-bit one.
    return TvnDXGI::GetVodir3DFormat(TvnD3D1xBuffer::sAlignStructuredBuffers
                                         ? DXGI_FORMAT_R32G32B32A32_TYPELESS
                                         : DXGI_FORMAT_R32_TYPELESS);
}

TvnD3D1xShaderResourceView::TvnD3D1xShaderResourceView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                                       const D3D1x_SHADER_RESOURCE_VIEW_DESC* desc)
    : TvnD3D1xView(device, resource, desc != nullptr ? desc->Format : resource.GetFormat()),
      mDesc(desc != nullptr ? *desc : MakeDefaultDesc(resource))
{
    SetDeclaredFormat(mDesc.Format);
    // special marks structured views (BUFFER) or raw and structured views (BUFFEREX), which map to
    // their own resource type.
    bool special = false;
    if (mDesc.ViewDimension == D3D11_SRV_DIMENSION_BUFFER)
        special = IsStructured();
    else if (mDesc.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX)
        special = IsRaw() || IsStructured();
    mResourceType = TvnD3D1x::GetK3DSRVResourceType(mDesc.ViewDimension, special);
    // mTexture must be set before CreateView, whose 3D branch reads its depth.
    mTexture = GetTexBase();
    CreateView();
    CalculateSliceInfo();
}

TvnD3D1xShaderResourceView::~TvnD3D1xShaderResourceView()
{
    // The variants are cleared before the main view is detached, both while the device lock is
    // held.
    Vodir3DDeviceStLock lock(*this);
    mVariants.clear();
    SetK3DResourceView(nullptr);
}

bool TvnD3D1xShaderResourceView::IsStructured() const
{
    // A view is structured only when the buffer was created structured and the view leaves the
    // format UNKNOWN.
    return GetResource().IsBuffer() &&
           (GetResource().GetMiscFlags() & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0 &&
           mDesc.Format == DXGI_FORMAT_UNKNOWN;
}

bool TvnD3D1xShaderResourceView::IsRaw() const
{
    // Raw needs all of these: the buffer allows raw views, the view asks for RAW, and the format
    // is R32_TYPELESS.
    return GetResource().IsBuffer() &&
           (GetResource().GetMiscFlags() & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) &&
           (mDesc.Buffer.Flags & D3D11_BUFFEREX_SRV_FLAG_RAW) != 0 &&
           mDesc.Format == DXGI_FORMAT_R32_TYPELESS;
}

HRESULT TvnD3D1xShaderResourceView::ValidateDesc(const TvnD3D1xResource& resource,
                                                 const D3D1x_SHADER_RESOURCE_VIEW_DESC* desc)
{
    const Vodir3D::Format stored = TvnDXGI::GetVodir3DFormat(resource.GetFormat());
    // Typeless storage accepts any view format, and a missing description or UNKNOWN format takes
    // the resource's own; otherwise both formats must map to the same 3D-layer format.
    if (Vodir3DPixelFormat::IsTypelessFormat(stored) || desc == nullptr ||
        desc->Format == DXGI_FORMAT_UNKNOWN)
        return S_OK;
    return TvnDXGI::GetVodir3DFormat(desc->Format) == stored ? S_OK : E_INVALIDARG;
}

D3D1x_SHADER_RESOURCE_VIEW_DESC TvnD3D1xShaderResourceView::MakeDefaultDesc(const TvnD3D1xResource& resource)
{
    D3D1x_SHADER_RESOURCE_VIEW_DESC desc;
    // Zeroing leaves every first mip, first slice and first element at 0.
    std::memset(&desc, 0, sizeof(desc));
    desc.Format = resource.GetFormat();
    const UINT arraySize = resource.GetArraySize();
    // The cast happens only for textures; buffers never count as arrays.
    const bool isArray = !resource.IsBuffer() && static_cast<const TvnD3D1xTextureBase&>(resource).IsArray();
    switch (resource.GetDimension())
    {
        case D3D11_RESOURCE_DIMENSION_BUFFER:
            desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
            // Buffer views cover arraySize elements from element 0 and carry no mip range.
            desc.Buffer.NumElements = arraySize;
            return desc;
        case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
            desc.ViewDimension = isArray ? D3D11_SRV_DIMENSION_TEXTURE1DARRAY : D3D11_SRV_DIMENSION_TEXTURE1D;
            if (isArray)
                desc.Texture1DArray.ArraySize = arraySize;
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
            if (resource.GetMiscFlags() & D3D11_RESOURCE_MISC_TEXTURECUBE)
            {
                desc.ViewDimension =
                    isArray ? D3D11_SRV_DIMENSION_TEXTURECUBEARRAY : D3D11_SRV_DIMENSION_TEXTURECUBE;
                // Cube arrays count whole cubes: 12 slices give 2.
                if (isArray)
                    desc.TextureCubeArray.NumCubes = arraySize / 6;
            }
            else if (resource.GetSampleCount() > 1)
            {
                desc.ViewDimension =
                    isArray ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D11_SRV_DIMENSION_TEXTURE2DMS;
                if (isArray)
                    desc.Texture2DMSArray.ArraySize = arraySize;
                // Multisampled views have no mip range, so they return before MipLevels is set.
                return desc;
            }
            else
            {
                desc.ViewDimension =
                    isArray ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
                if (isArray)
                    desc.Texture2DArray.ArraySize = arraySize;
            }
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
            desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
            break;
        default:
            return desc;
    }
    // Written through Texture1D because MipLevels is the second word of every union member that
    // has mips, so this one store serves 1D, 1D-array, 2D, 2D-array, cube, cube-array and 3D views
    // alike.
    desc.Texture1D.MipLevels = resource.GetMipLevels();
    return desc;
}

void TvnD3D1xShaderResourceView::CreateView()
{
    TvnD3D1xResource& resource = GetResource();
    Vodir3DResourceViewDesc desc = GetDefaultK3DResourceViewDesc();
    desc.binding = Vodir3D::kBindShaderResource;
    const UINT dimension = mDesc.ViewDimension;
    const bool bufferView =
        dimension == D3D11_SRV_DIMENSION_BUFFER || dimension == D3D11_SRV_DIMENSION_BUFFEREX;
    // A buffer view over a texture, or a texture view over a buffer, creates no 3D-layer view.
    if (bufferView != resource.IsBuffer())
        return;
    // Mip ranges share their first two words in every texture dimension.
    const UINT mostDetailed = mDesc.Texture1D.MostDetailedMip;
    const UINT mipLevels = mDesc.Texture1D.MipLevels;
    auto setMips = [&desc, mostDetailed, mipLevels]()
    {
        // The mip fields are one byte wide, and a MipLevels of kAll is kept as the 0xFF marker to
        // be resolved after the switch; a most-detailed mip above 255 or an explicit count above
        // 255 leaves the view uncreated.
        if (mostDetailed > 0xFF || (mipLevels > 0xFF && mipLevels != kAll))
            return false;
        desc.firstMip = uint8_t(mostDetailed);
        desc.mipCount = uint8_t(mipLevels == kAll ? 0xFF : mipLevels);
        return true;
    };
    const UINT arraySize = resource.GetArraySize();
    switch (dimension)
    {
        case D3D11_SRV_DIMENSION_BUFFER:
        case D3D11_SRV_DIMENSION_BUFFEREX:
        {
            uint64_t size = 0;
            // Element size: the structure stride for structured views, 4 bytes for raw views, else
            // the block size of the view format.
            if (IsStructured())
                size = static_cast<TvnD3D1xBuffer&>(resource).GetDesc().StructureByteStride;
            else if (dimension == D3D11_SRV_DIMENSION_BUFFEREX && IsRaw())
                size = 4;
            else
                size = Vodir3DPixelFormat::GetBytesPerBlock(GetFormat());
            // The element range and element size become desc.first and desc.count; when
            // TvnD3D1xViewByteRange refuses them, no view is created.
            if (!TvnD3D1xViewByteRange(mDesc.Buffer.FirstElement, mDesc.Buffer.NumElements, size, desc.first,
                                       desc.count))
                return;
            if (IsStructured())
                desc.SetFormat(TvnD3D1xStructuredViewFormat());
            break;
        }
        case D3D11_SRV_DIMENSION_TEXTURE1D:
        case D3D11_SRV_DIMENSION_TEXTURE2D:
            if (!setMips())
                return;
            break;
        case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
            if (!setMips())
                return;
            desc.first = mDesc.Texture1DArray.FirstArraySlice;
            // 1D arrays take ArraySize as given, with no kAll handling.
            desc.count = mDesc.Texture1DArray.ArraySize;
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            if (!setMips())
                return;
            desc.first = mDesc.Texture2DArray.FirstArraySlice;
            // kAll means all remaining slices: 8 slices from slice 3 give 5.
            desc.count = mDesc.Texture2DArray.ArraySize == kAll ? Rest(arraySize, desc.first)
                                                                : mDesc.Texture2DArray.ArraySize;
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DMS:
            // A 2DMS view over single-sampled storage becomes a plain 2D view.
            if (resource.GetSampleCount() == 1)
                desc.type = RT::Texture2D;
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
            desc.first = mDesc.Texture2DMSArray.FirstArraySlice;
            desc.count = mDesc.Texture2DMSArray.ArraySize == kAll ? Rest(arraySize, desc.first)
                                                                  : mDesc.Texture2DMSArray.ArraySize;
            if (resource.GetSampleCount() == 1)
                desc.type = RT::Texture2DArray;
            break;
        case D3D11_SRV_DIMENSION_TEXTURE3D:
            if (!setMips())
                return;
            desc.firstLayer = 0;
            // A 3D view spans every depth layer, or one layer when there is no texture base.
            desc.layerCount = mTexture != nullptr ? mTexture->GetDepth() : 1;
            break;
        case D3D11_SRV_DIMENSION_TEXTURECUBE:
            if (!setMips())
                return;
            // A cube view spans the six faces from face 0.
            desc.count = 6;
            break;
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            if (!setMips())
                return;
            desc.first = mDesc.TextureCubeArray.First2DArrayFace;
            // kAll takes the remaining faces; otherwise each cube is six faces, so 2 cubes give
            // 12.
            desc.count = mDesc.TextureCubeArray.NumCubes == kAll
                             ? Rest(arraySize, desc.first)
                             : uint64_t(mDesc.TextureCubeArray.NumCubes) * 6;
            break;
        default:
            break;
    }
    // Resolves the 0xFF marker: 10 resource mips from mip 3 give 7, and a first mip past the last
    // gives 0.
    if (!bufferView && desc.mipCount == 0xFF)
        desc.mipCount =
            uint8_t(desc.firstMip < resource.GetMipLevels() ? resource.GetMipLevels() - desc.firstMip : 0);
    CreateK3DResourceView(desc);
}

UINT TvnD3D1xShaderResourceView::CalculateFirstMipSlice() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_SRV_DIMENSION_TEXTURE1D:
        case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_SRV_DIMENSION_TEXTURE2D:
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        case D3D11_SRV_DIMENSION_TEXTURE3D:
        case D3D11_SRV_DIMENSION_TEXTURECUBE:
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            // MostDetailedMip is the first word in every listed dimension, so reading it through
            // Texture1D serves them all.
            return mDesc.Texture1D.MostDetailedMip;
        default:
            return 0;
    }
}

UINT TvnD3D1xShaderResourceView::CalculateFirstArraySlice() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            // The first slice or face is the third word in the 1D-array, 2D-array and cube-array
            // members; the 2DMS array keeps it first, so it is read by its own name.
            return mDesc.Texture2DArray.FirstArraySlice;
        case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
            return mDesc.Texture2DMSArray.FirstArraySlice;
        default:
            return 0;
    }
}

UINT TvnD3D1xShaderResourceView::CalculateMipSliceSize() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_SRV_DIMENSION_BUFFER:
        case D3D11_SRV_DIMENSION_BUFFEREX:
        case D3D11_SRV_DIMENSION_TEXTURE2DMS:
        case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
            // Buffers and multisampled views count one mip.
            return 1;
        default:
        {
            const UINT levels = mDesc.Texture1D.MipLevels;
            if (levels != kAll)
                return levels;
            const UINT mips = GetResource().GetMipLevels();
            // A MipLevels of kAll counts the mips left from the most detailed one: 10 from mip 3
            // give 7.
            return mDesc.Texture1D.MostDetailedMip < mips ? mips - mDesc.Texture1D.MostDetailedMip : 0;
        }
    }
}

UINT TvnD3D1xShaderResourceView::CalculateArraySliceSize() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
            return mDesc.Texture1DArray.ArraySize;
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            return mDesc.Texture2DArray.ArraySize;
        case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
            return mDesc.Texture2DMSArray.ArraySize;
        case D3D11_SRV_DIMENSION_TEXTURE3D:
            return mTexture != nullptr ? mTexture->GetDepth() : 1;
        case D3D11_SRV_DIMENSION_TEXTURECUBE:
            return 6;
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            // For example 2 cubes give 12 slices.
            return mDesc.TextureCubeArray.NumCubes * 6;
        default:
            // The remaining dimension values from 1 to 11 count one slice; any other value counts
            // none.
            return mDesc.ViewDimension >= 1 && mDesc.ViewDimension <= 11 ? 1 : 0;
    }
}

void TvnD3D1xShaderResourceView::GenerateMips()
{
    const UINT misc = GetResource().GetMiscFlags();
    const UINT bind = GetResource().GetBindFlags();
    // Does nothing unless the resource both allows mip generation and binds as a render target.
    if ((misc & D3D11_RESOURCE_MISC_GENERATE_MIPS) == 0 || (bind & D3D11_BIND_RENDER_TARGET) == 0)
        return;
    if (Vodir3DResourceView* view = GetK3DResourceView())
        view->GenerateMips();
}

bool TvnD3D1xShaderResourceView::IsResourceTypeCompatible(Vodir3D::ResourceType expected, unsigned,
                                                          bool& needsVariant) const
{
    const RT type = GetResourceType();
    needsVariant = false;
    // An exact type match never needs a variant.
    if (type == expected)
        return true;
    // A 2D view can stand in for a 2D array through a variant; a 2D-array view stands in for 2D
    // only when the device reports kCapArrayAsSingle.
    needsVariant = (type == RT::Texture2D && expected == RT::Texture2DArray) ||
                   (type == RT::Texture2DArray && expected == RT::Texture2D &&
                    GetDevice().GetVodir3DDevice()->GetCapBits().test(kCapArrayAsSingle));
    // A buffer as a texture buffer and a 2D view as 2DMS are accepted with the main view itself.
    return needsVariant || (type == RT::Buffer && expected == RT::TextureBuffer) ||
           (type == RT::Texture2D && expected == RT::Texture2DMS);
}

bool TvnD3D1xShaderResourceView::ResourceStorageRequiresArrayPromotion(Vodir3D::ResourceType type) const
{
    if (mTexture == nullptr || mTexture->GetTextureStorage() == nullptr)
        return false;
    const RT stored = mTexture->GetTextureStorage()->GetResourceType();
    // True when the view asks for an array type while the texture's storage holds the single form
    // of that same type.
    return (type == RT::Texture1DArray && stored == RT::Texture1D) ||
           (type == RT::Texture2DArray && stored == RT::Texture2D) ||
           (type == RT::Texture2DMSArray && stored == RT::Texture2DMS) ||
           (type == RT::TextureCubeArray && stored == RT::TextureCube);
}

Vodir3DResourceView* TvnD3D1xShaderResourceView::GetK3DResourceViewVariant(Vodir3D::ResourceType type)
{
    // Variants are made once and cached per type; when creation declines, nothing is cached and
    // null is returned, so the next call tries again.
    auto found = mVariants.find(type);
    if (found == mVariants.end())
    {
        CreateK3DResourceViewVariant(type);
        found = mVariants.find(type);
    }
    return found != mVariants.end() ? found->second.get() : nullptr;
}

void TvnD3D1xShaderResourceView::CreateK3DResourceViewVariant(Vodir3D::ResourceType type)
{
    Vodir3DResourceView* main = GetK3DResourceView();
    if (main == nullptr)
        return;
    Vodir3DResourceViewDesc desc = main->GetDesc();
    // Array to single keeps the main view's first slice and narrows the count to one.
    if (desc.type == RT::Texture2DArray && type == RT::Texture2D)
    {
        desc.type = RT::Texture2D;
        desc.count = 1;
    }
    else if (desc.type == RT::Texture2D && type == RT::Texture2DArray)
    {
        // Single to array views slice 0 as a one-slice array.
        desc.type = RT::Texture2DArray;
        desc.first = 0;
        desc.count = 1;
    }
    else
    {
        // Only the two 2D conversions have variants.
        return;
    }
    // The variant is made from the resource storage with the altered copy of the main view's
    // description.
    mVariants[type] = GetResource().GetStorage()->CreateResourceView(desc);
}

bool TvnD3D1xShaderResourceView::IsBound(TvnD3D1xDeviceContext* context) const
{
    // A null context counts as not bound.
    return context != nullptr && context->HasBound(this);
}
