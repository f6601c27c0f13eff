/*
 * Tests the D3DX texture loaders and savers of the Direct3D 9 front end against a device from the
 * fixture. The inputs are DDS files built by MakeDDS or from fuzzer hex, PNG data from the kit's
 * image encoder, and raw memory. Each test creates a texture or cube from file bytes, then reads
 * first texels through FirstTexel or LockRect to see which file level or face reached which
 * texture level. The cases cover skipped mip levels, short and misstated heads, box-filtered
 * chains, image format round trips, partial cube files and head counts beyond the chain or the
 * data.
 */
#include "TvnD3D9DeviceFixture.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DCubeTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"

#include <d3dx9tex.h>

#include <Images/CImage.h>

#include "NImageEncoder.h"

namespace d3dx_texture_load_tests
{

// The loaders over the Direct3D 9 front end, as a program calls them.
class D3DXTextureLoad : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(nullptr);
        D3DPRESENT_PARAMETERS parameters = Parameters();
        IDirect3DDevice9* out = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         &out),
                  D3D_OK);
        // d3dDevice is the COM interface that the D3DX calls take; device is the core object
        // behind it, which TvnDirect3DCubeTexture9::Create needs.
        d3dDevice = out;
        device = TvnDirect3DDevice9::CoreOf(out);
    }
};

// Reads two hex digits at a time and stops when either one is the terminator, so an odd trailing
// digit is dropped: "0a1" gives one byte, 0x0A.
std::vector<uint8_t> TextureFileFromHex(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
        bytes.push_back(uint8_t(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

// Flag bits for the head's flags word at offset 8; kDDSDPitch and kDDSDLinearSize decide how a
// loader reads the value at offset 20.
constexpr uint32_t kDDSDCaps = 0x1, kDDSDHeight = 0x2, kDDSDWidth = 0x4, kDDSDPitch = 0x8, kDDSDPixelFormat = 0x1000,
                   kDDSDMipMapCount = 0x20000, kDDSDLinearSize = 0x80000;

// A DDS file: the head, then every level filled with its own index + 1 (uncompressed) or zero (DXT1).
std::vector<uint8_t> MakeDDS(uint32_t width, uint32_t height, uint32_t levels, bool dxt1, uint32_t pitchFlag = 0,
                             uint32_t pitchOrLinearSize = 0)
{
    // A 128-byte head: the 4-byte magic and then a header whose size, 124, goes at offset 4.
    std::vector<uint8_t> file(128, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    put(0, 0x20534444); // "DDS "
    put(4, 124);
    // The mip-count flag is set only for more than one level; pitchFlag lets a test mark offset 20
    // as a pitch or a linear size.
    put(8, kDDSDCaps | kDDSDHeight | kDDSDWidth | kDDSDPixelFormat | (levels > 1 ? kDDSDMipMapCount : 0) | pitchFlag);
    put(12, height);
    put(16, width);
    put(20, pitchOrLinearSize);
    put(28, levels);
    put(76, 32);
    if (dxt1)
    {
        put(80, 0x4);
        put(84, 0x31545844); // "DXT1"
    }
    else
    {
        put(80, 0x41); // RGB with alpha
        put(88, 32);
        put(92, 0x00FF0000);
        put(96, 0x0000FF00);
        put(100, 0x000000FF);
        put(104, 0xFF000000);
    }
    put(108, 0x1000);
    for (uint32_t level = 0; level < levels; ++level)
    {
        const uint32_t w = std::max(width >> level, 1u);
        const uint32_t h = std::max(height >> level, 1u);
        // Uncompressed levels take 4 bytes a texel, so 256x256 is 262144 bytes and level 8 (1x1)
        // is 4. DXT1 rounds up to 4x4 blocks of 8 bytes, so 256x4 is 64 * 1 * 8 = 512.
        const size_t bytes = dxt1 ? size_t((w + 3) / 4) * ((h + 3) / 4) * 8 : size_t(w) * h * 4;
        // Uncompressed level n is filled with byte n + 1, so its texels read 0x01010101 * (n + 1)
        // and show which file level landed where.
        file.insert(file.end(), bytes, dxt1 ? 0 : uint8_t(level + 1));
    }
    return file;
}

uint32_t FirstTexel(IDirect3DTexture9* texture, UINT level)
{
    D3DLOCKED_RECT locked{};
    // A failed lock returns 0xDEADBEEF, which none of the expected texel values match, so the
    // check fails instead of reading an unlocked pointer.
    if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return 0xDEADBEEF;
    uint32_t texel = 0;
    std::memcpy(&texel, locked.pBits, 4);
    texture->UnlockRect(level);
    return texel;
}

} // namespace d3dx_texture_load_tests

using namespace d3dx_texture_load_tests;

TEST_F(D3DXTextureLoad, SkippedLevelsAndBlockSizes)
{
    const std::vector<uint8_t> file = MakeDDS(256, 256, 9, false);
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    // Skipping 2 of the file's 9 levels starts at 64x64 and leaves 7 levels; info reports the
    // loaded size, not the file's 256.
    ASSERT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_SKIP_DDS_MIP_LEVELS(2, D3DX_DEFAULT), 0,
                  &info, nullptr, &texture),
              D3D_OK);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 7u);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 64u);
    EXPECT_EQ(info.Width, 64u);
    EXPECT_EQ(info.MipLevels, 7u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    // Texture levels 0 and 6 come from file levels 2 and 8.
    EXPECT_EQ(FirstTexel(texture, 0), 0x03030303u);
    EXPECT_EQ(FirstTexel(texture, 6), 0x09090909u);
    texture->Release();

    // A DXT1 file four texels high: skipping would leave less than a block, so nothing is skipped.
    const std::vector<uint8_t> dxt = MakeDDS(256, 4, 1, true);
    // Skipping one level would give 128x2, below one 4-texel block, so the load keeps the full
    // 256x4.
    ASSERT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, dxt.data(), UINT(dxt.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_SKIP_DDS_MIP_LEVELS(1, D3DX_DEFAULT), 0, nullptr, nullptr,
                  &texture),
              D3D_OK);
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 4u);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    texture->Release();
}

