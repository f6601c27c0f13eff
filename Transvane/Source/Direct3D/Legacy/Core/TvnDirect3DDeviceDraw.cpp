// The draw core: vertex input, state, shader variants and the one 3D-device draw.
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"
#include "Direct3D/Legacy/Core/TvnDrawArguments.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DIndexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"

namespace
{
Vodir3D::Primitive ConvertPrimitive(D3DPRIMITIVETYPE type)
{
    switch (type)
    {
    case D3DPT_POINTLIST: return Vodir3D::Primitive::PointList;
    case D3DPT_LINELIST: return Vodir3D::Primitive::LineList;
    case D3DPT_LINESTRIP: return Vodir3D::Primitive::LineStrip;
    case D3DPT_TRIANGLELIST: return Vodir3D::Primitive::TriangleList;
    case D3DPT_TRIANGLESTRIP: return Vodir3D::Primitive::TriangleStrip;
    default: return Vodir3D::Primitive::None;
    }
}
} // namespace

void TvnDirect3DDevice::SetDrawBindings(TvnDirect3DVertexDeclaration* declaration,
                                        TvnDirect3DVertexShader* vertexShader, TvnDirect3DPixelShader* pixelShader)
{
    mDeclaration = declaration;
    mVertexShader = vertexShader;
    mPixelShader = pixelShader;
}

HRESULT TvnDirect3DDevice::DrawPrimitivesCore(D3DPRIMITIVETYPE type, unsigned vertexCount, unsigned startVertex,
                                              unsigned indexCount, int baseVertex, unsigned startIndex)
{
    if (mDeclaration == nullptr)
        return D3DERR_INVALIDCALL;
    for (TvnDirect3DSurface* target : mRenderTargets)
        if (target != nullptr && target->GetContainer() != nullptr)
            target->GetContainer()->SetTextureMirrorDirty();
    if (indexCount != 0 && (mIndexBuffer == nullptr || mIndexBuffer->GetBuffer() == nullptr))
        return D3DERR_INVALIDCALL;
    const Vodir3D::Primitive primitive = ConvertPrimitive(type);
    Vodir3DDevice* device = GetVodir3DDevice();
    if (primitive == Vodir3D::Primitive::None)
        return D3DERR_INVALIDCALL;
    if (device == nullptr)
        return D3D_OK;

    StTvnContextLock lock(device);
    // Without a vertex shader the declaration feeds the fixed-function attribute registers.
    static const TvnDirect3DVertexShader::InputMap kNoInputs;
    const auto& inputs = mVertexShader != nullptr ? mVertexShader->GetInputMap() : kNoInputs;
    unsigned missingInputs = 0;
    Vodir3DVertexArray* array =
        mVertexShader != nullptr
            ? mDeclaration->GetK3DVertexArray(inputs, mVertexShader->GetInputSignatureId(), missingInputs)
            : mDeclaration->GetK3DVertexArrayFF();
    if (array == nullptr)
        return D3DERR_INVALIDCALL;

    // Each stream once, the first time an element the shader reads uses it.
    Vodir3DBuffer* buffers[kStreamCount] = {};
    unsigned long offsets[kStreamCount] = {};
    uint32_t strides[kStreamCount] = {};
    unsigned stridesOut[kStreamCount] = {};
    bool used[kStreamCount] = {};
    unsigned streamCount = 0;
    for (const auto& element : mDeclaration->mElements)
    {
        if (element.Stream == 0xFF)
            break;
        if (!inputs.empty() && inputs.find(uint16_t(element.Usage << 8 | element.UsageIndex)) == inputs.end())
            continue;
        const unsigned stream = element.Stream;
        if (stream >= kStreamCount || used[stream] || mStreams[stream].buffer == nullptr ||
            mStreams[stream].buffer->GetBuffer() == nullptr)
            continue;
        used[stream] = true;
        buffers[stream] = mStreams[stream].buffer->GetBuffer();
        strides[stream] = stridesOut[stream] = mStreams[stream].stride;
        offsets[stream] = mStreams[stream].offset;
        streamCount = std::max(streamCount, stream + 1);
    }
    const TvnDrawArguments::Instancing instancing =
        TvnDrawArguments::ResolveInstancing(mStreamFrequencies, used, strides);
    mLastInstanceCount = instancing.instanceCount;
    for (unsigned stream = 0; stream < streamCount; ++stream)
        if (used[stream])
            array->SetSlotDivisor(stream, instancing.divisors[stream]);
    if (indexCount != 0)
        array->SetElementArrayBinding(*mIndexBuffer->GetBuffer());
    if (streamCount != 0)
        array->SetSlotBindings(streamCount, buffers, offsets, stridesOut, false);
    device->SetVertexArray(array);

    FinalizeDepthStencilState();
    FinalizeDepthStencilBinding();
    FinalizeRasterizerState(2);
    FinalizeBlendState();

    const bool flat = mRenderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    Vodir3DShader* vertexVariant = nullptr;
    Vodir3DShader* pixelVariant = nullptr;
    if (mVertexShader != nullptr)
    {
        TvnShaderVariantKey vertexKey;
        vertexKey.mSamplerTypes = GetSamplerTextureTypes(kVertex, *mVertexShader);
        for (unsigned plane = 0; plane < 6; ++plane)
            vertexKey.SetClip(plane, (mRenderStates[D3DRS_CLIPPLANEENABLE] >> plane & 1) != 0);
        vertexKey.SetFlatShading(flat);
        FinalizeTextureState(kVertex, *mVertexShader);
        vertexVariant = mVertexShader->GetVariant(vertexKey);
    }
    if (mPixelShader != nullptr)
    {
        TvnShaderVariantKey pixelKey;
        pixelKey.mSamplerTypes = GetSamplerTextureTypes(kPixel, *mPixelShader);
        pixelKey.SetFog(TvnComputeFogModes(mRenderStates[D3DRS_FOGENABLE], mRenderStates[D3DRS_FOGTABLEMODE],
                                           mRenderStates[D3DRS_FOGVERTEXMODE], mRenderStates[D3DRS_RANGEFOGENABLE])
                            .pixel);
        pixelKey.SetFlatShading(flat);
        pixelKey.SetAlphaTestComparison(mRenderStates[D3DRS_ALPHATESTENABLE] != 0 ? mRenderStates[D3DRS_ALPHAFUNC]
                                                                                  : DWORD(D3DCMP_ALWAYS));
        FinalizeTextureState(kPixel, *mPixelShader);
        pixelVariant = mPixelShader->GetVariant(pixelKey);
    }
    if (mVertexShader == nullptr || mPixelShader == nullptr)
    {
        TvnDirect3DFFShaderManager& manager = GetFFShaderManager();
        manager.Finalize(mDeclaration, mVertexShader, mPixelShader);
        if (mVertexShader == nullptr)
            vertexVariant = manager.GetCurrentVertexShader();
        if (mPixelShader == nullptr)
            pixelVariant = manager.GetCurrentPixelShader();
    }
    if (vertexVariant == nullptr || pixelVariant == nullptr)
        return D3D_OK;
    if (mVertexShader != nullptr)
        FinalizeConstantState(kVertex, *mVertexShader, vertexVariant);
    if (mPixelShader != nullptr)
        FinalizeConstantState(kPixel, *mPixelShader, pixelVariant);
    Vodir3DShader* shaders[Vodir3D::kRenderStageCount] = {};
    shaders[0] = vertexVariant;
    shaders[4] = pixelVariant;
    device->SetRenderPipelineShaders(shaders);
    FinalizeRenderTargetState();
    if (mSkipDraw)
        return D3D_OK;

    device->SetPrimitiveType(primitive, 0);
    if (indexCount != 0)
    {
        const Vodir3D::Index indexType = mIndexBuffer->GetIndexFormat();
        const uint64_t base = uint64_t(reinterpret_cast<uintptr_t>(mIndexBuffer->GetBuffer()->GetBasePointer()));
        const uint64_t offset = TvnDrawArguments::IndexByteOffset(base, startIndex, uint32_t(indexType));
        const int vertexBase = baseVertex + mIndexBuffer->mBaseVertexIndex;
        if (instancing.instanceCount != 0)
            device->DrawIndexedInstancedPrimitives(indexCount, indexType, offset, instancing.instanceCount, vertexBase,
                                                   0);
        else
            device->DrawIndexedPrimitives(indexCount, indexType, offset, vertexBase);
    }
    else if (instancing.instanceCount != 0)
        device->DrawInstancedPrimitives(startVertex, vertexCount, instancing.instanceCount, 0);
    else
        device->DrawPrimitives(startVertex, vertexCount);
    return D3D_OK;
}

