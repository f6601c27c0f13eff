/*
 * Tests CPU and device fills, rectangle checks, scaling, DXT encode and decode, dithering, ASTC
 * block copies, colour keys and copies from memory on surfaces of a device the fixture's Create
 * makes in SetUp. Surfaces are made with MakeSurface, loaded with Fill and read back with Texels.
 * Compressed data is produced and decoded with the squish library, so expectations match its
 * encoder and decoder exactly. Where the device does the work, WaitUntilGPUIdle comes before the
 * read, and each test releases every surface it makes.
 */
#include "TvnD3D9DeviceFixture.h"

#include "Cursors/CVodirCursor.h"
#include "Images/CImageFilter.h"

#include <squish.h>

#include <bit>

namespace surface_copy_tests
{
class SurfaceCopy : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_EQ(Create(), D3D_OK);
    }

    // Solid A8R8G8B8 texels.
    TvnDirect3DSurface9* Solid(UINT width, UINT height, uint32_t argb, D3DPOOL pool = D3DPOOL_SYSTEMMEM)
    {
        // The ARGB value is copied as a native uint32, so on a little-endian machine the bytes run
        // B, G, R, A as A8R8G8B8 stores them; the pitch is width times 4.
        TvnDirect3DSurface9* surface = MakeSurface(width, height, D3DFMT_A8R8G8B8, pool);
        std::vector<uint8_t> bytes(size_t(width) * height * 4);
        for (size_t i = 0; i < bytes.size(); i += 4)
            std::memcpy(&bytes[i], &argb, 4);
        EXPECT_TRUE(Fill(*surface, bytes, width * 4));
        return surface;
    }

    // DXT blocks of an RGBA image made by the library itself.
    static std::vector<uint8_t> Blocks(const std::vector<uint8_t>& rgba, int width, int height, int flags)
    {
        // GetStorageRequirements sizes the output for the flags given, so DXT1 and DXT5 get their
        // different block sizes.
        std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(width, height, flags)));
        squish::CompressImage(rgba.data(), width, height, blocks.data(), flags);
        return blocks;
    }
};

// A gradient that dithering changes: 8 x 8, red rising along x, green along y.
std::vector<uint8_t> Gradient()
{
    std::vector<uint8_t> rgba;
    // Red runs 3 to 234 and green 5 to 208 in steps of 33 and 29, while blue and alpha stay fixed,
    // so neighbouring texels differ.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 33 + 3), uint8_t(y * 29 + 5), uint8_t(130), uint8_t(255)});
    return rgba;
}
} // namespace surface_copy_tests

using namespace surface_copy_tests;

