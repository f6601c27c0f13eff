/*
 * Exercises CMetalVertexArray through the test device fixture. Each test builds a vertex array
 * from input elements and per-slot divisors, may bind buffers and strides with SetSlotBindings,
 * and checks the derived MetalVertexArrayState and MetalStageInputOutputState. Attribute entries
 * are indexed by location and hold format, offset and buffer index. Layout entries are indexed by
 * the Metal buffer index, and used slots are expected to take indices counting down from 30. The
 * hash and stage-input checks show which divisor and indexed-compute changes alter the derived
 * state.
 */
#include "Metal/CMetalVertexArray.h"
#include "MetalTestDevice.h"

#include <gtest/gtest.h>

namespace MetalVertexArrayTests
{
using Vodir3D::Format;

class MetalVertexArray : public MetalTestDevice::Fixture
{
  protected:
    static Vodir3DVertexInputDesc Element(uint32_t location, Format format, uint32_t slot, uint32_t offset)
    {
        Vodir3DVertexInputDesc e;
        e.attributeLocation = location;
        e.format = uint16_t(format);
        e.slot = slot;
        e.offset = offset;
        return e;
    }
    // The default passes 31 zero divisors, one per slot. dynamic_cast yields null if the device
    // returns some other vertex array type.
    std::unique_ptr<CMetalVertexArray> Make(const std::vector<Vodir3DVertexInputDesc>& elements,
                                            std::vector<unsigned> divisors = std::vector<unsigned>(31, 0))
    {
        auto array = device->CreateVertexArray(elements.data(), unsigned(elements.size()), divisors.data(), nullptr,
                                               unsigned(divisors.size()));
        return std::unique_ptr<CMetalVertexArray>(dynamic_cast<CMetalVertexArray*>(array.release()));
    }
    // A plain 256-byte buffer, large enough for every offset and stride used here.
    std::unique_ptr<Vodir3DBuffer> Buffer()
    {
        Vodir3DBufferDesc desc;
        desc.type = Vodir3D::ResourceType::Buffer;
        desc.size = 256;
        return device->CreateBuffer(desc, nullptr, NString("vb"), false);
    }
};

TEST_F(MetalVertexArray, SlotsTakeBufferIndicesFromTheTopAndStrideZeroIsConstant)
{
    ASSERT_NE(Create(), nullptr);
    auto array = Make({Element(0, Format::R32G32B32_FLOAT, 0, 0), Element(1, Format::R8G8B8A8_UNORM, 0, 12),
                       Element(2, Format::R32G32_FLOAT, 3, 0)});
    ASSERT_NE(array, nullptr);
    // The used slots take buffer indices from 30 downward in the order they appear here: slot 0
    // gets 30 and slot 3 gets 29. Slot 1 has no element and so gets kNoIndex.
    EXPECT_EQ(array->GetMetalBufferIndex(0), 30u);
    EXPECT_EQ(array->GetMetalBufferIndex(3), 29u);
    EXPECT_EQ(array->GetMetalBufferIndex(1), CMetalVertexArray::kNoIndex);

    auto buffer = Buffer();
    Vodir3DBuffer* buffers[1] = {buffer.get()};
    const unsigned long offsets[1] = {0};
    const unsigned strides[1] = {0};
    // Slot 0 is bound with stride 0. The expected layout stride of 16 equals the end of the last
    // element (offset 12 + 4 bytes of RGBA8), and the step function becomes constant with rate 0.
    array->SetSlotBindings(1, buffers, offsets, strides, false);
    const MetalVertexArrayState& state = array->GetVertexArrayState();
    EXPECT_EQ(state.entries[30].stride, 16u);
    EXPECT_EQ(state.entries[30].stepFunction, uint64_t(MTLVertexStepFunctionConstant));
    EXPECT_EQ(state.entries[30].stepRate, 0u);
    EXPECT_EQ(state.entries[0].format, uint64_t(MTLVertexFormatFloat3));
    EXPECT_EQ(state.entries[1].format, uint64_t(MTLVertexFormatUChar4Normalized));
    EXPECT_EQ(state.entries[1].offset, 12u);
    EXPECT_EQ(state.entries[1].bufferIndex, 30u);
}

TEST_F(MetalVertexArray, ElementsPastTheStrideLoseComponents)
{
    ASSERT_NE(Create(), nullptr);
    struct Case
    {
        Format format;
        uint32_t offset;
        unsigned stride;
        MTLVertexFormat expected;
        uint64_t offsetOut;
    };
    // Worked cases: 16 bytes of float4 in an 8-byte stride keep two floats, and at offset 4 only
    // one float fits. Offset 16 with stride 8 is expected back at offset 0 with float2.
    const Case cases[] = {
        {Format::R32G32B32A32_FLOAT, 0, 8, MTLVertexFormatFloat2, 0},
        {Format::R32G32B32A32_FLOAT, 0, 32, MTLVertexFormatFloat4, 0},
        {Format::R32G32B32A32_FLOAT, 4, 8, MTLVertexFormatFloat, 4},
        {Format::R32G32B32A32_FLOAT, 16, 8, MTLVertexFormatFloat2, 0},
        {Format::R16G16B16A16_FLOAT, 0, 6, MTLVertexFormatInvalid, 0}, // no three-component half format
        {Format::R32G32_FLOAT, 0, 6, MTLVertexFormatInvalid, 0},       // overhang below one component
        {Format::R32G32_FLOAT, 0, 2, MTLVertexFormatFloat, 0},
    };
    // Each case binds only slot 2, which takes buffer index 30, so the case's stride appears in
    // entries[30].
    for (const Case& c : cases)
    {
        auto array = Make({Element(4, c.format, 2, c.offset)});
        auto buffer = Buffer();
        Vodir3DBuffer* buffers[3] = {nullptr, nullptr, buffer.get()};
        const unsigned long offsets[3] = {};
        const unsigned strides[3] = {0, 0, c.stride};
        array->SetSlotBindings(3, buffers, offsets, strides, false);
        const MetalVertexArrayState& state = array->GetVertexArrayState();
        EXPECT_EQ(state.entries[4].format, uint64_t(c.expected)) << int(c.format) << " stride " << c.stride;
        EXPECT_EQ(state.entries[4].offset, c.offsetOut);
        EXPECT_EQ(state.entries[30].stride, c.stride);
    }
}

TEST_F(MetalVertexArray, DivisorsAndHash)
{
    ASSERT_NE(Create(), nullptr);
    std::vector<unsigned> divisors(31, 0);
    divisors[1] = 3;
    // The divisor of 3 makes slot 1, at buffer index 29, per-instance with a step rate of 3. For
    // compute stage input it steps on the grid's Y position.
    auto array = Make({Element(0, Format::R32_FLOAT, 0, 0), Element(1, Format::R32_FLOAT, 1, 0)}, divisors);
    const MetalVertexArrayState& state = array->GetVertexArrayState();
    EXPECT_EQ(state.entries[30].stepFunction, uint64_t(MTLVertexStepFunctionPerVertex));
    EXPECT_EQ(state.entries[29].stepFunction, uint64_t(MTLVertexStepFunctionPerInstance));
    EXPECT_EQ(state.entries[29].stepRate, 3u);
    EXPECT_EQ(array->GetStageInputOutputState().entries[29].stepFunction,
              uint64_t(MTLStepFunctionThreadPositionInGridY));

    const uint64_t before = array->CalculateHash();
    EXPECT_EQ(array->CalculateHash(), before);
    // Giving slot 0 a divisor turns it per-instance and must change the hash.
    array->SetSlotDivisor(0, 2);
    EXPECT_EQ(array->GetVertexArrayState().entries[30].stepFunction, uint64_t(MTLVertexStepFunctionPerInstance));
    const uint64_t divided = array->CalculateHash();
    EXPECT_NE(divided, before);
    // Switching to indexed compute with index buffer 5 changes the hash again and sets the
    // stage-input index type and buffer.
    array->SetIndexedCompute(Vodir3D::Index::UInt32, 5);
    EXPECT_NE(array->CalculateHash(), divided);
    EXPECT_EQ(array->GetStageInputOutputState().indexBufferIndex, 5u);
    EXPECT_EQ(array->GetStageInputOutputState().indexType, uint64_t(MTLIndexTypeUInt32));
}

TEST_F(MetalVertexArray, AnIndexTypeReachesOnlyPerVertexStageInputs)
{
    ASSERT_NE(Create(), nullptr);
    std::vector<unsigned> divisors(31, 0);
    divisors[1] = 2;
    // Slot 0 per vertex, slot 1 per instance, slot 2 constant (stride 0).
    auto array = Make({Element(0, Format::R32_FLOAT, 0, 0), Element(1, Format::R32_FLOAT, 1, 0),
                       Element(2, Format::R32_FLOAT, 2, 0)},
                      divisors);
    auto buffer = Buffer();
    Vodir3DBuffer* buffers[3] = {buffer.get(), buffer.get(), buffer.get()};
    const unsigned long offsets[3] = {};
    const unsigned strides[3] = {4, 4, 0};
    array->SetSlotBindings(3, buffers, offsets, strides, false);
    array->GetStageInputOutputState(); // the bindings applied
    // With a 16-bit index, only the per-vertex slot (index 30) becomes X-indexed. The per-instance
    // slot keeps Y with its rate of 2, and the stride-0 slot stays constant.
    array->SetIndexedCompute(Vodir3D::Index::UInt16, 5);
    const MetalStageInputOutputState& state = array->GetStageInputOutputState();
    EXPECT_EQ(state.entries[30].stepFunction, uint64_t(MTLStepFunctionThreadPositionInGridXIndexed));
    EXPECT_EQ(state.entries[29].stepFunction, uint64_t(MTLStepFunctionThreadPositionInGridY));
    EXPECT_EQ(state.entries[29].stepRate, 2u);
    EXPECT_EQ(state.entries[28].stepFunction, uint64_t(MTLStepFunctionConstant));
}
} // namespace MetalVertexArrayTests
