/*
 * Tests D3D9 2D, cube and volume textures: level counts and sizes, level locking, priority and
 * LOD, container lookups, null-format storage, lockable variants and mirrors, and device-level
 * texture copies. The Texture fixture runs the base SetUp and then Create(), so every test starts
 * with a device it can use directly. Each texture, level and container handed out is released
 * within its test. Several checks read texels back after ClearSurfaceRectToColor, waiting for the
 * GPU to go idle before reading a copy taken from a default-pool target.
 */
#include "TvnD3D9DeviceFixture.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DCubeTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVolume9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVolumeTexture9.h"
#include "Device/Vodir3DTexture.h"

namespace texture_tests
{
class Texture : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        // The base SetUp must run before the device is created. An ASSERT failure here stops the
        // test before its body runs.
        Fixture::SetUp();
        ASSERT_EQ(Create(), D3D_OK);
    }
};
} // namespace texture_tests

using namespace texture_tests;

TEST_F(Texture, LevelCountsAndLevelSizes)
{
    struct LevelCase
    {
        UINT width, height, levels;
        DWORD usage;
        TVNXD3DFORMAT format;
        DWORD expected;
    };
    // Levels 0 asks for a full chain, and 256 halves to 1 in 9 levels. With AUTOGENMIPMAP, one
    // level is reported whatever was asked. DXT1 stops when the shorter side reaches one 4-texel
    // block: 64, 32, 16, 8, 4 gives 5.
    const LevelCase cases[] = {
        {256, 64, 0, 0, D3DFMT_A8R8G8B8, 9},
        {256, 64, 5, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, 1},
        {256, 64, 0, 0, TvnFormat::kDXT1, 5},
        {16, 16, 3, 0, D3DFMT_A8R8G8B8, 3},
    };
    for (const LevelCase& c : cases)
    {
        TvnDirect3DTexture9* texture =
            TvnDirect3DTexture9::Create(*device, c.width, c.height, c.levels, c.usage, c.format, D3DPOOL_MANAGED, 1);
        EXPECT_EQ(texture->GetLevelCount(), c.expected) << c.width << "x" << c.height;
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(c.expected - 1, &desc), D3D_OK);
        // The last level's width is the base width shifted by its index, floored at 1. For 256
        // with 9 levels, 256>>8 = 1.
        EXPECT_EQ(desc.Width, std::max(c.width >> (c.expected - 1), 1u));
        ASSERT_NE(texture->GetK3DTexture(), nullptr);
        // The backing texture must carry the same mip count as the D3D9 texture.
        EXPECT_EQ(texture->GetK3DTexture()->GetDesc().mipCount, c.expected);
        texture->Release();
    }
}