uint64_t TvnDirect3DDevice::GetSamplerTextureTypes(Stage stage, TvnDirect3DShader& shader) const
{
    uint64_t word = shader.GetUsage().mSamplerMask;
    const unsigned count = stage == kPixel ? 16 : 4;
    for (unsigned i = 0; i < count; ++i)
    {
        const uint64_t declared = (word >> (3 * i)) & 7;
        if (declared == 0)
            continue;
        const TvnDirect3DTexture* texture = mTextures[stage == kPixel ? i : 17 + i];
        uint64_t type = declared;
        if (texture != nullptr)
        {
            switch (texture->GetType())
            {
            case D3DRTYPE_TEXTURE: type = texture->IsDepthFormat() ? 4 : 1; break;
            case D3DRTYPE_CUBETEXTURE: type = 3; break;
            case D3DRTYPE_VOLUMETEXTURE: type = 2; break;
            default: type = 0; break;
            }
        }
        else if (declared == 7)
            type = 1;
        word = (word & ~(7ull << (3 * i))) | (type << (3 * i));
    }
    return word;
}

void TvnDirect3DDevice::FinalizeTextureState(Stage stage, TvnDirect3DShader& shader)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    const uint64_t word = shader.GetUsage().mSamplerMask;
    const unsigned count = stage == kPixel ? 16 : 4;
    const Vodir3D::ShaderType type = stage == kPixel ? Vodir3D::ShaderType::Pixel : Vodir3D::ShaderType::Vertex;
    const TvnLegacyPipelineStage pipelineStage = stage == kPixel ? kTvnStagePixel : kTvnStageVertex;
    for (unsigned unit = 0; unit < count; ++unit)
    {
        if (((word >> (3 * unit)) & 7) == 0)
            continue;
        TvnDirect3DTexture* texture = mTextures[stage == kPixel ? unit : 17 + unit];
        const int row = SamplerRow(stage == kPixel ? unit : D3DVERTEXTEXTURESAMPLER0 + unit);
        const bool srgb = row >= 0 && mRawSamplerStates[row][D3DSAMP_SRGBTEXTURE] != 0;
        Vodir3DResourceView* view = nullptr;
        if (texture != nullptr)
            view = srgb && texture->GetSRGBView() != nullptr ? texture->GetSRGBView() : texture->GetDefaultView();
        else if (mBlackTexture != nullptr)
            view = mBlackTexture->GetDefaultView();
        device->SetShaderStageResource(type, unit, view);
        device->SetShaderStageSampler(type, unit, GetSamplerStateObject(pipelineStage, unit));
    }
}
