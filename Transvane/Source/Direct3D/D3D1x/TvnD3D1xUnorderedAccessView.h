/*
 * Declares the unordered-access view description, which follows the Direct3D 11.3 layout but with
 * a 64-bit first element. Also declares the view class that owns a copy of it along with an
 * optional counter buffer and counter view.
 */
#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xView.h"

class Vodir3DBuffer;

// The Direct3D 11.3 unordered-access view description with 64-bit buffer elements.
struct D3D1x_UNORDERED_ACCESS_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D1x_UAV_DIMENSION ViewDimension;
    // Only the member matching ViewDimension is meaningful. Every texture struct begins with
    // MipSlice, and both array structs place FirstArraySlice and ArraySize next; the view code
    // relies on this when reading one struct through another.
    union
    {
        struct
        {
            UINT64 FirstElement;
            UINT NumElements;
            UINT StructureByteStride;
            UINT64 CounterOffsetInBytes;
            UINT Flags;
        } Buffer;
        struct
        {
            UINT MipSlice;
        } Texture1D;
        struct
        {
            UINT MipSlice;
            UINT FirstArraySlice;
            UINT ArraySize;
        } Texture1DArray;
        struct
        {
            UINT MipSlice;
            UINT PlaneSlice;
        } Texture2D;
        struct
        {
            UINT MipSlice;
            UINT FirstArraySlice;
            UINT ArraySize;
            UINT PlaneSlice;
        } Texture2DArray;
        struct
        {
            UINT MipSlice;
            UINT FirstWSlice;
            // 0xFFFFFFFF selects every depth slice from FirstWSlice to the end of the mip.
            UINT WSize;
        } Texture3D;
    };
};

// An unordered-access view; append and counter buffer views own a hidden 4-byte counter buffer.
class TvnD3D1xUnorderedAccessView : public TvnD3D1xView
{
  public:
    TvnD3D1xUnorderedAccessView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                const D3D1x_UNORDERED_ACCESS_VIEW_DESC* desc);
    ~TvnD3D1xUnorderedAccessView() override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;

    static D3D1x_UNORDERED_ACCESS_VIEW_DESC MakeDefaultDesc(const TvnD3D1xResource& resource);

    UINT CalculateFirstMipSlice() const override;
    UINT CalculateFirstArraySlice() const override;
    UINT CalculateMipSliceSize() const override { return 1; }
    UINT CalculateArraySliceSize() const override;

    bool IsStructuredView() const;
    bool IsRawView() const;
    // 0xFFFFFFFF keeps the counter.
    void SetAtomicCounterValue(UINT value);
    Vodir3DResourceView* GetCounterView() const { return mCounterView.get(); }
    Vodir3DBuffer* GetCounterBuffer() const { return mCounterBuffer.get(); }
    const D3D1x_UNORDERED_ACCESS_VIEW_DESC& GetDesc() const { return mDesc; }

  private:
    void CreateView();
    void CreateAtomicCounter();

    D3D1x_UNORDERED_ACCESS_VIEW_DESC mDesc;
    // Both stay null unless the view was created with the append or counter flag and IsComplete
    // reported true. The destructor resets the view before the buffer.
    std::unique_ptr<Vodir3DBuffer> mCounterBuffer;
    std::unique_ptr<Vodir3DResourceView> mCounterView;
};
