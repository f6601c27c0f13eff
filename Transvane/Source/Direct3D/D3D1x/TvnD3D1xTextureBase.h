#pragma once

#include "Direct3D/D3D1x/TvnD3D1xResource.h"

class TvnDXGISwapChain;
class Vodir3DTexture;

using D3D1x_TEXTURE_LAYOUT = uint32_t;

// A texture's words as its constructor takes them, whatever its kind (1D: height and depth 1; 1D and 2D:
// depth 1; 3D: array size 1).
struct TvnD3D1xTextureParameters
{
    UINT width = 1;
    UINT height = 1;
    UINT depth = 1;
    UINT mipLevels = 1;
    UINT arraySize = 1;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT sampleCount = 1;
    UINT usage = 0;
    UINT bindFlags = 0;
    UINT cpuAccessFlags = 0;
    UINT miscFlags = 0;
};

// The core of 1D, 2D and 3D textures: mip count, 3D-layer description and storage, pitches, copies, updates
// and resolves. Subresources are numbered mip fastest.
class TvnD3D1xTextureBase : public TvnD3D1xResource
{
  public:
    TvnD3D1xTextureBase(TvnD3D1xDevice& device, D3D1x_RESOURCE_DIMENSION dimension,
                        const TvnD3D1xTextureParameters& parameters,
                        const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference,
                        TvnDXGISwapChain* swapChain = nullptr);
    ~TvnD3D1xTextureBase() override;

    UINT GetRowPitchForSubresource(UINT subresource) const override;
    UINT GetDepthPitchForSubresource(UINT subresource) const override;
    void CopyResource(TvnD3D1xResource* source) override;
    void CopySubresourceRegion(UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ, TvnD3D1xResource* source,
                               UINT srcSubresource, const D3D1x_BOX* box, UINT copyFlags) override;
    void UpdateSubresource(UINT dstSubresource, const D3D1x_BOX* box, const void* data, UINT rowPitch,
                           UINT depthPitch, UINT copyFlags) override;
    void ResolveSubresource(UINT dstSubresource, TvnD3D1xResource* source, UINT srcSubresource,
                            Vodir3D::Format format) override;
    void CopyMultipleSubresources(UINT dstFirst, TvnD3D1xResource* source, UINT srcFirst,
                                  UINT count) override;
    void UpdateName() override;

    void CopyResourceScaled(TvnD3D1xResource* source);
    HRESULT MapFutureInstance(D3D1x_MAP type, UINT mapFlags, const D3D1x_BOX& box,
                              D3D1x_MAPPED_SUBRESOURCE* mapped);
    bool ValidateCopyParameters(TvnD3D1xResource* source, UINT srcSubresource, UINT dstSubresource) const;
    bool IsArray() const;
    // Size of the subresource's mip; blockAlign rounds DXT widths and heights up to 4.
    void GetSubresourceDimension(UINT subresource, UINT& width, UINT& height, UINT& depth,
                                 bool blockAlign) const;

    Vodir3DTexture* GetTextureStorage() const;
    UINT GetWidth() const { return mWidth; }
    UINT GetHeight() const { return mHeight; }
    UINT GetDepth() const { return mDepth; }
    Vodir3D::Format GetVodir3DFormat() const;

  private:
    void InitTexture(UINT mipLevels, UINT arraySize, const D3D1x_SUBRESOURCE_DATA* initialData);
    void CreateTextureStorage(const D3D1x_SUBRESOURCE_DATA* initialData);
    // Whether the region lies inside the mip of `subresource` (sizes rounded up to whole blocks).
    bool RegionFits(UINT subresource, UINT x, UINT y, UINT z, UINT width, UINT height, UINT depth) const;

    UINT mWidth;
    UINT mHeight;
    UINT mDepth;
    TvnDXGISwapChain* mSwapChain;
};
