// The draw preparation of the device core: coordinate mode, fixed-function matrices and keys, shader variants
// and the texture bindings of both pipelines.
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionMatrices.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderBinary.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"

namespace
{
namespace ffm = TvnFixedFunctionMatrices;

// Capability bits of the 3D device read here.
constexpr unsigned kCapViewportOffset = 61; // the half-pixel shift goes into the viewport
// Bits of the 3D device's shader-variant feature word.

constexpr DWORD kFourCCUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kFourCCYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// A null texture counts as not BGRx, so unbound units never get BGRx sampling in a variant key.
bool IsBGRxTexture(const TvnDirect3DTexture* texture)
{
    return texture != nullptr && texture->GetFormat() == D3DFMT_X8R8G8B8;
}

// Each unit has a 3-bit field in the word, and any nonzero field means declared. For example, unit
// 2 reads bits 6-8, and a word of 0x40 gives (0x40 >> 6) & 7 = 1, so it is declared.
bool SamplerDeclared(uint64_t samplerWord, unsigned unit)
{
    return ((samplerWord >> (3 * unit)) & 7) != 0;
}
} // namespace

// With no 3D device this returns 0, so every feature bit reads as off and no emulation bits go
// into any key.
uint32_t TvnDirect3DDevice::GetShaderVariantFeatures() const
{
    const Vodir3DDevice* device = GetVodir3DDevice();
    return device != nullptr ? TvnDeviceFacts::GetShaderVariantFeatures(*device) : 0;
}

