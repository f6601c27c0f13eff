#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DShaderReflection.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionMatrices.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"

#include <NDataDigest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

template <class State>
size_t TvnFixedFunctionStateHash<State>::operator()(const State& state) const
{
    return size_t(NDataDigest::GetRuntime64(&state, sizeof(State), 0));
}
template struct TvnFixedFunctionStateHash<TvnFixedFunctionVertexState>;
template struct TvnFixedFunctionStateHash<TvnFixedFunctionPixelState>;

TvnDirect3DFFShaderManager& TvnDirect3DDevice::GetFFShaderManager()
{
    if (!mFFShaderManager)
        mFFShaderManager = std::make_unique<TvnDirect3DFFShaderManager>(*this);
    return *mFFShaderManager;
}

namespace
{
namespace M = TvnFixedFunctionMatrices;
using Register = std::array<float, 4>;

constexpr unsigned kFFSlot = 3;
constexpr unsigned kTextureMatrices = 8;
constexpr unsigned kBlendMatrices = 40;
constexpr unsigned kClipPlanes = 52;
constexpr unsigned kNormalMatrix = 58;
constexpr unsigned kMaterial = 61;
constexpr unsigned kGlobalAmbient = 65;
constexpr unsigned kLights = 66;
constexpr unsigned kBlendNormalMatrices = 122;

DWORD RenderState(const TvnDirect3DDevice& device, DWORD state)
{
    DWORD value = 0;
    device.GetRenderState(state, &value);
    return value;
}

float RenderStateFloat(const TvnDirect3DDevice& device, DWORD state)
{
    return std::bit_cast<float>(uint32_t(RenderState(device, state)));
}

D3DMATRIX Transform(const TvnDirect3DDevice& device, DWORD type)
{
    D3DMATRIX matrix = M::Identity();
    device.GetTransform(type, &matrix);
    return matrix;
}

// Column c of a matrix: dotted with a row vector it gives component c of the product.
Register Column(const D3DMATRIX& m, unsigned c, bool zeroW = false)
{
    return {m.m[0][c], m.m[1][c], m.m[2][c], zeroW ? 0.0f : m.m[3][c]};
}

void StoreColumns(Register* out, const D3DMATRIX& m, unsigned count)
{
    for (unsigned c = 0; c < count; ++c)
        out[c] = Column(m, c, count == 3);
}

Register Color(const D3DCOLORVALUE& c)
{
    return {c.r, c.g, c.b, c.a};
}

// The core's constant-buffer description with the given size.
std::unique_ptr<Vodir3DBuffer> MakeBuffer(Vodir3DDevice& device, unsigned registers, const char* name)
{
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 2;
    desc.binding = 64;
    desc.usage = 1;
    desc.storageFlags = 4 | 0x10;
    desc.bufferBinding = 5;
    desc.size = uint64_t(registers) * 16;
    return device.CreateBuffer(desc, nullptr, NString(name), false);
}

// A copy whose padding bytes are zero, so that equal states compare equal byte for byte.
TvnFixedFunctionPixelState Canonical(const TvnFixedFunctionPixelState& state)
{
    TvnFixedFunctionPixelState out;
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
    out.vertexOutputMask = state.vertexOutputMask;
    for (unsigned i = 0; i < TvnFixedFunctionPixelState::kStages; ++i)
    {
        const auto& from = state.stages[i];
        auto& to = out.stages[i];
        to.colorOp = from.colorOp;
        to.colorArg1 = from.colorArg1;
        to.colorArg2 = from.colorArg2;
        to.colorArg0 = from.colorArg0;
        to.alphaOp = from.alphaOp;
        to.alphaArg1 = from.alphaArg1;
        to.alphaArg2 = from.alphaArg2;
        to.alphaArg0 = from.alphaArg0;
        to.resultArg = from.resultArg;
        to.textureType = from.textureType;
        to.yuv = from.yuv;
        to.bgrx = from.bgrx;
    }
    out.global.alphaTestFunction = state.global.alphaTestFunction;
    out.global.flatShading = state.global.flatShading;
    out.global.lodBiasEmulation = state.global.lodBiasEmulation;
    out.global.pixelFogMode = state.global.pixelFogMode;
    out.global.skipDraw = state.global.skipDraw;
    return out;
}
} // namespace