TEST_F(D3DXTextureLoad, ShortAndUnderstatedFiles)
{
    // The data ends inside level 3: levels 0-2 load and the call succeeds.
    std::vector<uint8_t> file = MakeDDS(256, 256, 9, false);
    // The file offset of level 3: 128 + 4 * (65536 + 16384 + 4096) = 344192. Keeping 100 bytes
    // past it cuts the file inside level 3.
    const size_t level3 = 128 + 4 * (256 * 256 + 128 * 128 + 64 * 64);
    file.resize(level3 + 100);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture),
              D3D_OK);
    // The texture still gets all 9 levels; those past the data read as zero (next two checks).
    EXPECT_EQ(texture->GetLevelCount(), 9u);
    EXPECT_EQ(FirstTexel(texture, 2), 0x03030303u);
    EXPECT_EQ(FirstTexel(texture, 3), 0u);
    texture->Release();

    // A head whose pitch understates the first level, and data shorter than the first level, are refused.
    texture = reinterpret_cast<IDirect3DTexture9*>(1);
    // A pitch of 4 against a 256-texel row that needs 1024 bytes.
    const std::vector<uint8_t> understated = MakeDDS(256, 256, 1, false, kDDSDPitch, 4);
    EXPECT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, understated.data(), UINT(understated.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture),
              D3DXERR_INVALIDDATA);
    // The stated linear size matches the 1024 bytes of a 16x16 level, then the last byte is cut.
    std::vector<uint8_t> cut = MakeDDS(16, 16, 1, false, kDDSDLinearSize, 16 * 16 * 4);
    cut.resize(cut.size() - 1);
    EXPECT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, cut.data(), UINT(cut.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture),
              D3DXERR_INVALIDDATA);
    // A stated first-level size beyond the data is refused even where the format's own size would fit.
    const std::vector<uint8_t> overstated = MakeDDS(16, 16, 1, false, kDDSDLinearSize, 16 * 16 * 4 + 64);
    EXPECT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, overstated.data(), UINT(overstated.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, reinterpret_cast<IDirect3DTexture9*>(1));
    // A null device is a caller error, D3DERR_INVALIDCALL, not bad data.
    EXPECT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(nullptr, cut.data(), UINT(cut.size()), 0, 0, 0, 0,
                                                              D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0, 0, 0, nullptr,
                                                              nullptr, &texture),
              D3DERR_INVALIDCALL);
}

