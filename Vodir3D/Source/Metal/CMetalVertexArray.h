#pragma once

#include "Core/Vodir3DFormat.h"
#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DStateDesc.h"
#include "Device/Vodir3DStates.h"
#include "MTLTypes.h"

#include <cstdint>
#include <vector>

class CMetalDevice;

// One Metal buffer layout and the vertex attribute of the same index.
struct MetalVertexLayoutEntry
{
    uint64_t stride;
    uint64_t stepFunction;
    uint64_t stepRate;
    uint64_t format;
    uint64_t offset;
    uint64_t bufferIndex;
};

struct MetalVertexArrayState
{
    MetalVertexLayoutEntry entries[31];
};

struct MetalStageInputOutputState
{
    MetalVertexLayoutEntry entries[31];
    uint64_t indexType;
    uint64_t indexBufferIndex;
};

// Vertex input for Metal: slots map to buffer indices from 30 down in order of first use, and slot bindings
// become vertex-descriptor and stage-input values, recomputed lazily for the slots that changed.
class CMetalVertexArray : public Vodir3DVertexArray
{
  public:
    static constexpr uint32_t kUnboundStride = 255;
    static constexpr uint32_t kNoIndex = 0xFFFFFFFF;

    struct Element
    {
        uint32_t attributeLocation;
        uint16_t format;
        uint32_t slot;
        uint32_t offset;
        uint8_t flag;
    };

    // Elements with a slot or attribute location past 30 are ignored.
    CMetalVertexArray(CMetalDevice& device, const Vodir3DVertexInputDesc* elements, unsigned elementCount,
                      const unsigned* slotDivisors, const bool* slotPatchFlags, unsigned slotCount);

    void SetSlotBindings(unsigned count, Vodir3DBuffer* const* buffers, const unsigned long* offsets,
                         const unsigned* strides, bool patchMode) override;
    void SetSlotDivisor(unsigned slot, unsigned divisor) override;
    void SetElementArrayBinding(Vodir3DBuffer& indexBuffer) override { mIndexBuffer = &indexBuffer; }

    const MetalVertexArrayState& GetVertexArrayState();
    const MetalStageInputOutputState& GetStageInputOutputState();
    void SetIndexedCompute(Vodir3D::Index indexType, unsigned indexBufferIndex);
    uint64_t CalculateHash();

    // The Metal buffer index of a slot, kNoIndex when no element uses it.
    uint32_t GetMetalBufferIndex(unsigned slot) const { return slot < kSlotCount ? mSlots[slot].metalIndex : kNoIndex; }
    Vodir3DBuffer* GetSlotBuffer(unsigned slot) const { return slot < kSlotCount ? mSlots[slot].buffer : nullptr; }
    uint64_t GetSlotOffset(unsigned slot) const { return slot < kSlotCount ? mSlots[slot].offset : 0; }
    Vodir3DBuffer* GetIndexBuffer() const { return mIndexBuffer; }
    uint32_t GetBoundSlots() const { return mBufferBound; }

    // The pipeline key's cache of CalculateHash.
    bool hashValid = false;
    uint64_t cachedHash = 0;

    // The states of fresh Metal descriptors, read once per process.
    static const MetalVertexArrayState& GetDefaultVertexArrayState();
    static const MetalStageInputOutputState& GetDefaultStageInputOutputState();
    static ::MTLVertexFormat MTLGetVertexFormat(const CMetalDevice& device, Vodir3D::Format format);
    // The format of the same component type and size with `fewer` (1 to 3) components less; UNKNOWN if none.
    static Vodir3D::Format ReduceComponents(Vodir3D::Format format, unsigned fewer);

  private:
    struct Slot
    {
        uint64_t offset = 0;
        Vodir3DBuffer* buffer = nullptr;
        uint32_t metalIndex = kNoIndex;
        uint8_t perPatch = 0;
    };

    // The slot's step in both layouts, as construction gives it; the second form the stage-input one only.
    void WriteStep(unsigned slot);
    void WriteStageStep(unsigned slot);
    void UpdateSlotDivisors();
    void UpdateSlotBindings();
    void DeriveElement(const Element& element, uint32_t stride);

    CMetalDevice& mDevice;
    uint32_t mStrides[kSlotCount];
    Slot mSlots[kSlotCount];
    uint32_t mLayoutDirty = 0;
    uint32_t mStrideChanged = 0;
    uint32_t mDivisorDirty = 0;
    uint32_t mBufferBound = 0;
    bool mIndexTypeChanged = false;
    bool mStridesHashStale = true;
    bool mDivisorsHashStale = true;
    std::vector<Element> mElements;
    MetalVertexArrayState mVertexState;
    MetalStageInputOutputState mStageState;
    Vodir3D::Index mIndexType = Vodir3D::Index::None;
    bool mPatchMode = false;
    uint64_t mStridesHash = 0;
    uint64_t mDivisorsHash = 0;
    uint64_t mElementsHash = 0;
    uint64_t mSlotTableHash = 0;
    Vodir3DBuffer* mIndexBuffer = nullptr;
};
