#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TvnD3D1xBuffer;
class TvnD3DShaderReflection;
class Vodir3DVertexArray;

// One vertex element of a layout, matched to the vertex program's input register.
struct D3D1x_INPUT_ELEMENT_DESC
{
    std::string SemanticName;
    uint32_t SemanticIndex = 0;
    uint32_t Format = 0; // DXGI_FORMAT
    uint32_t InputSlot = 0;
    uint32_t AlignedByteOffset = 0;
    uint32_t InputSlotClass = 0; // 0 per vertex, 1 per instance, 32 per patch (internal layouts)
    uint32_t InstanceDataStepRate = 0;
    uint16_t Vodir3DFormat = 0;
    uint32_t InputRegister = 0xFFFFFFFF;
    bool IntegerInput = false;
};

// How the vertex program's inputs are fetched: elements per input slot and one 3D-layer vertex array per set of
// slots fed by the device's zero vertex buffer (the dummy mask), made on first need.
class TvnD3D1xInputLayout : public TvnD3D1xDeviceChild
{
  public:
    static constexpr uint32_t kSlotCount = 32;
    static constexpr uint32_t kAppendAligned = 0xFFFFFFFF;
    static constexpr uint32_t kNoDummySlot = 32;
    static constexpr uint32_t kPerPatch = 32;

    // An internal layout takes no device reference and matches no signature.
    TvnD3D1xInputLayout(TvnD3D1xDevice& device, bool internal);
    ~TvnD3D1xInputLayout() override;

    // Resolves the offset and format of `element` and stores it unless a non-internal element matches no input
    // of `reflection`. `runningOffset` and `currentSlot` carry over between the elements of one layout.
    void AddElement(D3D1x_INPUT_ELEMENT_DESC& element, uint32_t& runningOffset, uint32_t& currentSlot,
                    const TvnD3DShaderReflection* reflection, bool internal);
    // Gives every program input no element feeds an R8G8B8A8_UNORM element in a slot of its own that always
    // reads the zero buffer; then makes the first vertex array. For layouts whose API leaves no input unfed.
    void AddSyntheticElements(const TvnD3DShaderReflection& reflection, uint32_t callerElementCount);
    Vodir3DVertexArray* CreateVertexArrayVariant(uint32_t dummyMask);
    // `offsets` and `strides` hold `slotCount` entries; null buffers are fed by the zero buffer.
    void SetAttributes(uint32_t slotCount, TvnD3D1xBuffer* const* buffers, const uint32_t* strides,
                       const uint64_t* offsets, bool domain);
    void Bind();
    void SetIndexBuffer(TvnD3D1xBuffer& buffer);
    bool IsBound(TvnD3D1xDeviceContext* context) const override;
    void Dump() {}
    // Diagnostics of a refused draw: the values each element of `slot` reads for `vertexCount` vertices from
    // `startVertex` (plus `baseVertex`); bytes outside the buffer are not read.
    std::string DumpVertexBufferState(uint32_t slot, TvnD3D1xBuffer* buffer, uint32_t stride, uint64_t offset,
                                      int32_t baseVertex, uint32_t startVertex, uint32_t vertexCount) const;

    const std::vector<D3D1x_INPUT_ELEMENT_DESC>& GetSlotElements(uint32_t slot) const { return mSlotElements[slot]; }
    uint32_t GetSlotCount() const { return mSlotCount; }
    const std::vector<uint32_t>& GetBGRARegisters() const { return mBGRARegisters; }
    uint32_t GetDummySlot() const { return mDummySlot; }
    Vodir3DVertexArray* GetCurrentVertexArray() const { return mCurrentVertexArray; }
    uint32_t GetCurrentDummyMask() const { return mCurrentDummyMask; }
    size_t GetVertexArrayCount() const { return mVertexArrays.size(); }

  private:
    std::array<std::vector<D3D1x_INPUT_ELEMENT_DESC>, kSlotCount> mSlotElements;
    std::unordered_map<uint32_t, std::unique_ptr<Vodir3DVertexArray>> mVertexArrays;
    Vodir3DVertexArray* mCurrentVertexArray = nullptr;
    uint32_t mCurrentDummyMask = 0;
    uint32_t mSlotCount = 0;
    std::vector<uint32_t> mBGRARegisters;
    uint32_t mDummySlot = kNoDummySlot;
};