TEST_F(D3DXTextureLoad, SurfaceLoadsTakeAFirstLevelTheDataHoldsWhateverTheHeadStates)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(d3dDevice->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    struct Case
    {
        uint32_t flag, stated;
        size_t cut;
        HRESULT result;
    };
    // Unlike texture creation, the surface load takes the understated and overstated heads and
    // fails only when the data is shorter than the level itself.
    const Case cases[] = {
        {0, 0, 0, D3D_OK},
        {kDDSDPitch, 4, 0, D3D_OK},                     // understated pitch
        {kDDSDLinearSize, 1, 0, D3D_OK},                // understated size
        {kDDSDLinearSize, 16 * 16 * 4 + 64, 0, D3D_OK}, // overstated size
        {kDDSDPitch, 64, 1, D3DXERR_INVALIDDATA},       // the data ends inside the level
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> file = MakeDDS(16, 16, 1, false, c.flag, c.stated);
        file.resize(file.size() - c.cut);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // The level is cleared before each case, so a refused load reads 0 instead of what the
        // case before wrote.
        std::memset(locked.pBits, 0, size_t(locked.Pitch) * 16);
        texture->UnlockRect(0);
        EXPECT_EQ(Transvane_D3DXLoadSurfaceFromFileInMemory_9(level, nullptr, nullptr, file.data(),
                                                              UINT(file.size()), nullptr, D3DX_FILTER_NONE, 0,
                                                              nullptr),
                  c.result)
            << c.flag << " " << c.stated;
        // A good load copies file level 0, which MakeDDS fills with 0x01 bytes.
        EXPECT_EQ(FirstTexel(texture, 0), c.result == D3D_OK ? 0x01010101u : 0u) << c.flag << " " << c.stated;
    }
    level->Release();
    texture->Release();
}

TEST_F(D3DXTextureLoad, OneLevelFileGetsABoxFilteredChain)
{
    // 2x2 texels 0x00, 0x40, 0x80, 0xC0 in every channel: the 1x1 level is their mean.
    std::vector<uint8_t> file = MakeDDS(2, 2, 1, false);
    for (int i = 0; i < 4; ++i)
        std::memset(&file[128 + 4 * i], 0x40 * i, 4);
    IDirect3DTexture9* texture = nullptr;
    // The file has one level, but D3DX_DEFAULT levels with the default mip filter builds a chain,
    // 2x2 then 1x1.
    ASSERT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, file.data(), UINT(file.size()), 0, 0, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                  D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    const uint32_t mean = FirstTexel(texture, 1);
    EXPECT_NEAR(double(mean & 0xFF), 0x60, 1.0) << std::hex << mean;

    TvnDirect3DCubeTexture9* cube = TvnDirect3DCubeTexture9::Create(*device, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 1);
    // Filtering a cube texture and filtering a null texture are both refused with
    // D3DXERR_INVALIDDATA.
    EXPECT_EQ(Transvane_D3DXFilterTexture_9(cube, nullptr, D3DX_DEFAULT, D3DX_DEFAULT), D3DXERR_INVALIDDATA);
    EXPECT_EQ(Transvane_D3DXFilterTexture_9(nullptr, nullptr, 0, 0), D3DXERR_INVALIDDATA);
    cube->Release();
    texture->Release();
}

