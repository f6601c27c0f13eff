// Input layouts: offsets, semantic matching, dropped elements, BGRA registers, one vertex array per set of
// unbound slots, and the synthetic elements of layouts that leave no program input unfed.
#include "Direct3D/D3D10/TvnD3D10ShaderReflection.h"
#include "Direct3D/D3D11/TvnD3D11InputLayout.h"
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "Metal/CMetalVertexArray.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"

namespace D3D11InputLayoutTests
{
using TvnDXBCBuilder::Container;
using TvnDXBCBuilder::FourCC;
using TvnDXBCBuilder::Signature;

// A vertex program reading POSITION (v0, float), TEXCOORD0 (v1, float), BLENDINDICES (v2, uint) and COLOR (v3).
std::vector<uint8_t> VertexProgram()
{
    // Only an ISGN chunk is built, so reflection sees the program's inputs and nothing else. The
    // masks give POSITION three components, TEXCOORD two, and BLENDINDICES and COLOR four each.
    return Container({{FourCC("ISGN"), Signature({{"POSITION", 0, 0, 3, 0, 0x7, 0x7},
                                                  {"TEXCOORD", 0, 0, 3, 1, 0x3, 0x3},
                                                  {"BLENDINDICES", 0, 0, 1, 2, 0xF, 0xF},
                                                  {"COLOR", 0, 0, 3, 3, 0xF, 0xF}})}});
}

class D3D11InputLayouts : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // Builds a layout against VertexProgram and checks for S_OK. The result is null if creation
    // failed, and the caller owns the one reference that is returned.
    TvnD3D11InputLayout* Make(const std::vector<D3D11_INPUT_ELEMENT_DESC>& elements)
    {
        const auto program = VertexProgram();
        ID3D11InputLayout* layout = nullptr;
        EXPECT_EQ(device->CreateInputLayout(elements.data(), UINT(elements.size()), program.data(), program.size(),
                                            &layout),
                  S_OK);
        return static_cast<TvnD3D11InputLayout*>(layout);
    }
};

TEST_F(D3D11InputLayouts, ElementsAreResolvedMatchedAndDropped)
{
    Open();
    // TEXCOORD is written in lower case, and the slot-3 NORMAL and TEXCOORD1 elements name inputs
    // the program does not read.
    TvnD3D11InputLayout* layout = Make({
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 1, 4, D3D11_INPUT_PER_INSTANCE_DATA, 2},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 1, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_INSTANCE_DATA, 2},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 3, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 3, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    });
    ASSERT_NE(layout, nullptr);
    const auto& slot0 = layout->GetSlotElements(0);
    ASSERT_EQ(slot0.size(), 2u);
    EXPECT_EQ(slot0[0].AlignedByteOffset, 0u);
    // D3D11_APPEND_ALIGNED_ELEMENT places TEXCOORD directly after POSITION's 12 bytes, at offset
    // 12.
    EXPECT_EQ(slot0[1].AlignedByteOffset, 12u);
    EXPECT_EQ(slot0[1].InputRegister, 1u); // case ignored
    const auto& slot1 = layout->GetSlotElements(1);
    ASSERT_EQ(slot1.size(), 2u);
    // An R8G8B8A8_UINT format marks the element as integer input, while a UNORM format does not.
    EXPECT_TRUE(slot1[0].IntegerInput);
    EXPECT_FALSE(slot1[1].IntegerInput);
    EXPECT_EQ(slot1[1].AlignedByteOffset, 8u); // appended after the element at 4, in its own slot
    // Slot 3's elements match nothing the program reads.
    EXPECT_TRUE(layout->GetSlotElements(3).empty());
    // The count is the highest slot still holding elements plus one. Here the slot-3 elements were
    // dropped, leaving slots 0 and 1, so the count is 2.
    EXPECT_EQ(layout->GetSlotCount(), 2u);
    // COLOR uses a B8G8R8A8 format and reads register 3, so register 3 is listed.
    EXPECT_EQ(layout->GetBGRARegisters(), std::vector<uint32_t>{3});
    EXPECT_EQ(layout->GetVertexArrayCount(), 1u);
    EXPECT_EQ(layout->Release(), 0u);
}

