// Textures: mip counts, 3D-layer types and flags, pitches, the copy checks, copies and updates checked byte
// for byte on the Metal stand-in, and the cube-array downgrade of the Direct3D 11 facade.
#include "Device/Vodir3DTexture.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "TvnD3D11ResourceFixture.h"

namespace D3D11TextureTests
{
class D3D11Textures : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // Builds a default-usage, shader-resource 2D description with no CPU access and sample quality
    // 0, so each test only spells out size, mip count, layer count, format, misc flags and sample
    // count.
    static D3D11_TEXTURE2D_DESC Desc2D(UINT width, UINT height, UINT mips, UINT arraySize,
                                       DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM, UINT misc = 0,
                                       UINT samples = 1)
    {
        D3D11_TEXTURE2D_DESC desc{width,
                                  height,
                                  mips,
                                  arraySize,
                                  format,
                                  {samples, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE,
                                  0,
                                  misc};
        return desc;
    }
    // One mip, one layer, no bind flags and CPU read and write access, which is what lets Texels
    // map mip 0 of these textures for reading.
    static D3D11_TEXTURE2D_DESC Staging(UINT width, UINT height,
                                        DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        D3D11_TEXTURE2D_DESC desc{width,
                                  height,
                                  1,
                                  1,
                                  format,
                                  {1, 0},
                                  D3D11_USAGE_STAGING,
                                  0,
                                  D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE,
                                  0};
        return desc;
    }
    // Initial data is passed only when data is non-null, with a slice pitch of 0. Failure is an
    // EXPECT rather than an ASSERT, so this returns null and leaves the caller to assert on it.
    ID3D11Texture2D* Make(const D3D11_TEXTURE2D_DESC& desc, const void* data = nullptr, UINT pitch = 0)
    {
        D3D11_SUBRESOURCE_DATA initial{data, pitch, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, data != nullptr ? &initial : nullptr, &texture), S_OK);
        return texture;
    }
    // Reaches the shared texture core behind a 2D or 3D facade, so tests can check its storage
    // description, pitches and copy paths directly.
    static TvnD3D1xTextureBase& TextureCore(ID3D11Resource* texture)
    {
        return *static_cast<TvnD3D1xTextureBase*>(dynamic_cast<TvnD3D1xResource*>(texture));
    }
    // The rows of mip 0 of a staging texture, packed.
    std::vector<uint8_t> Texels(ID3D11Texture2D* texture, UINT rowBytes, UINT rows)
    {
        // Settles the device before mapping, so each read sees the copies and updates issued
        // before it.
        Settle(Vodir());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(TextureCore(texture).MapBase(0, D3D11_MAP_READ, 0, nullptr, &mapped), S_OK);
        std::vector<uint8_t> out;
        // An unmapped texture gives an empty vector, which fails any later comparison with an
        // expected texel array.
        if (mapped.pData == nullptr)
            return out;
        // Takes only rowBytes from each row and steps by RowPitch, so any padding the mapping adds
        // after a row is dropped.
        for (UINT row = 0; row < rows; ++row)
        {
            const auto* bytes = static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch;
            out.insert(out.end(), bytes, bytes + rowBytes);
        }
        TextureCore(texture).UnmapBase(0);
        return out;
    }
};

