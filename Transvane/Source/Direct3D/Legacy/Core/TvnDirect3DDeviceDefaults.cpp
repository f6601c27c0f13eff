/*
 * Puts the device's fixed-function state into its starting values: render states, texture-stage
 * states, sampler states, lights and material, plus two one-colour textures. Render-state and
 * texture-stage values go through the device's setters rather than straight into the arrays, so
 * the state derived from them follows. Render states are zeroed, set from a table, and then
 * replayed once with their own values after the coordinate system is read. The white and black
 * dummy textures are created only when missing. The black one is what texture finalization binds
 * to a declared sampler that has no texture.
 */
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <bit>
#include <cstring>

namespace
{
// Render states hold floats as bit patterns, so 1.0 and 64.0 are stored as the DWORDs with the
// same bits.
constexpr DWORD kOne = std::bit_cast<DWORD>(1.0f);
constexpr DWORD kSixtyFour = std::bit_cast<DWORD>(64.0f);
} // namespace

void TvnDirect3DDevice::InitRenderState()
{
    std::memset(mRenderStates, 0, sizeof(mRenderStates));
    mDepthStencilDesc = Vodir3DDepthStencilDesc();

    // Depth testing starts enabled only when the implicit swap chain asked for an automatic
    // depth-stencil.
    const bool autoDepth = mImplicitSwapChain != nullptr && mImplicitSwapChain->GetParameters().EnableAutoDepthStencil;
    const bool modern = GetVersion() != kVersionD3D7;
    struct Initial
    {
        DWORD state;
        DWORD value;
    };
    // Any state not listed keeps the 0 left by the memset.
    const Initial values[] = {
        {3, 3}, {4, 1}, {D3DRS_ZENABLE, autoDepth ? 1u : 0u}, {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_LASTPIXEL, 1}, {17, 1}, {18, 1},
        {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO}, {21, 2}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_FOGEND, kOne}, {D3DRS_FOGDENSITY, kOne}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {D3DRS_TEXTUREFACTOR, 0}, {D3DRS_CLIPPING, 1}, {D3DRS_LIGHTING, 1},
        {D3DRS_COLORVERTEX, 1}, {D3DRS_LOCALVIEWER, 1}, {D3DRS_NORMALIZENORMALS, 1},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_POINTSIZE, kSixtyFour}, {D3DRS_POINTSIZE_MAX, kSixtyFour}, {D3DRS_POINTSIZE_MIN, kOne},
        {D3DRS_POINTSCALE_A, kOne}, {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_COLORWRITEENABLE1, 0xF},
        {D3DRS_COLORWRITEENABLE2, 0xF}, {D3DRS_COLORWRITEENABLE3, 0xF}, {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD}, {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
        {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR}, {D3DRS_MINTESSELLATIONLEVEL, kOne},
        {D3DRS_MAXTESSELLATIONLEVEL, kOne}, {D3DRS_ADAPTIVETESS_Z, kOne}, {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    };
    for (const Initial& initial : values)
        SetRenderState_Internal(initial.state, initial.value);
    // The multisample states are set for every version except Direct3D 7.
    if (modern)
    {
        SetRenderState_Internal(D3DRS_MULTISAMPLEANTIALIAS, 1);
        SetRenderState_Internal(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF);
    }
    // Without a 3D device mCoordinateSystemZero keeps its previous value; it is read before the
    // replay below.
    if (Vodir3DDevice* device = GetVodir3DDevice())
        mCoordinateSystemZero = device->GetCoordinateSystem() == 0;
    // Once more with their own values: only what the setter derives unconditionally is recomputed.
    for (DWORD state = 0; state < kStateCount; ++state)
        SetRenderState_Internal(state, mRenderStates[state]);
}