TEST_F(D3D11InputLayouts, CreationArgumentsAreChecked)
{
    Open();
    const auto program = VertexProgram();
    D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(nullptr, 1, program.data(), program.size(), &layout), E_INVALIDARG);
    // A null out pointer with otherwise valid arguments only validates and answers S_FALSE.
    EXPECT_EQ(device->CreateInputLayout(&element, 1, program.data(), program.size(), nullptr), S_FALSE);
    // Slot 32 and beyond are refused, while slot 31 is accepted, which gives a slot count of 32.
    for (UINT slot : {32u, 0xFFFFFFFFu})
    {
        element.InputSlot = slot;
        EXPECT_EQ(device->CreateInputLayout(&element, 1, program.data(), program.size(), &layout), E_INVALIDARG);
    }
    EXPECT_EQ(layout, nullptr);
    element.InputSlot = 31;
    ASSERT_EQ(device->CreateInputLayout(&element, 1, program.data(), program.size(), &layout), S_OK);
    EXPECT_EQ(static_cast<TvnD3D11InputLayout*>(layout)->GetSlotCount(), 32u);
    // Damaged bytecode matches nothing.
    const uint8_t junk[7] = {1, 2, 3};
    ID3D11InputLayout* empty = nullptr;
    element.InputSlot = 0;
    // Seven bytes of junk still produce a layout, but it has no matched elements and a slot count
    // of 0.
    ASSERT_EQ(device->CreateInputLayout(&element, 1, junk, sizeof(junk), &empty), S_OK);
    EXPECT_EQ(static_cast<TvnD3D11InputLayout*>(empty)->GetSlotCount(), 0u);
    EXPECT_EQ(layout->Release(), 0u);
    EXPECT_EQ(empty->Release(), 0u);
}

TEST_F(D3D11InputLayouts, UnboundSlotsReadTheZeroBufferThroughTheirOwnVertexArray)
{
    Open();
    TvnD3D11InputLayout* layout = Make({
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 1, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
    });
    ASSERT_NE(layout, nullptr);
    ID3D11Buffer* b0 = MakeBuffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER);
    ID3D11Buffer* b1 = MakeBuffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER);
    TvnD3D1xBuffer* buffers[2] = {&BufferCore(b0), &BufferCore(b1)};
    const uint32_t strides[2] = {12, 16};
    const uint64_t offsets[2] = {0, 32};

    // With both slots bound, the dummy mask stays 0 and slot 1 reads b1's storage.
    layout->SetAttributes(2, buffers, strides, offsets, false);
    auto* bound = static_cast<CMetalVertexArray*>(layout->GetCurrentVertexArray());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(layout->GetCurrentDummyMask(), 0u);
    EXPECT_EQ(bound->GetSlotBuffer(1), BufferCore(b1).GetBufferStorage());
    // Bind installs the layout's current vertex array as Vodir's vertex array.
    layout->Bind();
    EXPECT_EQ(Vodir().GetVertexArray(), bound);

    buffers[1] = nullptr;
    // Unbinding slot 1 switches to a second cached vertex array. Its dummy mask is 2 (bit 1), and
    // slot 1 reads the core's default vertex buffer while slot 0 still reads b0.
    layout->SetAttributes(2, buffers, strides, offsets, false);
    auto* unbound = static_cast<CMetalVertexArray*>(layout->GetCurrentVertexArray());
    ASSERT_NE(unbound, bound);
    EXPECT_EQ(layout->GetCurrentDummyMask(), 2u);
    EXPECT_EQ(layout->GetVertexArrayCount(), 2u);
    ASSERT_NE(Core().GetDefaultVertexBuffer(), nullptr);
    EXPECT_EQ(unbound->GetSlotBuffer(1), Core().GetDefaultVertexBuffer());
    EXPECT_EQ(unbound->GetSlotBuffer(0), BufferCore(b0).GetBufferStorage());
    const MetalVertexArrayState& state = unbound->GetVertexArrayState();
    const uint32_t index = unbound->GetMetalBufferIndex(1);
    ASSERT_NE(index, CMetalVertexArray::kNoIndex);
    // The zero buffer's entry carries a step rate of 0xFFFFFFFF, while TEXCOORD's attribute entry
    // starts at offset 0.
    EXPECT_EQ(state.entries[index].stepRate, 0xFFFFFFFFu);
    EXPECT_EQ(state.entries[1].offset, 0u); // TEXCOORD's attribute reads the start of the zero buffer

    buffers[1] = &BufferCore(b1);
    // Rebinding slot 1 brings back the first cached array without building a new one, so the count
    // stays at 2.
    layout->SetAttributes(2, buffers, strides, offsets, false);
    EXPECT_EQ(layout->GetCurrentVertexArray(), bound);
    EXPECT_EQ(layout->GetVertexArrayCount(), 2u);
    // The attribute offset is back to TEXCOORD's element offset of 8; the 32-byte buffer offset is
    // not added to it.
    EXPECT_EQ(static_cast<CMetalVertexArray&>(*bound).GetVertexArrayState().entries[1].offset, 8u);

    // Vodir's vertex array is cleared before the buffers and the layout are released.
    Vodir().SetVertexArray(nullptr);
    b0->Release();
    b1->Release();
    EXPECT_EQ(layout->Release(), 0u);
}

