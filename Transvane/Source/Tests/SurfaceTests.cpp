/*
 * Tests surface creation, sizing and locking through the D3D9 device fixture. Each test first
 * calls Create(), then builds surfaces with MakeSurface or TvnDirect3DSurface9::Create and must
 * Release each one. Block formats are checked for stored size, pitch and storage bytes, and lock
 * boxes and flags for whether they are accepted and which map flags they record. Written bytes are
 * read back from the Vodir3DTexture storage after the GPU goes idle, and alpha, sample counts,
 * views and reported usage are read from the created surfaces.
 */
#include "TvnD3D9DeviceFixture.h"

#include "Device/Vodir3DTexture.h"

namespace surface_tests
{
class Surface : public TvnD3D9DeviceFixture::Fixture
{
};

constexpr TVNXD3DFORMAT kDXT1 = TvnFormat::kDXT1;
} // namespace surface_tests

using namespace surface_tests;

TEST_F(Surface, BlockFormatsKeepTheirMinimumSizesAndPitches)
{
    ASSERT_EQ(Create(), D3D_OK);
    struct SizeCase
    {
        TVNXD3DFORMAT format;
        UINT width, height;
        unsigned storedWidth, storedHeight, pitch;
        uint64_t storage;
    };
    // Each row gives the requested size, the stored size, the row pitch and the total storage
    // bytes. For DXT1 a 1x1 request is stored as one 4x4 block of 8 bytes. For R5G6B5 a 3x5
    // request keeps its size, with pitch 3*2 = 6 and storage 6*5 = 30.
    const SizeCase cases[] = {
        {kDXT1, 1, 1, 4, 4, 8, 8},
        {TvnFourCC("AS54"), 2, 2, 5, 5, 16, 32},
        {TvnFourCC("ASca"), 3, 30, 12, 30, 16, 48},
        {D3DFMT_R5G6B5, 3, 5, 3, 5, 6, 30},
    };
    for (const SizeCase& c : cases)
    {
        TvnDirect3DSurface9* surface = MakeSurface(c.width, c.height, c.format);
        // The format is streamed into every failure message so a failing row can be told apart
        // from the others.
        EXPECT_EQ(surface->GetWidth(), c.storedWidth) << c.format;
        EXPECT_EQ(surface->GetHeight(), c.storedHeight) << c.format;
        EXPECT_EQ(surface->GetPitch(), c.pitch) << c.format;
        EXPECT_EQ(surface->GetSurfaceStorageSize(), c.storage) << c.format;
        surface->Release();
    }
    // The same 6x8 single-level size is refused for kDXT5 but accepted for the AS44 FourCC, so
    // whether a size is valid depends on the format as well.
    EXPECT_EQ(TvnDirect3DSurface::ValidateCreationParams(6, 8, 1, TvnFormat::kDXT5), D3DERR_INVALIDCALL);
    EXPECT_EQ(TvnDirect3DSurface::ValidateCreationParams(6, 8, 1, TvnFourCC("AS44")), D3D_OK);
}

