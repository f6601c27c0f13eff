/*
 * Exercises the core device's state model through a fixture that builds a hardware front-end
 * device, takes its core object and zeroes every dirty flag before each test. Each test drives
 * setters such as SetRenderState_Internal, SetSamplerState, SetTransform or the shader-constant
 * calls on the core. It then reads back the derived descriptions, the dirty flags or the stored
 * raw values. Descriptions are held by reference across calls, so the tests expect them to be
 * rewritten in place. Two tests build bare Direct3D 7 and 8 core objects, kept alive by AddRef and
 * Release, to check how older state numbers are translated for those versions.
 */
#include "TvnTestEnvironment.h"

#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"

#include <bit>
#include <cstring>

namespace state_model_tests
{
using TvnTestEnvironment::FrontEndDevice;

class StateModel : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        direct3d = new TvnDirect3D9(nullptr);
        d3dDevice = FrontEndDevice::Create(*direct3d, 0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING);
        core = FrontEndDevice::From(d3dDevice);
        // A fatal assertion here skips the test body, but TearDown still runs and releases what
        // was made.
        ASSERT_NE(core, nullptr);
        // Cleared last, so any flag a test later sees set came from the calls that test made.
        core->GetDirtyFlags().SetAll(0);
    }
    void TearDown() override
    {
        // d3dDevice stays null if Create gave nothing back, so only the factory object is released
        // unconditionally.
        if (d3dDevice != nullptr)
            d3dDevice->Release();
        direct3d->Release();
        Fixture::TearDown();
    }

    // Released last in TearDown, after the device it created.
    TvnDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* d3dDevice = nullptr;
    // Reached through d3dDevice and never released on its own.
    TvnDirect3DDevice* core = nullptr;
};
} // namespace state_model_tests

using namespace state_model_tests;

