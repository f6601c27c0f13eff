/*
 * Caches fixed-function shaders by state key, translates and compiles the ones not yet seen, and
 * uploads their constant registers. Each draw calls Finalize with the stages that run
 * fixed-function. Finalize copies the device's fixed-function state into mVertexKey or
 * mPixelState, looks the shader up in its map or creates it, puts it into pipeline slot 0 or 4,
 * and then fills that stage's constants. Upload writes a register range into a constant buffer
 * that is created on first use and bound at slot 3. The register constants below give each matrix,
 * plane, material and light a fixed place in the vertex constant buffer.
 */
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
#include "Direct3D/Shared/TvnDeviceFacts.h"

#include <NDataDigest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

template <class State>
size_t TvnFixedFunctionStateHash<State>::operator()(const State& state) const
{
    // The hash digests the raw bytes of the whole key, so two states hash alike only when every
    // byte matches.
    return size_t(NDataDigest::GetRuntime64(&state, sizeof(State), 0));
}
// These explicit instantiations cover the two key types used by the shader maps.
template struct TvnFixedFunctionStateHash<TvnDirect3DFFShaderManager::VertexKey>;
template struct TvnFixedFunctionStateHash<TvnFixedFunctionPixelState>;

namespace
{
namespace M = TvnFixedFunctionMatrices;
using Register = std::array<float, 4>;

// Both stages bind their fixed-function constants at this one slot.
constexpr unsigned kFFSlot = 3;
// Shader-variant feature bits of the 3D device: BGRx sampling and sampler LOD bias emulated in shaders.
constexpr unsigned kTextureMatrices = 8;
// The register layout is as follows: world-view at 0-3, projection at 4-7, eight texture matrices
// at 8-39, three blend matrices at 40-51, six clip planes at 52-57, the normal matrix at 58-60,
// material at 61-64, global ambient at 65, eight lights of 7 registers each at 66-121, and three
// blend normal matrices at 122-130.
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

D3DMATRIX Transform(const TvnDirect3DDevice& device, DWORD type)
{
    // The matrix starts as identity, so it stays identity if the device writes nothing.
    D3DMATRIX matrix = M::Identity();
    device.GetTransform(type, &matrix);
    return matrix;
}

// Column c of a matrix: dotted with a row vector it gives component c of the product.
Register Column(const D3DMATRIX& m, unsigned c, bool zeroW = false)
{
    return {m.m[0][c], m.m[1][c], m.m[2][c], zeroW ? 0.0f : m.m[3][c]};
}

// With a count of 3 the w component is zeroed, which stores a 3x3 normal matrix as three float4
// registers.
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
    // Each register is one float4, which is 16 bytes.
    desc.size = uint64_t(registers) * 16;
    return device.CreateBuffer(desc, nullptr, NString(name), false);
}
} // namespace

TvnDirect3DFFShaderManager::TvnDirect3DFFShaderManager(TvnDirect3DDevice& device) : mDevice(device)
{
    mVertexShaders.max_load_factor(0.9f);
    mPixelShaders.max_load_factor(0.9f);
}

TvnDirect3DFFShaderManager::~TvnDirect3DFFShaderManager()
{
    // The device context is locked while the buffers and cached shaders are released.
    StTvnContextLock lock(mDevice.GetVodir3DDevice());
    mVertexConstants.reset();
    mPixelConstants.reset();
    mVertexShaders.clear();
    mPixelShaders.clear();
}

void TvnDirect3DFFShaderManager::Finalize(TvnDirect3DDevice& device, bool vertexStage, bool pixelStage,
                                          Vodir3DShader* (&shaders)[Vodir3D::kRenderStageCount])
{
    // A device other than the owning one is ignored, and the slots are left untouched.
    if (&device != &mDevice)
        return;
    if (vertexStage)
    {
        const TvnDirect3DVertexDeclaration* declaration = mDevice.GetDrawDeclaration();
        mVertexKey.state = mDevice.GetFixedFunctionVertexState();
        // Besides the vertex state, the key holds the declaration hash, with 0 for no declaration,
        // and the coordinate mode.
        mVertexKey.declarationHash = declaration != nullptr ? declaration->mHash : 0;
        mVertexKey.coordinateMode = mDevice.GetCoordinateMode();
        auto found = mVertexShaders.find(mVertexKey);
        // A cache miss translates and compiles a new shader, which also stores it in the map.
        mCurrentVertexShader = found != mVertexShaders.end() ? found->second.get() : CreateVertexShader();
        shaders[0] = mCurrentVertexShader;
        FinalizeVertexShaderConstantsFF();
    }
    if (pixelStage)
    {
        mPixelState = mDevice.GetFixedFunctionPixelState();
        auto found = mPixelShaders.find(mPixelState);
        mCurrentPixelShader = found != mPixelShaders.end() ? found->second.get() : CreatePixelShader();
        shaders[4] = mCurrentPixelShader;
        FinalizePixelShaderConstants();
    }
}

