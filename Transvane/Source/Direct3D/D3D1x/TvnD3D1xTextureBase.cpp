/*
 * Wraps a Direct3D 1x texture of any dimension around a Vodir3D texture storage. The constructor
 * records size, usage and sample count. InitTexture then settles the mip count and subresource
 * total, and CreateTextureStorage builds the description and creates the storage, either as a
 * swap-chain backbuffer or as an ordinary texture with initial data. Subresources are numbered mip
 * fastest (index = slice * mipLevels + mip). Copies, updates and resolves split or bounds-check
 * indices that way through GetSubresourceDimension and RegionFits before passing the work to the
 * storage, and they return silently when storage is missing or a check fails.
 */
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"

#include "Core/Vodir3DHints.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"

#include <algorithm>
#include <vector>

namespace
{
using Vec3 = CVodirVector3<unsigned>;
// Extra map flag that MapFutureInstance ORs into the translated map mode.
constexpr uint32_t kFutureMap = 0x80;

// A box with any zero-width or inverted extent, such as left 5 and right 5, counts as empty, and
// callers treat it as nothing to do.
bool IsEmptyBox(const D3D1x_BOX& box)
{
    return box.left >= box.right || box.top >= box.bottom || box.front >= box.back;
}

// Size of one mip level, never below 1. Shifts of 32 or more would be undefined on a 32-bit value,
// so they yield 0 and then 1. Example: size 100 at mip 3 gives 12; at mip 7 it gives 0 and so 1.
UINT Shifted(UINT size, UINT mip)
{
    return std::max(1u, mip < 32 ? size >> mip : 0u);
}

// The four 8-bit RGBA/BGRA formats, plain or sRGB. A swap-chain texture in one of these is created
// with other pixel-format views allowed.
bool IsSwapChainViewFormat(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
           format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
}
} // namespace

TvnD3D1xTextureBase::TvnD3D1xTextureBase(TvnD3D1xDevice& device, D3D1x_RESOURCE_DIMENSION dimension,
                                         const TvnD3D1xTextureParameters& parameters,
                                         const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference,
                                         TvnDXGISwapChain* swapChain)
    : TvnD3D1xResource(device, dimension, parameters.format, noDeviceReference), mWidth(parameters.width),
      mHeight(parameters.height), mDepth(parameters.depth), mSwapChain(swapChain)
{
    // Usage flags must be set before InitTexture, because CreateTextureStorage reads them back
    // through the GetK3D accessors.
    SetUsage(parameters.usage, parameters.cpuAccessFlags, parameters.bindFlags, parameters.miscFlags);
    // Only 2D textures take a sample count; the other kinds keep the member's default.
    if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D)
        mSampleCount = parameters.sampleCount;
    // 3D textures get one array slice whatever arraySize says, since their third extent lives in
    // mDepth.
    InitTexture(parameters.mipLevels,
                dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 1 : parameters.arraySize, initialData);
}

TvnD3D1xTextureBase::~TvnD3D1xTextureBase() = default;

Vodir3DTexture* TvnD3D1xTextureBase::GetTextureStorage() const
{
    return static_cast<Vodir3DTexture*>(GetStorage());
}

Vodir3D::Format TvnD3D1xTextureBase::GetVodir3DFormat() const
{
    return TvnDXGI::GetVodir3DFormat(GetFormat());
}

void TvnD3D1xTextureBase::InitTexture(UINT mipLevels, UINT arraySize,
                                      const D3D1x_SUBRESOURCE_DATA* initialData)
{
    // A pending name hint is consumed here so the storage is created under that name, then cleared
    // so the next texture does not inherit it.
    if (const char* hint = TvnGetTextureNameHint(); hint != nullptr && hint[0] != '\0')
    {
        SetName(NString(hint));
        TvnSetTextureNameHint(nullptr);
    }
    const UINT largest = std::max({mWidth, mHeight, mDepth});
    // A requested count of 0, above 32, or with more levels than the largest edge can halve into
    // falls back to the full chain from TvnMipCount. Example: with a largest edge of 256, 10
    // levels needs a top shift of 512 and is replaced, while 9 levels (256) is kept.
    if (mipLevels == 0 || mipLevels - 1 >= 32 || (uint64_t(1) << (mipLevels - 1)) > largest)
        mipLevels = TvnMipCount(mWidth, mHeight, mDepth);
    mMipLevels = mipLevels;
    mArraySize = arraySize;
    // The subresource total drives every later bounds check and the length of the initial-data
    // array.
    SetTotalSubresources(mipLevels * arraySize);
    CreateTextureStorage(initialData);
}