TvnDirect3DFFShaderManager::TvnDirect3DFFShaderManager(TvnDirect3DDevice& device) : mDevice(device)
{
    mVertexShaders.max_load_factor(0.9f);
    mPixelShaders.max_load_factor(0.9f);
    std::memset(static_cast<void*>(&mPixelState), 0, sizeof(mPixelState));
}

TvnDirect3DFFShaderManager::~TvnDirect3DFFShaderManager()
{
    StTvnContextLock lock(mDevice.GetVodir3DDevice());
    mVertexConstants.reset();
    mPixelConstants.reset();
    mVertexShaders.clear();
    mPixelShaders.clear();
}

void TvnDirect3DFFShaderManager::Finalize(const TvnDirect3DVertexDeclaration* declaration,
                                          TvnDirect3DVertexShader* vertexShader, TvnDirect3DPixelShader* pixelShader)
{
    if (vertexShader == nullptr)
    {
        mVertexState = TvnFixedFunctionVertexState::FromDevice(mDevice, declaration, false);
        auto found = mVertexShaders.find(mVertexState);
        mCurrentVertexShader = found != mVertexShaders.end() ? found->second.get() : CreateVertexShader(declaration);
        FinalizeVertexShaderConstantsFF();
    }
    if (pixelShader == nullptr)
    {
        UpdatePixelState(vertexShader);
        auto found = mPixelShaders.find(mPixelState);
        mCurrentPixelShader = found != mPixelShaders.end() ? found->second.get() : CreatePixelShader();
        // The stages' textures and samplers, at the units the generated shader samples.
        if (Vodir3DDevice* device = mDevice.GetVodir3DDevice())
            for (unsigned i = 0; i < TvnFixedFunctionPixelState::kStages; ++i)
            {
                if (mPixelState.stages[i].colorOp == D3DTOP_DISABLE)
                    break;
                if (mPixelState.stages[i].textureType == 0)
                    continue;
                TvnDirect3DTexture* texture = mDevice.GetTexture(i);
                DWORD srgb = 0;
                mDevice.GetSamplerState(i, D3DSAMP_SRGBTEXTURE, &srgb);
                Vodir3DResourceView* view = nullptr;
                if (texture != nullptr)
                    view = srgb != 0 && texture->GetSRGBView() != nullptr ? texture->GetSRGBView()
                                                                          : texture->GetDefaultView();
                device->SetShaderStageResource(Vodir3D::ShaderType::Pixel, i, view);
                device->SetShaderStageSampler(Vodir3D::ShaderType::Pixel, i,
                                              mDevice.GetSamplerStateObject(kTvnStagePixel, i));
            }
        FinalizePixelShaderConstants();
    }
}

void TvnDirect3DFFShaderManager::UpdatePixelState(TvnDirect3DVertexShader* vertexShader)
{
    TvnFixedFunctionPixelState state;
    const DWORD blendStages = mDevice.GetCaps().MaxTextureBlendStages;
    const unsigned stageCount = blendStages != 0 ? std::min<unsigned>(blendStages, 8) : 8;
    TvnNormalizeTextureCombine(
        state, stageCount,
        [this](unsigned stage, DWORD type)
        {
            DWORD value = 0;
            mDevice.GetTextureStageState(stage, type, &value);
            return value;
        },
        [this](unsigned stage)
        {
            TvnBoundTextureInfo info;
            const TvnDirect3DTexture* texture = mDevice.GetTexture(stage);
            if (texture == nullptr)
                return info;
            info.bound = true;
            info.resourceType = texture->GetType();
            const uint32_t format = texture->GetFormat();
            info.yuv = format == MAKEFOURCC('U', 'Y', 'V', 'Y') || format == MAKEFOURCC('Y', 'U', 'Y', '2');
            info.xrgb = format == D3DFMT_X8R8G8B8;
            return info;
        },
        false);
    state.vertexOutputMask = vertexShader != nullptr ? vertexShader->GetUsage().mVaryingMask : 0xFFFF;
    state.global.alphaTestFunction =
        RenderState(mDevice, D3DRS_ALPHATESTENABLE) != 0 ? RenderState(mDevice, D3DRS_ALPHAFUNC) : DWORD(D3DCMP_ALWAYS);
    state.global.flatShading = RenderState(mDevice, D3DRS_SHADEMODE) == D3DSHADE_FLAT ? 1 : 0;
    state.global.pixelFogMode =
        TvnComputeFogModes(RenderState(mDevice, D3DRS_FOGENABLE), RenderState(mDevice, D3DRS_FOGTABLEMODE),
                           RenderState(mDevice, D3DRS_FOGVERTEXMODE), RenderState(mDevice, D3DRS_RANGEFOGENABLE))
            .pixel;
    mPixelState = Canonical(state);
}

