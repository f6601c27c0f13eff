// The draw core: vertex input, state, shader variants and the one 3D-device draw.
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/Legacy/Core/TvnDrawArguments.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DIndexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
// Maps each Direct3D primitive type to the 3D device's; any other value gives None, which the draw
// refuses.
Vodir3D::Primitive ConvertPrimitive(D3DPRIMITIVETYPE type)
{
    switch (type)
    {
    case D3DPT_POINTLIST: return Vodir3D::Primitive::PointList;
    case D3DPT_LINELIST: return Vodir3D::Primitive::LineList;
    case D3DPT_LINESTRIP: return Vodir3D::Primitive::LineStrip;
    case D3DPT_TRIANGLELIST: return Vodir3D::Primitive::TriangleList;
    case D3DPT_TRIANGLESTRIP: return Vodir3D::Primitive::TriangleStrip;
    case D3DPT_TRIANGLEFAN: return Vodir3D::Primitive::TriangleFan;
    default: return Vodir3D::Primitive::None;
    }
}
} // namespace

// Records the declaration and shaders for the next draw and marks the derived state that a change
// makes stale.
void TvnDirect3DDevice::SetDrawBindings(TvnDirect3DVertexDeclaration* declaration,
                                        TvnDirect3DVertexShader* vertexShader, TvnDirect3DPixelShader* pixelShader)
{
    if (declaration != mDeclaration)
    {
        // Material sources and lighting depend on the declaration's colours and positions.
        mDirty.material = 1;
        mDirty.lighting = 1;
    }
    mDeclaration = declaration;
    mVertexShader = vertexShader;
    mPixelShader = pixelShader;
    // A vertex shader counts only together with a declaration that is not pre-transformed;
    // otherwise the fixed-function path is used even while a shader is set.
    const bool programmable = vertexShader != nullptr && declaration != nullptr && !declaration->mPreTransformed;
    // Switching between the programmable and fixed-function paths changes where lighting and fog
    // come from, so both are marked dirty.
    if (programmable != mProgrammable)
    {
        mProgrammable = programmable;
        mDirty.lighting = 1;
        mDirty.fog = 1;
    }
}

// Checks the draw, binds vertex input and pipeline state, then issues one of four device draws.
// The choice depends on whether indices are used and whether instancing is active. vertexCount and
// startVertex serve non-indexed draws; indexCount, baseVertex and startIndex serve indexed ones.
HRESULT TvnDirect3DDevice::DrawPrimitivesCore(D3DPRIMITIVETYPE type, unsigned vertexCount, unsigned startVertex,
                                              unsigned indexCount, int baseVertex, unsigned startIndex)
{
    if (mDeclaration == nullptr)
        return D3DERR_INVALIDCALL;
    // Render targets owned by textures are marked dirty first, ahead of every other check.
    for (TvnDirect3DSurface* target : mRenderTargets)
        if (target != nullptr && target->GetContainer() != nullptr)
            target->GetContainer()->SetTextureMirrorDirty();
    if (indexCount != 0 && (mIndexBuffer == nullptr || mIndexBuffer->GetBuffer() == nullptr))
        return D3DERR_INVALIDCALL;
    const Vodir3D::Primitive primitive = ConvertPrimitive(type);
    if (primitive == Vodir3D::Primitive::None)
        return D3DERR_INVALIDCALL;
    Vodir3DDevice* device = GetVodir3DDevice();
    // Without a 3D device the call succeeds and draws nothing.
    if (device == nullptr)
        return D3D_OK;

    StTvnContextLock lock(device);
    // The context lock covers vertex setup, state preparation and the draw.
    // FinalizeVertexAttributes may rewrite baseVertex and sets mLastInstanceCount, and both are
    // used below.
    if (!FinalizeVertexAttributes(indexCount, baseVertex))
        return D3DERR_INVALIDCALL;
    PrepareToDraw();
    // mSkipDraw is read only after PrepareToDraw has run, and a skipped draw still reports
    // success.
    if (mSkipDraw)
        return D3D_OK;

    device->SetPrimitiveType(primitive, 0);
    if (indexCount != 0)
    {
        const Vodir3D::Index indexType = mIndexBuffer->GetIndexFormat();
        const uint64_t base = uint64_t(reinterpret_cast<uintptr_t>(mIndexBuffer->GetBuffer()->GetBasePointer()));
        // The byte offset of the first index is derived from the index buffer's base pointer, the
        // start index and the index type.
        const uint64_t offset = TvnDrawArguments::IndexByteOffset(base, startIndex, uint32_t(indexType));
        // A nonzero instance count, resolved from the stream frequencies, selects the instanced
        // form of either draw.
        if (mLastInstanceCount != 0)
            device->DrawIndexedInstancedPrimitives(indexCount, indexType, offset, mLastInstanceCount, baseVertex, 0);
        else
            device->DrawIndexedPrimitives(indexCount, indexType, offset, baseVertex);
    }
    else if (mLastInstanceCount != 0)
        device->DrawInstancedPrimitives(startVertex, vertexCount, mLastInstanceCount, 0);
    else
        device->DrawPrimitives(startVertex, vertexCount);
    return D3D_OK;
}