TEST_F(Surface, LockBoxesMustLieInsideTheSurface)
{
    ASSERT_EQ(Create(), D3D_OK);
    // A 64x32 surface accepts Left and Right in 0..64, Top and Bottom in 0..32, and the single
    // slice Front 0 to Back 1.
    TvnDirect3DSurface9* surface = MakeSurface(64, 32, D3DFMT_A8R8G8B8);
    struct BoxCase
    {
        D3DBOX box;
        HRESULT expected;
    };
    const BoxCase cases[] = {
        {{0, 0, 64, 32, 0, 1}, D3D_OK},
        {{8, 4, 16, 12, 0, 1}, D3D_OK},
        {{0, 0, 65, 32, 0, 1}, D3DERR_INVALIDCALL},   // one texel wider
        {{100, 0, 101, 1, 0, 1}, D3DERR_INVALIDCALL}, // an offset past the edge
        {{60, 0, 70, 1, 0, 1}, D3DERR_INVALIDCALL},   // runs over the right edge
        {{10, 0, 5, 1, 0, 1}, D3DERR_INVALIDCALL},    // inverted
        {{0, 0, 1, 1, 1, 2}, D3DERR_INVALIDCALL},     // past the one slice
    };
    for (const BoxCase& c : cases)
    {
        D3DLOCKED_BOX locked{};
        EXPECT_EQ(surface->Lock(&locked, &c.box, 0), c.expected) << c.box.Left << "," << c.box.Right;
        // Only a granted lock is unlocked. The IsLocked check below then shows that a refused Lock
        // leaves no lock behind for the next case.
        if (c.expected == D3D_OK)
        {
            EXPECT_NE(locked.pBits, nullptr);
            EXPECT_EQ(surface->Unlock(), D3D_OK);
        }
        EXPECT_FALSE(surface->IsLocked());
    }
    // Through the facade, negative rectangles are refused too.
    D3DLOCKED_RECT rect{};
    const RECT negative{-4, 0, 4, 4};
    // RECT has signed fields, unlike the UINT fields of D3DBOX, so only LockRect can receive a
    // negative Left, and it must still refuse it.
    EXPECT_EQ(surface->LockRect(&rect, &negative, 0), D3DERR_INVALIDCALL);
    surface->Release();
}