// This returns early, leaving mSkipDraw as the last draw set it, when there is no device or
// declaration. The order of the steps matters: the coordinate mode and the dirty bits come first,
// then the fixed-function vertex state, then the fog, depth, raster, alpha and blend state, then
// the shader variants, and last the texture bindings and the pipeline shaders.
void TvnDirect3DDevice::PrepareToDraw()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr || mDeclaration == nullptr)
        return;
    mSkipDraw = false;

    // Coordinate mode: pre-transformed positions only reach the fixed-function path.
    const bool pretransformed = mDeclaration->mPreTransformed;
    // Mode 1 applies only to pre-transformed positions on the fixed-function vertex path. A
    // programmable vertex shader with pre-transformed positions still gets mode 2.
    const unsigned mode = !mProgrammable && pretransformed ? 1 : 2;
    // Changing the mode dirties fog and viewport. On the fixed-function path it also dirties both
    // matrices, because FinalizeFFWorldViewMatrix and FinalizeFFProjectionMatrix pick their
    // formulas by mode.
    if (mode != mCoordinateMode)
    {
        mCoordinateMode = mode;
        if (!mProgrammable)
        {
            mDirty.worldView = 1;
            mDirty.projection = 1;
        }
        mDirty.fog = 1;
        mDirty.viewport = 1;
    }
    // In mode 1 the projection is built from the target or viewport size, so a viewport change
    // alone must rebuild it.
    if (!mProgrammable && mDirty.viewport != 0 && mode == 1)
        mDirty.projection = 1;

    if (!mProgrammable)
    {
        if (mDirty.vertexBlend != 0)
        {
            const DWORD blend = mRenderStates[D3DRS_VERTEXBLEND];
            // A value above 3 leaves the previous blend count in place. The world-view is dirtied
            // in any case, because the number of matrices it computes depends on that count.
            if (blend <= 3)
                mFFVertexState.vertexBlendCount = uint8_t(blend);
            mDirty.vertexBlend = 0;
            mDirty.worldView = 1;
        }
        FinalizeFFWorldViewMatrix();
        FinalizeFFProjectionMatrix();
        FinalizeFFMaterialState();
        FinalizeFFLightingState();
        // Written at every draw: the vertex input, texture transforms and coordinate indices, flat shading.
        uint64_t input = 0;
        // Builds a 64-bit mask of the declaration's element format indices. It stops at the first
        // element with stream 0xFF, the declaration end marker, and drops any index of 64 or more.
        for (size_t i = 0; i < mDeclaration->mElements.size() && i < mDeclaration->mElementFormats.size(); ++i)
        {
            if (mDeclaration->mElements[i].Stream == 0xFF)
                break;
            const uint32_t index = mDeclaration->mElementFormats[i].second;
            if (index < 64)
                input |= 1ull << index;
        }
        mFFVertexState.inputWord = input;
        for (unsigned stage = 0; stage < TvnFixedFunctionVertexState::kStages; ++stage)
        {
            // The projected flag is cleared before it goes into the vertex state, so states that
            // differ only in that flag share one cached fixed-function shader key.
            mFFVertexState.textureTransformFlags[stage] =
                mTextureStageStates[stage][D3DTSS_TEXTURETRANSFORMFLAGS] & ~DWORD(D3DTTFF_PROJECTED);
            mFFVertexState.texCoordIndices[stage] = mTextureStageStates[stage][D3DTSS_TEXCOORDINDEX];
        }
        mFFVertexState.flatShading = mRenderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
        // The fixed-function vertex stage is taken to write every output. The programmable path
        // instead sets this mask from the shader's varyings in FinalizeShaderState.
        mFFPixelState.vertexOutputMask = 0xFFFF;
    }

    if (mDirty.clipPlanes != 0)
    {
        // Only bits 0-5 are kept, one per user clip plane.
        mFFVertexState.clipPlaneMask = uint8_t(mRenderStates[D3DRS_CLIPPLANEENABLE] & 0x3F);
        mDirty.clipPlanes = 0;
    }
    FinalizeFogState();

    FinalizeDepthStencilState();
    FinalizeDepthStencilBinding();
    FinalizeRasterizerState(mCoordinateMode);

    if (mDirty.alphaTest != 0)
    {
        // A disabled alpha test is stored as ALWAYS. The pixel variant key built in
        // FinalizeShaderState reads this field, which is why this step must come before that call.
        mFFPixelState.global.alphaTestFunction =
            mRenderStates[D3DRS_ALPHATESTENABLE] != 0 ? mRenderStates[D3DRS_ALPHAFUNC] : DWORD(D3DCMP_ALWAYS);
        mDirty.alphaTest = 0;
    }
    FinalizeBlendState();
    // FinalizeShaderState clears all of mPipelineShaders and fills slots 0 and 4 for the
    // programmable stages. It returns false when any variant lookup came back null.
    const bool variantsMade = FinalizeShaderState();

    // On a fully programmable draw, the shaders are set even when a variant is missing. The draw
    // is then only flagged for skipping.
    if (mPixelShader != nullptr && mProgrammable)
    {
        FinalizeTextureState(kVertex, *mVertexShader);
        FinalizeTextureState(kPixel, *mPixelShader);
        device->SetRenderPipelineShaders(mPipelineShaders);
        FinalizeRenderTargetState();
        if (!variantsMade)
            mSkipDraw = true;
        return;
    }
    if (mPixelShader != nullptr)
        FinalizeTextureState(kPixel, *mPixelShader);
    else
    {
        // This must run first, because FinalizeFFTextureState loops up to mActiveTextureStages and
        // reads stages[].textureType, both of which this sets.
        NormalizeTextureCombine();
        FinalizeFFTextureState();
    }

    // The stages that run fixed-function get their shaders from the fixed-function shader source.
    mFFPixelState.global.flatShading = mRenderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
    uint8_t lodBias = 0;
    // LOD bias emulation is switched on when any stage that has a texture type has a nonzero raw
    // mip LOD bias, and only when the device reports that feature.
    if (((GetShaderVariantFeatures() >> kFeatureLODBiasEmulation) & 1) != 0)
        for (unsigned stage = 0; stage < TvnFixedFunctionPixelState::kStages; ++stage)
            if (mFFPixelState.stages[stage].textureType != 0 && mRawSamplerStates[stage][D3DSAMP_MIPMAPLODBIAS] != 0)
                lodBias = 1;
    mFFPixelState.global.lodBiasEmulation = lodBias;
    const bool vertexFixed = !mProgrammable;
    const bool pixelFixed = mPixelShader == nullptr;
    // The manager fills slot 0 and/or slot 4 for the fixed stages only. Slots filled by
    // FinalizeShaderState stay as they are.
    if (mFixedFunctionShaders)
        mFixedFunctionShaders->Finalize(*this, vertexFixed, pixelFixed, mPipelineShaders);
    device->SetRenderPipelineShaders(mPipelineShaders);
    FinalizeRenderTargetState();
    // The draw is skipped when either the vertex slot 0 or the pixel slot 4 ended up empty. For
    // example, the fixed-function manager caches a failed shader as null, and with no manager at
    // all a fixed stage leaves its slot null.
    if (!variantsMade || mPipelineShaders[0] == nullptr || mPipelineShaders[4] == nullptr)
        mSkipDraw = true;
    mFFPixelState.global.skipDraw = mSkipDraw ? 1 : 0;
}

