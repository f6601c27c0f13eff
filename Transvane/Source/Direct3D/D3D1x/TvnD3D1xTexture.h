/*
 * Declares Direct3D-11-shaped texture descriptions and the three texture classes built on
 * TvnD3D1xTextureBase. The 2D and 3D descriptions are laid out here with a trailing layout field,
 * and static_asserts pin their sizes.
 */
#pragma once

#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"

using D3D1x_TEXTURE1D_DESC = D3D11_TEXTURE1D_DESC;

// Nine 4-byte fields and the 8-byte sample description give 44 bytes, and the layout word brings
// the size to the asserted 48.
struct D3D1x_TEXTURE2D_DESC
{
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    D3D1x_TEXTURE_LAYOUT TextureLayout;
};
static_assert(sizeof(D3D1x_TEXTURE2D_DESC) == 48);

// Nine 4-byte fields make 36 bytes, and the layout word brings the size to the asserted 40.
struct D3D1x_TEXTURE3D_DESC
{
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    UINT Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    D3D1x_TEXTURE_LAYOUT TextureLayout;
};
static_assert(sizeof(D3D1x_TEXTURE3D_DESC) == 40);

// 0 undefined, 1 row major, 3 64-kilobyte standard swizzle.
D3D1x_TEXTURE_LAYOUT ConvertTo_D3D1x_TEXTURE_LAYOUT(UINT layout);
// Only the internal values 1 and 3 map to defined Direct3D 11 layouts.
D3D11_TEXTURE_LAYOUT ConvertTo_D3D11_TEXTURE_LAYOUT(D3D1x_TEXTURE_LAYOUT layout);

// The three kinds keep their description with MipLevels replaced by the resolved count.
class TvnD3D1xTexture1D : public TvnD3D1xTextureBase
{
  public:
    TvnD3D1xTexture1D(TvnD3D1xDevice& device, const D3D1x_TEXTURE1D_DESC& desc,
                      const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference);
    void GetDesc(D3D1x_TEXTURE1D_DESC* desc) const;

  private:
    // The 1D kind uses the Direct3D 11 description unchanged, which has no layout field.
    D3D1x_TEXTURE1D_DESC mDesc;
};

class TvnD3D1xTexture2D : public TvnD3D1xTextureBase
{
  public:
    TvnD3D1xTexture2D(TvnD3D1xDevice& device, const D3D1x_TEXTURE2D_DESC& desc,
                      const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference,
                      TvnDXGISwapChain* swapChain = nullptr);
    void GetDesc(D3D1x_TEXTURE2D_DESC* desc) const;

  private:
    D3D1x_TEXTURE2D_DESC mDesc;
};

class TvnD3D1xTexture3D : public TvnD3D1xTextureBase
{
  public:
    TvnD3D1xTexture3D(TvnD3D1xDevice& device, const D3D1x_TEXTURE3D_DESC& desc,
                      const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference);
    void GetDesc(D3D1x_TEXTURE3D_DESC* desc) const;

  private:
    D3D1x_TEXTURE3D_DESC mDesc;
};