TEST_F(D3D11Textures, MipCountsAndDeviceTypes)
{
    Open();
    // Turns on the same capability the cube-array test toggles, so the 12-layer cube below is
    // expected to stay a cube array.
    SetCap(12, true);
    struct Case
    {
        const char* name;
        D3D11_TEXTURE2D_DESC desc;
        UINT mips;
        Vodir3D::ResourceType type;
        bool array;
    };
    // A 256x64 full chain has log2(256) + 1 = 9 mips, so MipLevels 0 asks for 9, and 12 is clamped
    // down to 9.
    const Case cases[] = {
        {"256x64, MipLevels 0", Desc2D(256, 64, 0, 1), 9, Vodir3D::ResourceType::Texture2D, false},
        {"256x64, MipLevels 12", Desc2D(256, 64, 12, 1), 9, Vodir3D::ResourceType::Texture2D, false},
        {"256x64, MipLevels 9", Desc2D(256, 64, 9, 1), 9, Vodir3D::ResourceType::Texture2D, false},
        {"256x64, MipLevels 3", Desc2D(256, 64, 3, 1), 3, Vodir3D::ResourceType::Texture2D, false},
        {"array of 4", Desc2D(8, 8, 1, 4), 1, Vodir3D::ResourceType::Texture2DArray, true},
        {"cube of 6", Desc2D(8, 8, 1, 6, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RESOURCE_MISC_TEXTURECUBE), 1,
         Vodir3D::ResourceType::TextureCube, false},
        {"cube of 12", Desc2D(8, 8, 1, 12, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RESOURCE_MISC_TEXTURECUBE), 1,
         Vodir3D::ResourceType::TextureCubeArray, true},
    };
    for (const Case& c : cases)
    {
        ID3D11Texture2D* texture = Make(c.desc);
        ASSERT_NE(texture, nullptr) << c.name;
        const Vodir3DTextureDesc& stored = TextureCore(texture).GetTextureStorage()->GetDesc();
        EXPECT_EQ(stored.mipCount, c.mips) << c.name;
        EXPECT_EQ(stored.type, c.type) << c.name;
        EXPECT_EQ(TextureCore(texture).IsArray(), c.array) << c.name;
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        EXPECT_EQ(desc.MipLevels, c.mips) << c.name;
        texture->Release();
    }

    // MipLevels 0 on a 4x4x16 volume gives a full chain set by the depth, 16, 8, 4, 2, 1, which is
    // 5 mips.
    D3D11_TEXTURE3D_DESC volume{
        4, 4, 16, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture3D* texture3D = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&volume, nullptr, &texture3D), S_OK);
    EXPECT_EQ(TextureCore(texture3D).GetTextureStorage()->GetDesc().mipCount, 5u);
    EXPECT_EQ(TextureCore(texture3D).GetTextureStorage()->GetDesc().type, Vodir3D::ResourceType::Texture3D);
    texture3D->Release();

    // Four samples with render-target binding should give Texture2DMS storage that keeps the
    // sample count.
    D3D11_TEXTURE2D_DESC multisample = Desc2D(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 4);
    multisample.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* ms = Make(multisample);
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(TextureCore(ms).GetTextureStorage()->GetDesc().type, Vodir3D::ResourceType::Texture2DMS);
    EXPECT_EQ(TextureCore(ms).GetSampleCount(), 4u);
    ms->Release();
}

TEST_F(D3D11Textures, ViewFlagAndPitches)
{
    Open();
    ID3D11Texture2D* typeless = Make(Desc2D(4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS));
    ID3D11Texture2D* typed = Make(Desc2D(4, 4, 1, 1));
    ID3D11Texture2D* bc1 = Make(Desc2D(256, 256, 0, 1, DXGI_FORMAT_BC1_UNORM));
    ASSERT_NE(typeless, nullptr);
    ASSERT_NE(typed, nullptr);
    ASSERT_NE(bc1, nullptr);
    // Typeless and block-compressed formats both store flags 2 and the typed format stores 0,
    // whatever that bit means.
    EXPECT_EQ(TextureCore(typeless).GetTextureStorage()->GetDesc().flags, 2u);
    EXPECT_EQ(TextureCore(typed).GetTextureStorage()->GetDesc().flags, 0u);
    EXPECT_EQ(TextureCore(bc1).GetTextureStorage()->GetDesc().flags, 2u);

    // A 4x4 R8G8B8A8 texture has 4 texels of 4 bytes per row, 16, and 4 rows per slice, 64.
    EXPECT_EQ(TextureCore(typed).GetRowPitchForSubresource(0), 16u);
    EXPECT_EQ(TextureCore(typed).GetDepthPitchForSubresource(0), 64u);
    // Mip 7 of a 256-wide BC1 texture is 2 wide; its row of blocks is that of width 4.
    EXPECT_EQ(TextureCore(bc1).GetRowPitchForSubresource(7), 8u);
    // At mip 0 a 256-wide BC1 row holds 64 blocks of 8 bytes, 512.
    EXPECT_EQ(TextureCore(bc1).GetRowPitchForSubresource(0), 512u);
    typeless->Release();
    typed->Release();
    bc1->Release();
}