void TvnDirect3DDevice::InitTextureState()
{
    // Stage arrays are zeroed and texture slots emptied before the defaults are written.
    std::memset(mTextureStageStates, 0, sizeof(mTextureStageStates));
    ClearTextureSlots();
    for (DWORD stage = 0; stage < kTextureStages; ++stage)
    {
        DWORD* states = mTextureStageStates[stage];
        // Only stage 0 modulates colour and takes alpha from its first argument; every later stage
        // starts disabled.
        states[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        states[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        states[D3DTSS_COLORARG1] = states[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        states[D3DTSS_COLORARG2] = states[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        states[D3DTSS_COLORARG0] = states[D3DTSS_ALPHAARG0] = states[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own index, so stage 3 reads set 3.
        states[D3DTSS_TEXCOORDINDEX] = stage;
        // The Direct3D 7/8 sampling states, mirrored into the stage's sampler.
        const DWORD sampling[][2] = {{12, 1}, {13, 1}, {14, 1}, {25, 1}, {15, 0}, {16, 1}, {17, 1}, {18, 0},
                                     {19, 0}, {21, 1}};
        for (const auto& pair : sampling)
        {
            states[pair[0]] = pair[1];
            // The value is written into the stage's array and passed to the sampler sync, so the
            // two agree from the start.
            SyncTextureStateToSamplerState(stage, pair[0], pair[1]);
        }
    }
}

void TvnDirect3DDevice::InitSamplerState()
{
    std::memset(mRawSamplerStates, 0, sizeof(mRawSamplerStates));
    // Rows below 16 are pixel samplers and later rows map to vertex samplers: row 17 becomes
    // D3DVERTEXTEXTURESAMPLER0 + 1.
    for (unsigned row = 0; row < kRawSamplerRows; ++row)
    {
        const DWORD sampler = row < 16 ? row : D3DVERTEXTEXTURESAMPLER0 + (row - 16);
        TvnLegacyPipelineStage stage;
        unsigned unit;
        GetPipelineStageAndUnit(sampler, stage, unit);
        DWORD* raw = mRawSamplerStates[row];
        raw[D3DSAMP_ADDRESSU] = raw[D3DSAMP_ADDRESSV] = raw[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        raw[D3DSAMP_MAGFILTER] = raw[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        raw[D3DSAMP_MAXANISOTROPY] = 1;
        // Every state from ADDRESSU through DMAPOFFSET, zeros included, goes through
        // UpdateSamplerDesc, so the description matches the raw row before the sampler is marked
        // dirty.
        for (DWORD state = D3DSAMP_ADDRESSU; state <= D3DSAMP_DMAPOFFSET; ++state)
            UpdateSamplerDesc(stage, unit, raw, state, raw[state]);
        MarkSamplerDirty(stage, unit);
    }
    // maxLOD is set after the loop, across every description, so it replaces whatever the loop
    // left there.
    for (auto& descs : mSamplerDescs)
        for (Vodir3DSamplerDesc& desc : descs)
            desc.maxLOD = 1000.0f;
}

void TvnDirect3DDevice::InitLightingState()
{
    mDirty.lighting = 0;
    // The device keeps one light slot per MaxActiveLights, and every slot starts disabled. Each
    // slot holds a white directional light pointing along +z with diffuse alpha 0, and the
    // material is value-initialized.
    const DWORD count = mCaps.MaxActiveLights;
    mLightEnabled.assign(count, 0);
    TvnLight light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    mLights.assign(count, light);
    mMaterial = TvnMaterial{};
}

void TvnDirect3DDevice::CreateDummyTextures()
{
    TvnThreadOwnership ownership(*this);
    struct Dummy
    {
        TvnDirect3DTexture** slot;
        unsigned char value;
    };
    // A slot that already holds a texture is left alone; a failed creation leaves the slot null,
    // so the next call tries again.
    for (const Dummy& dummy : {Dummy{&mWhiteTexture, 255}, Dummy{&mBlackTexture, 0}})
    {
        if (*dummy.slot != nullptr)
            continue;
        TvnDirect3DTexture* texture = CreateDummyTexture();
        *dummy.slot = texture;
        if (texture == nullptr)
            continue;
        // Every mip level of face 0 is filled with the slot's value in all four channels, without
        // sRGB conversion; the white texture gets 255,255,255,255.
        for (unsigned level = 0; level < texture->GetLevelCount(); ++level)
            if (TvnDirect3DSurface* surface = texture->GetFaceLevelSurface(0, level))
                surface->ClearSurfaceRectToColor(nullptr, dummy.value, dummy.value, dummy.value, dummy.value, false);
    }
}