TEST_F(Surface, LockRulesAndMapFlags)
{
    ASSERT_EQ(Create(), D3D_OK);
    TvnDirect3DSurface9* plain = MakeSurface(8, 8, D3DFMT_A8R8G8B8);
    D3DLOCKED_BOX box{};
    struct FlagCase
    {
        DWORD flags;
        uint32_t map;
    };
    // Each flag combination must lock and leave its own value in GetLastMapFlags. NOSYSLOCK alone
    // records 0, the same as no flags.
    for (const FlagCase& c : {FlagCase{0, 0}, FlagCase{D3DLOCK_NOSYSLOCK, 0},
                              FlagCase{D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK, 8}, FlagCase{D3DLOCK_DISCARD, 1},
                              FlagCase{D3DLOCK_NOOVERWRITE | D3DLOCK_DONOTWAIT, 0x12}})
    {
        ASSERT_EQ(plain->Lock(&box, nullptr, c.flags), D3D_OK) << c.flags;
        EXPECT_EQ(plain->GetLastMapFlags(), c.map) << c.flags;
        // A second Lock while the surface is locked is refused, so every iteration must unlock
        // before the next one starts.
        EXPECT_EQ(plain->Lock(&box, nullptr, 0), D3DERR_INVALIDCALL); // twice
        EXPECT_EQ(plain->Unlock(), D3D_OK);
    }
    // Unlock with no lock held is refused, and so is Lock with a null output struct.
    EXPECT_EQ(plain->Unlock(), D3DERR_INVALIDCALL);
    EXPECT_EQ(plain->Lock(nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    plain->Release();

    struct LockableCase
    {
        TVNXD3DFORMAT format;
        D3DPOOL pool;
        DWORD usage;
        bool locks;
    };
    // Lockability depends on pool, usage and format. A default-pool surface locks only with
    // D3DUSAGE_DYNAMIC, and in system memory D16 locks while D24S8 does not.
    const LockableCase cases[] = {
        {D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, false},
        {D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, true},
        {D3DFMT_D16, D3DPOOL_SYSTEMMEM, 0, true},
        {D3DFMT_D24S8, D3DPOOL_SYSTEMMEM, 0, false},
    };
    for (const LockableCase& c : cases)
    {
        TvnDirect3DSurface9* surface = MakeSurface(8, 8, c.format, c.pool, c.usage);
        const HRESULT result = surface->Lock(&box, nullptr, 0);
        EXPECT_EQ(result == D3D_OK, c.locks) << c.format << " pool " << c.pool;
        // Unlocking whatever did lock means a case that unexpectedly succeeds does not leave the
        // surface locked at Release.
        if (surface->IsLocked())
            surface->Unlock();
        surface->Release();
    }
}

TEST_F(Surface, BytesWrittenUnderALockReachTheStandInTexture)
{
    ASSERT_EQ(Create(), D3D_OK);
    TvnDirect3DSurface9* surface = MakeSurface(4, 2, D3DFMT_A8R8G8B8);
    // 4x2 texels at 4 bytes each make 32 bytes, packed at a pitch of 16, which is passed to Fill.
    std::vector<uint8_t> bytes(4 * 2 * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    ASSERT_TRUE(Fill(*surface, bytes, 16));
    // A partial box writes at its offset.
    const D3DBOX box{1, 1, 2, 2, 0, 1};
    D3DLOCKED_BOX locked{};
    ASSERT_EQ(surface->Lock(&locked, &box, 0), D3D_OK);
    std::memcpy(locked.pBits, "\x11\x22\x33\x44", 4);
    ASSERT_EQ(surface->Unlock(), D3D_OK);
    // The box starts at texel (1,1), which sits at byte 16*1 + 4*1 = 20 of the packed copy, so the
    // expected bytes receive the same four values there.
    std::memcpy(bytes.data() + 16 + 4, "\x11\x22\x33\x44", 4);

    // The GPU must be idle before the storage is mapped, so that the read sees the uploaded bytes.
    MTLTestControls::WaitUntilGPUIdle();
    Vodir3DTexture* storage = surface->GetStorage();
    ASSERT_NE(storage, nullptr);
    unsigned rowPitch = 0, slicePitch = 0;
    const auto* mapped = static_cast<const uint8_t*>(storage->MapBase(
        0, Vodir3D::kBufferMapRead, CVodirVector3<unsigned>(), CVodirVector3<unsigned>(), rowPitch, slicePitch));
    ASSERT_NE(mapped, nullptr);
    for (unsigned row = 0; row < 2; ++row)
        EXPECT_EQ(std::memcmp(mapped + row * rowPitch, bytes.data() + row * 16, 16), 0) << row;
    storage->UnmapBase(0);
    surface->Release();
}

TEST_F(Surface, AlphaSampleCountsAndViews)
{
    ASSERT_EQ(Create(), D3D_OK);
    // Neither X8 format reports alpha, while A8R8G8B8 does.
    for (TVNXD3DFORMAT format : {TVNXD3DFORMAT(D3DFMT_X8R8G8B8), TVNXD3DFORMAT(D3DFMT_X8B8G8R8)})
        EXPECT_FALSE(TvnDirect3DSurface::DetermineHasAlphaFromFormat(format));
    EXPECT_TRUE(TvnDirect3DSurface::DetermineHasAlphaFromFormat(D3DFMT_A8R8G8B8));

    // A nonmaskable multisample type with quality 3 on an 8x8 system-memory surface must read back
    // as four samples.
    const D3DSURFACE_DESC multisampled{D3DFMT_A8R8G8B8, D3DRTYPE_SURFACE, 0, D3DPOOL_SYSTEMMEM,
                                       D3DMULTISAMPLE_NONMASKABLE, 3, 8, 8};
    TvnDirect3DSurface9* surface = TvnDirect3DSurface9::Create(*device, multisampled, 0, nullptr, nullptr, 1);
    EXPECT_EQ(surface->GetSampleCount(), 4u);
    surface->Release();

    // A "NULL" target has neither storage nor view; a default-pool surface gets a target view regardless.
    TvnDirect3DSurface9* null = MakeSurface(8, 8, TvnFormat::kNULL, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(null->GetStorage(), nullptr);
    EXPECT_EQ(null->GetMainView(), nullptr);
    null->Release();
    TvnDirect3DSurface9* plain = MakeSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_NE(plain->GetStorage(), nullptr);
    EXPECT_NE(plain->GetMainView(), nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(plain->GetDesc(&desc), D3D_OK);
    // A default-pool surface requested with usage 0 still gets storage and a main view, and
    // GetDesc still reports usage 0.
    EXPECT_EQ(desc.Usage, 0u);
    plain->Release();

    TvnDirect3DSurface9* lockable = MakeSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    ASSERT_EQ(lockable->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_DYNAMIC)); // without the private lockable bit
    lockable->Release();
}