TEST_F(D3DXTextureLoad, ImageFilesLoadAndSurfacesSave)
{
    // A 4x4 PNG, half-transparent red, made by the kit's encoder.
    std::vector<uint32_t> argb(16, 0x80FF0000);
    const NImage source(NSizeT<float>(4, 4), kNImageFormatA8R8G8B8, argb.data());
    const NData png = NImageEncoder::Encode(source, NImageFileType::PNG);
    // More than the 8-byte PNG signature, so the encoder gave some image data.
    ASSERT_GT(png.GetSize(), 8u);

    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(png.GetData(), UINT(png.GetSize()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    // The requested width is not used for decoded images; the default level count gives a full chain.
    IDirect3DTexture9* texture = nullptr;
    // A width of 2 is requested, yet level 0 stays 4 wide; the default level count gives 4, 2, 1.
    ASSERT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, png.GetData(), UINT(png.GetSize()), 2, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(FirstTexel(texture, 0), 0x80FF0000u);
    // The image is one colour, so the filtered levels keep the same texel.
    EXPECT_EQ(FirstTexel(texture, 2), 0x80FF0000u);

    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    ID3DXBuffer* buffer = nullptr;
    // BMP saving is refused with D3DERR_INVALIDCALL.
    EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_BMP, level, nullptr, nullptr), D3DERR_INVALIDCALL);
    // JPEG drops the alpha channel: decoded again, the texels are opaque.
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_JPG, level, nullptr, nullptr), D3D_OK);
    const auto* jpeg = static_cast<const uint8_t*>(buffer->GetBufferPointer());
    // FF D8 is the JPEG start-of-image marker.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    CImage decoded(0, 0, 32, 1);
    ASSERT_EQ(decoded.CreateFromData(buffer->GetBufferPointer(), buffer->GetBufferSize()), 0);
    EXPECT_EQ(decoded.GetWidth(), 4u);
    const NImage opaque = decoded.ConvertToNImage(false);
    uint32_t texel = 0;
    std::memcpy(&texel, opaque.GetPixels(), 4);
    EXPECT_EQ(texel >> 24, 0xFFu) << std::hex << texel;
    buffer->Release();
    // PNG keeps it.
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_PNG, texture, nullptr), D3D_OK);
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(buffer->GetBufferPointer(), buffer->GetBufferSize(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    buffer->Release();
    // The file saver reports what the surface saver said.
    EXPECT_EQ(Transvane_D3DXSaveTextureToFileW_9(u"C:\\shot.bmp", D3DXIFF_BMP, texture, nullptr), D3DERR_INVALIDCALL);
    level->Release();
    texture->Release();
}

TEST_F(D3DXTextureLoad, CubeFilesFillTheFacesPresentInOrder)
{
    // A 4x4 cube file with +X and -Y only: the faces go to cube faces 0 and 1.
    std::vector<uint8_t> file = MakeDDS(4, 4, 1, false);
    uint32_t caps2 = 0x200 | 0x400 | 0x2000;
    std::memcpy(&file[112], &caps2, 4);
    // One 4x4 face is 64 bytes; MakeDDS already wrote the first face filled with 0x01, and this
    // appends the second, filled with 0x22.
    file.insert(file.end(), 64, 0x22); // the second face
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(Transvane_D3DXCreateCubeTextureFromFileInMemoryEx_9(d3dDevice, file.data(), UINT(file.size()),
                                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE,
                                                                  0, nullptr, nullptr, &cube),
              D3D_OK);
    // Face 2 is not in the file and stays zero.
    const uint32_t want[] = {0x01010101, 0x22222222, 0};
    for (UINT face = 0; face < 3; ++face)
    {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t texel = 0;
        std::memcpy(&texel, locked.pBits, 4);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
        EXPECT_EQ(texel, want[face]) << face;
    }
    cube->Release();

    // The second face cut short, and a file that is no cube, are refused.
    file.resize(file.size() - 1);
    // With one byte missing, the second face is short and the whole load is refused.
    EXPECT_EQ(Transvane_D3DXCreateCubeTextureFromFileInMemory_9(d3dDevice, file.data(), UINT(file.size()), &cube),
              D3DXERR_INVALIDDATA);
    const std::vector<uint8_t> flat = MakeDDS(4, 4, 1, false);
    // A file without cube faces is refused by the cube loader.
    EXPECT_EQ(Transvane_D3DXCreateCubeTextureFromFileInMemory_9(d3dDevice, flat.data(), UINT(flat.size()), &cube),
              D3DXERR_INVALIDDATA);
}

TEST_F(D3DXTextureLoad, SurfaceFromMemoryReadsTheRectangleInsideTheImage)
{
    // A 4x4 image whose texels hold their own index; the lower-right 2x2 goes to the top-left of the level.
    std::vector<uint32_t> image(16);
    for (uint32_t i = 0; i < 16; ++i)
        image[i] = 0xFF000000u | i;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(d3dDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    // The rectangles exclude their right and bottom edges, so from covers columns 2-3 of rows 2-3,
    // the texels holding 10, 11, 14 and 15.
    const RECT from{2, 2, 4, 4};
    const RECT to{0, 0, 2, 2};
    // A source pitch of 16 is 4 texels of 4 bytes.
    EXPECT_EQ(Transvane_D3DXLoadSurfaceFromMemory_9(level, nullptr, &to, image.data(), D3DFMT_A8R8G8B8, 16, nullptr,
                                                    &from, D3DX_FILTER_NONE, 0),
              D3D_OK);
    const RECT negative{-1, 0, 2, 2};
    // A negative left edge is refused with D3DXERR_INVALIDDATA, and the texels of the load above
    // are expected unchanged.
    EXPECT_EQ(Transvane_D3DXLoadSurfaceFromMemory_9(level, nullptr, &to, image.data(), D3DFMT_A8R8G8B8, 16, nullptr,
                                                    &negative, D3DX_FILTER_NONE, 0),
              D3DXERR_INVALIDDATA);
    level->Release();
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* rows = static_cast<const uint8_t*>(locked.pBits);
    uint32_t texels[4];
    std::memcpy(&texels[0], rows, 8);
    // The second row is reached through locked.Pitch, which can be wider than the 8 bytes read.
    std::memcpy(&texels[2], rows + locked.Pitch, 8);
    texture->UnlockRect(0);
    texture->Release();
    EXPECT_EQ(texels[0], 0xFF00000Au);
    EXPECT_EQ(texels[1], 0xFF00000Bu);
    EXPECT_EQ(texels[2], 0xFF00000Eu);
    EXPECT_EQ(texels[3], 0xFF00000Fu);
}

TEST_F(D3DXTextureLoad, HeadCountsStayWithinTheChainAndTheData)
{
    // Fuzzer inputs: a mode byte and four request bytes before each file. A 4x4 file stating 257 levels, the same
    // stating 0xFFFFFFFF, a 16384x16384 file of 16 data bytes and a 1x1 six-face cube stating 0xFFFFFFFF.
    std::vector<uint8_t> levels257 = TextureFileFromHex(
        "0000000080444453207c0000000710020004000000040000000000000000000000010100000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000200000004100000000000000200000000000ff0000ff0000ff0000"
        "00000000ff00100000000000000000000000000000000000001111111111111111111111111111111111111111111111111111111111"
        "1111111111111111111111111111111111111111111111111111111111111111111111");
    // Drops the mode byte and the four request bytes, leaving only the DDS file.
    levels257.erase(levels257.begin(), levels257.begin() + 5);
    std::vector<uint8_t> levelsAll = levels257;
    const uint32_t all = 0xFFFFFFFF;
    // MakeDDS puts the level count at offset 28; this copy states 0xFFFFFFFF there.
    std::memcpy(&levelsAll[28], &all, 4);
    std::vector<uint8_t> huge = TextureFileFromHex(
        "0000020080444453207c0000000710020000400000004000000000000000000000010000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000200000004100000000000000200000000000ff0000ff0000ff0000"
        "00000000ff001000000000000000000000000000000000000011111111111111111111111111111111");
    huge.erase(huge.begin(), huge.begin() + 5);
    std::vector<uint8_t> cubeFile = TextureFileFromHex(
        "0100000080444453207c0000000710020001000000010000000000000000000000ffffffff0000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000200000004100000000000000200000000000ff0000ff0000ff0000"
        "00000000ff0010000000fe0000000000000000000000000000111111111111111111111111111111111111111111111111");
    cubeFile.erase(cubeFile.begin(), cubeFile.begin() + 5);

    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(levels257.data(), UINT(levels257.size()), &info), D3D_OK);
    // The reported level count is cut to the 3 of a 4x4 chain, not the count the head states.
    EXPECT_EQ(info.MipLevels, 3u);
    // Whatever the head or the caller asks for, a 4x4 texture has the 3 levels of its chain.
    for (const std::vector<uint8_t>* file : {&levels257, &levelsAll})
        for (UINT mipLevels : {UINT(D3DX_DEFAULT), UINT(D3DX_FROM_FILE), 257u, 0x7FFFFFFFu})
        {
            IDirect3DTexture9* texture = nullptr;
            ASSERT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                          d3dDevice, file->data(), UINT(file->size()), D3DX_DEFAULT, D3DX_DEFAULT, mipLevels, 0,
                          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                          &texture),
                      D3D_OK)
                << mipLevels;
            EXPECT_EQ(texture->GetLevelCount(), 3u) << mipLevels;
            D3DSURFACE_DESC desc{};
            EXPECT_EQ(texture->GetLevelDesc(2, &desc), D3D_OK);
            EXPECT_EQ(desc.Width, 1u);
            // Level 3 lies past the chain, so reading its description is a caller error.
            EXPECT_EQ(texture->GetLevelDesc(3, &desc), D3DERR_INVALIDCALL);
            EXPECT_EQ(FirstTexel(texture, 0), 0x11111111u);
            texture->Release();
        }

    // The short file is refused before anything is made at its stated size.
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, huge.data(), UINT(huge.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3DXERR_INVALIDDATA);
    // Because the refusal comes before any texture is made, the out pointer is left null.
    EXPECT_EQ(texture, nullptr);

    // The cube has one level per face, each face filled from its four bytes.
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(Transvane_D3DXCreateCubeTextureFromFileInMemoryEx_9(d3dDevice, cubeFile.data(), UINT(cubeFile.size()),
                                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                                                  nullptr, nullptr, &cube),
              D3D_OK);
    // The level count stated for the 1x1 cube is cut to its one level.
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    for (UINT face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t texel = 0;
        std::memcpy(&texel, locked.pBits, 4);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
        EXPECT_EQ(texel, 0x11111111u) << face;
    }
    cube->Release();

    // A whole file of three levels loads all three.
    const std::vector<uint8_t> valid = MakeDDS(4, 4, 3, false);
    ASSERT_EQ(Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                  d3dDevice, valid.data(), UINT(valid.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture),
              D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    for (UINT level = 0; level < 3; ++level)
        EXPECT_EQ(FirstTexel(texture, level), 0x01010101u * (level + 1)) << level;
    texture->Release();
}