void TvnDirect3DDevice::FinalizeFFWorldViewMatrix()
{
    if (mDirty.worldView == 0)
        return;
    // Pre-transformed positions need only slot 0, set to identity. Blend matrices and normal
    // matrices 1-3 keep their old values.
    if (mCoordinateMode == 1)
    {
        mFFWorldView[0] = ffm::Identity();
        mFFNormalMatrix[0] = ffm::Identity();
    }
    else
    {
        // Computes vertexBlendCount + 1 matrices, capped at 4. For example, a blend count of 2
        // fills indices 0, 1 and 2, and each normal matrix is derived from its world-view.
        for (unsigned i = 0; i <= mFFVertexState.vertexBlendCount && i < 4; ++i)
        {
            mFFWorldView[i] = ffm::Multiply(mWorld[i], mView);
            mFFNormalMatrix[i] = ffm::NormalMatrix(mFFWorldView[i]);
        }
    }
    mDirty.worldView = 0;
}

void TvnDirect3DDevice::FinalizeFFProjectionMatrix()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (mDirty.projection == 0 || device == nullptr)
        return;
    const int coordinateSystem = device->GetCoordinateSystem();
    // The offset flag is true when the capability bit is clear.
    const bool offset = !device->GetCapBits().test(kCapViewportOffset);
    if (mCoordinateMode == 1)
    {
        const TvnDirect3DSurface* target = mRenderTargets[0];
        // Without render target 0 the viewport size is used instead. Both dimensions are clamped
        // to at least 1.
        const float width = target != nullptr ? float(target->GetWidth()) : float(mViewport.Width);
        const float height = target != nullptr ? float(target->GetHeight()) : float(mViewport.Height);
        mFFProjection = ffm::PretransformedProjection(std::max(width, 1.0f), std::max(height, 1.0f),
                                                      coordinateSystem, offset);
    }
    else
    {
        mFFProjection = ffm::AdjustedProjection(mProjection, float(std::max<DWORD>(mViewport.Width, 1)),
                                                float(std::max<DWORD>(mViewport.Height, 1)), coordinateSystem, offset);
    }
    mDirty.projection = 0;
}

void TvnDirect3DDevice::FinalizeFFMaterialState()
{
    if (mDirty.material == 0)
        return;
    if (mRenderStates[D3DRS_COLORVERTEX] != 0)
    {
        // A color element index of -1 or below means the declaration has no such vertex color.
        const bool diffuse = mDeclaration->mColor0Element >= 0;
        const bool specular = mDeclaration->mColor1Element >= 0;
        auto source = [&](DWORD value)
        {
            // A source that names a vertex color the declaration lacks falls back to the material.
            // For example, a diffuse source of COLOR1 with mColor0Element = -1 becomes
            // D3DMCS_MATERIAL.
            if ((value == D3DMCS_COLOR1 && !diffuse) || (value == D3DMCS_COLOR2 && !specular))
                return uint32_t(D3DMCS_MATERIAL);
            return uint32_t(value);
        };
        mFFVertexState.diffuseSource = source(mRenderStates[D3DRS_DIFFUSEMATERIALSOURCE]);
        mFFVertexState.specularSource = source(mRenderStates[D3DRS_SPECULARMATERIALSOURCE]);
        mFFVertexState.ambientSource = source(mRenderStates[D3DRS_AMBIENTMATERIALSOURCE]);
        mFFVertexState.emissiveSource = source(mRenderStates[D3DRS_EMISSIVEMATERIALSOURCE]);
    }
    else
    {
        mFFVertexState.diffuseSource = mFFVertexState.specularSource = 0;
        mFFVertexState.ambientSource = mFFVertexState.emissiveSource = 0;
    }
    mDirty.material = 0;
}