Vodir3DShader* TvnDirect3DFFShaderManager::CreateVertexShader(const TvnDirect3DVertexDeclaration* declaration)
{
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (device == nullptr)
        return nullptr;
    TvnShaderVariantKey key;
    TvnDirect3DShaderTranslation job(mDevice, Vodir3D::ShaderType::Vertex, "Fixed-function vertex shader", nullptr,
                                     key, false);
    job.SetFixedFunctionVertexInput(&mVertexState, declaration);
    job.TranslateFixedFunction();
    StTvnContextLock lock(device);
    std::unique_ptr<Vodir3DShader> shader = device->CreateShader(job.TakeReflection());
    if (shader)
    {
        shader->SetName(NString(job.GetName().c_str()));
        shader->AttachSource(job.TakeText());
        shader->Compile();
    }
    // Kept whatever the translation or the compile gave, so that a failing state is not translated again.
    std::unique_ptr<Vodir3DShader>& slot = mVertexShaders[mVertexState];
    slot = std::move(shader);
    return slot.get();
}

Vodir3DShader* TvnDirect3DFFShaderManager::CreatePixelShader()
{
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (device == nullptr)
        return nullptr;
    // BGRx textures are sampled and sampler LOD bias applied natively by the 3D devices here, so the key keeps
    // those flags clear.
    TvnShaderVariantKey key;
    TvnDirect3DShaderTranslation job(mDevice, Vodir3D::ShaderType::Pixel, "Fixed-function fragment shader", nullptr,
                                     key, false);
    job.SetFixedFunctionPixelInput(&mPixelState);
    job.TranslateFixedFunction();
    StTvnContextLock lock(device);
    std::unique_ptr<Vodir3DShader> shader = device->CreateShader(job.TakeReflection());
    if (shader)
    {
        shader->SetName(NString(job.GetName().c_str()));
        shader->AttachSource(job.TakeText());
        shader->Compile();
    }
    std::unique_ptr<Vodir3DShader>& slot = mPixelShaders[mPixelState];
    slot = std::move(shader);
    return slot.get();
}

void TvnDirect3DFFShaderManager::CreateVertexConstantBuffer()
{
    if (Vodir3DDevice* device = mDevice.GetVodir3DDevice())
    {
        StTvnContextLock lock(device);
        mVertexConstants = MakeBuffer(*device, kVertexRegisters, "FF vertex constants");
    }
}

void TvnDirect3DFFShaderManager::CreatePixelConstantBuffer()
{
    if (Vodir3DDevice* device = mDevice.GetVodir3DDevice())
    {
        StTvnContextLock lock(device);
        mPixelConstants = MakeBuffer(*device, kPixelRegisters, "FF pixel constants");
    }
}

void TvnDirect3DFFShaderManager::Upload(bool pixel, unsigned first, unsigned highest, const Register* registers)
{
    std::unique_ptr<Vodir3DBuffer>& buffer = pixel ? mPixelConstants : mVertexConstants;
    if (!buffer)
        pixel ? CreatePixelConstantBuffer() : CreateVertexConstantBuffer();
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (!buffer || device == nullptr || first > highest)
        return;
    buffer->BufferSubData(first * 16ul, (highest - first + 1) * 16ul, registers + first);
    device->SetShaderStageConstantBuffer(pixel ? Vodir3D::ShaderType::Pixel : Vodir3D::ShaderType::Vertex, kFFSlot,
                                         buffer.get(), 0, (highest + 1) * 16);
}