// Picks the declaration's vertex array for the current path, binds the index buffer and one slot
// per used stream, then sets instancing divisors and the default-input slot. Finally it sets the
// array on the device. It returns false when there is no array or a stream or the default slot
// cannot be bound; baseVertex is updated in place.
bool TvnDirect3DDevice::FinalizeVertexAttributes(unsigned indexCount, int& baseVertex)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    Vodir3DVertexArray* array = nullptr;
    const TvnDirect3DVertexShader::InputMap* inputs = nullptr;
    unsigned missingInputs = 0;
    if (mProgrammable)
    {
        inputs = &mVertexShader->GetInputMap();
        // missingInputs receives the count of shader inputs that no element supplies.
        array = mDeclaration->GetK3DVertexArray(*inputs, mVertexShader->GetInputSignatureId(), missingInputs);
    }
    else
        array = mDeclaration->GetK3DVertexArrayFF();
    if (array == nullptr)
        return false;
    if (indexCount != 0)
    {
        // The index buffer's own base vertex (Direct3D 8 bindings, user-pointer indices) comes on top.
        baseVertex += mIndexBuffer->mBaseVertexIndex;
        array->SetElementArrayBinding(*mIndexBuffer->GetBuffer());
    }

    // Without base-vertex draws the base vertex is folded into the stream offsets.
    const bool baseVertexDraws = device->GetCapBits().test(23);
    const bool nativeBGRA = device->GetCapBits().test(21);
    // The low 16 bits, one per shader attribute, are rebuilt below; higher bits are kept.
    mBGRAInputMask &= ~0xFFFFu;
    // Room for the default-attribute slot after the last stream as well.
    Vodir3DBuffer* buffers[Vodir3DVertexArray::kSlotCount] = {};
    unsigned long offsets[Vodir3DVertexArray::kSlotCount] = {};
    uint32_t strides[kStreamCount] = {};
    unsigned stridesOut[Vodir3DVertexArray::kSlotCount] = {};
    bool used[kStreamCount] = {};
    unsigned streamCount = 0;
    for (size_t i = 0; i < mDeclaration->mElements.size(); ++i)
    {
        const auto& element = mDeclaration->mElements[i];
        // An element with stream 0xFF ends the declaration, as D3DDECL_END does.
        if (element.Stream == 0xFF)
            break;
        if (mProgrammable)
        {
            // Each stream once, the first time an element the shader reads uses it.
            uint32_t attribute = i < mDeclaration->mElementFormats.size() ? mDeclaration->mElementFormats[i].second : 0;
            // With an empty input map every element is bound, using the attribute from the element
            // formats. Otherwise the key is the usage in the high byte and the usage index in the
            // low byte, so usage 3 with index 1 gives 0x0301. Elements the shader does not read
            // are skipped.
            if (!inputs->empty())
            {
                const auto found = inputs->find(uint16_t(element.Usage << 8 | element.UsageIndex));
                if (found == inputs->end())
                    continue;
                attribute = found->second;
            }
            const bool bgra = i < mDeclaration->mElementFormats.size() &&
                              mDeclaration->mElementFormats[i].first == uint16_t(Vodir3D::Format::B8G8R8A8_UNORM);
            // Attributes fed B8G8R8A8_UNORM data are flagged when the device cannot read that
            // order natively; only attributes below 16 fit the mask.
            if (!nativeBGRA && attribute < 16 && bgra)
                mBGRAInputMask |= 1u << attribute;
        }
        const unsigned stream = element.Stream;
        // A stream past kStreamCount, one already bound or one without a buffer is skipped, so
        // each stream is bound from the first element that qualifies.
        if (stream >= kStreamCount || used[stream] || mStreams[stream].buffer == nullptr ||
            mStreams[stream].buffer->GetBuffer() == nullptr)
            continue;
        used[stream] = true;
        buffers[stream] = mStreams[stream].buffer->GetBuffer();
        strides[stream] = stridesOut[stream] = mStreams[stream].stride;
        offsets[stream] = mStreams[stream].offset;
        // Example: offset 64, stride 32 and base vertex 10 give 64 + 320 = 384; base vertex -3
        // with offset 64 gives -32, which fails the call.
        if (!baseVertexDraws && baseVertex != 0)
        {
            // A negative base vertex moves the offset back; one that would start before the buffer cannot be
            // bound.
            const int64_t offset =
                int64_t(mStreams[stream].offset) + int64_t(baseVertex) * mStreams[stream].stride;
            if (offset < 0)
                return false;
            offsets[stream] = static_cast<unsigned long>(offset);
        }
        // streamCount ends one past the highest bound stream, so unused lower slots are passed
        // with null buffers.
        streamCount = std::max(streamCount, stream + 1);
    }
    const TvnDrawArguments::Instancing instancing =
        TvnDrawArguments::ResolveInstancing(mStreamFrequencies, used, strides);
    // The instance count is stored so that DrawPrimitivesCore can choose the instanced draw.
    mLastInstanceCount = instancing.instanceCount;
    for (unsigned stream = 0; stream < streamCount; ++stream)
        if (used[stream])
            array->SetSlotDivisor(stream, instancing.divisors[stream]);
    if (missingInputs != 0)
    {
        // The shader's inputs that no element feeds read zeros from the slot after the declaration's last
        // stream, where the declaration put them four bytes apart.
        const unsigned slot = mDeclaration->mHighestStream + 1u;
        // Example: three missing inputs need 12 bytes of the default buffer. The call fails if the
        // declaration already reaches the last slot, or if the buffer is missing or smaller than
        // that.
        if (slot >= Vodir3DVertexArray::kSlotCount || !mDefaultAttributeBuffer ||
            uint64_t(missingInputs) * 4 > mDefaultAttributeBuffer->GetSize())
            return false;
        buffers[slot] = mDefaultAttributeBuffer.get();
        offsets[slot] = 0;
        // Stride 0 and divisor 0 make every vertex and instance read the same bytes.
        stridesOut[slot] = 0;
        array->SetSlotDivisor(slot, 0);
        streamCount = std::max(streamCount, slot + 1);
    }
    if (streamCount != 0)
        array->SetSlotBindings(streamCount, buffers, offsets, stridesOut, false);
    device->SetVertexArray(array);
    // Once the base vertex has been folded into the offsets it is zeroed, so the draw does not
    // apply it a second time.
    if (!baseVertexDraws)
        baseVertex = 0;
    return true;
}