void TvnDirect3DDevice::FinalizeFFLightingState()
{
    if (mDirty.lighting == 0)
        return;
    mDirty.lighting = 0;
    // Lighting stays off for pre-transformed positions and for a programmable vertex stage,
    // whatever D3DRS_LIGHTING says.
    const bool lighting = !mDeclaration->mPreTransformed && mRenderStates[D3DRS_LIGHTING] != 0 && !mProgrammable;
    mFFVertexState.lighting = lighting ? 1 : 0;
    mFFVertexState.normalizeNormals = mRenderStates[D3DRS_NORMALIZENORMALS] != 0 ? 1 : 0;
    mFFVertexState.localViewer = mRenderStates[D3DRS_LOCALVIEWER] != 0 ? 1 : 0;
    // All light types are cleared first, so a light that is disabled, or any light while lighting
    // is off, reads type 0. The vertex constants code skips those lights.
    for (uint32_t& type : mFFVertexState.lightTypes)
        type = 0;
    if (!lighting)
        return;
    for (size_t i = 0; i < mLights.size() && i < TvnFixedFunctionVertexState::kLights; ++i)
        mFFVertexState.lightTypes[i] = i < mLightEnabled.size() && mLightEnabled[i] != 0 ? uint32_t(mLights[i].Type) : 0;
}

void TvnDirect3DDevice::FinalizeFogState()
{
    if (mDirty.fog == 0)
        return;
    mDirty.fog = 0;
    const TvnFogModes modes = TvnComputeFogModes(mRenderStates[D3DRS_FOGENABLE], mRenderStates[D3DRS_FOGTABLEMODE],
                                                 mRenderStates[D3DRS_FOGVERTEXMODE],
                                                 mRenderStates[D3DRS_RANGEFOGENABLE]);
    mFFVertexState.fogMode = modes.vertex;
    mPixelFogMode = modes.pixel;
    // A vertex shader that writes fog is fogged linearly, and looked at again at every draw.
    if (mProgrammable && mVertexShader != nullptr && mVertexShader->GetUsage().mWritesFog)
    {
        mPixelFogMode = D3DFOG_LINEAR;
        // Fog is left dirty so the next draw computes it again, since the bound vertex shader can
        // change with no fog state change.
        mDirty.fog = 1;
    }
    mFFPixelState.global.pixelFogMode = mPixelFogMode;
}

bool TvnDirect3DDevice::FinalizeShaderState()
{
    const uint32_t features = GetShaderVariantFeatures();
    const bool bgraSwizzle = ((features >> kFeatureBGRASwizzle) & 1) != 0;
    const bool bgrxEmulation = ((features >> kFeatureBGRxEmulation) & 1) != 0;
    const bool lodBiasEmulation = ((features >> kFeatureLODBiasEmulation) & 1) != 0;
    const bool flat = mRenderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    for (Vodir3DShader*& shader : mPipelineShaders)
        shader = nullptr;
    bool made = true;

    if (mProgrammable)
    {
        TvnShaderVariantKey key;
        // Vertex textures live at mTextures[17..20], which is why the BGRx check below offsets the
        // unit by 17.
        key.mSamplerTypes = GetSamplerTextureTypes(kVertex, *mVertexShader);
        for (unsigned plane = 0; plane < 6; ++plane)
            key.SetClip(plane, (mRenderStates[D3DRS_CLIPPLANEENABLE] >> plane & 1) != 0);
        if (bgraSwizzle)
            for (unsigned input = 0; input < 16; ++input)
                key.SetBGRA(input, (mBGRAInputMask >> input & 1) != 0);
        key.SetFlatShading(flat);
        if (bgrxEmulation)
            for (unsigned unit = 0; unit < 4; ++unit)
                if (SamplerDeclared(key.mSamplerTypes, unit))
                    key.SetBGRxSample(unit, IsBGRxTexture(mTextures[17 + unit]));
        Vodir3DShader* variant = mVertexShader->GetVariant(key);
        mPipelineShaders[0] = variant;
        if (variant != nullptr)
            FinalizeConstantState(kVertex, *mVertexShader, variant);
        else
            made = false;
        // For a programmable vertex stage, the pixel side sees only the varyings this shader
        // actually writes.
        mFFPixelState.vertexOutputMask = mVertexShader->GetUsage().mVaryingMask;
    }
    if (mPixelShader == nullptr)
        return made;

    TvnShaderVariantKey key;
    key.mSamplerTypes = GetSamplerTextureTypes(kPixel, *mPixelShader);
    // Shader model 3 pixel shaders apply fog themselves.
    const TvnDirect3DShaderBinary* binary = mPixelShader->GetBinary();
    // The major version sits in bits 8-15 of the first token. For example, a token of 0xFFFF0300
    // gives (>>8) & 0xFF = 3, which means the shader applies its own fog, so fog mode 0 goes into
    // the key.
    const bool ownFog = binary != nullptr && binary->GetTokens() != nullptr && ((binary->GetTokens()[0] >> 8) & 0xFF) >= 3;
    key.SetFog(ownFog ? 0 : mPixelFogMode);
    key.SetFlatShading(flat);
    key.SetAlphaTestComparison(mFFPixelState.global.alphaTestFunction);
    bool lodBias = false;
    // Only the 16 pixel sampler units are checked, and undeclared units add neither BGRx bits nor
    // LOD bias.
    for (unsigned unit = 0; unit < 16; ++unit)
    {
        if (!SamplerDeclared(key.mSamplerTypes, unit))
            continue;
        if (bgrxEmulation)
            key.SetBGRxSample(unit, IsBGRxTexture(mTextures[unit]));
        if (mRawSamplerStates[unit][D3DSAMP_MIPMAPLODBIAS] != 0)
            lodBias = true;
    }
    if (lodBiasEmulation)
        key.SetUsesSamplerStateLODBias(lodBias);
    Vodir3DShader* variant = mPixelShader->GetVariant(key);
    mPipelineShaders[4] = variant;
    if (variant != nullptr)
        FinalizeConstantState(kPixel, *mPixelShader, variant);
    else
        made = false;
    return made;
}

