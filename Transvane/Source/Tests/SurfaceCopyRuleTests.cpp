// Which copies, fills and clears the Direct3D 9 device accepts.
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9CopyRules.h"

#include <gtest/gtest.h>

namespace SurfaceCopyRuleTests
{
namespace R = TvnDirect3DDevice9CopyRules;

// Fills in the facts a rule check reads, 64 x 64 unless given; other fields keep the defaults of
// TvnSurfaceFacts.
TvnSurfaceFacts Surface(D3DFORMAT format, DWORD usage, D3DPOOL pool, UINT width = 64, UINT height = 64)
{
    TvnSurfaceFacts facts;
    facts.format = format;
    facts.usage = usage;
    facts.pool = pool;
    facts.width = width;
    facts.height = height;
    return facts;
}

TEST(SurfaceCopyRuleTests, StretchRectPairs)
{
    // Single-sampled by default; multisampledDepth below differs only by sampleCount 4.
    const TvnSurfaceFacts depth = Surface(D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    const TvnSurfaceFacts target = Surface(D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 128, 32);
    const TvnSurfaceFacts plain = Surface(D3DFMT_A8R8G8B8, 0, D3DPOOL_DEFAULT);
    const TvnSurfaceFacts smallPlain = Surface(D3DFMT_A8R8G8B8, 0, D3DPOOL_DEFAULT, 32, 32);
    const TvnSurfaceFacts dxt = Surface(D3DFMT_DXT1, 0, D3DPOOL_DEFAULT);
    const TvnSurfaceFacts system = Surface(D3DFMT_A8R8G8B8, 0, D3DPOOL_SYSTEMMEM);
    TvnSurfaceFacts textureLevel = plain;
    textureLevel.inTexture = true;
    TvnSurfaceFacts multisampledDepth = depth;
    multisampledDepth.sampleCount = 4;
    const RECT rect16{0, 0, 16, 16};
    const RECT rect16b{8, 8, 24, 24};

    struct Case
    {
        const char* name;
        // References to the surfaces above, which outlive the loop.
        const TvnSurfaceFacts& source;
        const RECT* sourceRect;
        const TvnSurfaceFacts& destination;
        const RECT* destRect;
        HRESULT expected;
    } cases[] = {
        {"depth to depth", depth, nullptr, depth, nullptr, D3D_OK},
        {"depth with a rectangle", depth, &rect16, depth, nullptr, D3DERR_INVALIDCALL},
        {"depth multisampled", multisampledDepth, nullptr, depth, nullptr, D3DERR_INVALIDCALL},
        {"stretch into a render target", plain, nullptr, target, nullptr, D3D_OK},
        {"plain sizes differ", plain, nullptr, smallPlain, nullptr, D3DERR_INVALIDCALL},
        {"plain equal rectangles", plain, &rect16, smallPlain, &rect16b, D3D_OK},
        {"plain from a texture level", textureLevel, nullptr, plain, nullptr, D3DERR_INVALIDCALL},
        {"compressed", dxt, nullptr, target, nullptr, D3DERR_INVALIDCALL},
        {"system memory", system, nullptr, target, nullptr, D3DERR_INVALIDCALL},
    };
    // Depth copies pass only whole and single-sampled; a plain source may stretch into a render
    // target of another size, 64 x 64 into 128 x 32, but into a plain surface only through
    // rectangles of equal size, as the two 16 x 16 ones at different places.
    for (const Case& c : cases)
        EXPECT_EQ(R::CheckStretchRect(c.source, c.sourceRect, c.destination, c.destRect), c.expected) << c.name;

    // Each filter type yields its own operation number.
    EXPECT_EQ(R::StretchOperation(D3DTEXF_POINT), 2);
    EXPECT_EQ(R::StretchOperation(D3DTEXF_LINEAR), 1);
    EXPECT_EQ(R::StretchOperation(D3DTEXF_ANISOTROPIC), 0);
}

TEST(SurfaceCopyRuleTests, ReadBackFillAndUpdatePools)
{
    const TvnSurfaceFacts target = Surface(D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    const TvnSurfaceFacts system = Surface(D3DFMT_A8R8G8B8, 0, D3DPOOL_SYSTEMMEM);
    TvnSurfaceFacts multisampled = target;
    multisampled.multiSample = D3DMULTISAMPLE_4_SAMPLES;
    // Read-back needs a single-sampled default-pool source, a system-memory destination and the
    // same format: X8R8G8B8 against A8R8G8B8 is refused.
    EXPECT_EQ(R::CheckGetRenderTargetData(target, system), D3D_OK);
    EXPECT_EQ(R::CheckGetRenderTargetData(multisampled, system), D3DERR_INVALIDCALL);
    EXPECT_EQ(R::CheckGetRenderTargetData(target, Surface(D3DFMT_X8R8G8B8, 0, D3DPOOL_SYSTEMMEM)), D3DERR_INVALIDCALL);
    EXPECT_EQ(R::CheckGetRenderTargetData(system, system), D3DERR_INVALIDCALL);

    // Colour fill takes a default-pool surface that is not depth.
    EXPECT_EQ(R::CheckColorFill(system), D3DERR_INVALIDCALL);
    EXPECT_EQ(R::CheckColorFill(Surface(D3DFMT_A8R8G8B8, 0, D3DPOOL_DEFAULT)), D3D_OK);
    EXPECT_EQ(R::CheckColorFill(Surface(D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT)), D3DERR_INVALIDCALL);

    // Two default-pool surfaces are refused; a null source passes, so only the surfaces given are
    // checked.
    EXPECT_EQ(R::CheckUpdateSurfacePools(&target, &target), D3DERR_INVALIDCALL);
    EXPECT_EQ(R::CheckUpdateSurfacePools(&system, &target), D3D_OK);
    EXPECT_EQ(R::CheckUpdateSurfacePools(nullptr, &target), D3D_OK);
}

TEST(SurfaceCopyRuleTests, ClearFlagsAgainstTheDepthFormat)
{
    // The depth format decides: stencil needs a format with stencil bits, D16 has none, UNKNOWN
    // refuses depth clears but not target clears, and no flags at all is refused.
    EXPECT_EQ(R::CheckClearFlags(D3DCLEAR_ZBUFFER, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(R::CheckClearFlags(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DFMT_D16), D3DERR_INVALIDCALL);
    EXPECT_EQ(R::CheckClearFlags(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(R::CheckClearFlags(D3DCLEAR_ZBUFFER, D3DFMT_UNKNOWN), D3DERR_INVALIDCALL);
    EXPECT_EQ(R::CheckClearFlags(D3DCLEAR_TARGET, D3DFMT_UNKNOWN), D3D_OK);
    EXPECT_EQ(R::CheckClearFlags(0, D3DFMT_D24S8), D3DERR_INVALIDCALL);
}
} // namespace SurfaceCopyRuleTests