TEST_F(SurfaceCopy, CPUFillsWriteEachFormatsTexelAndOnlyInsideTheRectangle)
{
    TvnDirect3DSurface9* surface = MakeSurface(4, 4, D3DFMT_A1R5G5B5);
    // The expected texels show the arguments landing as alpha, red, green, blue: alpha 0 with red
    // and blue at 255 packs in A1R5G5B5 to 0x7C1F.
    surface->ClearSurfaceRectToColor(nullptr, 0, 255, 0, 255, false);
    for (uint16_t texel : Texels<uint16_t>(*surface))
        ASSERT_EQ(texel, 0x7C1F);
    // A rectangle fills only itself, clamped to the surface.
    const RECT rect{2, 2, 9, 9};
    // Right and bottom at 9 are clamped to 4, so only columns and rows 2 and 3 take alpha 1 with
    // black, 0x8000.
    surface->ClearSurfaceRectToColor(&rect, 255, 0, 0, 0, false);
    const std::vector<uint16_t> texels = Texels<uint16_t>(*surface);
    for (unsigned i = 0; i < texels.size(); ++i)
        EXPECT_EQ(texels[i], (i % 4 >= 2 && i / 4 >= 2) ? 0x8000 : 0x7C1F) << i;
    surface->Release();

    struct FillCase
    {
        TVNXD3DFORMAT format;
        uint32_t texel;
    };
    // Each format keeps the top bits of the four bytes: A4R4G4B4 turns 0x40, 0x80, 0x10, 0x20 into
    // 4, 8, 1, 2, giving 0x4812; the X formats get their unused bits set, hence 0xFF and the top
    // bit of 0xC044; R32F takes red as the float 128.0.
    const FillCase cases[] = {
        {D3DFMT_A8R8G8B8, 0x40801020}, {D3DFMT_X8R8G8B8, 0xFF801020}, {D3DFMT_A4R4G4B4, 0x4812},
        {D3DFMT_X1R5G5B5, 0xC044},     {D3DFMT_R32F, std::bit_cast<uint32_t>(128.0f)},
    };
    for (const FillCase& c : cases)
    {
        TvnDirect3DSurface9* filled = MakeSurface(2, 2, c.format);
        filled->ClearSurfaceRectToColor(nullptr, 0x40, 0x80, 0x10, 0x20, false);
        if (c.format == D3DFMT_A4R4G4B4 || c.format == D3DFMT_X1R5G5B5)
            EXPECT_EQ(Texels<uint16_t>(*filled)[3], c.texel) << c.format;
        else
            EXPECT_EQ(Texels<uint32_t>(*filled)[3], c.texel) << c.format;
        filled->Release();
    }
}

TEST_F(SurfaceCopy, DeviceClearsAndCopiesGiveStandInBytes)
{
    // Cleared on the device, scaled on the device, then copied out to system memory.
    TvnDirect3DSurface9* small = MakeSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    TvnDirect3DSurface9* large = MakeSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    TvnDirect3DSurface9* readBack = MakeSurface(16, 16, D3DFMT_A8R8G8B8);
    // Alpha 255 and red 255 give 0xFFFF0000, and a solid colour must survive the Hermite scale
    // from 8 x 8 to 16 x 16 unchanged.
    small->ClearSurfaceRectToColor(nullptr, 255, 255, 0, 0, false);
    ASSERT_TRUE(large->CopySurfaceFromSurface(*small, nullptr, nullptr, kIFOperationScaleHermite));
    ASSERT_TRUE(readBack->CopySurfaceFromSurface(*large, nullptr, nullptr, kIFOperationCopy));
    MTLTestControls::WaitUntilGPUIdle();
    for (uint32_t texel : Texels<uint32_t>(*readBack))
        ASSERT_EQ(texel, 0xFFFF0000u);

    // R32F: the device clear is scaled to 0..1, the CPU fill is not.
    TvnDirect3DSurface9* target = MakeSurface(2, 2, D3DFMT_R32F, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    TvnDirect3DSurface9* floats = MakeSurface(2, 2, D3DFMT_R32F);
    // Red 128 cleared on the device reaches the float target as 128/255, unlike the CPU fill's
    // 128.0 in the test above.
    target->ClearSurfaceRectToColor(nullptr, 0, 128, 0, 0, false);
    ASSERT_TRUE(floats->CopySurfaceFromSurface(*target, nullptr, nullptr, kIFOperationCopy));
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_FLOAT_EQ(std::bit_cast<float>(Texels<uint32_t>(*floats)[0]), 128.0f / 255.0f);
    for (TvnDirect3DSurface9* surface : {small, large, readBack, target, floats})
        surface->Release();
}

TEST_F(SurfaceCopy, RectanglesOutsideEitherSurfaceRefuseTheCopy)
{
    TvnDirect3DSurface9* source = Solid(8, 8, 0xFF00FF00);
    TvnDirect3DSurface9* dest = Solid(8, 8, 0xFF0000FF);
    const RECT inside{0, 0, 4, 4};
    // Negative left, right before left, right past the 8-texel width, and bottom above top.
    const RECT bad[] = {{-2, 0, 2, 2}, {4, 0, 2, 2}, {0, 0, 9, 4}, {0, 6, 4, 2}};
    for (const RECT& rect : bad)
    {
        EXPECT_FALSE(dest->CopySurfaceFromSurface(*source, &rect, &inside, kIFOperationCopy)) << rect.left;
        EXPECT_FALSE(dest->CopySurfaceFromSurface(*source, &inside, &rect, kIFOperationCopy)) << rect.left;
        // The Lock and Fast variants put the bad rectangle on the destination and on the source
        // side respectively.
        EXPECT_FALSE(dest->CopySurfaceFromSurfaceLock(*source, &inside, &rect, kIFOperationCopy)) << rect.left;
        EXPECT_FALSE(dest->CopySurfaceFromSurfaceFast(*source, &rect, &inside, kIFOperationCopy)) << rect.left;
    }
    // A refused copy must leave no lock behind on either surface.
    EXPECT_FALSE(source->IsLocked());
    EXPECT_FALSE(dest->IsLocked());
    for (uint32_t texel : Texels<uint32_t>(*dest))
        ASSERT_EQ(texel, 0xFF0000FFu); // untouched
    source->Release();
    dest->Release();
}

TEST_F(SurfaceCopy, SystemMemoryCopiesScaleThroughTheImageFilter)
{
    TvnDirect3DSurface9* source = MakeSurface(2, 2, D3DFMT_A8R8G8B8);
    const uint32_t colours[] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    ASSERT_TRUE(Fill(*source, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(colours),
                                                   reinterpret_cast<const uint8_t*>(colours) + 16),
                     8));
    TvnDirect3DSurface9* dest = MakeSurface(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(dest->CopySurfaceFromSurface(*source, nullptr, nullptr, kIFOperationScaleNearest));
    const std::vector<uint32_t> texels = Texels<uint32_t>(*dest);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i], colours[(i / 4 / 2) * 2 + (i % 4) / 2]) << i;
    source->Release();
    dest->Release();
}