TEST_F(D3D11Textures, CopyParametersCompareSizesUnlessOneSideIsCompressed)
{
    Open();
    ID3D11Texture2D* small = Make(Desc2D(8, 8, 1, 1));
    ID3D11Texture2D* large = Make(Desc2D(16, 16, 2, 1));
    ID3D11Texture2D* bc1 = Make(Desc2D(64, 64, 1, 1, DXGI_FORMAT_BC1_UNORM));
    ID3D11Texture2D* wide = Make(Desc2D(4, 4, 1, 1, DXGI_FORMAT_R16G16B16A16_UNORM));
    ID3D11Buffer* buffer = MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER);
    ASSERT_TRUE(small && large && bc1 && wide && buffer);
    // Subresource 0 of large is 16x16 against small's 8x8, so the sizes differ and the copy is
    // refused.
    EXPECT_FALSE(TextureCore(large).ValidateCopyParameters(&TextureCore(small), 0, 0));
    // Small has one subresource, so the index 1 here picks large's 8x8 mip 1, and the sizes match.
    EXPECT_TRUE(TextureCore(large).ValidateCopyParameters(&TextureCore(small), 0, 1));
    // With a BC1 side the sizes are not compared. R16G16B16A16 texels are 8 bytes, as large as a
    // BC1 block, while the R8G8B8A8 texels of the next case are 4.
    EXPECT_TRUE(TextureCore(wide).ValidateCopyParameters(&TextureCore(bc1), 0, 0));
    EXPECT_FALSE(TextureCore(small).ValidateCopyParameters(&TextureCore(bc1), 0, 0));
    // A buffer is not a valid copy partner for a texture.
    EXPECT_FALSE(TextureCore(small).ValidateCopyParameters(&BufferCore(buffer), 0, 0));
    for (IUnknown* object : std::initializer_list<IUnknown*>{small, large, bc1, wide, buffer})
        object->Release();
}

