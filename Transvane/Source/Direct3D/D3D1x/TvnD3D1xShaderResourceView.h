/*
 * Declares the shader-resource view description used across the Direct3D 10/11 layer, and the view
 * that builds its 3D-layer view and per-type variants from that description.
 */
#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xView.h"

#include <map>

// The Direct3D 11.3 shader-resource view description with 64-bit buffer elements.
struct D3D1x_SHADER_RESOURCE_VIEW_DESC
{
    // Shared by the 1D, 3D and cube members, so MostDetailedMip and MipLevels sit in the first two
    // words wherever a mip range exists.
    struct MipRange
    {
        UINT MostDetailedMip;
        UINT MipLevels;
        FLOAT ResourceMinLODClamp;
    };

    DXGI_FORMAT Format;
    D3D1x_SRV_DIMENSION ViewDimension;
    union
    {
        struct
        {
            // Counted in elements; CreateView passes it with NumElements and the element size to
            // TvnD3D1xViewByteRange.
            UINT64 FirstElement;
            UINT NumElements;
            UINT Unused;
            // Holds D3D11_BUFFEREX_SRV_FLAG_RAW for raw views.
            UINT Flags;
        } Buffer;
        MipRange Texture1D;
        struct
        {
            UINT MostDetailedMip;
            UINT MipLevels;
            UINT FirstArraySlice;
            UINT ArraySize;
            FLOAT ResourceMinLODClamp;
        } Texture1DArray;
        struct
        {
            UINT MostDetailedMip;
            UINT MipLevels;
            UINT PlaneSlice;
            FLOAT ResourceMinLODClamp;
        } Texture2D;
        struct
        {
            UINT MostDetailedMip;
            UINT MipLevels;
            UINT FirstArraySlice;
            UINT ArraySize;
            UINT PlaneSlice;
            FLOAT ResourceMinLODClamp;
        } Texture2DArray;
        struct
        {
            UINT UnusedField_NothingToDefine;
        } Texture2DMS;
        struct
        {
            // This is the first word here, unlike in the array members above, so code reads it by
            // this name.
            UINT FirstArraySlice;
            UINT ArraySize;
        } Texture2DMSArray;
        MipRange Texture3D;
        MipRange TextureCube;
        struct
        {
            UINT MostDetailedMip;
            UINT MipLevels;
            UINT First2DArrayFace;
            UINT NumCubes;
            FLOAT ResourceMinLODClamp;
        } TextureCubeArray;
    };
};

class TvnD3D1xShaderResourceView : public TvnD3D1xView
{
  public:
    TvnD3D1xShaderResourceView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                               const D3D1x_SHADER_RESOURCE_VIEW_DESC* desc);
    ~TvnD3D1xShaderResourceView() override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;

    // S_OK when the view's format may view the resource's storage, else E_INVALIDARG.
    static HRESULT ValidateDesc(const TvnD3D1xResource& resource,
                                const D3D1x_SHADER_RESOURCE_VIEW_DESC* desc);
    static D3D1x_SHADER_RESOURCE_VIEW_DESC MakeDefaultDesc(const TvnD3D1xResource& resource);

    UINT CalculateFirstMipSlice() const override;
    UINT CalculateFirstArraySlice() const override;
    UINT CalculateMipSliceSize() const override;
    UINT CalculateArraySliceSize() const override;

    void GenerateMips();
    bool IsResourceTypeCompatible(Vodir3D::ResourceType expected, unsigned stage, bool& needsVariant) const;
    bool ResourceStorageRequiresArrayPromotion(Vodir3D::ResourceType type) const;
    Vodir3DResourceView* GetK3DResourceViewVariant(Vodir3D::ResourceType type);
    const D3D1x_SHADER_RESOURCE_VIEW_DESC& GetDesc() const { return mDesc; }
    bool IsStructured() const;
    bool IsRaw() const;

  private:
    void CreateView();
    void CreateK3DResourceViewVariant(Vodir3D::ResourceType type);

    // Always filled: a copy of the caller's description or the one from MakeDefaultDesc.
    D3D1x_SHADER_RESOURCE_VIEW_DESC mDesc;
    // Taken from GetTexBase; read for the 3D depth and the storage type, and checked for null at
    // each use.
    TvnD3D1xTextureBase* mTexture = nullptr;
    // Variants keyed by the requested type, made on demand and cleared in the destructor before
    // the main view is detached.
    std::map<Vodir3D::ResourceType, std::unique_ptr<Vodir3DResourceView>> mVariants;
};

// The 3D-layer format of structured buffer views: four-component when elements are padded to 16 bytes.
Vodir3D::Format TvnD3D1xStructuredViewFormat();