Vodir3DShader* TvnDirect3DFFShaderManager::CreateVertexShader()
{
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    // When there is no device, null is returned and nothing is cached, so a later call tries
    // again.
    if (device == nullptr)
        return nullptr;
    TvnShaderVariantKey key;
    TvnDirect3DShaderTranslation job(mDevice, Vodir3D::ShaderType::Vertex, "Fixed-function vertex shader", nullptr,
                                     key, false);
    job.SetFixedFunctionVertexInput(&mVertexKey.state, mDevice.GetDrawDeclaration());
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
    std::unique_ptr<Vodir3DShader>& slot = mVertexShaders[mVertexKey];
    slot = std::move(shader);
    return slot.get();
}

Vodir3DShader* TvnDirect3DFFShaderManager::CreatePixelShader()
{
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (device == nullptr)
        return nullptr;
    // BGRx sampling and the sampler LOD bias go into the key when the 3D device emulates them in shaders.
    TvnShaderVariantKey key;
    const uint32_t features = TvnDeviceFacts::GetShaderVariantFeatures(*device);
    if ((features >> kFeatureBGRxEmulation & 1) != 0)
        for (unsigned stage = 0; stage < TvnFixedFunctionPixelState::kStages; ++stage)
            key.SetBGRxSample(stage, mPixelState.stages[stage].bgrx != 0);
    if ((features >> kFeatureLODBiasEmulation & 1) != 0)
        key.SetUsesSamplerStateLODBias(mPixelState.global.lodBiasEmulation != 0);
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
    // As with vertex shaders, a null or failed shader is cached under this state.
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

// Upload writes registers first through highest and binds the buffer with a size that covers 0
// through highest. For example, first = 4 and highest = 7 writes 64 bytes at offset 64 and binds
// 128 bytes.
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
    // Upload starts from 7 because world-view and projection always take registers 0-7.
    unsigned highest = 7;
    const TvnFixedFunctionVertexState& state = mVertexKey.state;
    const bool pretransformed = mVertexKey.coordinateMode == 1;
    const D3DMATRIX view = Transform(mDevice, D3DTS_VIEW);
    // Pre-transformed draws skip the world-view. Upload then starts at register 4, and registers
    // 0-3 in the buffer keep their earlier contents.
    if (!pretransformed)
        StoreColumns(registers + 0, mDevice.GetFFWorldView(0), 4);
    StoreColumns(registers + 4, mDevice.GetFFProjection(), 4);

    for (unsigned i = 0; i < 8; ++i)
        if (state.textureTransformFlags[i] != 0)
        {
            // Texture matrix i takes four registers at 8 + 4i. For example, stage 2 uses registers
            // 16-19.
            StoreColumns(registers + kTextureMatrices + 4 * i, Transform(mDevice, D3DTS_TEXTURE0 + i), 4);
            highest = std::max(highest, kTextureMatrices + 4 * i + 3);
        }
    if (!pretransformed)
        for (unsigned k = 0; k < state.vertexBlendCount && k < 3; ++k)
        {
            StoreColumns(registers + kBlendMatrices + 4 * k, mDevice.GetFFWorldView(k + 1), 4);
            highest = std::max(highest, kBlendMatrices + 4 * k + 3);
        }
    for (unsigned i = 0; i < 6; ++i)
        if ((state.clipPlaneMask >> i & 1) != 0)
        {
            mDevice.GetClipPlane(i, registers[kClipPlanes + i].data());
            highest = std::max(highest, kClipPlanes + i);
        }
    if (state.lighting != 0 && !pretransformed)
    {
        StoreColumns(registers + kNormalMatrix, mDevice.GetFFNormalMatrix(0), 3);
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
            // The light position is moved into view space with the full view matrix. The direction
            // below uses only its upper 3x3 part, with no translation.
            M::TransformPoint(view, {light.Position.x, light.Position.y, light.Position.z}, position);
            r[3] = {position[0], position[1], position[2], 1.0f};
            const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
            for (unsigned c = 0; c < 3; ++c)
                r[4][c] = d[0] * view.m[0][c] + d[1] * view.m[1][c] + d[2] * view.m[2][c];
            r[4][3] = 1.0f;
            // Spot angles are stored as cosines of half the cone angles.
            r[5] = {light.Range, light.Falloff, std::cos(light.Theta * 0.5f), std::cos(light.Phi * 0.5f)};
            r[6] = {light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f};
            highest = std::max(highest, kLights + 7 * i + 6);
        }
        for (unsigned k = 0; k < state.vertexBlendCount && k < 3; ++k)
        {
            StoreColumns(registers + kBlendNormalMatrices + 3 * k, mDevice.GetFFNormalMatrix(k + 1), 3);
            highest = std::max(highest, kBlendNormalMatrices + 3 * k + 2);
        }
    }
    Upload(false, pretransformed ? 4 : 0, highest, registers);
}