TEST_F(Texture, SmallReadOnlyDXTLevelsLockTheNearestWholeBlockLevel)
{
    TvnDirect3DTexture9* texture =
        TvnDirect3DTexture9::Create(*device, 16, 16, 5, 0, TvnFormat::kDXT1, D3DPOOL_SYSTEMMEM, 1);
    D3DLOCKED_RECT locked{};
    // The levels of a 16x16 DXT1 texture are 16, 8, 4, 2, 1. Level 4 is 1x1, so a read-only lock
    // is served by level 2, the 4x4 level, and that is the surface that shows as locked.
    ASSERT_EQ(texture->LockRect(4, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_TRUE(texture->GetFaceLevelSurface(0, 2)->IsLocked());
    EXPECT_FALSE(texture->GetFaceLevelSurface(0, 4)->IsLocked());
    // UnlockRect on level 4 must release the level 2 lock it was redirected to.
    ASSERT_EQ(texture->UnlockRect(4), D3D_OK);
    EXPECT_FALSE(texture->GetFaceLevelSurface(0, 2)->IsLocked());
    // Without READONLY the level itself.
    ASSERT_EQ(texture->LockRect(4, &locked, nullptr, 0), D3D_OK);
    EXPECT_TRUE(texture->GetFaceLevelSurface(0, 4)->IsLocked());
    ASSERT_EQ(texture->UnlockRect(4), D3D_OK);
    // The writable lock and unlock leave the texture mirror marked dirty.
    EXPECT_TRUE(texture->IsTextureMirrorDirty());

    // A non-null starting value shows that an out-of-range GetSurfaceLevel still returns D3D_OK
    // but writes null, while LockRect on the same level is refused.
    IDirect3DSurface9* level = reinterpret_cast<IDirect3DSurface9*>(1);
    EXPECT_EQ(texture->GetSurfaceLevel(99, &level), D3D_OK);
    EXPECT_EQ(level, nullptr);
    EXPECT_EQ(texture->LockRect(99, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    texture->Release();
}

TEST_F(Texture, PriorityLODAndContainers)
{
    TvnDirect3DTexture9* texture = TvnDirect3DTexture9::Create(*device, 256, 1, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 1);
    // SetPriority returns the previous priority, which is the initial value that GetPriority
    // reports.
    EXPECT_EQ(texture->GetPriority(), 0x78000000u);
    EXPECT_EQ(texture->SetPriority(5), 0x78000000u);
    // SetLOD returns the previous LOD, 0, and clamps 20 to the last level index. A 256x1 chain has
    // 9 levels, so that index is 8.
    EXPECT_EQ(texture->SetLOD(20), 0u);
    EXPECT_EQ(texture->GetLOD(), 8u);

    // A level keeps its texture alive and answers with it as container.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    ASSERT_NE(level, nullptr);
    // The level holds a reference to its texture, so releasing the test's reference leaves a count
    // of 1 and keeps the texture alive.
    EXPECT_EQ(texture->Release(), 1u);
    void* container = nullptr;
    // GetContainer adds a reference to the texture, which is released just below before the level
    // itself is released.
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, &container), D3D_OK);
    EXPECT_EQ(container, static_cast<IDirect3DTexture9*>(texture));
    static_cast<IDirect3DTexture9*>(container)->Release();
    level->Release();

    TvnDirect3DCubeTexture9* cube =
        TvnDirect3DCubeTexture9::Create(*device, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 1);
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &face), D3D_OK);
    ASSERT_NE(face, nullptr);
    // A cube face answers the IDirect3DTexture9 query with the cube itself, yet refuses the
    // IDirect3DCubeTexture9 query.
    ASSERT_EQ(face->GetContainer(IID_IDirect3DTexture9, &container), D3D_OK);
    EXPECT_EQ(container, static_cast<IDirect3DCubeTexture9*>(cube));
    static_cast<IDirect3DCubeTexture9*>(container)->Release();
    EXPECT_EQ(face->GetContainer(IID_IDirect3DCubeTexture9, &container), D3DERR_INVALIDCALL);
    // For this managed cube, SetPriority returns D3DERR_INVALIDCALL cast to DWORD, and
    // AddDirtyRect with a null rect is refused.
    EXPECT_EQ(cube->SetPriority(1), DWORD(D3DERR_INVALIDCALL));
    EXPECT_EQ(cube->AddDirtyRect(D3DCUBEMAP_FACE_POSITIVE_X, nullptr), D3DERR_INVALIDCALL);
    face->Release();
    cube->Release();
}

TEST_F(Texture, VolumesLockBoxesButNotCompressedOnes)
{
    TvnDirect3DVolumeTexture9* volume =
        TvnDirect3DVolumeTexture9::Create(*device, 4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 1);
    IDirect3DVolume9* level = nullptr;
    ASSERT_EQ(volume->GetVolumeLevel(0, &level), D3D_OK);
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Depth, 4u);
    EXPECT_EQ(desc.Usage, 0u);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(level->LockBox(&box, nullptr, 0), D3D_OK);
    // A 4x4 A8R8G8B8 slice is 4 rows of 4*4 = 16 bytes, so 64 bytes.
    EXPECT_EQ(box.SlicePitch, 4 * 16);
    EXPECT_EQ(level->UnlockBox(), D3D_OK);
    void* container = nullptr;
    // The volume level refuses a container query for IID_IDirect3DVolumeTexture9.
    EXPECT_EQ(level->GetContainer(IID_IDirect3DVolumeTexture9, &container), D3DERR_INVALIDCALL);
    level->Release();
    volume->Release();

    TvnDirect3DVolumeTexture9* compressed =
        TvnDirect3DVolumeTexture9::Create(*device, 4, 4, 4, 1, 0, TvnFormat::kDXT1, D3DPOOL_SYSTEMMEM, 1);
    // A DXT1 volume texture refuses LockBox even at level 0.
    EXPECT_EQ(compressed->LockBox(0, &box, nullptr, 0), D3DERR_INVALIDCALL);
    compressed->Release();
}