TEST_F(StateModel, DepthAndStencilDescriptionsFollowTheRenderStates)
{
    // A reference to the device's own description, read after each set, so every check sees it
    // rewritten in place.
    const Vodir3DDepthStencilDesc& desc = core->GetDepthStencilDesc();
    core->SetRenderState_Internal(D3DRS_ZWRITEENABLE, TRUE);
    core->SetRenderState_Internal(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    core->SetRenderState_Internal(D3DRS_ZENABLE, D3DZB_TRUE);
    EXPECT_EQ(desc.depthEnable, 1);
    EXPECT_EQ(desc.depthWriteEnable, 1);
    // D3DCMP_LESSEQUAL is 4 in Direct3D 9 and reads 3 here, one less; the 7 below is likewise
    // ALWAYS (8) less one.
    EXPECT_EQ(desc.depthCompare, 3u);
    EXPECT_TRUE(core->GetDirtyFlags().depthBinding);

    // W-buffering counts as off.
    core->SetRenderState_Internal(D3DRS_ZENABLE, D3DZB_USEW);
    // ZWRITEENABLE is still TRUE, yet depth writing drops with the depth test and the compare
    // turns to 7.
    EXPECT_EQ(desc.depthEnable, 0);
    EXPECT_EQ(desc.depthWriteEnable, 0);
    EXPECT_EQ(desc.depthCompare, 7u);

    // Always passing and keeping on both faces: no stencil, whatever the fail operations.
    core->SetRenderState_Internal(D3DRS_STENCILMASK, 0x0F);
    core->SetRenderState_Internal(D3DRS_STENCILWRITEMASK, 0xF0);
    core->SetRenderState_Internal(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    for (DWORD state : {D3DRS_STENCILFUNC, D3DRS_CCW_STENCILFUNC})
        core->SetRenderState_Internal(state, D3DCMP_ALWAYS);
    for (DWORD state : {D3DRS_STENCILPASS, D3DRS_STENCILZFAIL, D3DRS_CCW_STENCILPASS, D3DRS_CCW_STENCILZFAIL})
        core->SetRenderState_Internal(state, D3DSTENCILOP_KEEP);
    core->SetRenderState_Internal(D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE);
    core->SetRenderState_Internal(D3DRS_STENCILENABLE, TRUE);
    // STENCILENABLE is TRUE, but with ALWAYS on both faces and KEEP for pass and depth-fail
    // nothing can change the stencil buffer, so it stays off.
    EXPECT_EQ(desc.stencilEnable, 0);
    for (const Vodir3DStencilFaceDesc* face : {&desc.frontFace, &desc.backFace})
    {
        // While off, both faces report full masks rather than 0x0F and 0xF0.
        EXPECT_EQ(face->readMask, 0xFFFFFFFFu);
        EXPECT_EQ(face->writeMask, 0xFFFFFFFFu);
    }
    EXPECT_EQ(desc.frontFace.stencilFailOp, 2u); // replace: the operations stay as computed

    // A pass operation that writes: the stencil is on with the masks.
    core->SetRenderState_Internal(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    EXPECT_EQ(desc.stencilEnable, 1);
    // STENCILPASS is the front face's state only: INCR (7 in Direct3D 9) reads 6, while the back
    // face's CCW pass stays KEEP (1), read as 0.
    EXPECT_EQ(desc.frontFace.depthStencilPassOp, 6u);
    EXPECT_EQ(desc.backFace.depthStencilPassOp, 0u);
    // With the stencil on, the masks set earlier reach both faces.
    EXPECT_EQ(desc.frontFace.readMask, 0x0Fu);
    EXPECT_EQ(desc.backFace.writeMask, 0xF0u);

    // Depth bounds by the "NVDB" code.
    core->SetRenderState_Internal(D3DRS_ADAPTIVETESS_Z, std::bit_cast<DWORD>(0.25f));
    core->SetRenderState_Internal(D3DRS_ADAPTIVETESS_W, std::bit_cast<DWORD>(0.75f));
    core->SetRenderState_Internal(D3DRS_ADAPTIVETESS_X, MAKEFOURCC('N', 'V', 'D', 'B'));
    EXPECT_EQ(desc.depthBoundsEnable, 1);
    EXPECT_EQ(core->GetDepthBoundsMin(), 0.25f);
    EXPECT_EQ(core->GetDepthBoundsMax(), 0.75f);
}

TEST_F(StateModel, UnchangedValuesMarkNothingAndFlagsFollowTheirStates)
{
    // Each case uses a value other than the device's starting one, so the first set must mark its
    // flag and the identical second set must mark nothing.
    struct FlagCase
    {
        DWORD state;
        DWORD value;
        // A pointer to member, so one loop can check whichever flag a state routes to.
        uint8_t TvnDirtyFlags::*flag;
    };
    const FlagCase cases[] = {
        {D3DRS_ALPHATESTENABLE, TRUE, &TvnDirtyFlags::alphaTest},
        {D3DRS_SRCBLEND, D3DBLEND_ONE, &TvnDirtyFlags::blend},
        {D3DRS_FOGENABLE, TRUE, &TvnDirtyFlags::fog},
        {D3DRS_LIGHTING, TRUE, &TvnDirtyFlags::lighting},
        {D3DRS_COLORVERTEX, TRUE, &TvnDirtyFlags::material},
        {D3DRS_CLIPPLANEENABLE, 1, &TvnDirtyFlags::clipPlanes},
        {D3DRS_SRGBWRITEENABLE, TRUE, &TvnDirtyFlags::renderTargets},
        {D3DRS_CULLMODE, D3DCULL_CW, &TvnDirtyFlags::rasterizer},
        {D3DRS_ZENABLE, D3DZB_TRUE, &TvnDirtyFlags::depthStencilState},
    };
    for (const FlagCase& c : cases)
    {
        TvnDirtyFlags& flags = core->GetDirtyFlags();
        flags.SetAll(0);
        EXPECT_EQ(core->SetRenderState_Internal(c.state, c.value), D3D_OK);
        EXPECT_EQ(flags.*c.flag, 1) << c.state;
        flags.SetAll(0);
        EXPECT_EQ(core->SetRenderState_Internal(c.state, c.value), D3D_OK);
        EXPECT_FALSE(flags.AnySet()) << c.state;
    }
    // D3DCULL_CW (2 in Direct3D 9) comes out as cull mode 1.
    EXPECT_EQ(core->GetRasterizerDesc().cullMode, 1u);

    // Unrouted states are stored only; state numbers past the table write nothing.
    core->GetDirtyFlags().SetAll(0);
    // SHADEMODE is kept in the render-state table without touching any flag.
    EXPECT_EQ(core->SetRenderState_Internal(D3DRS_SHADEMODE, D3DSHADE_FLAT), D3D_OK);
    EXPECT_FALSE(core->GetDirtyFlags().AnySet());
    // 256 is past the table: the set is refused, a get of it is refused too, and so is a null
    // output pointer.
    EXPECT_EQ(core->SetRenderState_Internal(256, 1), D3DERR_INVALIDCALL);
    DWORD value = 7;
    EXPECT_EQ(core->GetRenderState(256, &value), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->GetRenderState(D3DRS_SHADEMODE, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->GetRenderState(D3DRS_SHADEMODE, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DSHADE_FLAT));

    // The texture factor's floats.
    core->SetRenderState_Internal(D3DRS_TEXTUREFACTOR, 0x80FF0000);
    // 0x80FF0000 is ARGB and the floats run red first, alpha last: [0] is red 255/255, [2] blue 0,
    // [3] alpha 128/255.
    EXPECT_EQ(core->GetTextureFactor()[0], 1.0f);
    EXPECT_EQ(core->GetTextureFactor()[2], 0.0f);
    EXPECT_NEAR(core->GetTextureFactor()[3], 128.0f / 255.0f, 1e-6);
    // Multiplied by the reciprocal of 255: 3/255 divided would differ in its last bit.
    core->SetRenderState_Internal(D3DRS_TEXTUREFACTOR, 0x03000000);
    // The expectation is built from the same float the code multiplies by, so EXPECT_EQ can
    // compare exactly.
    EXPECT_EQ(core->GetTextureFactor()[3], 3.0f * std::bit_cast<float>(0x3B808081u));

    // A present marks everything again.
    core->MarkAllDirty();
    // MarkAllDirty must reach the sampler flags as well, after SetUp cleared them.
    EXPECT_EQ(core->GetDirtyFlags().samplers[47], 1);
}

TEST_F(StateModel, RasterizerDepthBiasDependsOnTheVersion)
{
    // On Direct3D 9 both bias states are raw float bits copied straight into the rasterizer
    // description.
    core->SetRenderState_Internal(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(-0.25f));
    core->SetRenderState_Internal(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(2.0f));
    core->SetRenderState_Internal(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    core->SetRenderState_Internal(D3DRS_FILLMODE, 9); // unknown: unchanged
    core->SetRenderState_Internal(D3DRS_ANTIALIASEDLINEENABLE, TRUE);
    core->SetRenderState_Internal(40, TRUE); // the older antialiasing state is not read on Direct3D 9
    EXPECT_EQ(core->GetRasterizerDesc().depthBias, -0.25f);
    EXPECT_EQ(core->GetRasterizerDesc().slopeScaledDepthBias, 2.0f);
    EXPECT_EQ(core->GetRasterizerDesc().fillMode, Vodir3D::FillMode::Wireframe);
    EXPECT_EQ(core->GetRasterizerDesc().antialiasedLineEnable, 1);

    // Direct3D 8: ZBIAS steps.
    class Device8 : public TvnDirect3DDevice
    {
      public:
        Device8() : TvnDirect3DDevice(kVersionD3D8) {}
    };
    Device8* device8 = new Device8();
    device8->AddRef();
    // State 47 is the integer ZBIAS; both biases take the same value, -0.5 per step for 1 and 2,
    // but 5 reads -1.5 rather than -2.5, so higher values add no further steps.
    for (auto [zbias, bias] : {std::pair{0u, 0.0f}, {1u, -0.5f}, {2u, -1.0f}, {5u, -1.5f}})
    {
        device8->SetRenderState_Internal(47, zbias);
        EXPECT_EQ(device8->GetRasterizerDesc().depthBias, bias) << zbias;
        EXPECT_EQ(device8->GetRasterizerDesc().slopeScaledDepthBias, bias) << zbias;
    }
    // DEPTHBIAS is not read for a version 8 device, so the last ZBIAS result stays.
    device8->SetRenderState_Internal(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(3.0f));
    EXPECT_EQ(device8->GetRasterizerDesc().depthBias, -1.5f);
    device8->Release();
}

TEST_F(StateModel, SamplerStatesUpdateTheirDescriptions)
{
    EXPECT_EQ(core->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRRORONCE), D3D_OK);
    EXPECT_EQ(core->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP), D3D_OK);
    // 77 is no address mode, and addressW still reads Wrap afterwards.
    EXPECT_EQ(core->SetSamplerState(0, D3DSAMP_ADDRESSW, 77), D3D_OK);
    // An anisotropic minifying filter reads as Linear in minFilter; MAXANISOTROPY arrives as a
    // float count.
    EXPECT_EQ(core->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC), D3D_OK);
    EXPECT_EQ(core->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 8), D3D_OK);
    EXPECT_EQ(core->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<DWORD>(0.5f)), D3D_OK);
    EXPECT_EQ(core->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, MAKEFOURCC('G', 'E', 'T', '4')), D3D_OK);
    EXPECT_EQ(core->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF0000FF), D3D_OK);
    // Descriptions are indexed by stage, pixel or vertex, then by sampler number.
    const Vodir3DSamplerDesc& desc = core->GetSamplerDesc(kTvnStagePixel, 0);
    EXPECT_EQ(desc.addressU, Vodir3D::Address::MirrorOnce);
    EXPECT_EQ(desc.addressV, Vodir3D::Address::Clamp);
    EXPECT_EQ(desc.addressW, Vodir3D::Address::Wrap);
    EXPECT_EQ(desc.minFilter, Vodir3D::Filter::Linear);
    EXPECT_EQ(desc.maxAnisotropy, 8.0f);
    EXPECT_EQ(desc.mipLODBias, 0.5f); // "GET4" is stored raw but leaves the bias
    // BORDERCOLOR 0xFF0000FF is ARGB, so its blue lands at index 2 as 1.0.
    EXPECT_EQ(desc.borderColor[2], 1.0f);
    DWORD raw = 0;
    EXPECT_EQ(core->GetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, &raw), D3D_OK);
    EXPECT_EQ(raw, DWORD(MAKEFOURCC('G', 'E', 'T', '4')));

    // Vertex samplers have rows of their own; other numbers are refused.
    core->GetDirtyFlags().SetAll(0);
    // D3DVERTEXTEXTURESAMPLER2 maps to row 2 of the vertex stage, and its dirty mark sits at stage
    // times 16 plus sampler number.
    EXPECT_EQ(core->SetSamplerState(D3DVERTEXTEXTURESAMPLER2, D3DSAMP_SRGBTEXTURE, TRUE), D3D_OK);
    EXPECT_EQ(core->GetSamplerDesc(kTvnStageVertex, 2).srgbTexture, 1);
    EXPECT_EQ(core->GetDirtyFlags().samplers[kTvnStageVertex * 16 + 2], 1);
    EXPECT_EQ(core->SetSamplerState(D3DVERTEXTEXTURESAMPLER2, D3DSAMP_SRGBTEXTURE, TRUE), D3D_OK);
    // The displacement-map sampler, plain number 16 and state 256 are all refused, as is a null
    // output pointer.
    EXPECT_EQ(core->SetSamplerState(D3DDMAPSAMPLER, D3DSAMP_ADDRESSU, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->SetSamplerState(16, D3DSAMP_ADDRESSU, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->SetSamplerState(0, 256, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->GetSamplerState(0, D3DSAMP_ADDRESSU, nullptr), D3DERR_INVALIDCALL);
    // A state outside 1-13 is stored and marks the sampler, but is answered E_INVALIDARG.
    core->GetDirtyFlags().SetAll(0);
    EXPECT_EQ(core->SetSamplerState(3, 40, 1), E_INVALIDARG);
    EXPECT_EQ(core->GetDirtyFlags().samplers[kTvnStagePixel * 16 + 3], 1);
}

TEST_F(StateModel, TextureStageStatesAndTheirSamplerCopies)
{
    // Stage 8 is past the eight stages and state 256 past the table; both are refused outright.
    EXPECT_EQ(core->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->SetTextureStageState(0, 256, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
    // These numbers return E_INVALIDARG, yet the read of 255 below shows the value is still
    // stored.
    for (DWORD state : {0u, 29u, 31u, 33u, 255u})
        EXPECT_EQ(core->SetTextureStageState(1, state, 5), E_INVALIDARG) << state;
    DWORD value = 0;
    EXPECT_EQ(core->GetTextureStageState(1, 255, &value), D3D_OK);
    EXPECT_EQ(value, 5u);

    // Sampling set through stage states reaches the sampler of the same number.
    EXPECT_EQ(core->SetTextureStageState(2, 14 /* ADDRESSV */, D3DTADDRESS_MIRROR), D3D_OK);
    // The stage state reaches the sampler's raw table as well as its description.
    EXPECT_EQ(core->GetSamplerState(2, D3DSAMP_ADDRESSV, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_MIRROR));
    EXPECT_EQ(core->GetSamplerDesc(kTvnStagePixel, 2).addressV, Vodir3D::Address::Mirror);
}

TEST_F(StateModel, TransformsViewportsClipPlanesAndLights)
{
    D3DMATRIX matrix{};
    // Only _11 is set, so reading _11 back shows whether each matrix was stored.
    matrix._11 = 2.0f;
    struct TransformCase
    {
        DWORD number;
        uint8_t TvnDirtyFlags::*flag;
        bool vertexBlend;
    };
    // 256 is the world matrix and 258 world matrix 2 in Direct3D 9; the extra world matrix and the
    // view also mark vertex blending, the first world matrix does not, and projection marks only
    // its own flag.
    const TransformCase cases[] = {
        {256, &TvnDirtyFlags::worldView, false},
        {258, &TvnDirtyFlags::worldView, true},
        {D3DTS_VIEW, &TvnDirtyFlags::worldView, true},
        {D3DTS_PROJECTION, &TvnDirtyFlags::projection, false},
    };
    for (const TransformCase& c : cases)
    {
        core->GetDirtyFlags().SetAll(0);
        EXPECT_EQ(core->SetTransform(c.number, &matrix), D3D_OK);
        EXPECT_EQ(core->GetDirtyFlags().*c.flag, 1) << c.number;
        EXPECT_EQ(core->GetDirtyFlags().vertexBlend, c.vertexBlend ? 1 : 0) << c.number;
        D3DMATRIX back{};
        EXPECT_EQ(core->GetTransform(c.number, &back), D3D_OK);
        EXPECT_EQ(back._11, 2.0f);
    }
    // A null matrix is refused even for a valid slot.
    EXPECT_EQ(core->SetTransform(D3DTS_TEXTURE7, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->SetTransform(1, &matrix), D3D_OK); // not a Direct3D 9 number: ignored
    D3DMATRIX back{};
    // The ignored number has no slot, so reading it back is refused.
    EXPECT_EQ(core->GetTransform(1, &back), D3DERR_INVALIDCALL);

    D3DVIEWPORT9 viewport{0, 0, 640, 480, 0.0f, 1.0f};
    core->GetDirtyFlags().SetAll(0);
    EXPECT_EQ(core->SetViewport(&viewport), D3D_OK);
    EXPECT_EQ(core->GetDirtyFlags().viewport, 1);
    core->GetDirtyFlags().SetAll(0);
    // An identical viewport marks nothing.
    EXPECT_EQ(core->SetViewport(&viewport), D3D_OK);
    EXPECT_EQ(core->GetDirtyFlags().viewport, 0);
    RECT scissor{1, 2, 3, 4};
    EXPECT_EQ(core->SetScissorRect(&scissor), D3D_OK);
    EXPECT_EQ(core->GetDirtyFlags().scissor, 1);
    EXPECT_EQ(core->SetScissorRect(nullptr), D3DERR_INVALIDCALL);

    const float plane[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const DWORD planes = core->GetCaps().MaxUserClipPlanes;
    // Six user clip planes, so indices 0 to 5 are valid and 6 is refused.
    EXPECT_EQ(planes, 6u);
    EXPECT_EQ(core->SetClipPlane(planes - 1, plane), D3D_OK);
    EXPECT_EQ(core->SetClipPlane(planes, plane), D3DERR_INVALIDCALL);
    float out[4] = {};
    EXPECT_EQ(core->GetClipPlane(planes - 1, out), D3D_OK);
    EXPECT_EQ(out[3], 4.0f);

    const DWORD lights = core->GetCaps().MaxActiveLights;
    // Light indices are bounded by MaxActiveLights and answered E_INVALIDARG when past it, while
    // null pointers get D3DERR_INVALIDCALL.
    EXPECT_EQ(core->LightEnable(lights, TRUE), E_INVALIDARG);
    EXPECT_EQ(core->LightEnable(lights - 1, TRUE), D3D_OK);
    BOOL enabled = FALSE;
    EXPECT_EQ(core->GetLightEnable(lights - 1, &enabled), D3D_OK);
    EXPECT_EQ(enabled, TRUE);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    EXPECT_EQ(core->SetLight(lights, &light), E_INVALIDARG);
    EXPECT_EQ(core->SetLight(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->SetLight(0, &light), D3D_OK);
    D3DLIGHT9 lightBack{};
    EXPECT_EQ(core->GetLight(0, &lightBack), D3D_OK);
    EXPECT_EQ(lightBack.Type, D3DLIGHT_SPOT);
    EXPECT_EQ(core->SetMaterial(nullptr), D3DERR_INVALIDCALL);
    D3DMATERIAL9 material{};
    material.Power = 3.0f;
    core->GetDirtyFlags().SetAll(0);
    EXPECT_EQ(core->SetMaterial(&material), D3D_OK);
    EXPECT_EQ(core->GetDirtyFlags().material, 1);
}

TEST_F(StateModel, ShaderConstantsCopyTheChangedRunAndRefuseRangesPastTheRegisters)
{
    const float initial[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
    EXPECT_EQ(core->SetVertexShaderConstantF(10, initial, 4), D3D_OK);
    // changes counts the sets that altered at least one value, index 0 for vertex and 1 for pixel.
    EXPECT_EQ(core->GetConstants().changes[0], 1u);
    // The high-water mark is one past the last register written: 10 + 4 = 14.
    EXPECT_EQ(core->GetFloatHighWater(TvnDirect3DDevice::kVertex), 14u);

    // Only the second register differs: one change, and -0.0 equals +0.0.
    float changed[16];
    std::memcpy(changed, initial, sizeof(changed));
    changed[5] = 9.0f;
    // changed[5] is register 11's second component, so only that register differs and the count
    // rises by one.
    EXPECT_EQ(core->SetVertexShaderConstantF(10, changed, 4), D3D_OK);
    EXPECT_EQ(core->GetConstants().changes[0], 2u);
    EXPECT_EQ(core->GetConstants().floats[0][11][1], 9.0f);
    // Identical data changes nothing.
    EXPECT_EQ(core->SetVertexShaderConstantF(10, changed, 4), D3D_OK);
    EXPECT_EQ(core->GetConstants().changes[0], 2u);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float negativeZero[4] = {-0.0f, -0.0f, -0.0f, -0.0f};
    // Registers start at zero, so neither write changes the pixel count: -0.0 compares equal to
    // +0.0, which a bytewise compare would not.
    EXPECT_EQ(core->SetPixelShaderConstantF(0, zero, 1), D3D_OK);
    EXPECT_EQ(core->SetPixelShaderConstantF(0, negativeZero, 1), D3D_OK);
    EXPECT_EQ(core->GetConstants().changes[1], 0u);

    // Out of range: refused, nothing copied, the mark stays within the registers.
    std::vector<float> many(40, 5.0f);
    // 250 + 10 = 260 passes the 256 float registers, so the whole call is refused.
    EXPECT_EQ(core->SetVertexShaderConstantF(250, many.data(), 10), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->GetFloatHighWater(TvnDirect3DDevice::kVertex), 14u);
    EXPECT_EQ(core->GetConstants().floats[0][250][0], 0.0f);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits; the call is still refused, so the range is not
    // judged by the wrapped sum.
    EXPECT_EQ(core->SetVertexShaderConstantF(0xFFFFFFF0u, many.data(), 0x20), D3DERR_INVALIDCALL);
    // 246 + 10 = 256 ends exactly at the last register and is accepted, moving the mark to 256.
    EXPECT_EQ(core->SetVertexShaderConstantF(246, many.data(), 10), D3D_OK);
    EXPECT_EQ(core->GetFloatHighWater(TvnDirect3DDevice::kVertex), 256u);
    // A zero count with a null pointer succeeds.
    EXPECT_EQ(core->SetVertexShaderConstantF(0, nullptr, 0), D3D_OK);

    const int ints[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 14 + 2 = 16 fits the integer registers; 15 + 2 = 17 does not, and the mark stays 16.
    EXPECT_EQ(core->SetPixelShaderConstantI(14, ints, 2), D3D_OK);
    EXPECT_EQ(core->GetIntegerHighWater(TvnDirect3DDevice::kPixel), 16u);
    EXPECT_EQ(core->SetPixelShaderConstantI(15, ints, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->GetIntegerHighWater(TvnDirect3DDevice::kPixel), 16u);
    const BOOL bools[3] = {TRUE, FALSE, TRUE};
    // Boolean registers also end at 16: 13 + 3 fits, 14 + 3 is refused.
    EXPECT_EQ(core->SetVertexShaderConstantB(13, bools, 3), D3D_OK);
    EXPECT_EQ(core->SetVertexShaderConstantB(14, bools, 3), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->GetBooleanHighWater(TvnDirect3DDevice::kVertex), 16u);

    float readBack[8] = {};
    EXPECT_EQ(core->GetShaderConstantF(TvnDirect3DDevice::kVertex, 10, readBack, 2), D3D_OK);
    EXPECT_EQ(readBack[5], 9.0f);
    // Reads are bounded the same way: 255 + 2 passes 256.
    EXPECT_EQ(core->GetShaderConstantF(TvnDirect3DDevice::kVertex, 255, readBack, 2), D3DERR_INVALIDCALL);
    BOOL boolBack[3] = {};
    EXPECT_EQ(core->GetShaderConstantB(TvnDirect3DDevice::kVertex, 13, boolBack, 3), D3D_OK);
    EXPECT_EQ(boolBack[2], TRUE);
}

TEST_F(StateModel, StreamsForgetDyingBuffers)
{
    auto makeBuffer = [&]
    {
        // Each buffer is made on core with 64 bytes and held by one external reference.
        auto* made = new TvnDirect3DVertexBuffer(*core, 64, 0, 0);
        made->ExternalAddRef();
        return made;
    };
    TvnDirect3DVertexBuffer* buffer = makeBuffer();
    TvnDirect3DVertexBuffer* other = makeBuffer();
    core->SetVertexBufferForStream(0, buffer, 32, 64);
    core->SetVertexBufferForStream(3, other, 16, 0);
    core->SetVertexBufferForStream(7, buffer, 12, 4);
    core->SetVertexBufferForStream(16, buffer, 12, 4); // ignored
    EXPECT_EQ(core->GetVertexBufferFromStream(16), nullptr);
    EXPECT_EQ(core->GetVertexStrideFromStream(0), 32u);
    EXPECT_EQ(core->GetVertexOffsetFromStream(0), 64u);
    buffer->ExternalRelease(); // its end leaves every stream
    EXPECT_EQ(core->GetVertexBufferFromStream(0), nullptr);
    // Stream 7 also held buffer, and its stride went back to 0 with it.
    EXPECT_EQ(core->GetVertexStrideFromStream(7), 0u);
    EXPECT_EQ(core->GetVertexBufferFromStream(3), other);
    other->ExternalRelease();

    UINT frequency = 0;
    // An untouched stream's frequency reads 1.
    EXPECT_EQ(core->GetStreamSourceFreq(15, &frequency), D3D_OK);
    EXPECT_EQ(frequency, 1u);
    EXPECT_EQ(core->SetStreamSourceFreq(2, 4), D3D_OK);
    EXPECT_EQ(core->SetStreamSourceFreq(16, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(core->GetStreamSourceFreq(2, &frequency), D3D_OK);
    EXPECT_EQ(frequency, 4u);

    // The index buffer is matched by address, so a made-up pointer is enough for the destroy
    // notice to clear it.
    auto* indices = reinterpret_cast<TvnDirect3DIndexBuffer*>(uintptr_t(0x3000));
    core->SetDeviceIndexBuffer(indices);
    core->IndexBufferIsBeingDestroyed(indices);
    EXPECT_EQ(core->GetDeviceIndexBuffer(), nullptr);
}

TEST_F(StateModel, Direct3D7SamplingStatesAreTranslated)
{
    class Device7 : public TvnDirect3DDevice
    {
      public:
        Device7() : TvnDirect3DDevice(kVersionD3D7) {}
    };
    // A bare core device of version 7, kept alive by AddRef and freed by Release.
    Device7* device7 = new Device7();
    device7->AddRef();
    struct FilterCase
    {
        DWORD stageState;
        DWORD value;
        DWORD samplerState;
        DWORD raw;
    };
    // Stage states 16, 17 and 18 feed the magnification, minification and mip filter samplers;
    // each row lists the raw sampler value a stage value becomes, several of them 0.
    const FilterCase cases[] = {
        {16, 1, D3DSAMP_MAGFILTER, 1}, {16, 3, D3DSAMP_MAGFILTER, 4}, {16, 5, D3DSAMP_MAGFILTER, 3},
        {16, 9, D3DSAMP_MAGFILTER, 0}, {17, 3, D3DSAMP_MINFILTER, 3}, {17, 4, D3DSAMP_MINFILTER, 0},
        {18, 1, D3DSAMP_MIPFILTER, 0}, {18, 3, D3DSAMP_MIPFILTER, 2},
    };
    for (const FilterCase& c : cases)
    {
        EXPECT_EQ(device7->SetTextureStageState(1, c.stageState, c.value), D3D_OK);
        DWORD raw = 99;
        EXPECT_EQ(device7->GetSamplerState(1, c.samplerState, &raw), D3D_OK);
        EXPECT_EQ(raw, c.raw) << c.stageState << " " << c.value;
    }
    // The anisotropic magnification filter takes the stage's anisotropy.
    device7->SetTextureStageState(1, 21, 4);
    device7->SetTextureStageState(1, 16, 5);
    EXPECT_EQ(device7->GetSamplerDesc(kTvnStagePixel, 1).maxAnisotropy, 4.0f);
    // The older address state sets both directions.
    device7->SetTextureStageState(2, 12, D3DTADDRESS_CLAMP);
    EXPECT_EQ(device7->GetSamplerDesc(kTvnStagePixel, 2).addressU, Vodir3D::Address::Clamp);
    EXPECT_EQ(device7->GetSamplerDesc(kTvnStagePixel, 2).addressV, Vodir3D::Address::Clamp);
    // Render state 46 is pixel sampler 0's LOD bias.
    device7->SetRenderState_Internal(46, std::bit_cast<DWORD>(1.5f));
    EXPECT_EQ(device7->GetSamplerDesc(kTvnStagePixel, 0).mipLODBias, 1.5f);
    // The older transform numbers: 1 is the world matrix.
    D3DMATRIX matrix{};
    matrix._22 = 3.0f;
    EXPECT_EQ(device7->SetTransform(1, &matrix), D3D_OK);
    D3DMATRIX back{};
    EXPECT_EQ(device7->GetTransform(256, &back), D3D_OK);
    EXPECT_EQ(back._22, 3.0f);
    device7->Release();
}
