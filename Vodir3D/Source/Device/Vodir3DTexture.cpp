#include "Device/Vodir3DTexture.h"

namespace
{
Vodir3DTextureDesc OwnDescription(const Vodir3DTextureDesc& desc)
{
    Vodir3DTextureDesc own = desc;
    if (own.flags & Vodir3D::kTextureAutoGenerateMips)
        own.mipCount = 1;
    return own;
}
} // namespace

Vodir3DTexture::Vodir3DTexture(Vodir3DDevice& device, const Vodir3DTextureDesc& desc)
    : Vodir3DResourceStorage(device, desc), mDesc(OwnDescription(desc)), mAdjustedFormat(desc.format)
{
}

bool Vodir3DTexture::IsFullView(const Vodir3DResourceViewDesc& view) const
{
    return view.first == 0 && view.firstMip == 0 && view.count == mDesc.arraySize && view.mipCount == mDesc.mipCount;
}

uint64_t Vodir3DTexture::GetTotalStorage()
{
    return 0;
}

uint64_t Vodir3DTexture::GetCompressedStorage()
{
    return 0;
}

uint64_t Vodir3DTexture::GetUsedStorage()
{
    return 0;
}