TEST_F(Texture, NullFormatTexturesHaveSurfacesButNoStorage)
{
    TvnDirect3DTexture9* texture =
        TvnDirect3DTexture9::Create(*device, 8, 8, 1, D3DUSAGE_RENDERTARGET, TvnFormat::kNULL, D3DPOOL_DEFAULT, 1);
    // With the NULL format a level surface still exists, but there is neither a backing texture
    // nor a default view.
    EXPECT_NE(texture->GetFaceLevelSurface(0, 0), nullptr);
    EXPECT_EQ(texture->GetK3DTexture(), nullptr);
    EXPECT_EQ(texture->GetDefaultView(), nullptr);
    texture->Release();
}

TEST_F(Texture, LockableVariantsAndMirrors)
{
    // A system-memory surface is its own lockable variant.
    TvnDirect3DSurface9* plain = MakeSurface(4, 4, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* variant = nullptr;
    // A system-memory surface returns itself, with a reference that the caller releases.
    ASSERT_EQ(plain->GetLockableVariant(&variant, true), D3D_OK);
    EXPECT_EQ(variant, static_cast<IDirect3DSurface9*>(plain));
    variant->Release();
    plain->Release();

    // A default-pool target gives a lockable copy of its bytes.
    TvnDirect3DSurface9* target = MakeSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    // The arguments after the rect are alpha, red, green and blue, so the A8R8G8B8 texel is
    // 0xFF<<24 | 0x00<<16 | 0x80<<8 | 0x00 = 0xFF008000.
    target->ClearSurfaceRectToColor(nullptr, 255, 0, 0x80, 0, false);
    ASSERT_EQ(target->GetLockableVariant(&variant, true), D3D_OK);
    ASSERT_NE(variant, static_cast<IDirect3DSurface9*>(target));
    // The GPU must be idle before the copy's texels are read.
    MTLTestControls::WaitUntilGPUIdle();
    for (uint32_t texel : Texels<uint32_t>(*TvnDirect3DSurface9::FromInterface(variant)))
        ASSERT_EQ(texel, 0xFF008000u);
    variant->Release();
    target->Release();

    // The mirror is made on first need and refreshed once it is marked dirty.
    TvnDirect3DTexture9* texture = TvnDirect3DTexture9::Create(*device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 1);
    texture->GetFaceLevelSurface(0, 0)->ClearSurfaceRectToColor(nullptr, 255, 1, 2, 3, false);
    // The first call creates the mirror from the level's current contents, 0xFF010203.
    TvnDirect3DTexture* mirror = texture->GetTextureMirror();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(Texels<uint32_t>(*mirror->GetFaceLevelSurface(0, 0))[0], 0xFF010203u);
    // Clearing the level again marks the mirror dirty. The next GetTextureMirror returns the same
    // object, refreshed to 0xFF040506.
    texture->GetFaceLevelSurface(0, 0)->ClearSurfaceRectToColor(nullptr, 255, 4, 5, 6, false);
    EXPECT_TRUE(texture->IsTextureMirrorDirty());
    EXPECT_EQ(texture->GetTextureMirror(), mirror);
    EXPECT_EQ(Texels<uint32_t>(*mirror->GetFaceLevelSurface(0, 0))[0], 0xFF040506u);
    texture->Release();
}

TEST_F(Texture, CopyTextureNeedsTheSameKindAndFillsOnlyTheFirstLevelOfAMipMaker)
{
    TvnDirect3DTexture9* source = TvnDirect3DTexture9::Create(*device, 4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 1);
    for (unsigned level = 0; level < 2; ++level)
        source->GetFaceLevelSurface(0, level)->ClearSurfaceRectToColor(nullptr, 255, 1, 2, 3, false);
    TvnDirect3DTexture9* other = TvnDirect3DTexture9::Create(*device, 4, 4, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, 1);
    // The size and level count match, but X8R8G8B8 differs from A8R8G8B8, so CopyTexture returns
    // false.
    EXPECT_FALSE(device->CopyTexture(*source, *other)); // another format

    TvnDirect3DTexture9* maker =
        TvnDirect3DTexture9::Create(*device, 4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 1);
    // The maker was created with 0 levels and AUTOGENMIPMAP, and only its level 0 is checked after
    // the copy.
    ASSERT_TRUE(device->CopyTexture(*source, *maker));
    EXPECT_EQ(Texels<uint32_t>(*maker->GetFaceLevelSurface(0, 0))[0], 0xFF010203u);
    // The copy is new content for whatever mirrors the destination.
    EXPECT_TRUE(maker->IsTextureMirrorDirty());
    for (TvnDirect3DTexture9* texture : {source, other, maker})
        texture->Release();
}