TEST_F(SurfaceCopy, SquishFlagsFollowTheCompressionSetting)
{
    struct FlagCase
    {
        int setting; // -1: absent (the first case, before any value is written)
        TVNXD3DFORMAT format;
        uint32_t flags;
    };
    const FlagCase cases[] = {
        {-1, TvnFormat::kDXT1, 0x11}, {4, TvnFormat::kDXT5, 0x8C}, {2, TvnFormat::kDXT3, 0x02},
        {7, TvnFormat::kDXT4, 0x4C},  {9, TvnFormat::kDXT2, 0x12}, {4, D3DFMT_A8R8G8B8, 0},
    };
    for (const FlagCase& c : cases)
    {
        // The setting is written before the surface is made and persists into later cases; the
        // uncompressed format yields 0 regardless.
        if (c.setting >= 0)
            SetInt("DXTCompressionSetting", c.setting);
        TvnDirect3DSurface9* surface = MakeSurface(4, 4, c.format);
        EXPECT_EQ(surface->GetSquishFlags(), c.flags) << c.setting;
        surface->Release();
    }
}

TEST_F(SurfaceCopy, DXTDataIsDecodedAndEncodedOnTheWay)
{
    // DXT5 to A8R8G8B8 decodes exactly as the library does (BGRA in memory).
    const std::vector<uint8_t> rgba = Gradient();
    const std::vector<uint8_t> dxt5 = Blocks(rgba, 8, 8, squish::kDxt5);
    TvnDirect3DSurface9* compressed = MakeSurface(8, 8, TvnFormat::kDXT5);
    // 8 x 8 DXT5 is two 16-byte blocks per block row, hence the pitch of 32.
    ASSERT_TRUE(Fill(*compressed, dxt5, 32));
    TvnDirect3DSurface9* decoded = MakeSurface(8, 8, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(decoded->CopySurfaceFromSurface(*compressed, nullptr, nullptr, kIFOperationCopy));
    std::vector<uint8_t> expected(8 * 8 * 4);
    squish::DecompressImage(expected.data(), 8, 8, dxt5.data(), squish::kDxt5);
    const std::vector<uint32_t> texels = Texels<uint32_t>(*decoded);
    for (unsigned i = 0; i < 64; ++i)
    {
        const uint8_t* p = &expected[i * 4];
        // squish's RGBA bytes repacked as ARGB, which A8R8G8B8 stores in memory as BGRA.
        EXPECT_EQ(texels[i], uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) << i;
    }

    // A8R8G8B8 to DXT1 encodes with the destination's flags; solid colours come back exactly.
    TvnDirect3DSurface9* red = Solid(8, 8, 0xFFFF0000);
    TvnDirect3DSurface9* dxt1 = MakeSurface(8, 8, TvnFormat::kDXT1);
    ASSERT_TRUE(dxt1->CopySurfaceFromSurface(*red, nullptr, nullptr, kIFOperationCopy));
    TvnDirect3DSurface9* back = MakeSurface(8, 8, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(back->CopySurfaceFromSurface(*dxt1, nullptr, nullptr, kIFOperationCopy));
    for (uint32_t texel : Texels<uint32_t>(*back))
        ASSERT_EQ(texel, 0xFFFF0000u);
    // The DXT1 surface's image buffer must exist and carry the red out to its corner texel (7, 7).
    CImageBuffer* pixels = dxt1->GetImageBuffer();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetPixel(7, 7), 0xFFFF0000u);

    // Sizes that are no whole blocks work on whole blocks.
    TvnDirect3DSurface9* odd = Solid(6, 6, 0xFF00FF00);
    TvnDirect3DSurface9* oddDXT = MakeSurface(6, 6, TvnFormat::kDXT1);
    TvnDirect3DSurface9* oddBack = MakeSurface(6, 6, D3DFMT_A8R8G8B8);
    // 6 x 6 spans 2 x 2 blocks of 4 x 4 texels; the scaling operation is used both ways, and the
    // first texel keeps the solid green.
    ASSERT_TRUE(oddDXT->CopySurfaceFromSurface(*odd, nullptr, nullptr, kIFOperationScaleNearest));
    ASSERT_TRUE(oddBack->CopySurfaceFromSurface(*oddDXT, nullptr, nullptr, kIFOperationScaleNearest));
    EXPECT_EQ(Texels<uint32_t>(*oddBack)[0], 0xFF00FF00u);
    for (TvnDirect3DSurface9* surface : {compressed, decoded, red, dxt1, back, odd, oddDXT, oddBack})
        surface->Release();
}

TEST_F(SurfaceCopy, WholeRectanglesOfSmallDXTMipsCopyTheBlocks)
{
    // Any re-encoding of this block would change its bytes.
    const std::vector<uint8_t> block = {0x34, 0x12, 0xCD, 0xAB, 0x1B, 0xE4, 0x72, 0x8D};
    // Sizes 2 and 1 each fit in one 8-byte DXT1 block, which the whole-rectangle copy must move
    // unchanged.
    for (UINT size : {2u, 1u})
    {
        TvnDirect3DSurface9* source = MakeSurface(size, size, TvnFormat::kDXT1);
        TvnDirect3DSurface9* dest = MakeSurface(size, size, TvnFormat::kDXT1);
        ASSERT_TRUE(Fill(*source, block, 8));
        const RECT whole{0, 0, LONG(size), LONG(size)};
        ASSERT_TRUE(dest->CopySurfaceFromSurface(*source, &whole, &whole, kIFOperationCopy)) << size;
        D3DLOCKED_BOX locked{};
        ASSERT_EQ(dest->Lock(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(locked.pBits, block.data(), block.size()), 0) << size;
        dest->Unlock();
        source->Release();
        dest->Release();
    }
}

TEST_F(SurfaceCopy, DXTToSixteenBitsDithersWithoutAlpha)
{
    const std::vector<uint8_t> rgba = Gradient();
    const std::vector<uint8_t> dxt1 = Blocks(rgba, 8, 8, squish::kDxt1);
    TvnDirect3DSurface9* compressed = MakeSurface(8, 8, TvnFormat::kDXT1);
    ASSERT_TRUE(Fill(*compressed, dxt1, 16));
    TvnDirect3DSurface9* dest = MakeSurface(8, 8, D3DFMT_R5G6B5);
    ASSERT_TRUE(dest->CopySurfaceFromSurface(*compressed, nullptr, nullptr, kIFOperationCopy));

    // The expected bytes: the decoded image error-diffused into R5G6B5 (operation 11), which then carries the
    // copy itself.
    std::vector<uint8_t> bgra(8 * 8 * 4);
    squish::DecompressImage(bgra.data(), 8, 8, dxt1.data(), squish::kDxt1);
    for (size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    const CImageBuffer decoded(8, 8, kIBPixelFormatA8R8G8B8, 32, static_cast<const void*>(bgra.data()));
    std::vector<uint16_t> converted(64), dithered(64), truncated(64);
    CImageBuffer convertedImage(8, 8, kIBPixelFormatR5G6B5, 16, static_cast<void*>(converted.data()));
    CImageBuffer ditheredImage(8, 8, kIBPixelFormatR5G6B5, 16, static_cast<void*>(dithered.data()));
    CImageBuffer truncatedImage(8, 8, kIBPixelFormatR5G6B5, 16, static_cast<void*>(truncated.data()));
    const NRectangleT<float> whole(0, 0, 8, 8);
    CImageFilter filter;
    filter.ApplyFilter(kIFOperationDither, decoded, whole, convertedImage, whole);
    filter.ApplyFilter(kIFOperationDither, convertedImage, whole, ditheredImage, whole);
    // A plain copy without dithering gives the truncated image, which must differ from the
    // dithered one for the final check to mean anything.
    filter.ApplyFilter(kIFOperationCopy, decoded, whole, truncatedImage, whole);
    ASSERT_NE(dithered, truncated); // the gradient tells the two apart
    EXPECT_EQ(Texels<uint16_t>(*dest), dithered);
    compressed->Release();
    dest->Release();
}

TEST_F(SurfaceCopy, ASTCBlocksCopyWholeAndAreNeverDecoded)
{
    const TVNXD3DFORMAT astc = TvnFourCC("AS44");
    TvnDirect3DSurface9* source = MakeSurface(16, 16, astc);
    // 256 bytes at a 64-byte pitch make four source rows; every byte differs, so a misplaced byte
    // shows.
    std::vector<uint8_t> blocks(16 * 16);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i);
    ASSERT_TRUE(Fill(*source, blocks, 64));
    TvnDirect3DSurface9* dest = MakeSurface(32, 32, astc);
    // dest is 1024 bytes at pitch 128, all 0xEE.
    ASSERT_TRUE(Fill(*dest, std::vector<uint8_t>(32 * 32, 0xEE), 128));
    const RECT topLeft{0, 0, 16, 16};
    ASSERT_TRUE(dest->CopySurfaceFromSurface(*source, nullptr, &topLeft, kIFOperationCopy));
    D3DLOCKED_BOX locked{};
    ASSERT_EQ(dest->Lock(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
    // The top-left copy fills the first 64 bytes of dest's first four rows; byte 64 of each and
    // all of the fifth row keep 0xEE.
    for (unsigned row = 0; row < 4; ++row)
    {
        EXPECT_EQ(std::memcmp(bytes + row * unsigned(locked.RowPitch), blocks.data() + row * 64, 64), 0) << row;
        EXPECT_EQ(bytes[row * unsigned(locked.RowPitch) + 64], 0xEE) << row;
    }
    EXPECT_EQ(bytes[4 * unsigned(locked.RowPitch)], 0xEE);
    dest->Unlock();
    TvnDirect3DSurface9* plain = MakeSurface(16, 16, D3DFMT_A8R8G8B8);
    // An uncompressed destination is refused rather than decoding the blocks.
    EXPECT_FALSE(plain->CopySurfaceFromSurface(*source, nullptr, nullptr, kIFOperationCopy));
    for (TvnDirect3DSurface9* surface : {source, dest, plain})
        surface->Release();
}

TEST_F(SurfaceCopy, ColourKeysWidenTheFormatAndCursorsAreMadeOnce)
{
    TvnDirect3DSurface9* surface = MakeSurface(2, 2, D3DFMT_X8R8G8B8);
    const uint32_t texels[] = {0x00000000, 0x00123456, 0xFF000000, 0x00FFFFFF};
    ASSERT_TRUE(Fill(*surface, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(texels),
                                                    reinterpret_cast<const uint8_t*>(texels) + 16),
                     8));
    // Texels whose colour bytes are black, 0x00000000 and 0xFF000000 alike, get alpha 0, so the X
    // byte plays no part in the match; the rest get 0xFF and the format becomes A8R8G8B8.
    surface->SetSurfaceRectAlphaOfColor(nullptr, 0, 0, 0, 0, false);
    EXPECT_EQ(surface->GetFormat(), TVNXD3DFORMAT(D3DFMT_A8R8G8B8));
    EXPECT_TRUE(surface->HasAlpha());
    EXPECT_EQ(Texels<uint32_t>(*surface), (std::vector<uint32_t>{0x00000000, 0xFF123456, 0x00000000, 0xFFFFFFFF}));

    const std::shared_ptr<CVodirCursor> first = surface->GetSurfaceAsCursor(NPointT<float>(1, 1));
    ASSERT_NE(first, nullptr);
    // After the texels change and another hotspot is asked for, the first cursor object comes
    // back.
    surface->ClearSurfaceRectToColor(nullptr, 255, 1, 2, 3, false);
    EXPECT_EQ(surface->GetSurfaceAsCursor(NPointT<float>(0, 0)), first);
    surface->Release();
}

TEST_F(SurfaceCopy, CopiesFromMemoryReadOnlyTheCallersRows)
{
    // A 2 x 2 "AS54" image is one 16-byte block; its scratch surface is raised to 5 x 5 (two block rows).
    const TVNXD3DFORMAT astc = TvnFourCC("AS54");
    std::vector<uint8_t> block(16);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(0xA0 + i);
    TvnDirect3DSurface9* dest = MakeSurface(5, 5, astc);
    // The source is 2 x 2 with a 16-byte pitch, and its single block must arrive at the start of
    // dest.
    ASSERT_TRUE(dest->CopySurfaceFromMemory(block.data(), 2, 2, 16, astc, nullptr, nullptr, kIFOperationCopy));
    D3DLOCKED_BOX locked{};
    ASSERT_EQ(dest->Lock(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(locked.pBits, block.data(), 16), 0);
    dest->Unlock();
    // A null source is refused.
    EXPECT_FALSE(dest->CopySurfaceFromMemory(nullptr, 2, 2, 16, astc, nullptr, nullptr, kIFOperationCopy));

    // Plain pixels with a pitch of their own.
    const uint16_t pixels[] = {0x001F, 0x07E0, 0xDEAD, 0xF800, 0xFFFF, 0xBEEF};
    TvnDirect3DSurface9* plain = MakeSurface(2, 2, D3DFMT_R5G6B5);
    // A 6-byte pitch is three uint16 per row and only the first two are read, so 0xDEAD and 0xBEEF
    // never reach the surface.
    ASSERT_TRUE(plain->CopySurfaceFromMemory(reinterpret_cast<const unsigned char*>(pixels), 2, 2, 6, D3DFMT_R5G6B5,
                                             nullptr, nullptr, kIFOperationCopy));
    EXPECT_EQ(Texels<uint16_t>(*plain), (std::vector<uint16_t>{0x001F, 0x07E0, 0xF800, 0xFFFF}));
    dest->Release();
    plain->Release();
}