TEST_F(D3D11Textures, CopiesAndUpdatesOutsideTheTextureWriteNothing)
{
    Open();
    // Both staging textures are 4x4 R8G8B8A8, 64 bytes, so the destination starts at all zeros and
    // any stray write shows up.
    const std::vector<uint8_t> zeros(4 * 4 * 4, 0);
    const std::vector<uint8_t> source = Sequence(4 * 4 * 4);
    ID3D11Texture2D* from = Make(Staging(4, 4), source.data(), 16);
    ID3D11Texture2D* to = Make(Staging(4, 4), zeros.data(), 16);
    ID3D11Buffer* buffer = MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER,
                                      D3D11_CPU_ACCESS_READ, 0, 0, zeros.data());
    ASSERT_TRUE(from && to && buffer);
    // Confirms the initial data reached the source before it is used to judge copies.
    ASSERT_EQ(Texels(from, 16, 4), source);
    TvnD3D1xTextureBase& core = TextureCore(to);

    struct Case
    {
        const char* name;
        D3D11_BOX box;
        UINT dstX;
    };
    // Boxes run left, top, front, right, bottom, back. Right 6 passes width 4, left equals right,
    // front 1 is not below back 1, and a 2-wide box placed at x 3 would end at 5.
    const Case refused[] = {
        {"box past the end", {2, 0, 0, 6, 2, 1}, 0},
        {"empty box", {1, 1, 0, 1, 3, 1}, 0},
        {"front >= back", {0, 0, 1, 2, 2, 1}, 0},
        {"destination past the end", {0, 0, 0, 2, 2, 1}, 3},
    };
    for (const Case& c : refused)
    {
        core.CopySubresourceRegion(0, c.dstX, 0, 0, &TextureCore(from), 0, &c.box, 0);
        EXPECT_EQ(Texels(to, 16, 4), zeros) << c.name;
        // For the destination case the update targets subresource 1, which a one-mip texture does
        // not have, so it must be refused too.
        core.UpdateSubresource(c.dstX == 0 ? 0 : 1, &c.box, source.data(), 16, 64, 0);
        EXPECT_EQ(Texels(to, 16, 4), zeros) << c.name;
    }
    // The source has one subresource, so index 1 is out of range and nothing is copied.
    core.CopySubresourceRegion(0, 0, 0, 0, &TextureCore(from), 1, nullptr, 0);
    EXPECT_EQ(Texels(to, 16, 4), zeros) << "source subresource 1 of 1";

    // A texture copied into a buffer writes nothing.
    BufferCore(buffer).CopySubresourceRegion(0, 0, 0, 0, &TextureCore(from), 0, nullptr, 0);
    // The buffer was created filled with zeros, so any write from the texture would show here.
    EXPECT_EQ(Stored(buffer), zeros);

    // Texels (1,1)-(2,2) of the source land at (2,0).
    D3D11_BOX box{1, 1, 0, 3, 3, 1};
    core.CopySubresourceRegion(0, 2, 0, 0, &TextureCore(from), 0, &box, 0);
    std::vector<uint8_t> expected = zeros;
    // Destination row r, byte 8 (x 2 times 4 bytes), takes 8 bytes, two texels, from source row r
    // + 1, byte 4 (x 1).
    for (UINT row = 0; row < 2; ++row)
        std::memcpy(expected.data() + row * 16 + 8, source.data() + (row + 1) * 16 + 4, 8);
    EXPECT_EQ(Texels(to, 16, 4), expected);

    const std::vector<uint8_t> patch(8, 0x77);
    D3D11_BOX row3{0, 3, 0, 2, 4, 1};
    // Row 3, texels 0 to 1, is 8 bytes at offset 3 times 16 = 48, given with a row pitch of 8.
    core.UpdateSubresource(0, &row3, patch.data(), 8, 8, 0);
    std::memset(expected.data() + 3 * 16, 0x77, 8);
    EXPECT_EQ(Texels(to, 16, 4), expected);

    // A full copy overwrites the earlier partial results, so the destination must equal the source
    // exactly.
    core.CopyResource(&TextureCore(from));
    EXPECT_EQ(Texels(to, 16, 4), source);
    for (IUnknown* object : std::initializer_list<IUnknown*>{from, to, buffer})
        object->Release();
}

TEST_F(D3D11Textures, CubeArraysBecomePlainArraysWithoutTheCapability)
{
    Open();
    // Each pass sets the capability before creating the texture, because the facade decides at
    // creation whether a 12-layer cube stays a cube array.
    for (bool cubeArrays : {false, true})
    {
        SetCap(12, cubeArrays);
        ID3D11Texture2D* texture =
            Make(Desc2D(8, 8, 1, 12, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RESOURCE_MISC_TEXTURECUBE));
        ASSERT_NE(texture, nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        // Without the capability the cube flag is dropped from the reported description and the
        // storage becomes a plain 2D array, but all 12 layers are kept.
        EXPECT_EQ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0, cubeArrays);
        EXPECT_EQ(desc.ArraySize, 12u);
        EXPECT_EQ(TextureCore(texture).GetTextureStorage()->GetDesc().type,
                  cubeArrays ? Vodir3D::ResourceType::TextureCubeArray
                             : Vodir3D::ResourceType::Texture2DArray);
        texture->Release();
    }
}

