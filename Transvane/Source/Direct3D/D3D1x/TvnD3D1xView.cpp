/*
 * Base for resource views. It holds an internal reference on the resource for its whole life and
 * converts formats to Vodir3D. It creates the storage view only after Fits has checked the
 * requested range against the buffer size or the texture's mips, layers and slices.
 */
#include "Direct3D/D3D1x/TvnD3D1xView.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DResource.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"
#include "Direct3D/DXGI/TvnDXGI.h"

#include <algorithm>
#include <limits>

// Converts an element range to bytes, failing when either product or their sum would exceed 64
// bits. Example: first 3, count 4 and size 16 give first byte 48 and byte count 64. A size of 0
// gives an empty range at 0.
bool TvnD3D1xViewByteRange(uint64_t first, uint64_t count, uint64_t elementSize, uint64_t& firstByte,
                           uint64_t& byteCount)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    if (elementSize != 0 && (first > kMax / elementSize || count > kMax / elementSize))
        return false;
    firstByte = first * elementSize;
    byteCount = count * elementSize;
    return firstByte <= kMax - byteCount;
}

TvnD3D1xView::TvnD3D1xView(TvnD3D1xDevice& device, TvnD3D1xResource& resource, DXGI_FORMAT format)
    : TvnD3D1xDeviceChild(device, false, false), mResource(&resource), mBindFlags(resource.GetBindFlags())
{
    // Only textures fall back to the resource format; a buffer view with UNKNOWN keeps it.
    if (format == DXGI_FORMAT_UNKNOWN && !resource.IsBuffer())
        format = resource.GetFormat();
    mFormat = uint16_t(TvnDXGI::GetVodir3DFormat(format));
    // The reference is dropped in the destructor only after the storage view has been reset under
    // the device lock.
    mResource->InternalAddRef();
}

TvnD3D1xView::~TvnD3D1xView()
{
    {
        Vodir3DDeviceStLock lock(*this);
        mView.reset();
    }
    mResource->InternalRelease();
}

void TvnD3D1xView::CalculateSliceInfo()
{
    mFirstMip = CalculateFirstMipSlice();
    mFirstArraySlice = CalculateFirstArraySlice();
    mMipCount = CalculateMipSliceSize();
    mArraySliceCount = CalculateArraySliceSize();
}

TvnD3D1xTextureBase* TvnD3D1xView::GetTexBase() const
{
    return mResource->IsBuffer() ? nullptr : static_cast<TvnD3D1xTextureBase*>(mResource);
}

Vodir3DResourceViewDesc TvnD3D1xView::GetDefaultK3DResourceViewDesc() const
{
    Vodir3DResourceViewDesc desc;
    desc.first = 0;
    desc.count = 1;
    desc.firstLayer = 0;
    desc.layerCount = 1;
    desc.kind = 0;
    desc.binding = 0;
    desc.format = mFormat;
    desc.firstMip = 0;
    desc.mipCount = 1;
    desc.type = mResourceType;
    return desc;
}

void TvnD3D1xView::SetK3DResourceView(std::unique_ptr<Vodir3DResourceView> view)
{
    mView = std::move(view);
}

void TvnD3D1xView::SetDeclaredFormat(DXGI_FORMAT format)
{
    mDeclaredFormat = format == DXGI_FORMAT_UNKNOWN ? 0 : uint16_t(TvnDXGI::GetVodir3DFormat(format));
}

bool TvnD3D1xView::Fits(const Vodir3DResourceViewDesc& desc) const
{
    Vodir3DResourceStorage* storage = mResource->GetStorage();
    if (storage == nullptr)
        return false;
    if (mResource->IsBuffer())
    {
        const uint64_t size = static_cast<Vodir3DBuffer*>(storage)->GetSize();
        // Buffer ranges are in bytes, and the subtraction keeps first plus count from wrapping.
        return desc.first <= size && desc.count <= size - desc.first;
    }
    const TvnD3D1xTextureBase& texture = *GetTexBase();
    const uint64_t mips = texture.GetMipLevels();
    // A mip count of 0xFF means every mip from firstMip on. Example: with 5 mips, firstMip 2 gives
    // 3, while firstMip 7 gives 0 and fails.
    const uint64_t mipCount =
        desc.mipCount == 0xFF ? (desc.firstMip < mips ? mips - desc.firstMip : 0) : desc.mipCount;
    if (mipCount == 0 || desc.firstMip + mipCount > mips)
        return false;
    if (desc.type == Vodir3D::ResourceType::Texture3D)
    {
        UINT width = 0, height = 0, depth = 0;
        // Shader-resource views cover every slice of every mip; the others the slices of their one mip.
        texture.GetSubresourceDimension(desc.binding == Vodir3D::kBindShaderResource ? 0 : desc.firstMip,
                                        width, height, depth, false);
        return desc.layerCount != 0 && uint64_t(desc.firstLayer) + desc.layerCount <= depth;
    }
    // For non-3D textures, first and count are array slices that must lie within the array size,
    // written as a subtraction so the sum cannot wrap.
    return desc.count != 0 && desc.first <= texture.GetArraySize() &&
           desc.count <= texture.GetArraySize() - desc.first;
}

void TvnD3D1xView::CreateK3DResourceView(const Vodir3DResourceViewDesc& desc)
{
    if (!Fits(desc))
        return;
    SetK3DResourceView(mResource->GetStorage()->CreateResourceView(desc));
}
