/*
 * Checks the DXGI format tables, the copy-compatibility rule between formats, the mappings from
 * D3D10/11 enums and flags to the device layer with their debug strings, and the per-thread
 * one-shot flags that carry copy and placement state between calls. Expected values are taken as
 * the tables hold them.
 */
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/DXGI/TvnDXGI.h"

#include <gtest/gtest.h>

#include <thread>

namespace TvnDXGIFormatTests
{
TEST(TvnDXGI, FormatTableLookups)
{
    // The first two checks form a round trip; format 0 on the way back maps to
    // DXGI_FORMAT_UNKNOWN.
    EXPECT_EQ(uint32_t(TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R8G8B8A8_UNORM)), 42u);
    EXPECT_EQ(TvnDXGI::GetDXGIFormat(Vodir3D::Format(42)), DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(TvnDXGI::GetDXGIFormat(Vodir3D::Format(0)), DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(TvnDXGI::GetFormatSupport(DXGI_FORMAT_UNKNOWN), 0x20001u);
    // An entry inside the DXGI range and one far past the table both come back as zero rather than
    // failing.
    EXPECT_EQ(TvnDXGI::GetFormatSupport(DXGI_FORMAT(188)), 0u);
    EXPECT_EQ(uint32_t(TvnDXGI::GetVodir3DFormat(DXGI_FORMAT(500))), 0u);
    // ASTC rows by rule: 12x12 (k = 13) UNORM_SRGB is 187 -> 107 + 39; the fourth row of a block size is empty.
    EXPECT_EQ(uint32_t(TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_ASTC_12X12_UNORM_SRGB)), 146u);
    EXPECT_EQ(uint32_t(TvnDXGI::GetVodir3DFormat(DXGI_FORMAT(136))), 0u);
    EXPECT_EQ(TvnDXGI::GetFormatSupport(DXGI_FORMAT_ASTC_4X4_UNORM), 0x213a0u);
    // Within a block size only the UNORM row reports support bits; its SRGB partner reports none.
    EXPECT_EQ(TvnDXGI::GetFormatSupport(DXGI_FORMAT_ASTC_4X4_UNORM_SRGB), 0u);
}

// Each pair is checked in both orders, so the rule must be symmetric; identical formats, even
// UNKNOWN, are copyable, and the out-of-range format is not.
TEST(TvnDXGI, AreFormatsCopyable)
{
    struct Case
    {
        DXGI_FORMAT a, b;
        bool copyable;
    };
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UINT, true},
        {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_R32G32_UINT, true},
        {DXGI_FORMAT_R11G11B10_FLOAT, DXGI_FORMAT_R10G10B10A2_UNORM, true},
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, false},
        {DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_R32G32B32A32_FLOAT, false},
        {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, DXGI_FORMAT_R32_FLOAT, false},
        {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, DXGI_FORMAT_R32_SINT, true},
        {DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_R32G32B32A32_UINT, true},
        {DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC5_SNORM, true},
        {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC2_UNORM, false},
        {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, true},
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT(200), false},
    };
    for (const Case& c : cases)
    {
        // The formats are streamed so a failure names the pair.
        EXPECT_EQ(TvnDXGI::AreFormatsCopyable(c.a, c.b), c.copyable) << c.a << " " << c.b;
        EXPECT_EQ(TvnDXGI::AreFormatsCopyable(c.b, c.a), c.copyable) << c.b << " " << c.a;
    }
}

TEST(TvnD3D1x, MappingsToTheDeviceLayer)
{
    EXPECT_EQ(TvnD3D1x::GetK3DBufferMap(D3D11_MAP_WRITE_DISCARD, D3D11_MAP_FLAG_DO_NOT_WAIT), 0x15u);
    EXPECT_EQ(TvnD3D1x::GetK3DBufferMap(D3D11_MAP_READ, 0), 8u);
    // READ_WRITE and the out-of-range map type 9 both give 0.
    EXPECT_EQ(TvnD3D1x::GetK3DBufferMap(D3D11_MAP_READ_WRITE, 0), 0u);
    EXPECT_EQ(TvnD3D1x::GetK3DBufferMap(9, 0), 0u);
    EXPECT_EQ(TvnD3D1x::GetK3DSRVResourceType(11, true), Vodir3D::ResourceType::Buffer);
    EXPECT_EQ(TvnD3D1x::GetK3DSRVResourceType(1, false), Vodir3D::ResourceType::TextureBuffer);
    EXPECT_EQ(TvnD3D1x::GetK3DSRVResourceType(10, false), Vodir3D::ResourceType::TextureCubeArray);
    EXPECT_EQ(TvnD3D1x::GetK3DUAVResourceType(6, false), Vodir3D::ResourceType::None);
    EXPECT_EQ(TvnD3D1x::GetK3DRTVResourceType(8), Vodir3D::ResourceType::Texture3D);
    EXPECT_EQ(TvnD3D1x::GetK3DDSVResourceType(7), Vodir3D::ResourceType::None);
    EXPECT_STREQ(TvnD3D1x::GetViewDimension(11), "bufferex");
    // Dimension 12 is past the last name, so the fallback string comes back.
    EXPECT_STREQ(TvnD3D1x::GetViewDimension(12), "<<unknown>>");
    EXPECT_STREQ(TvnD3D::GetSystemValueTypeString(D3D_NAME(0)), "");
    EXPECT_STREQ(TvnD3D::GetSystemValueTypeString(D3D_NAME(17)), "<<unknown>>");
    EXPECT_STREQ(TvnD3D::GetSystemValueTypeString(D3D_NAME(68)), "SV_DepthLE");
    EXPECT_STREQ(TvnD3D::GetComponentTypeString(D3D_REGISTER_COMPONENT_TYPE(0)), "<<unknown>>");
    EXPECT_EQ(TvnD3D::GetMaskString(0), "");
    // Mask bits 0 to 3 pick x, y, z and w in order: 5 sets bits 0 and 2 and gives .xz, 0xFF has
    // its bits above 3 ignored, and 0 gives an empty string with no dot.
    EXPECT_EQ(TvnD3D::GetMaskString(5), ".xz");
    EXPECT_EQ(TvnD3D::GetMaskString(0xFF), ".xyzw");
}

TEST(TvnD3D1x, SideChannelsAreOneShotAndPerThread)
{
    TvnD3D1x::SetUseScaledCopyResource(true);
    // Starts true so the expectation below shows the other thread really wrote false.
    bool seenElsewhere = true;
    std::thread([&] { seenElsewhere = TvnD3D1x::GetAndClearUseScaledCopyResource(); }).join();
    EXPECT_FALSE(seenElsewhere);
    // The flag set on this thread survives the other thread's read, is returned once, and is
    // cleared by that read.
    EXPECT_TRUE(TvnD3D1x::GetAndClearUseScaledCopyResource());
    EXPECT_FALSE(TvnD3D1x::GetAndClearUseScaledCopyResource());
    EXPECT_FALSE(TvnD3D1x::GetAndClearDepthBoundsEnable());
    // Both outputs start non-zero, so the expectations show the call writes null and zero when no
    // placed buffer was set.
    TvnD3D1xResource* buffer = reinterpret_cast<TvnD3D1xResource*>(1);
    unsigned offset = 7;
    TvnD3D1x::GetAndClearPlacedBuffer(buffer, offset);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(offset, 0u);
}
} // namespace TvnDXGIFormatTests
