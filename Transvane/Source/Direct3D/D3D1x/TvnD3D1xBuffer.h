#pragma once

#include "Direct3D/D3D1x/TvnD3D1xResource.h"
#include "Direct3D/Shared/TvnD3D1xBufferSwitches.h"

#include <memory>

class Vodir3DBuffer;

using D3D1x_BUFFER_DESC = D3D11_BUFFER_DESC;

// The core of Direct3D 10/11 buffers. With sAlignStructuredBuffers on, structured buffers whose stride is not
// a multiple of 16 are stored with 16-byte elements; every CPU access converts between the packed layout the
// application sees and the padded one the 3D layer holds.
class TvnD3D1xBuffer : public TvnD3D1xResource, public TvnD3D1xBufferSwitches
{
  public:
    // With a description the buffer is built at once; without one the caller fills mDesc and calls
    // InitMembers.
    TvnD3D1xBuffer(TvnD3D1xDevice& device, const D3D1x_BUFFER_DESC* desc,
                   const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference);
    ~TvnD3D1xBuffer() override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;

    void InitMembers(const D3D1x_SUBRESOURCE_DATA* initialData);
    void CreateBufferStorage(uint32_t bufferBinding, uint64_t size, const void* data);

    HRESULT MapBase(UINT subresource, D3D1x_MAP type, UINT mapFlags, const D3D1x_BOX* box,
                    D3D1x_MAPPED_SUBRESOURCE* mapped) override;
    void UnmapBase(UINT subresource) override;
    HRESULT MapFutureInstance(D3D1x_MAP type, UINT mapFlags, const D3D1x_BOX& box,
                              D3D1x_MAPPED_SUBRESOURCE* mapped);
    UINT GetRowPitchForSubresource(UINT) const override { return mDesc.ByteWidth; }
    UINT GetDepthPitchForSubresource(UINT) const override { return 0; }
    void CopyResource(TvnD3D1xResource* source) override;
    void CopySubresourceRegion(UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ, TvnD3D1xResource* source,
                               UINT srcSubresource, const D3D1x_BOX* box, UINT copyFlags) override;
    void UpdateSubresource(UINT dstSubresource, const D3D1x_BOX* box, const void* data, UINT rowPitch,
                           UINT depthPitch, UINT copyFlags) override;
    void UpdateName() override;

    const D3D1x_BUFFER_DESC& GetDesc() const { return mDesc; }
    // The application's stride when repacking is on, else 0.
    UINT GetPackedStride() const { return mPackedStride; }
    bool IsStructured() const { return (mDesc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0; }
    bool IsRepacked() const;
    Vodir3DBuffer* GetBufferStorage() const;

  protected:
    D3D1x_BUFFER_DESC mDesc{};

  private:
    UINT ElementCount() const;

    UINT mPackedStride = 0;
    std::unique_ptr<uint8_t[]> mMapShadow;
    D3D1x_MAP mSavedMapType = 0;
    UINT mSavedMapFlags = 0;
};
