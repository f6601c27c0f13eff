/*
 * Builds the three texture kinds. Each constructor flattens its description into the shared
 * TvnD3D1xTextureParameters for TvnD3D1xTextureBase and keeps a copy of the caller's description.
 * It then overwrites that copy's MipLevels with the count the base settled on, so GetDesc returns
 * what was actually created. Two helpers translate texture layouts between the Direct3D 11
 * enumeration and the internal numbering.
 */
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"

namespace
{
// Fields a 1D description lacks (height, depth and sample count) are not set here.
TvnD3D1xTextureParameters Parameters1D(const D3D1x_TEXTURE1D_DESC& desc)
{
    TvnD3D1xTextureParameters p;
    p.width = desc.Width;
    p.mipLevels = desc.MipLevels;
    p.arraySize = desc.ArraySize;
    p.format = desc.Format;
    p.usage = desc.Usage;
    p.bindFlags = desc.BindFlags;
    p.cpuAccessFlags = desc.CPUAccessFlags;
    p.miscFlags = desc.MiscFlags;
    return p;
}

TvnD3D1xTextureParameters Parameters2D(const D3D1x_TEXTURE2D_DESC& desc)
{
    TvnD3D1xTextureParameters p;
    p.width = desc.Width;
    p.height = desc.Height;
    p.mipLevels = desc.MipLevels;
    p.arraySize = desc.ArraySize;
    p.format = desc.Format;
    // Only the sample count is passed on; the sample quality is not.
    p.sampleCount = desc.SampleDesc.Count;
    p.usage = desc.Usage;
    p.bindFlags = desc.BindFlags;
    p.cpuAccessFlags = desc.CPUAccessFlags;
    p.miscFlags = desc.MiscFlags;
    return p;
}

// 3D textures have no array size or sample count, so those parameters are not set.
TvnD3D1xTextureParameters Parameters3D(const D3D1x_TEXTURE3D_DESC& desc)
{
    TvnD3D1xTextureParameters p;
    p.width = desc.Width;
    p.height = desc.Height;
    p.depth = desc.Depth;
    p.mipLevels = desc.MipLevels;
    p.format = desc.Format;
    p.usage = desc.Usage;
    p.bindFlags = desc.BindFlags;
    p.cpuAccessFlags = desc.CPUAccessFlags;
    p.miscFlags = desc.MiscFlags;
    return p;
}
} // namespace

D3D1x_TEXTURE_LAYOUT ConvertTo_D3D1x_TEXTURE_LAYOUT(UINT layout)
{
    // Example: the Direct3D 11 64K standard-swizzle layout maps to 3 and row major maps to 1.
    // Undefined or any unknown value maps to 0.
    switch (layout)
    {
        case D3D11_TEXTURE_LAYOUT_ROW_MAJOR:
            return 1;
        case D3D11_TEXTURE_LAYOUT_64K_STANDARD_SWIZZLE:
            return 3;
        default:
            return 0;
    }
}

D3D11_TEXTURE_LAYOUT ConvertTo_D3D11_TEXTURE_LAYOUT(D3D1x_TEXTURE_LAYOUT layout)
{
    // Reverses ConvertTo_D3D1x_TEXTURE_LAYOUT for 1 and 3; any other value, including 2, becomes
    // undefined.
    switch (layout)
    {
        case 3:
            return D3D11_TEXTURE_LAYOUT_64K_STANDARD_SWIZZLE;
        case 1:
            return D3D11_TEXTURE_LAYOUT_ROW_MAJOR;
        default:
            return D3D11_TEXTURE_LAYOUT_UNDEFINED;
    }
}

TvnD3D1xTexture1D::TvnD3D1xTexture1D(TvnD3D1xDevice& device, const D3D1x_TEXTURE1D_DESC& desc,
                                     const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference)
    : TvnD3D1xTextureBase(device, D3D11_RESOURCE_DIMENSION_TEXTURE1D, Parameters1D(desc), initialData,
                          noDeviceReference),
      mDesc(desc)
{
    // This runs after the base is built, so GetMipLevels reports the base's count. A request of 0,
    // for instance, reads back through GetDesc as that count.
    mDesc.MipLevels = GetMipLevels();
}

void TvnD3D1xTexture1D::GetDesc(D3D1x_TEXTURE1D_DESC* desc) const
{
    // A null pointer is ignored.
    if (desc != nullptr)
        *desc = mDesc;
}

TvnD3D1xTexture2D::TvnD3D1xTexture2D(TvnD3D1xDevice& device, const D3D1x_TEXTURE2D_DESC& desc,
                                     const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference,
                                     TvnDXGISwapChain* swapChain)
    : TvnD3D1xTextureBase(device, D3D11_RESOURCE_DIMENSION_TEXTURE2D, Parameters2D(desc), initialData,
                          noDeviceReference, swapChain),
      mDesc(desc)
{
    mDesc.MipLevels = GetMipLevels();
}

void TvnD3D1xTexture2D::GetDesc(D3D1x_TEXTURE2D_DESC* desc) const
{
    if (desc != nullptr)
        *desc = mDesc;
}

TvnD3D1xTexture3D::TvnD3D1xTexture3D(TvnD3D1xDevice& device, const D3D1x_TEXTURE3D_DESC& desc,
                                     const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference)
    : TvnD3D1xTextureBase(device, D3D11_RESOURCE_DIMENSION_TEXTURE3D, Parameters3D(desc), initialData,
                          noDeviceReference),
      mDesc(desc)
{
    mDesc.MipLevels = GetMipLevels();
}

void TvnD3D1xTexture3D::GetDesc(D3D1x_TEXTURE3D_DESC* desc) const
{
    if (desc != nullptr)
        *desc = mDesc;
}