void TvnD3D1xTextureBase::CreateTextureStorage(const D3D1x_SUBRESOURCE_DATA* initialData)
{
    // This thread's one-shot aliasing and source-buffer requests belong to this creation alone.
    TvnD3D1x::GetAndClearAliasedResource();
    TvnD3D1x::GetAndClearInitialDataBuffer();
    using RT = Vodir3D::ResourceType;
    Vodir3DTextureDesc desc;
    // The cube flag is tested before the dimension. More than 11 slices, meaning two or more cubes
    // of 6, makes a cube array. The sample count matters only for 2D, where 2 or more samples
    // choose the MS types.
    if (GetMiscFlags() & D3D11_RESOURCE_MISC_TEXTURECUBE)
        desc.type = mArraySize > 11 ? RT::TextureCubeArray : RT::TextureCube;
    else if (GetDimension() == D3D11_RESOURCE_DIMENSION_TEXTURE3D)
        desc.type = RT::Texture3D;
    else if (GetDimension() == D3D11_RESOURCE_DIMENSION_TEXTURE2D)
        desc.type = mSampleCount < 2 ? (mArraySize > 1 ? RT::Texture2DArray : RT::Texture2D)
                                     : (mArraySize > 1 ? RT::Texture2DMSArray : RT::Texture2DMS);
    else if (GetDimension() == D3D11_RESOURCE_DIMENSION_TEXTURE1D)
        desc.type = mArraySize > 1 ? RT::Texture1DArray : RT::Texture1D;

    // Map access, binding, usage and storage flags all derive from the flags SetUsage stored in
    // the constructor.
    desc.mapAccess = GetK3DMapAccess();
    desc.binding = GetK3DResourceBinding();
    desc.usage = GetK3DBufferUsage();
    desc.storageFlags = GetK3DBufferStorageFlags();
    desc.width = mWidth;
    desc.height = mHeight;
    desc.depth = mDepth;
    desc.sampleCount = mSampleCount;
    desc.mipCount = mMipLevels;
    desc.arraySize = mArraySize;
    const Vodir3D::Format format = GetVodir3DFormat();
    desc.SetFormat(format);

    bool otherViews = false;
    // Each hint in this chain is get-and-reset, and the chain stops at the first true test. The
    // Metal views hint is therefore consumed only when the format is not typeless, and reordering
    // the tests changes which hints get cleared.
    if (Vodir3DPixelFormat::IsTypelessFormat(format))
        otherViews = true;
    else if (Vodir3DHints::GetAndResetMetalAllowTextureViewsHint())
        otherViews = true;
    else if (Vodir3DPixelFormat::IsBCnCompressedFormat(format))
        otherViews = true;
    else if (mSwapChain != nullptr && IsSwapChainViewFormat(GetFormat()))
        otherViews = true;
    desc.flags = otherViews ? uint32_t(Vodir3D::kTexturePixelFormatViews) : 0u;
    // When the transient hint is set, it overwrites the flags with fixed values that still depend
    // on otherViews.
    if (Vodir3DHints::GetAndResetTransientTextureHint())
        desc.flags = otherViews ? 6 : 4;
    // A storage hint of 1 adds host-requested storage only to staging textures; for any other
    // texture the hint is just consumed.
    if (Vodir3DHints::GetAndResetTextureStorageHint() == 1 &&
        (desc.storageFlags & Vodir3D::kStorageStaging) != 0)
        desc.storageFlags |= Vodir3D::kStorageHostRequested;

    std::vector<Vodir3DSubresourceDataDesc> data;
    // One entry per subresource in mip-fastest order is read from initialData. Only the pointers
    // and pitches are copied, not the pixels.
    if (initialData != nullptr && GetTotalSubresources() != 0)
    {
        data.resize(GetTotalSubresources());
        for (UINT i = 0; i < GetTotalSubresources(); ++i)
        {
            data[i].data = initialData[i].pSysMem;
            data[i].rowPitch = initialData[i].SysMemPitch;
            data[i].slicePitch = initialData[i].SysMemSlicePitch;
        }
    }

    Vodir3DDevice* device = GetDevice().GetVodir3DDevice();
    // Backbuffer textures are created without initial data or a name; every other texture gets
    // both.
    if (mSwapChain != nullptr)
        SetStorage(device->CreateBackbufferTexture(desc, nullptr));
    else
        SetStorage(device->CreateTexture(desc, data, true, GetName().GetUTF8()));
}