void TvnDirect3DDevice::NormalizeTextureCombine()
{
    const bool bgrxEmulation = ((GetShaderVariantFeatures() >> kFeatureBGRxEmulation) & 1) != 0;
    // The normaliser returns the number of active stages. The first callback reads raw texture
    // stage state, and the second describes the texture bound to a stage.
    mActiveTextureStages = TvnNormalizeTextureCombine(
        mFFPixelState, kTextureStages,
        [this](unsigned stage, DWORD state) { return mTextureStageStates[stage][state]; },
        [this](unsigned stage)
        {
            TvnBoundTextureInfo info;
            const TvnDirect3DTexture* texture = mTextures[stage];
            if (texture == nullptr)
                return info;
            info.bound = true;
            info.resourceType = texture->GetType();
            // The two four-character-code formats are flagged as YUV for the combiner.
            info.yuv = texture->GetFormat() == kFourCCUYVY || texture->GetFormat() == kFourCCYUY2;
            info.xrgb = texture->GetFormat() == D3DFMT_X8R8G8B8;
            return info;
        },
        bgrxEmulation);
}

void TvnDirect3DDevice::FinalizeFFTextureState()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    // Every active stage is rebound on each draw. A stage with no texture type gets the white
    // texture's view, or null when there is no white texture.
    for (unsigned stage = 0; stage < mActiveTextureStages && stage < kTextureStages; ++stage)
    {
        Vodir3DResourceView* view = nullptr;
        if (mFFPixelState.stages[stage].textureType != 0)
        {
            TvnDirect3DTexture* texture = ResolveRenderTargetFeedback(mTextures[stage]);
            const bool srgb = mRawSamplerStates[stage][D3DSAMP_SRGBTEXTURE] != 0;
            if (texture != nullptr)
                view = srgb && texture->GetSRGBView() != nullptr ? texture->GetSRGBView() : texture->GetDefaultView();
        }
        else if (mWhiteTexture != nullptr)
            view = mWhiteTexture->GetDefaultView();
        device->SetShaderStageResource(Vodir3D::ShaderType::Pixel, stage, view);
        FinalizeSamplerState(kTvnStagePixel, stage);
    }
}

// When the texture is also a bound render target, the mirror is returned if the config asks for
// mirrors and one exists. Otherwise a texture barrier is issued and the texture itself is
// returned. The loop ends at the first matching target.
TvnDirect3DTexture* TvnDirect3DDevice::ResolveRenderTargetFeedback(TvnDirect3DTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    for (const TvnDirect3DSurface* target : mRenderTargets)
    {
        if (target == nullptr || target->GetContainer() != texture)
            continue;
        if (GetConfigUseRenderTargetMirror())
        {
            TvnDirect3DTexture* mirror = texture->GetTextureMirror();
            return mirror != nullptr ? mirror : texture;
        }
        if (Vodir3DDevice* device = GetVodir3DDevice())
            device->TextureBarrier();
        return texture;
    }
    return texture;
}