TEST_F(D3D11Textures, FacadesAnswerTheirInterfacesAndRefuseBadDescriptions)
{
    Open();
    ID3D11Texture2D* texture = Make(Desc2D(4, 4, 1, 1));
    ASSERT_NE(texture, nullptr);
    void* out = nullptr;
    // Each successful QueryInterface hands back the same object with an added reference, which is
    // released at once to keep the count balanced.
    EXPECT_EQ(texture->QueryInterface(IID_ID3D11Texture2D1, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(texture));
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(texture->QueryInterface(IID_ID3D11Resource, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(texture));
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(texture->QueryInterface(IID_ID3D11Texture3D, &out), E_NOINTERFACE);
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    texture->GetType(&dimension);
    EXPECT_EQ(dimension, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
    texture->Release();

    ID3D11Texture2D* none = nullptr;
    // Each description below is refused with E_INVALIDARG: a zero width, a cube whose 4 layers are
    // not a multiple of 6, immutable usage with no initial data, and a width of 1 << 20
    // (1,048,576).
    D3D11_TEXTURE2D_DESC zeroWidth = Desc2D(0, 4, 1, 1);
    EXPECT_EQ(device->CreateTexture2D(&zeroWidth, nullptr, &none), E_INVALIDARG);
    D3D11_TEXTURE2D_DESC badCube =
        Desc2D(4, 4, 1, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RESOURCE_MISC_TEXTURECUBE);
    EXPECT_EQ(device->CreateTexture2D(&badCube, nullptr, &none), E_INVALIDARG);
    D3D11_TEXTURE2D_DESC immutable = Desc2D(4, 4, 1, 1);
    immutable.Usage = D3D11_USAGE_IMMUTABLE;
    EXPECT_EQ(device->CreateTexture2D(&immutable, nullptr, &none), E_INVALIDARG);
    D3D11_TEXTURE2D_DESC huge = Desc2D(1u << 20, 4, 1, 1);
    EXPECT_EQ(device->CreateTexture2D(&huge, nullptr, &none), E_INVALIDARG);
    // The output pointer stays null through every refused creation.
    EXPECT_EQ(none, nullptr);
}
TEST_F(D3D11Textures, NamesReachTheStorage)
{
    Open();
    // The hint names only the next texture created. The second texture made afterwards must not
    // carry it.
    TvnSetTextureNameHint("hinted");
    ID3D11Texture2D* named = Make(Desc2D(4, 4, 1, 1));
    ID3D11Texture2D* plain = Make(Desc2D(4, 4, 1, 1));
    ASSERT_TRUE(named && plain);
    EXPECT_EQ(std::string(TextureCore(named).GetName().GetUTF8()), "hinted");
    EXPECT_EQ(std::string(TextureCore(named).GetTextureStorage()->GetName().GetUTF8()), "hinted");
    EXPECT_NE(std::string(TextureCore(plain).GetName().GetUTF8()), "hinted");

    const char renamed[] = "renamed";
    // The debug name is passed without its terminator, and it must reach the storage as well as
    // the facade.
    ASSERT_EQ(plain->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(sizeof(renamed) - 1), renamed), S_OK);
    EXPECT_EQ(std::string(TextureCore(plain).GetTextureStorage()->GetName().GetUTF8()), "renamed");
    named->Release();
    plain->Release();
}

TEST_F(D3D11Textures, FinishedReadBacksAnswerWithThePitches)
{
    Open();
    ID3D11Texture2D* texture = Make(Desc2D(4, 4, 1, 1));
    ASSERT_NE(texture, nullptr);
    TvnD3D1xTextureBase& core = TextureCore(texture);
    // Non-zero sentinels in the pointer and both pitches show whether GetAsyncReadData wrote to
    // the output.
    D3D11_MAPPED_SUBRESOURCE out{reinterpret_cast<void*>(1), 1, 1};
    // With no read attached there is nothing to report.
    EXPECT_FALSE(core.GetAsyncReadData(0, &out));

    auto read = std::make_shared<Vodir3DAsyncReadData>();
    core.SetAsyncReadData(read);
    // A read that has no data yet returns false.
    EXPECT_FALSE(core.GetAsyncReadData(0, &out));
    EXPECT_EQ(out.RowPitch, 1u) << "left alone while the read runs";

    std::unique_ptr<uint8_t[]> bytes(new uint8_t[64]());
    std::vector<Vodir3DAsyncReadData::MapInfo> maps{{bytes.get(), 0, 0}};
    uint8_t* expected = bytes.get();
    // Once the read has its data, the map reports the read's own buffer. The pitches, 16 and 64,
    // come from the texture's 4x4 R8G8B8A8 layout even though the MapInfo entry holds zeros after
    // its pointer.
    read->SetAsyncReadData(maps, bytes);
    ASSERT_TRUE(core.GetAsyncReadData(0, &out));
    EXPECT_EQ(out.pData, expected);
    EXPECT_EQ(out.RowPitch, 16u);
    EXPECT_EQ(out.DepthPitch, 64u);
    texture->Release();
}
} // namespace D3D11TextureTests