bool TvnD3D1xTextureBase::IsArray() const
{
    // Cube textures count six slices per cube, so a single 6-slice cube is not an array but 12
    // slices is.
    const UINT size = (GetMiscFlags() & D3D11_RESOURCE_MISC_TEXTURECUBE) ? mArraySize / 6 : mArraySize;
    return size > 1;
}

void TvnD3D1xTextureBase::GetSubresourceDimension(UINT subresource, UINT& width, UINT& height, UINT& depth,
                                                  bool blockAlign) const
{
    // With mip-fastest numbering and 3 mips, subresource 5 is mip 2 of slice 1. When blockAlign is
    // set on DXT formats, width and height are clamped to at least 4; depth never is. Example:
    // width 100 at mip 2 gives 25, and width 6 at mip 2 gives 1, or 4 with blockAlign on DXT.
    const UINT mip = mMipLevels != 0 ? subresource % mMipLevels : 0;
    const UINT least = blockAlign && Vodir3DPixelFormat::IsDXTCompressedFormat(GetVodir3DFormat()) ? 4 : 1;
    width = std::max(least, mip < 32 ? mWidth >> mip : 0u);
    height = std::max(least, mip < 32 ? mHeight >> mip : 0u);
    depth = Shifted(mDepth, mip);
}

UINT TvnD3D1xTextureBase::GetRowPitchForSubresource(UINT subresource) const
{
    UINT width = 0, height = 0, depth = 0;
    // Block-aligned sizes are used so that small DXT mips still report at least a full block's
    // width.
    GetSubresourceDimension(subresource, width, height, depth, true);
    return UINT(Vodir3DPixelFormat::CalculatePitchForFormat(GetVodir3DFormat(), width));
}

UINT TvnD3D1xTextureBase::GetDepthPitchForSubresource(UINT subresource) const
{
    UINT width = 0, height = 0, depth = 0;
    GetSubresourceDimension(subresource, width, height, depth, true);
    // The row pitch is multiplied by what CalculateBlockRowsForFormat returns for the
    // block-aligned height of the same mip.
    return GetRowPitchForSubresource(subresource) *
           Vodir3DPixelFormat::CalculateBlockRowsForFormat(GetVodir3DFormat(), height);
}

bool TvnD3D1xTextureBase::ValidateCopyParameters(TvnD3D1xResource* source, UINT srcSubresource,
                                                 UINT dstSubresource) const
{
    // Requiring equal dimensions guarantees the source is also a texture, which makes the cast
    // below valid.
    if (source == nullptr || source->GetDimension() != GetDimension())
        return false;
    auto* from = static_cast<TvnD3D1xTextureBase*>(source);
    const Vodir3D::Format sourceFormat = from->GetVodir3DFormat();
    const Vodir3D::Format format = GetVodir3DFormat();
    const bool sourceBC = Vodir3DPixelFormat::IsBCnCompressedFormat(sourceFormat);
    const bool destinationBC = Vodir3DPixelFormat::IsBCnCompressedFormat(format);
    // When exactly one side is BCn, the only requirement is equal bytes per block and sizes are
    // not compared. This lets a block-compressed texture pair with an uncompressed one whose texel
    // is the size of a block.
    if (sourceBC != destinationBC)
        return Vodir3DPixelFormat::GetBytesPerBlock(sourceFormat) ==
               Vodir3DPixelFormat::GetBytesPerBlock(format);
    // Otherwise the two selected mips must match in width, height and depth after shifting. A
    // texture with no mips compares mip 0.
    const UINT sourceMip = from->mMipLevels != 0 ? srcSubresource % from->mMipLevels : 0;
    const UINT mip = mMipLevels != 0 ? dstSubresource % mMipLevels : 0;
    return Shifted(from->mWidth, sourceMip) == Shifted(mWidth, mip) &&
           Shifted(from->mHeight, sourceMip) == Shifted(mHeight, mip) &&
           Shifted(from->mDepth, sourceMip) == Shifted(mDepth, mip);
}