bool TvnDirect3DDevice::SamplerReadsTexture(unsigned slot) const
{
    // Slots 0-15 pixel samplers, 17-20 vertex samplers.
    if (slot < 16)
    {
        if (mPixelShader != nullptr)
            return SamplerDeclared(mPixelShader->GetUsage().mSamplerMask, slot);
        // The fixed-function stages as the last draw normalised them.
        return slot < kTextureStages && slot < mActiveTextureStages && mFFPixelState.stages[slot].textureType != 0;
    }
    // Slot 16 and slots above 20 always give false, as do vertex slots when the vertex stage is
    // fixed-function.
    if (slot >= 17 && slot < 21 && mProgrammable && mVertexShader != nullptr)
        return SamplerDeclared(mVertexShader->GetUsage().mSamplerMask, slot - 17);
    return false;
}

void TvnDirect3DDevice::ResolveDepthFeedback()
{
    // A depth texture that is attached and read at once: the first sampler that reads it gets a barrier.
    if (mAttachedDepth == nullptr || mAttachedDepth->GetContainer() == nullptr)
        return;
    const TvnDirect3DTexture* depth = mAttachedDepth->GetContainer();
    // The slots are checked in order, and at most one barrier is issued per call.
    for (unsigned slot : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u})
    {
        if (mTextures[slot] != depth || !SamplerReadsTexture(slot))
            continue;
        if (Vodir3DDevice* device = GetVodir3DDevice())
            device->TextureBarrier();
        return;
    }
}

void TvnDirect3DDevice::FinalizeSamplerState(TvnLegacyPipelineStage stage, unsigned unit)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    // Stages above the displacement-map stage and units of 16 or more are ignored.
    if (device == nullptr || stage > kTvnStageDisplacementMap || unit >= 16)
        return;
    // The dirty flags are laid out as 16 per stage, so pixel unit 3 sits at stage * 16 + 3.
    uint8_t& dirty = mDirty.samplers[stage * 16 + unit];
    const TvnDirect3DTexture* texture =
        stage == kTvnStagePixel ? mTextures[unit] : stage == kTvnStageVertex ? (unit < 4 ? mTextures[17 + unit] : nullptr)
                                                                             : mTextures[16];
    Vodir3DSamplerDesc& desc = mSamplerDescs[stage][unit];
    // A depth texture is sampled with a less-or-equal comparison.
    const bool compare = texture != nullptr && texture->IsDepthFormat();
    const uint8_t compareEnable = compare ? 1 : 0;
    const uint32_t compareFunction = compare ? 3 : 0;
    if (desc.compareEnable != compareEnable || desc.compareFunction != compareFunction)
    {
        desc.compareEnable = compareEnable;
        desc.compareFunction = compareFunction;
        dirty = 1;
    }
    // A cube texture wraps as mirror: the lookup alone sees the change.
    const bool cube = texture != nullptr && texture->GetType() == D3DRTYPE_CUBETEXTURE;
    // mCubeSamplers holds one bit per unit for the last cube choice, so only a change between cube
    // and non-cube dirties the sampler.
    if (cube != ((mCubeSamplers[stage] >> unit & 1) != 0))
    {
        mCubeSamplers[stage] ^= uint16_t(1u << unit);
        dirty = 1;
    }
    if (dirty == 0)
        return;
    // Mirror replaces Wrap only while the sampler state object is looked up. After that, desc is
    // restored so the stored description keeps the application's addressing for a later non-cube
    // texture.
    const Vodir3DSamplerDesc stored = desc;
    if (cube)
        for (Vodir3D::Address* address : {&desc.addressU, &desc.addressV, &desc.addressW})
            if (*address == Vodir3D::Address::Wrap)
                *address = Vodir3D::Address::Mirror;
    Vodir3DSamplerState* state = GetSamplerStateObject(stage, unit);
    desc = stored;
    // Any stage other than pixel or vertex binds to the geometry shader stage.
    const Vodir3D::ShaderType type = stage == kTvnStagePixel ? Vodir3D::ShaderType::Pixel
                                     : stage == kTvnStageVertex ? Vodir3D::ShaderType::Vertex
                                                                : Vodir3D::ShaderType::Geometry;
    device->SetShaderStageSampler(type, unit, state);
    dirty = 0;
}