void TvnDirect3DFFShaderManager::FinalizeVertexShaderConstants()
{
    Register registers[kVertexRegisters] = {};
    // Only clip planes are refreshed here. With no plane enabled, nothing is uploaded.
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
    // Only the span from the lowest to the highest enabled plane is written.
    Upload(false, lowest, highest, registers);
}

void TvnDirect3DFFShaderManager::FinalizePixelShaderConstants()
{
    Register registers[kPixelRegisters] = {};
    unsigned highest = 1;
    const float(&factor)[4] = mDevice.GetTextureFactor();
    registers[0] = {factor[0], factor[1], factor[2], factor[3]};
    // The reference is clamped to 255 and scaled to 0-1 with a small offset added. For example,
    // 128 gives about 0.50197.
    const DWORD reference = std::min<DWORD>(RenderState(mDevice, D3DRS_ALPHAREF), 255);
    registers[1] = {float(reference) / 255.0f + 0.00001f, RenderState(mDevice, D3DRS_SPECULARENABLE) != 0 ? 1.0f : 0.0f,
                    0.0f, 0.0f};
    if (mDevice.GetFixedFunctionPixelState().global.pixelFogMode != 0)
    {
        float start = 1.0f, end = 0.0f, density = 0.0f;
        mDevice.GetCurrentFogParameters(start, end, density);
        // Register 2 holds the reciprocal of the fog range, end, and density. Register 3 holds the
        // RGB fog color with w set to 0.
        registers[2] = {1.0f / (end - start), end, density, 0.0f};
        float color[4];
        TvnDirect3DDevice::ConvertTvnARGB(RenderState(mDevice, D3DRS_FOGCOLOR), color);
        registers[3] = {color[0], color[1], color[2], 0.0f};
        highest = 3;
    }
    // The scan stops at the first stage whose color op is disabled, so later bump stages get no
    // constants.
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
        // Each bump matrix value is a float kept in a DWORD stage state, so its bits are
        // reinterpreted rather than converted. Stage i uses register 4 + 2i.
        registers[4 + 2 * i] = {std::bit_cast<float>(uint32_t(values[0])), std::bit_cast<float>(uint32_t(values[1])),
                                std::bit_cast<float>(uint32_t(values[2])), std::bit_cast<float>(uint32_t(values[3]))};
        highest = std::max(highest, 4 + 2 * i);
        if (op == D3DTOP_BUMPENVMAPLUMINANCE)
        {
            DWORD scale = 0;
            DWORD offset = 0;
            mDevice.GetTextureStageState(i, D3DTSS_BUMPENVLSCALE, &scale);
            mDevice.GetTextureStageState(i, D3DTSS_BUMPENVLOFFSET, &offset);
            // The luminance scale and offset go into the register right after that stage's matrix,
            // at 5 + 2i.
            registers[5 + 2 * i] = {std::bit_cast<float>(uint32_t(scale)), std::bit_cast<float>(uint32_t(offset)),
                                    0.0f, 0.0f};
            highest = std::max(highest, 5 + 2 * i);
        }
    }
    Upload(true, 0, highest, registers);
}
