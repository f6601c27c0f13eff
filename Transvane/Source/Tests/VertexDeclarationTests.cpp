/*
 * Tests TvnDirect3DVertexDeclaration built from Direct3D 9 element arrays, FVF codes and Direct3D
 * 8 token streams. It checks the facts the declaration derives for the fixed-function path and the
 * input records it builds for shaders. Input records are reduced to sorted tuples so comparisons
 * do not depend on the order the declaration emits them, and the format numbers inside are
 * compared as they stand.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DVertexDeclaration9.h"
#include "TvnDeviceFixture.h"

#include <tuple>
#include <vector>

namespace vertex_declaration_tests
{
class VertexDeclarations : public TvnDeviceFixture::Fixture
{
};

using InputRecord = std::tuple<uint32_t, uint16_t, uint32_t, uint32_t>; // location, format, slot, offset

// Sorting makes the comparison independent of the order the records were emitted in.
std::vector<InputRecord> InputRecords(const std::vector<Vodir3DVertexInputDesc>& inputs)
{
    std::vector<InputRecord> records;
    for (const Vodir3DVertexInputDesc& input : inputs)
        records.emplace_back(input.attributeLocation, input.format, input.slot, input.offset);
    std::sort(records.begin(), records.end());
    return records;
}

constexpr D3DVERTEXELEMENT9 kEnd = D3DDECL_END();

D3DVERTEXELEMENT9 Element(WORD stream, WORD offset, BYTE type, BYTE usage, BYTE index = 0)
{
    return {stream, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
}

// Packs a usage into the high byte and its index into the low byte, the key form ShaderInputs is
// indexed by here. For example, COLOR (10) with index 0 gives 0x0A00.
unsigned short Input(BYTE usage, BYTE index)
{
    return usage << 8 | index;
}
} // namespace vertex_declaration_tests

using namespace vertex_declaration_tests;

TEST_F(VertexDeclarations, ElementsGiveFixedFunctionFactsAndArrays)
{
    const D3DVERTEXELEMENT9 elements[] = {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                                          Element(0, 12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD), kEnd};
    TvnDirect3DVertexDeclaration9* declaration = TvnDirect3DVertexDeclaration9::Create(*core, d3dDevice, elements, 1);
    ASSERT_NE(declaration, nullptr);
    EXPECT_TRUE(declaration->mFixedFunctionUsable);
    // Only the TEXCOORD element counts toward texture coordinates, and with no COLOR element both
    // colour indices stay at -1.
    EXPECT_EQ(declaration->mTexCoordCount, 1u);
    EXPECT_FALSE(declaration->mHasNormal);
    EXPECT_EQ(declaration->mColor0Element, -1);
    EXPECT_EQ(declaration->mColor1Element, -1);
    EXPECT_EQ(declaration->mHighestStream, 0);
    EXPECT_EQ(declaration->mFVF, 0xFFFFFFFFu);
    // Position sits at offset 0 and the texture coordinate at offset 12, after three 4-byte
    // floats, both in slot 0.
    EXPECT_EQ(InputRecords(declaration->BuildInputRecordsFF()), (std::vector<InputRecord>{{0, 78, 0, 0}, {7, 67, 0, 12}}));
    Vodir3DVertexArray* array = declaration->GetK3DVertexArrayFF();
    EXPECT_NE(array, nullptr);
    // The second call returns the cached array rather than building a new one.
    EXPECT_EQ(declaration->GetK3DVertexArrayFF(), array);

    D3DVERTEXELEMENT9 copy[3] = {};
    UINT count = 0;
    // GetDeclaration refuses null pointers.
    EXPECT_EQ(declaration->GetDeclaration(nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(declaration->GetDeclaration(copy, &count), D3D_OK);
    // The copy includes the terminating D3DDECL_END entry, whose Stream is 0xFF, so two elements
    // give a count of 3.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(copy[1].Offset, 12);
    EXPECT_EQ(copy[2].Stream, 0xFF);
    declaration->Release();

    const D3DVERTEXELEMENT9 tangent[] = {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                                         Element(1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT),
                                         Element(0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1), kEnd};
    declaration = TvnDirect3DVertexDeclaration9::Create(*core, d3dDevice, tangent, 0);
    // A tangent element makes the declaration unusable for the fixed-function path.
    EXPECT_FALSE(declaration->mFixedFunctionUsable);
    // COLOR with usage index 1 at element position 2 sets the second colour index.
    EXPECT_EQ(declaration->mColor1Element, 2);
    // The highest stream among the elements, here 1 from the tangent.
    EXPECT_EQ(declaration->mHighestStream, 1);
    declaration->Release();

    EXPECT_EQ(TvnDirect3DVertexDeclaration::GetNumElementsForType(D3DDECLTYPE_UDEC3), 3u);
    EXPECT_EQ(TvnDirect3DVertexDeclaration::GetNumElementsForType(17), 0u);
    EXPECT_EQ(TvnDirect3DVertexDeclaration::GetFormatForType(D3DDECLTYPE_UBYTE4N), 42);
}

TEST_F(VertexDeclarations, ShaderInputsChooseLocationsAndFeedMissingInputs)
{
    const D3DVERTEXELEMENT9 position[] = {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), kEnd};
    TvnDirect3DVertexDeclaration declaration(*core, position);
    TvnDirect3DVertexDeclaration::ShaderInputs inputs;
    // Shader locations: position is read at location 2 and colour 0 at location 5, although the
    // declaration has no colour.
    inputs[Input(D3DDECLUSAGE_POSITION, 0)] = 2;
    inputs[Input(D3DDECLUSAGE_COLOR, 0)] = 5;
    unsigned missing = 0;
    // The colour the declaration lacks still gets a record, at location 5 on slot 1 at offset 0,
    // and it raises the missing count to 1.
    EXPECT_EQ(InputRecords(declaration.BuildInputRecords(inputs, missing)),
              (std::vector<InputRecord>{{2, 78, 0, 0}, {5, 42, 1, 0}}));
    EXPECT_EQ(missing, 1u);

    Vodir3DVertexArray* array = declaration.GetK3DVertexArray(inputs, 77, missing);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(missing, 1u);
    // Set to 9 to show that the cached path still rewrites the count.
    missing = 9;
    EXPECT_EQ(declaration.GetK3DVertexArray(inputs, 77, missing), array);
    EXPECT_EQ(missing, 1u);
    // The repeated call reused the cached array instead of adding a second one.
    EXPECT_EQ(declaration.GetCachedVertexArrayCount(), 1u);

    // A shader reading less than the declaration holds leaves the rest out.
    const D3DVERTEXELEMENT9 withNormal[] = {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                                            Element(0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL), kEnd};
    TvnDirect3DVertexDeclaration normal(*core, withNormal);
    EXPECT_TRUE(normal.mHasNormal);
    inputs.erase(Input(D3DDECLUSAGE_COLOR, 0));
    // The normal has no shader location, so only the position record is built and nothing is
    // missing.
    EXPECT_EQ(InputRecords(normal.BuildInputRecords(inputs, missing)), (std::vector<InputRecord>{{2, 78, 0, 0}}));
    EXPECT_EQ(missing, 0u);
    EXPECT_NE(normal.GetK3DVertexArray(inputs, 5, missing), nullptr);
    EXPECT_EQ(missing, 0u);
}

TEST_F(VertexDeclarations, FVFAndDirect3D8Tokens)
{
    // XYZRHW marks the vertices as pre-transformed, and the diffuse colour becomes element 1,
    // right after the position.
    TvnDirect3DVertexDeclaration fvf(*core, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(fvf.mFVF, unsigned(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    EXPECT_TRUE(fvf.mPreTransformed);
    EXPECT_EQ(fvf.mColor0Element, 1);
    EXPECT_EQ(fvf.mElements.size(), 4u);

    // STREAM(0), REG(0, FLOAT4), REG(5, D3DCOLOR), END without a shader function.
    const unsigned tokens[] = {0x20000000, 0x40030000, 0x40040005, 0xFFFFFFFF};
    TvnDirect3DVertexDeclaration d3d8(*core, tokens, false);
    ASSERT_EQ(d3d8.mElements.size(), 3u);
    // Without a shader function, a FLOAT4 register 0 is read as a transformed position.
    EXPECT_EQ(d3d8.mElements[0].Usage, D3DDECLUSAGE_POSITIONT);
    EXPECT_EQ(d3d8.mElements[1].Usage, D3DDECLUSAGE_COLOR);
    // The colour follows the FLOAT4 position, so it sits at 4 × 4 = 16 bytes.
    EXPECT_EQ(d3d8.mElements[1].Offset, 16);
    EXPECT_TRUE(d3d8.mPreTransformed);
    EXPECT_EQ(InputRecords(d3d8.BuildInputRecordsFF()), (std::vector<InputRecord>{{0, 82, 0, 0}, {5, 51, 0, 16}}));

    // With a function the FLOAT4 register 0 is a plain position; a skip token ends the declaration, and a
    // register without an element does not shift the others' registers.
    const unsigned skipped[] = {0x20000001, 0x40030000, 0x40010014, 0x40010008, 0x50020000, 0x40020003, 0xFFFFFFFF};
    TvnDirect3DVertexDeclaration cut(*core, skipped, true);
    ASSERT_EQ(cut.mElements.size(), 3u);
    EXPECT_EQ(cut.mElements[0].Usage, D3DDECLUSAGE_POSITION);
    // The stream token carries 1, which the elements after it take.
    EXPECT_EQ(cut.mElements[0].Stream, 1);
    EXPECT_EQ(cut.mElements[1].Usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(cut.mElements[1].UsageIndex, 1);
    EXPECT_EQ(cut.mElements[1].Offset, 24);
    EXPECT_EQ(InputRecords(cut.BuildInputRecordsFF()), (std::vector<InputRecord>{{0, 82, 1, 0}, {8, 67, 1, 24}}));
}