TEST_F(D3D11InputLayouts, UnfedInputsGetSyntheticElementsOnlyWhenAsked)
{
    Open();
    const auto program = VertexProgram();
    // The reflection object is built by hand, given one reference, and initialised before the
    // layout reads it; it is released at the end of the test.
    auto* reflection = new TvnD3D10ShaderReflection(nullptr, program.data(), static_cast<unsigned long>(program.size()));
    reflection->AddRef();
    reflection->InitReflectionData();

    TvnD3D1xInputLayout layout(Core(), true);
    D3D1x_INPUT_ELEMENT_DESC position;
    position.SemanticName = "POSITION";
    position.Format = DXGI_FORMAT_R32G32B32_FLOAT;
    position.InputSlot = 2;
    // AddElement takes the running offset and the slot by reference.
    uint32_t running = 0, slot = 0xFFFFFFFF;
    layout.AddElement(position, running, slot, reflection, false);
    layout.AddSyntheticElements(*reflection, 1);
    // With POSITION in slot 2, the dummy slot becomes 3, the next slot after it.
    EXPECT_EQ(layout.GetDummySlot(), 3u);
    const auto& synthetic = layout.GetSlotElements(3);
    // The three program inputs no element feeds (TEXCOORD, BLENDINDICES and COLOR) each get a
    // synthetic element in the dummy slot. COLOR uses register 3, an R8G8B8A8_UNORM format and
    // offset 0.
    ASSERT_EQ(synthetic.size(), 3u);
    EXPECT_EQ(synthetic[0].SemanticName, "TEXCOORD");
    EXPECT_EQ(synthetic[2].InputRegister, 3u);
    EXPECT_EQ(synthetic[2].Format, uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM));
    EXPECT_EQ(synthetic[2].AlignedByteOffset, 0u);
    // A vertex array has already been built, but none is current until SetAttributes runs.
    EXPECT_EQ(layout.GetCurrentVertexArray(), nullptr);
    EXPECT_EQ(layout.GetVertexArrayCount(), 1u);

    // The dummy slot reads the zero buffer even when the context binds a buffer there.
    ID3D11Buffer* b = MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER);
    TvnD3D1xBuffer* buffers[4] = {nullptr, nullptr, &BufferCore(b), &BufferCore(b)};
    const uint32_t strides[4] = {};
    const uint64_t offsets[4] = {};
    // Even though b is bound at slot 3, the dummy mask marks bit 3 (value 8), and the existing
    // vertex array is reused, so the count stays at 1.
    layout.SetAttributes(4, buffers, strides, offsets, false);
    EXPECT_EQ(layout.GetCurrentDummyMask(), 1u << 3);
    EXPECT_EQ(layout.GetVertexArrayCount(), 1u);

    // With every input fed nothing is added.
    TvnD3D1xInputLayout full(Core(), true);
    full.AddSyntheticElements(*reflection, 4);
    // When nothing needs feeding, the dummy slot stays at 32 and the layout has no slots.
    EXPECT_EQ(full.GetDummySlot(), 32u);
    EXPECT_EQ(full.GetSlotCount(), 0u);
    b->Release();
    reflection->Release();
}
} // namespace D3D11InputLayoutTests