void TvnDirect3DFFShaderManager::FinalizeVertexShaderConstantsFF()
{
    Register registers[kVertexRegisters] = {};
    unsigned highest = 7;
    const TvnFixedFunctionVertexState& state = mVertexState;
    const bool pretransformed = state.preTransformed != 0;
    const D3DMATRIX view = Transform(mDevice, D3DTS_VIEW);
    const int coordinateSystem = mDevice.IsLeftHandedCoordinateSystem() ? 0 : 1;
    D3DMATRIX worldView[4];
    for (unsigned k = 0; k < 4; ++k)
        worldView[k] = M::Multiply(Transform(mDevice, D3DTS_WORLDMATRIX(k)), view);

    D3DMATRIX projection;
    if (pretransformed)
    {
        const TvnDirect3DSurface* target = mDevice.GetRenderTarget(0);
        const float width = target != nullptr ? float(target->GetWidth()) : 1.0f;
        const float height = target != nullptr ? float(target->GetHeight()) : 1.0f;
        projection = M::PretransformedProjection(width, height, coordinateSystem, true);
    }
    else
    {
        TvnViewPort viewport{};
        mDevice.GetViewport(&viewport);
        projection = M::AdjustedProjection(Transform(mDevice, D3DTS_PROJECTION), float(viewport.Width),
                                           float(viewport.Height), coordinateSystem, true);
        StoreColumns(registers + 0, worldView[0], 4);
    }
    StoreColumns(registers + 4, projection, 4);

    for (unsigned i = 0; i < 8; ++i)
        if (state.textureTransformCount[i] != 0)
        {
            StoreColumns(registers + kTextureMatrices + 4 * i, Transform(mDevice, D3DTS_TEXTURE0 + i), 4);
            highest = std::max(highest, kTextureMatrices + 4 * i + 3);
        }
    if (!pretransformed)
        for (unsigned k = 0; k < state.blendWeightCount && k < 3; ++k)
        {
            StoreColumns(registers + kBlendMatrices + 4 * k, worldView[k + 1], 4);
            highest = std::max(highest, kBlendMatrices + 4 * k + 3);
        }
    for (unsigned i = 0; i < 6; ++i)
        if ((state.clipPlaneMask >> i & 1) != 0)
        {
            mDevice.GetClipPlane(i, registers[kClipPlanes + i].data());
            highest = std::max(highest, kClipPlanes + i);
        }
    if (state.lighting != 0)
    {
        StoreColumns(registers + kNormalMatrix, M::NormalMatrix(worldView[0]), 3);
        TvnMaterial material{};
        mDevice.GetMaterial(&material);
        registers[kMaterial] = Color(material.Diffuse);
        registers[kMaterial + 1] = {material.Specular.r, material.Specular.g, material.Specular.b, material.Power};
        registers[kMaterial + 2] = Color(material.Ambient);
        registers[kMaterial + 3] = Color(material.Emissive);
        float ambient[4];
        TvnDirect3DDevice::ConvertTvnARGB(RenderState(mDevice, D3DRS_AMBIENT), ambient);
        registers[kGlobalAmbient] = {ambient[0], ambient[1], ambient[2], ambient[3]};
        highest = std::max(highest, kGlobalAmbient);
        for (unsigned i = 0; i < 8; ++i)
        {
            if (state.lightTypes[i] == 0)
                continue;
            TvnLight light{};
            mDevice.GetLight(i, &light);
            Register* r = registers + kLights + 7 * i;
            r[0] = Color(light.Ambient);
            r[1] = Color(light.Diffuse);
            r[2] = Color(light.Specular);
            float position[4];
            M::TransformPoint(view, {light.Position.x, light.Position.y, light.Position.z}, position);
            r[3] = {position[0], position[1], position[2], 1.0f};
            const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
            for (unsigned c = 0; c < 3; ++c)
                r[4][c] = d[0] * view.m[0][c] + d[1] * view.m[1][c] + d[2] * view.m[2][c];
            r[4][3] = 1.0f;
            r[5] = {light.Range, light.Falloff, std::cos(light.Theta * 0.5f), std::cos(light.Phi * 0.5f)};
            r[6] = {light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f};
            highest = std::max(highest, kLights + 7 * i + 6);
        }
        for (unsigned k = 0; k < state.blendWeightCount && k < 3; ++k)
        {
            StoreColumns(registers + kBlendNormalMatrices + 3 * k, M::NormalMatrix(worldView[k + 1]), 3);
            highest = std::max(highest, kBlendNormalMatrices + 3 * k + 2);
        }
    }
    Upload(false, pretransformed ? 4 : 0, highest, registers);
}