bool TvnD3D1xTextureBase::RegionFits(UINT subresource, UINT x, UINT y, UINT z, UINT width, UINT height,
                                     UINT depth) const
{
    // Out-of-range subresources are rejected first, because the modulo in GetSubresourceDimension
    // would otherwise hide a bad slice index.
    if (subresource >= GetTotalSubresources())
        return false;
    UINT mipWidth = 0, mipHeight = 0, mipDepth = 0;
    GetSubresourceDimension(subresource, mipWidth, mipHeight, mipDepth, false);
    const Vodir3D::Format format = GetVodir3DFormat();
    const UINT blockWidth = std::max(1u, Vodir3DPixelFormat::GetBlockWidth(format));
    const UINT blockHeight = std::max(1u, Vodir3DPixelFormat::GetBlockHeight(format));
    // Mip sizes round up to whole blocks, so a region may cover a partial edge block. Example:
    // with 4x4 blocks, a 10-wide mip becomes 12, so x 8 with width 4 fits. Sums are taken in 64
    // bits so a huge offset cannot wrap past the test. Depth is never rounded.
    mipWidth = (mipWidth + blockWidth - 1) / blockWidth * blockWidth;
    mipHeight = (mipHeight + blockHeight - 1) / blockHeight * blockHeight;
    return uint64_t(x) + width <= mipWidth && uint64_t(y) + height <= mipHeight &&
           uint64_t(z) + depth <= mipDepth;
}

void TvnD3D1xTextureBase::CopyResource(TvnD3D1xResource* source)
{
    Vodir3DTexture* texture = GetTextureStorage();
    // Whole-resource copies are validated only at subresource 0 of each side.
    if (texture == nullptr || !ValidateCopyParameters(source, 0, 0))
        return;
    if (Vodir3DTexture* from = static_cast<TvnD3D1xTextureBase*>(source)->GetTextureStorage())
        texture->CopyResource(*from);
}

void TvnD3D1xTextureBase::CopyResourceScaled(TvnD3D1xResource* source)
{
    Vodir3DTexture* texture = GetTextureStorage();
    // Unlike CopyResource, no size or format match is checked; the only requirement is that the
    // source is a texture.
    if (texture == nullptr || source == nullptr || source->IsBuffer())
        return;
    if (Vodir3DTexture* from = static_cast<TvnD3D1xTextureBase*>(source)->GetTextureStorage())
        texture->CopyResourceScaled(*from);
}

void TvnD3D1xTextureBase::CopySubresourceRegion(UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                                                TvnD3D1xResource* source, UINT srcSubresource,
                                                const D3D1x_BOX* box, UINT)
{
    // The trailing copy-flags argument is unused. A null box copies the whole source subresource,
    // and an empty box copies nothing.
    if (source == nullptr || source->GetDimension() != GetDimension() || (box != nullptr && IsEmptyBox(*box)))
        return;
    auto* from = static_cast<TvnD3D1xTextureBase*>(source);
    Vodir3DTexture* texture = GetTextureStorage();
    Vodir3DTexture* fromTexture = from->GetTextureStorage();
    // The source index is checked here; the destination index is checked by RegionFits below.
    if (texture == nullptr || fromTexture == nullptr || srcSubresource >= from->GetTotalSubresources())
        return;
    Vec3 origin(0, 0, 0);
    Vec3 size;
    if (box != nullptr)
    {
        origin = Vec3(box->left, box->top, box->front);
        size = Vec3(box->right - box->left, box->bottom - box->top, box->back - box->front);
    }
    else
    {
        UINT width = 0, height = 0, depth = 0;
        from->GetSubresourceDimension(srcSubresource, width, height, depth, false);
        size = Vec3(width, height, depth);
    }
    // Regions that leave either subresource are dropped whole.
    if (!from->RegionFits(srcSubresource, origin.x, origin.y, origin.z, size.x, size.y, size.z) ||
        !RegionFits(dstSubresource, dstX, dstY, dstZ, size.x, size.y, size.z))
        return;
    texture->CopySubresourceRegion(*fromTexture, origin, Vec3(dstX, dstY, dstZ), size, srcSubresource,
                                   dstSubresource);
}

