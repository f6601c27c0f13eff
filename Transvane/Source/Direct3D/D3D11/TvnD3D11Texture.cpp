/*
 * Creates Direct3D 11 2D and 3D texture facades and reports their descriptions back in both
 * versions. Each Create turns the D3D11 description into the unified D3D1x one, converting the
 * texture layout, and hands it to the facade constructor. GetDesc1 reads the core's description
 * back, and GetDesc narrows GetDesc1 by dropping the layout. The 2D path also drops the cube flag
 * from cube-array textures when the device lacks cube-map arrays.
 */
#include "Direct3D/D3D11/TvnD3D11Texture.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"

namespace
{
// Capability: cube-map arrays.

D3D1x_TEXTURE2D_DESC Unified(const D3D11_TEXTURE2D_DESC1& desc)
{
    // Field order follows D3D1x_TEXTURE2D_DESC; only the texture layout needs a conversion.
    D3D1x_TEXTURE2D_DESC unified{desc.Width,
                                 desc.Height,
                                 desc.MipLevels,
                                 desc.ArraySize,
                                 desc.Format,
                                 desc.SampleDesc,
                                 desc.Usage,
                                 desc.BindFlags,
                                 desc.CPUAccessFlags,
                                 desc.MiscFlags,
                                 ConvertTo_D3D1x_TEXTURE_LAYOUT(desc.TextureLayout)};
    return unified;
}
} // namespace

TvnD3D11Texture2D* TvnD3D11Texture2D::Create(TvnD3D11Device& device, const D3D11_TEXTURE2D_DESC& desc,
                                             const D3D11_SUBRESOURCE_DATA* initialData, TvnDXGISwapChain* swapChain)
{
    // The original description has no layout field, so UNDEFINED is filled in before taking the
    // DESC1 path.
    D3D11_TEXTURE2D_DESC1 desc1{desc.Width,
                                desc.Height,
                                desc.MipLevels,
                                desc.ArraySize,
                                desc.Format,
                                desc.SampleDesc,
                                desc.Usage,
                                desc.BindFlags,
                                desc.CPUAccessFlags,
                                desc.MiscFlags,
                                D3D11_TEXTURE_LAYOUT_UNDEFINED};
    return Create(device, desc1, initialData, swapChain);
}

TvnD3D11Texture2D* TvnD3D11Texture2D::Create(TvnD3D11Device& device, const D3D11_TEXTURE2D_DESC1& desc,
                                             const D3D11_SUBRESOURCE_DATA* initialData, TvnDXGISwapChain* swapChain)
{
    D3D1x_TEXTURE2D_DESC unified = Unified(desc);
    // A cube texture with more than six slices is a cube array, and without that capability it is
    // kept as a plain 2D array. For example, ArraySize 12 with the cube flag loses the flag, while
    // ArraySize 6 keeps it. Shader-resource views over such a texture are turned into 2D array
    // views the same way.
    if (unified.ArraySize > 6 && (unified.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0 &&
        !device.GetVodir3DDevice()->GetCapBits().test(kCapCubeArrays))
        unified.MiscFlags &= ~UINT(D3D11_RESOURCE_MISC_TEXTURECUBE);
    return new TvnD3D11Texture2D(device, unified, initialData, swapChain);
}

void TvnD3D11Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D11_TEXTURE2D_DESC1 desc1;
    GetDesc1(&desc1);
    *pDesc = {desc1.Width,      desc1.Height, desc1.MipLevels, desc1.ArraySize,      desc1.Format,
              desc1.SampleDesc, desc1.Usage,  desc1.BindFlags, desc1.CPUAccessFlags, desc1.MiscFlags};
}

void TvnD3D11Texture2D::GetDesc1(D3D11_TEXTURE2D_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_TEXTURE2D_DESC desc;
    // Usage is cast back to D3D11_USAGE and the layout converted back, so a texture stored without
    // its cube flag reports it that way.
    TvnD3D1xTexture2D::GetDesc(&desc);
    *pDesc = {desc.Width,
              desc.Height,
              desc.MipLevels,
              desc.ArraySize,
              desc.Format,
              desc.SampleDesc,
              D3D11_USAGE(desc.Usage),
              desc.BindFlags,
              desc.CPUAccessFlags,
              desc.MiscFlags,
              ConvertTo_D3D11_TEXTURE_LAYOUT(desc.TextureLayout)};
}

// Only the DESC1 form has a Create here, and 3D textures get no capability checks.
TvnD3D11Texture3D* TvnD3D11Texture3D::Create(TvnD3D11Device& device, const D3D11_TEXTURE3D_DESC1& desc,
                                             const D3D11_SUBRESOURCE_DATA* initialData)
{
    const D3D1x_TEXTURE3D_DESC unified{desc.Width,     desc.Height,
                                       desc.Depth,     desc.MipLevels,
                                       desc.Format,    desc.Usage,
                                       desc.BindFlags, desc.CPUAccessFlags,
                                       desc.MiscFlags, ConvertTo_D3D1x_TEXTURE_LAYOUT(desc.TextureLayout)};
    return new TvnD3D11Texture3D(device, unified, initialData);
}

void TvnD3D11Texture3D::GetDesc(D3D11_TEXTURE3D_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D11_TEXTURE3D_DESC1 desc1;
    GetDesc1(&desc1);
    *pDesc = {desc1.Width, desc1.Height,    desc1.Depth,          desc1.MipLevels, desc1.Format,
              desc1.Usage, desc1.BindFlags, desc1.CPUAccessFlags, desc1.MiscFlags};
}

void TvnD3D11Texture3D::GetDesc1(D3D11_TEXTURE3D_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_TEXTURE3D_DESC desc;
    TvnD3D1xTexture3D::GetDesc(&desc);
    *pDesc = {desc.Width,     desc.Height,
              desc.Depth,     desc.MipLevels,
              desc.Format,    D3D11_USAGE(desc.Usage),
              desc.BindFlags, desc.CPUAccessFlags,
              desc.MiscFlags, ConvertTo_D3D11_TEXTURE_LAYOUT(desc.TextureLayout)};
}