void TvnDirect3DFFShaderManager::FinalizeVertexShaderConstants()
{
    Register registers[kVertexRegisters] = {};
    const DWORD mask = RenderState(mDevice, D3DRS_CLIPPLANEENABLE) & 0x3F;
    if (mask == 0)
        return;
    unsigned lowest = kVertexRegisters;
    unsigned highest = 0;
    for (unsigned i = 0; i < 6; ++i)
        if ((mask >> i & 1) != 0)
        {
            mDevice.GetClipPlane(i, registers[kClipPlanes + i].data());
            lowest = std::min(lowest, kClipPlanes + i);
            highest = std::max(highest, kClipPlanes + i);
        }
    Upload(false, lowest, highest, registers);
}

void TvnDirect3DFFShaderManager::FinalizePixelShaderConstants()
{
    Register registers[kPixelRegisters] = {};
    unsigned highest = 1;
    const float(&factor)[4] = mDevice.GetTextureFactor();
    registers[0] = {factor[0], factor[1], factor[2], factor[3]};
    const DWORD reference = std::min<DWORD>(RenderState(mDevice, D3DRS_ALPHAREF), 255);
    registers[1] = {float(reference) / 255.0f + 0.00001f, RenderState(mDevice, D3DRS_SPECULARENABLE) != 0 ? 1.0f : 0.0f,
                    0.0f, 0.0f};
    if (RenderState(mDevice, D3DRS_FOGENABLE) != 0)
    {
        const float start = RenderStateFloat(mDevice, D3DRS_FOGSTART);
        const float end = RenderStateFloat(mDevice, D3DRS_FOGEND);
        registers[2] = {end != start ? 1.0f / (end - start) : 0.0f, end, RenderStateFloat(mDevice, D3DRS_FOGDENSITY),
                        0.0f};
        float color[4];
        TvnDirect3DDevice::ConvertTvnARGB(RenderState(mDevice, D3DRS_FOGCOLOR), color);
        registers[3] = {color[0], color[1], color[2], 0.0f};
        highest = 3;
    }
    for (unsigned i = 0; i < 8; ++i)
    {
        DWORD op = 0;
        mDevice.GetTextureStageState(i, D3DTSS_COLOROP, &op);
        if (op == D3DTOP_DISABLE)
            break;
        if (op != D3DTOP_BUMPENVMAP && op != D3DTOP_BUMPENVMAPLUMINANCE)
            continue;
        DWORD values[4] = {};
        for (unsigned v = 0; v < 4; ++v)
            mDevice.GetTextureStageState(i, D3DTSS_BUMPENVMAT00 + v, &values[v]);
        registers[4 + 2 * i] = {std::bit_cast<float>(uint32_t(values[0])), std::bit_cast<float>(uint32_t(values[1])),
                                std::bit_cast<float>(uint32_t(values[2])), std::bit_cast<float>(uint32_t(values[3]))};
        highest = std::max(highest, 4 + 2 * i);
        if (op == D3DTOP_BUMPENVMAPLUMINANCE)
        {
            DWORD scale = 0;
            DWORD offset = 0;
            mDevice.GetTextureStageState(i, D3DTSS_BUMPENVLSCALE, &scale);
            mDevice.GetTextureStageState(i, D3DTSS_BUMPENVLOFFSET, &offset);
            registers[5 + 2 * i] = {std::bit_cast<float>(uint32_t(scale)), std::bit_cast<float>(uint32_t(offset)),
                                    0.0f, 0.0f};
            highest = std::max(highest, 5 + 2 * i);
        }
    }
    Upload(true, 0, highest, registers);
}