void TvnD3D1xTextureBase::UpdateSubresource(UINT dstSubresource, const D3D1x_BOX* box, const void* data,
                                            UINT rowPitch, UINT depthPitch, UINT)
{
    Vodir3DTexture* texture = GetTextureStorage();
    if (texture == nullptr || data == nullptr || (box != nullptr && IsEmptyBox(*box)) || mMipLevels == 0)
        return;
    Vec3 origin(0, 0, 0);
    Vec3 size;
    if (box != nullptr)
    {
        origin = Vec3(box->left, box->top, box->front);
        size = Vec3(box->right - box->left, box->bottom - box->top, box->back - box->front);
    }
    else
    {
        UINT width = 0, height = 0, depth = 0;
        GetSubresourceDimension(dstSubresource, width, height, depth, false);
        size = Vec3(width, height, depth);
    }
    if (!RegionFits(dstSubresource, origin.x, origin.y, origin.z, size.x, size.y, size.z))
        return;
    // The storage takes mip and slice separately, split from the mip-fastest index. The mMipLevels
    // guard above keeps this from dividing by zero.
    texture->UpdateSubresource(data, rowPitch, depthPitch, origin, size, dstSubresource % mMipLevels,
                               dstSubresource / mMipLevels);
}

void TvnD3D1xTextureBase::ResolveSubresource(UINT dstSubresource, TvnD3D1xResource* source,
                                             UINT srcSubresource, Vodir3D::Format format)
{
    if (source == nullptr || source->IsBuffer() || dstSubresource >= GetTotalSubresources() ||
        srcSubresource >= source->GetTotalSubresources())
        return;
    auto* from = static_cast<TvnD3D1xTextureBase*>(source);
    Vodir3DTexture* texture = GetTextureStorage();
    Vodir3DTexture* fromTexture = from->GetTextureStorage();
    if (texture == nullptr || fromTexture == nullptr)
        return;
    // Multisampled sources go through a true resolve with the given format. Single-sampled sources
    // fall back to a plain copy of the whole source mip at the origin, one slice deep, which
    // ignores format.
    if (from->GetSampleCount() > 1)
    {
        texture->ResolveSubresource(dstSubresource, *fromTexture, srcSubresource, format);
        return;
    }
    UINT width = 0, height = 0, depth = 0;
    from->GetSubresourceDimension(srcSubresource, width, height, depth, false);
    if (!RegionFits(dstSubresource, 0, 0, 0, width, height, 1))
        return;
    texture->CopySubresourceRegion(*fromTexture, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(width, height, 1),
                                   srcSubresource, dstSubresource);
}

void TvnD3D1xTextureBase::CopyMultipleSubresources(UINT dstFirst, TvnD3D1xResource* source, UINT srcFirst,
                                                   UINT count)
{
    if (source == nullptr || source->GetDimension() != GetDimension())
        return;
    Vodir3DTexture* texture = GetTextureStorage();
    Vodir3DTexture* fromTexture = static_cast<TvnD3D1xTextureBase*>(source)->GetTextureStorage();
    // Both ranges are summed in 64 bits so first plus count cannot wrap below the total. The
    // storage call takes the source start before the destination start.
    if (texture == nullptr || fromTexture == nullptr || uint64_t(dstFirst) + count > GetTotalSubresources() ||
        uint64_t(srcFirst) + count > source->GetTotalSubresources())
        return;
    texture->CopyMultipleSubresources(*fromTexture, srcFirst, dstFirst, count);
}

HRESULT TvnD3D1xTextureBase::MapFutureInstance(D3D1x_MAP type, UINT mapFlags, const D3D1x_BOX& box,
                                               D3D1x_MAPPED_SUBRESOURCE* mapped)
{
    Vodir3DTexture* texture = GetTextureStorage();
    if (texture == nullptr || mapped == nullptr)
        return E_INVALIDARG;
    unsigned rowPitch = 0;
    unsigned slicePitch = 0;
    // Always maps subresource 0, using the translated map mode plus kFutureMap over the box given
    // as origin and extent. The box is not checked for emptiness or bounds here.
    void* data = texture->MapBase(
        0, TvnD3D1x::GetK3DBufferMap(type, mapFlags) | kFutureMap, Vec3(box.left, box.top, box.front),
        Vec3(box.right - box.left, box.bottom - box.top, box.back - box.front), rowPitch, slicePitch);
    mapped->pData = data;
    mapped->RowPitch = rowPitch;
    mapped->DepthPitch = slicePitch;
    // pData and both pitches are written even on failure; in that case pData is null and the
    // result is E_ABORT.
    return data != nullptr ? S_OK : E_ABORT;
}

void TvnD3D1xTextureBase::UpdateName()
{
    if (GetStorage() == nullptr)
        return;
    // The device lock is held while the storage is renamed.
    Vodir3DDeviceStLock lock(*this);
    GetStorage()->SetName(GetName());
}
