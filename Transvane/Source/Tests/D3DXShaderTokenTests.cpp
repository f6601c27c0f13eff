/*
 * Checks the legacy D3DX shader helpers against token streams built in memory: FVF to declaration
 * and vertex size, comment lookup, semantic reading, error strings and the constant table.
 * BuildCtab lays out a constant-table block with its head, constant records, type records,
 * creator, names and defaults, all at byte offsets from the block start. ShaderWithComment wraps
 * that block in a comment token after the version token, then adds one instruction and the end
 * token. The constant-table checks parse the result, find constants by handle and write float
 * registers into RecordingDevice, which records each vertex or pixel constant write.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXConstantTable.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXErrorString.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFVF.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXShaderTokens.h"
#include "Direct3D/Legacy/D3DX/TvnFXLCObject.h"
#include "TvnDevice9Stubs.h"

#include <d3dx9shader.h>
#include <dxerr9.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace d3dx_shader_token_tests
{
// FourCC of the constant-table comment, used both to build the comment and to find it.
constexpr unsigned kCTAB = 0x42415443;

struct ElementRow
{
    // The four element fields that are compared; the stream is checked separately in Rows.
    unsigned offset, type, usage, index;
};

// Walks to the terminator, whose Stream is 0xFF, so the array must end with one. Every element is
// expected in stream 0, and the terminator's type is expected to be UNUSED.
std::vector<ElementRow> Rows(const D3DVERTEXELEMENT9* elements)
{
    std::vector<ElementRow> rows;
    for (; elements->Stream != 0xFF; ++elements)
    {
        EXPECT_EQ(elements->Stream, 0);
        rows.push_back({elements->Offset, elements->Type, elements->Usage, elements->UsageIndex});
    }
    EXPECT_EQ(elements->Type, D3DDECLTYPE_UNUSED);
    return rows;
}

// Lets EXPECT_EQ compare vectors of rows field by field.
bool operator==(const ElementRow& a, const ElementRow& b)
{
    return std::tie(a.offset, a.type, a.usage, a.index) == std::tie(b.offset, b.type, b.usage, b.index);
}

// A CTAB block: the table head, 20-byte constant records, 16-byte type records, names and defaults.
struct CtabConstant
{
    std::string name;
    // Copied unchanged into the 16-bit fields of the records.
    uint16_t registerSet, registerIndex, registerCount;
    uint16_t parameterClass, type, rows, columns, elements;
    std::vector<float> defaults; // empty: none
};

std::vector<uint8_t> BuildCtab(const std::vector<CtabConstant>& constants, const std::string& creator = "tests")
{
    // The fixed part comes first: a 28-byte head, one 20-byte record per constant, then one
    // 16-byte type record each. Strings and defaults are appended after it. Two constants give 28
    // + 40 + 32 = 100 bytes before the creator string.
    std::vector<uint8_t> block(28 + 20 * constants.size() + 16 * constants.size());
    // put writes into the fixed part, and append grows the block and returns the offset of what it
    // added. Both take the block by reference, so writes after a reallocation still land in the
    // current storage.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&block[at], &v, 2); };
    auto append = [&](const void* data, size_t size)
    {
        const size_t at = block.size();
        block.insert(block.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return uint32_t(at);
    };
    // Head fields: its own size, the creator offset, the version word, the constant count and the
    // offset of the records (28). Bytes 20 to 27 stay zero.
    put32(0, 28);
    put32(4, append(creator.c_str(), creator.size() + 1));
    // The head's version word is fixed here, whatever version the token stream itself carries.
    put32(8, 0xFFFF0300);
    put32(12, uint32_t(constants.size()));
    put32(16, 28);
    for (size_t i = 0; i < constants.size(); ++i)
    {
        const CtabConstant& c = constants[i];
        // Record i starts at 28 + 20i, and its type record follows all the info records. With two
        // constants, the second type record is at 28 + 40 + 16 = 84.
        const size_t info = 28 + 20 * i;
        const size_t type = 28 + 20 * constants.size() + 16 * i;
        put32(info, append(c.name.c_str(), c.name.size() + 1));
        put16(info + 4, c.registerSet);
        put16(info + 6, c.registerIndex);
        put16(info + 8, c.registerCount);
        put32(info + 12, uint32_t(type));
        // Offset 0 marks a constant with no default; otherwise the floats are appended and their
        // offset is stored.
        put32(info + 16, c.defaults.empty() ? 0 : append(c.defaults.data(), c.defaults.size() * 4));
        put16(type, c.parameterClass);
        put16(type + 2, c.type);
        put16(type + 4, c.rows);
        put16(type + 6, c.columns);
        put16(type + 8, c.elements);
    }
    // Rounds up to a multiple of 4 so the block fills whole tokens: 101 bytes become 104.
    block.resize((block.size() + 3) & ~size_t(3));
    return block;
}

std::vector<unsigned> ShaderWithComment(unsigned version, unsigned fourCC, const std::vector<uint8_t>& block)
{
    // The comment token holds 0xFFFE in its low half and the length in words in its high half,
    // counting the FourCC word. An 8-byte block gives 2 + 1 = 3.
    std::vector<unsigned> tokens{version, 0xFFFE | unsigned((block.size() / 4 + 1) << 16), fourCC};
    const size_t at = tokens.size();
    tokens.resize(at + block.size() / 4);
    std::memcpy(&tokens[at], block.data(), block.size());
    // An instruction follows the comment, then the end token, so a walk must step past the comment
    // to finish.
    tokens.push_back(0x02000001); // mov r0, r1
    tokens.push_back(0x800F0000);
    tokens.push_back(0x80E40001);
    tokens.push_back(kTvnOpEnd);
    return tokens;
}

// Records the float constants written through the device.
class RecordingDevice : public TvnTestEnvironment::Device9Stubs
{
  public:
    struct Write
    {
        bool pixel;
        UINT start;
        std::vector<float> values;
    };
    // The counts are fixed because the device lives on the stack and is never freed through
    // Release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT start, const float* data, UINT count) override
    {
        // count is in registers of four floats, so 4 * count values are copied.
        writes.push_back({false, start, std::vector<float>(data, data + 4 * count)});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT start, const float* data, UINT count) override
    {
        writes.push_back({true, start, std::vector<float>(data, data + 4 * count)});
        return D3D_OK;
    }
    std::vector<Write> writes;
};

struct TableHolder
{
    // Releases the table at scope exit, including when an ASSERT ends the test early.
    ~TableHolder()
    {
        if (table != nullptr)
            table->Release();
    }
    ID3DXConstantTable* table = nullptr;
};
} // namespace d3dx_shader_token_tests

using namespace d3dx_shader_token_tests;

TEST(D3DXFVF, DeclarationsAndVertexSizes)
{
    struct Case
    {
        unsigned fvf;
        std::vector<ElementRow> rows;
        unsigned size;
    };
    // In the first case, XYZB3 with LASTBETA_UBYTE4 makes the last beta the blend indices. That
    // leaves two weight floats at 12, the indices at 20, the normal at 24 and a two-float texture
    // set at 36, for 44 bytes. The fourth case uses the texture-size bits to make set 0 one float
    // and set 1 three floats.
    const Case cases[] = {
        {D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
          {12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_BLENDWEIGHT, 0},
          {20, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0},
          {24, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
          {36, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}},
         44},
        {D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0}},
         16},
        {D3DFVF_XYZB5,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDWEIGHT, 0}},
         32},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_PSIZE | D3DFVF_TEX2 | (3u << 16) | (1u << 18),
         {{0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0},
          {16, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0},
          {20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
          {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1},
          {28, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_TEXCOORD, 0},
          {32, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 1}},
         44},
        {0, {}, 0},
        // Fifteen texture sets: those past the eighth count two floats.
        {D3DFVF_XYZ | 0xF00, {}, 12 + 8 * 8 + 7 * 8},
    };
    for (const Case& c : cases)
    {
        D3DVERTEXELEMENT9 elements[MAX_FVF_DECL_SIZE];
        ASSERT_EQ(Transvane_D3DXDeclaratorFromFVF_9(c.fvf, elements), D3D_OK);
        // For the fifteen-set case only the vertex size is checked.
        if (c.fvf != (D3DFVF_XYZ | 0xF00))
        {
            EXPECT_EQ(Rows(elements), c.rows) << std::hex << c.fvf;
        }
        EXPECT_EQ(CalcVertexSize(c.fvf), c.size) << std::hex << c.fvf;
    }
}

TEST(D3DXShaderTokens, FindsCommentsWithinTheStream)
{
    // The 8-byte block makes a three-word comment, so its data begins at tokens[3], after the
    // version, the comment token and the FourCC.
    const std::vector<unsigned> tokens = ShaderWithComment(0xFFFE0300, 0x54534554, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(D3DXGetShaderVersion(tokens.data()), 0xFFFE0300u);
    EXPECT_EQ(D3DXGetShaderVersion(nullptr), 0u);
    const void* data = nullptr;
    UINT size = 0;
    ASSERT_EQ(D3DXFindShaderComment(tokens.data(), 0x54534554, &data, &size), D3D_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(data, &tokens[3]);

    const void* untouched = &size;
    UINT kept = 77;
    // An absent FourCC gives S_FALSE and leaves both outputs as they were.
    EXPECT_EQ(D3DXFindShaderComment(tokens.data(), kCTAB, &untouched, &kept), S_FALSE);
    EXPECT_EQ(untouched, &size);
    EXPECT_EQ(kept, 77u);
    // A comment that runs past the given size, and an empty comment with no FourCC word.
    EXPECT_EQ(TvnFindShaderComment(tokens.data(), 12, 0x54534554, &data, &size), S_FALSE);
    // The comment token carries length 0, so the word after it is not read as its FourCC.
    const unsigned empty[] = {0xFFFE0300, 0x0000FFFE, 0x54534554, kTvnOpEnd};
    EXPECT_EQ(TvnFindShaderComment(empty, sizeof(empty), 0x54534554, &data, &size), S_FALSE);
}

TEST(D3DXShaderTokens, ReadsDeclaredSemantics)
{
    TvnShaderSemantics semantics;
    const unsigned versionOnly[] = {0xFFFE0300, kTvnOpEnd};
    // With no declarations the stream is refused and the result is left empty.
    EXPECT_EQ(TvnGetShaderSemantics(versionOnly, semantics), D3DERR_INVALIDCALL);
    EXPECT_TRUE(semantics.inputSemantics.empty());

    // vs_3_0: dcl_position v0, dcl_position o0, dcl_2d s1.
    const unsigned vs[] = {0xFFFE0300, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F, 0x80000000,
                           0xE00F0000, 0x0200001F, 0x90000000, 0xA00F0801, kTvnOpEnd};
    // The byte size bounds the walk; dcl_2d s1 shows up as sampler register 1.
    ASSERT_EQ(TvnGetShaderSemantics(vs, semantics, sizeof(vs)), D3D_OK);
    EXPECT_EQ(semantics.inputSemantics, (std::vector<TvnShaderSemantics::Semantic>{{0, 0}}));
    EXPECT_EQ(semantics.inputRegisters, std::vector<uint32_t>{0});
    EXPECT_EQ(semantics.outputSemantics, (std::vector<TvnShaderSemantics::Semantic>{{0, 0}}));
    EXPECT_EQ(semantics.outputRegisters, std::vector<uint32_t>{0});
    EXPECT_EQ(semantics.samplerRegisters, std::vector<uint32_t>{1});

    // ps_2_0 writing oC0 twice and oDepth once.
    const unsigned ps[] = {0xFFFF0200, 0x02000001, 0x800F0800, 0x80E40000, 0x02000001, 0x800F0800,
                           0x80E40001, 0x02000001, 0x900F0800, 0x80E40000, kTvnOpEnd};
    ASSERT_EQ(TvnGetShaderSemantics(ps, semantics, sizeof(ps)), D3D_OK);
    // The two oC0 writes give a single output entry, and oDepth gives none.
    EXPECT_EQ(semantics.outputSemantics, (std::vector<TvnShaderSemantics::Semantic>{{10, 0}}));
    EXPECT_EQ(semantics.outputRegisters, std::vector<uint32_t>{0});

    // An unknown opcode ends the walk, keeping what was read; a stream cut short is refused.
    const unsigned unknown[] = {0xFFFE0300, 0x0200001F, 0x80000000, 0x900F0000, 0x000000C8, kTvnOpEnd};
    // Opcode 0xC8 is not recognised, so the call fails, but the input register read before it is
    // kept.
    EXPECT_EQ(TvnGetShaderSemantics(unknown, semantics), D3DERR_INVALIDCALL);
    EXPECT_EQ(semantics.inputRegisters.size(), 1u);
    // A size one word short of the end token is refused.
    EXPECT_EQ(TvnGetShaderSemantics(vs, semantics, sizeof(vs) - 4), D3DERR_INVALIDCALL);
}

TEST(D3DXErrorStrings, NamesAndUnknownCodes)
{
    // D3DErrorToString returns a string object read as UTF-8, while DXGetErrorString9A returns a C
    // string. Unknown codes print in hex without zero padding.
    EXPECT_EQ(std::string(D3DErrorToString(0).GetUTF8()), "TVNX_OK");
    EXPECT_STREQ(DXGetErrorString9A(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
    EXPECT_STREQ(DXGetErrorString9A(HRESULT(0x887600AA)), "DDERR_NO3D - unimplemented API call?");
    EXPECT_STREQ(DXGetErrorString9A(E_FAIL), "Unknown error 0x80004005");
    EXPECT_STREQ(DXGetErrorString9A(HRESULT(0x10)), "Unknown error 0x10");
}

TEST(D3DXConstantTable, DescribesConstantsByHandle)
{
    // Sixteen defaults make Tint's Bytes 64: 16 floats of 4 bytes each.
    std::vector<float> matrixDefault(16, 1.0f);
    const std::vector<uint8_t> block = BuildCtab({
        {"World", D3DXRS_FLOAT4, 4, 4, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 1, {}},
        {"Tint", D3DXRS_FLOAT4, 8, 1, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 1, matrixDefault},
        {"Diffuse", D3DXRS_SAMPLER, 3, 1, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 1, {}},
    });
    const std::vector<unsigned> tokens = ShaderWithComment(0xFFFE0300, kCTAB, block);
    TableHolder holder;
    ASSERT_EQ(D3DXGetShaderConstantTable(tokens.data(), &holder.table), D3D_OK);
    ID3DXConstantTable* table = holder.table;

    D3DXCONSTANTTABLE_DESC tableDesc{};
    ASSERT_EQ(table->GetDesc(&tableDesc), D3D_OK);
    EXPECT_STREQ(tableDesc.Creator, "tests");
    EXPECT_EQ(tableDesc.Constants, 3u);
    // A null description pointer gives INVALIDDATA.
    EXPECT_EQ(table->GetDesc(nullptr), D3DXERR_INVALIDDATA);

    const char* names[] = {"World", "Tint", "Diffuse"};
    for (UINT i = 0; i < 3; ++i)
    {
        // Constants are reached by index among the top-level ones; index 3 equals the count and
        // gives null.
        D3DXHANDLE handle = table->GetConstant(nullptr, i);
        ASSERT_NE(handle, nullptr);
        D3DXCONSTANT_DESC desc{};
        UINT count = 0;
        ASSERT_EQ(table->GetConstantDesc(handle, &desc, &count), D3D_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_STREQ(desc.Name, names[i]);
    }
    EXPECT_EQ(table->GetConstant(nullptr, 3), nullptr);

    // A name string is not a handle; the handle found by name is.
    D3DXCONSTANT_DESC desc{};
    EXPECT_EQ(table->GetConstantDesc("World", &desc, nullptr), D3DXERR_INVALIDDATA);
    D3DXHANDLE world = table->GetConstantByName(nullptr, "World");
    ASSERT_EQ(table->GetConstantDesc(world, &desc, nullptr), D3D_OK);
    // Without a default, World reports zero bytes and a null default, even though it spans four
    // registers.
    EXPECT_EQ(desc.Bytes, 0u);
    EXPECT_EQ(desc.DefaultValue, nullptr);
    EXPECT_EQ(desc.RegisterCount, 4u);
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, "Tint"), &desc, nullptr), D3D_OK);
    EXPECT_EQ(desc.Bytes, 64u);
    ASSERT_NE(desc.DefaultValue, nullptr);
    EXPECT_EQ(static_cast<const float*>(desc.DefaultValue)[15], 1.0f);
    EXPECT_EQ(table->GetConstantByName(nullptr, "Missing"), nullptr);
    // For a sampler constant the index is its register index. For World, which is not a sampler,
    // it is 0.
    EXPECT_EQ(table->GetSamplerIndex(table->GetConstantByName(nullptr, "Diffuse")), 3u);
    EXPECT_EQ(table->GetSamplerIndex(world), 0u);
}

TEST(D3DXConstantTable, FloatSettersWriteTheShaderStage)
{
    const std::vector<uint8_t> block = BuildCtab({
        {"World", D3DXRS_FLOAT4, 4, 4, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 1, {}},
        {"Colors", D3DXRS_FLOAT4, 10, 4, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 4, {}},
        {"Scale", D3DXRS_FLOAT4, 20, 2, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 2, {}},
    });
    // The same block is used under a pixel version (0xFFFF0300) and a vertex version (0xFFFE0300);
    // the writes must go to the matching stage.
    for (unsigned version : {0xFFFF0300u, 0xFFFE0300u})
    {
        const std::vector<unsigned> tokens = ShaderWithComment(version, kCTAB, block);
        TableHolder holder;
        ASSERT_EQ(D3DXGetShaderConstantTable(tokens.data(), &holder.table), D3D_OK);
        ID3DXConstantTable* table = holder.table;
        RecordingDevice device;
        D3DXHANDLE world = table->GetConstantByName(nullptr, "World");
        D3DXHANDLE colors = table->GetConstantByName(nullptr, "Colors");
        D3DXHANDLE scale = table->GetConstantByName(nullptr, "Scale");

        D3DXMATRIX matrix;
        for (int i = 0; i < 16; ++i)
            (&matrix._11)[i] = float(i);
        EXPECT_EQ(table->SetMatrix(&device, world, &matrix), D3D_OK);
        ASSERT_EQ(device.writes.size(), 1u);
        EXPECT_EQ(device.writes[0].pixel, version == 0xFFFF0300u);
        EXPECT_EQ(device.writes[0].start, 4u);
        // The matrix is written as given, with no transpose, even though World is a column matrix.
        EXPECT_EQ(device.writes[0].values, std::vector<float>(&matrix._11, &matrix._11 + 16)); // untransposed

        device.writes.clear();
        EXPECT_EQ(table->SetFloat(&device, colors, 1.0f), D3D_OK); // not a scalar: nothing
        const float six[6] = {1, 2, 3, 4, 5, 6};
        // Six floats fill one four-float element of Colors. The last two do not complete a second
        // element, so only register 10 is written.
        EXPECT_EQ(table->SetFloatArray(&device, colors, six, 6), D3D_OK);
        // Scale has two scalar elements, each taking the x of its own register, so only two of the
        // six floats are used.
        EXPECT_EQ(table->SetFloatArray(&device, scale, six, 6), D3D_OK);
        EXPECT_EQ(table->SetFloat(&device, "Scale", 1.0f), D3D_OK); // not a handle: nothing
        ASSERT_EQ(device.writes.size(), 2u);
        EXPECT_EQ(device.writes[0].start, 10u);
        EXPECT_EQ(device.writes[0].values, (std::vector<float>{1, 2, 3, 4}));
        EXPECT_EQ(device.writes[1].start, 20u);
        EXPECT_EQ(device.writes[1].values, (std::vector<float>{1, 0, 0, 0, 2, 0, 0, 0}));

        // A null device or a null matrix is refused.
        EXPECT_EQ(table->SetFloat(nullptr, scale, 1.0f), D3DERR_INVALIDCALL);
        EXPECT_EQ(table->SetMatrix(&device, world, nullptr), D3DERR_INVALIDCALL);
    }
}

TEST(D3DXConstantTable, RefusesMissingAndMalformedBlocks)
{
    ID3DXConstantTable* table = nullptr;
    const unsigned plain[] = {0xFFFE0300, kTvnOpEnd};
    // A stream without the table is refused with INVALIDCALL and the pointer set to null; a null
    // stream gives INVALIDDATA.
    EXPECT_EQ(D3DXGetShaderConstantTable(plain, &table), D3DERR_INVALIDCALL);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(D3DXGetShaderConstantTable(nullptr, &table), D3DXERR_INVALIDDATA);

    const std::vector<uint8_t> good =
        BuildCtab({{"Tint", D3DXRS_FLOAT4, 0, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1, {1, 2, 3, 4}}});
    // Each bad block is the good one with four bytes overwritten at the given offset.
    auto corrupt = [&](size_t at, uint32_t value)
    {
        std::vector<uint8_t> block = good;
        std::memcpy(&block[at], &value, 4);
        return block;
    };
    const std::vector<uint8_t> bad[] = {
        corrupt(4, 0x10000),     // creator outside
        corrupt(12, 0x0FFFFFFF), // constant count past the block
        corrupt(16, 0xFFFFFFF0), // constant records outside
        corrupt(28, 0x7FFFFFFF), // name outside
        corrupt(28 + 12, 9999),  // type record outside
        corrupt(28 + 16, uint32_t(good.size() - 8)), // default value runs past the end
        std::vector<uint8_t>(good.begin(), good.begin() + 24), // head cut short
    };
    // Every malformed block must be rejected with INVALIDDATA and leave a null table.
    for (const std::vector<uint8_t>& block : bad)
    {
        const std::vector<unsigned> tokens = ShaderWithComment(0xFFFE0300, kCTAB, block);
        EXPECT_EQ(D3DXGetShaderConstantTable(tokens.data(), &table), D3DXERR_INVALIDDATA);
        EXPECT_EQ(table, nullptr);
    }
    // The comment itself longer than the bytes the caller has.
    const std::vector<unsigned> tokens = ShaderWithComment(0xFFFE0300, kCTAB, good);
    // Sixteen bytes end inside the comment, so creation is refused; the full byte count succeeds.
    EXPECT_EQ(TvnD3DXConstantTable::Create(tokens.data(), 16, &table), D3DERR_INVALIDCALL);
    ASSERT_EQ(TvnD3DXConstantTable::Create(tokens.data(), tokens.size() * 4, &table), D3D_OK);
    table->Release();
}

TEST(D3DXConstantTable, PreshaderInputsComeFromTheTableWithinTheGivenSize)
{
    const std::vector<uint8_t> block = BuildCtab({
        {"Flag", D3DXRS_FLOAT4, 0, 1, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 1, {}},
        {"World", D3DXRS_FLOAT4, 2, 4, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 1, {}},
    });
    const std::vector<unsigned> tokens = ShaderWithComment(0x46580201, kCTAB, block);
    std::vector<TvnFXConstantInput> inputs;
    // The size is in bytes, four per token.
    ASSERT_TRUE(TvnFXReadConstantTable(tokens.data(), UINT(tokens.size() * 4), inputs));
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].name, "World");
    EXPECT_EQ(inputs[1].registerIndex, 2u);
    EXPECT_EQ(inputs[1].registerCount, 4u);
    // A size that ends inside the comment finds no table.
    EXPECT_FALSE(TvnFXReadConstantTable(tokens.data(), 16, inputs));
    EXPECT_TRUE(inputs.empty());
}