// Returns the shader's sampler mask, three bits per sampler, with each declared type replaced by
// the code of the texture actually bound. A 2D texture gives 1 (4 for a depth format), a cube 3, a
// volume 2 and any other type 0. Pixel shaders have 16 samplers; vertex shaders have 4, whose
// textures sit at mTextures index 17 and up.
uint64_t TvnDirect3DDevice::GetSamplerTextureTypes(Stage stage, TvnDirect3DShader& shader) const
{
    uint64_t word = shader.GetUsage().mSamplerMask;
    const unsigned count = stage == kPixel ? 16 : 4;
    for (unsigned i = 0; i < count; ++i)
    {
        // Example: sampler 2 occupies bits 6 to 8.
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

// Fills fog start, end and density for the current pixel fog mode; any other mode keeps the
// pass-through defaults.
void TvnDirect3DDevice::GetCurrentFogParameters(float& start, float& end, float& density) const
{
    // Start 1 and end 0 pass a fog value written by a vertex shader through unchanged.
    start = 1.0f;
    end = 0.0f;
    density = 0.0f;
    // The exponential modes use only the density, read from the float bits of its render state.
    if (mPixelFogMode == D3DFOG_EXP || mPixelFogMode == D3DFOG_EXP2)
        density = std::bit_cast<float>(uint32_t(mRenderStates[D3DRS_FOGDENSITY]));
    else if (mPixelFogMode == D3DFOG_LINEAR && !mProgrammable &&
             (mDeclaration == nullptr || !mDeclaration->mPreTransformed) &&
             (mRenderStates[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ||
              mRenderStates[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE))
    {
        start = std::max(std::bit_cast<float>(uint32_t(mRenderStates[D3DRS_FOGSTART])), 0.0f);
        end = std::bit_cast<float>(uint32_t(mRenderStates[D3DRS_FOGEND]));
        // Equal values would leave a zero range, so end moves to the next float above start; a
        // start of 5 gives an end just above 5.
        if (end == start)
            end = std::nextafter(start, std::numeric_limits<float>::infinity());
    }
}

// Binds a view for every sampler the shader declares and finalizes that sampler's state; units it
// does not declare are left unchanged.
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
        // The bound texture passes through ResolveRenderTargetFeedback before a view is chosen.
        TvnDirect3DTexture* texture = ResolveRenderTargetFeedback(mTextures[stage == kPixel ? unit : 17 + unit]);
        const int row = SamplerRow(stage == kPixel ? unit : D3DVERTEXTEXTURESAMPLER0 + unit);
        // A negative sampler row means no sRGB sampling.
        const bool srgb = row >= 0 && mRawSamplerStates[row][D3DSAMP_SRGBTEXTURE] != 0;
        Vodir3DResourceView* view = nullptr;
        // The sRGB view is used only when the sampler state asks for it and the texture has one.
        // Without a texture the black dummy's view is bound, or null if that texture was never
        // created.
        if (texture != nullptr)
            view = srgb && texture->GetSRGBView() != nullptr ? texture->GetSRGBView() : texture->GetDefaultView();
        else if (mBlackTexture != nullptr)
            view = mBlackTexture->GetDefaultView();
        device->SetShaderStageResource(type, unit, view);
        FinalizeSamplerState(pipelineStage, unit);
    }
}
