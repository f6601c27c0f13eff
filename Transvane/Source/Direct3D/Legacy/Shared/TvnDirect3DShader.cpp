/*
 * Keeps a Direct3D 9 shader's bytecode and translates it on demand into 3D-device shaders, one per
 * variant key, cached by the key's hash. Attaching a binary compiles the default key at once with
 * shareUsage set, so the usage table is filled before later lookups mask their keys with its
 * sampler mask. GetVariant looks up the masked key and on a miss goes to CompileAndAddToMap, which
 * translates outside the context lock and then rechecks and stores inside it. Vertex shaders also
 * record their input semantics as an input map and signature id, and both stages pull
 * fixed-function constants when the render states that need them are on.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DShaderReflection.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DWarmer.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"

#include <atomic>
#include <cstring>
#include <functional>

namespace
{
std::string NameFromHints()
{
    // The two hints are joined with '_': "water" and "ocean" give "water_ocean"; with only the
    // effect hint the name is that hint alone, and with neither it is empty.
    std::string name = TvnGetShaderNameHint() != nullptr ? TvnGetShaderNameHint() : "";
    if (const char* effect = TvnGetShaderEffectNameHint())
    {
        if (!name.empty())
            name += '_';
        name += effect;
    }
    return name;
}

} // namespace

TvnDirect3DShader::TvnDirect3DShader(TvnDirect3DDevice& device, Vodir3D::ShaderType stage)
    : mDevice(device), mStage(stage), mName(NameFromHints())
{
    mVariants.max_load_factor(0.9f);
    mLastLookup = mVariants.end();
    mDevice.InternalAddRef();
}

TvnDirect3DShader::~TvnDirect3DShader()
{
    // The variants are cleared inside the context lock, as buffers are destroyed; the device
    // reference is dropped last, after the fence, so the device outlives the teardown.
    mDevice.ShaderIsBeingDestroyed(this);
    mBinary.reset();
    {
        StTvnContextLock lock(mDevice.GetVodir3DDevice());
        mVariants.clear();
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    mDevice.InternalRelease();
}

bool TvnDirect3DShader::AttachBinaryBase(std::unique_ptr<TvnDirect3DShaderBinary> binary)
{
    if (!binary)
        return false;
    mBinary = std::move(binary);
    // A stream that is not a shader is still kept as mBinary, but no variant is compiled.
    if (!mBinary->IsShader())
        return false;
    // The default key at once, so that the first translation fills the usage table.
    TvnShaderVariantKey key;
    CompileAndAddToMap(key, true);
    return true;
}

Vodir3DShader* TvnDirect3DShader::GetVariant(TvnShaderVariantKey key)
{
    // Sampler bits the shader does not use are cleared before hashing, so keys differing only in
    // unused samplers share one variant.
    key.mSamplerTypes &= mUsage.mSamplerMask;
    const uint64_t hash = key.GetHash();
    auto found = mVariants.find(hash);
    // A miss also records end(); CompileAndAddToMap replaces it when it stores.
    mLastLookup = found;
    if (found != mVariants.end())
        return found->second.get();
    // A failed translation returns null and stores nothing, so the next call with the same key
    // tries again.
    return CompileAndAddToMap(key, false);
}

bool TvnDirect3DShader::Translate(const TvnShaderVariantKey& key, std::unique_ptr<Vodir3DShaderReflection>& reflection,
                                  std::string& source, bool shareUsage)
{
    reflection.reset();
    source.clear();
    if (mDevice.GetVodir3DDevice() == nullptr)
        return false;
    TvnDirect3DShaderTranslation job(mDevice, mStage, mName, this, key, shareUsage);
    job.Translate();
    // A translation still failed after the override callback is not kept: its text holds placeholders.
    if (job.IsFailed())
        return false;
    reflection = job.TakeReflection();
    source = job.TakeText();
    return reflection != nullptr && !source.empty();
}

Vodir3DShader* TvnDirect3DShader::CompileAndAddToMap(TvnShaderVariantKey& key, bool shareUsage)
{
    std::unique_ptr<Vodir3DShaderReflection> reflection;
    std::string source;
    // The return value is not needed: both outputs are reset at the start and checked right after.
    Translate(key, reflection, source, shareUsage);
    if (!reflection || source.empty())
        return nullptr;
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (device == nullptr)
        return nullptr;
    StTvnContextLock lock(device);
    const uint64_t hash = key.GetHash();
    // The map is checked again under the lock; if the hash is already present the stored shader is
    // returned and this translation is discarded.
    if (auto found = mVariants.find(hash); found != mVariants.end())
    {
        mLastLookup = found;
        return found->second.get();
    }
    std::unique_ptr<Vodir3DShader> shader = device->CreateShader(std::move(reflection));
    if (!shader)
        return nullptr;
    shader->AttachSource(std::move(source));
    shader->SetName(NString(mName.c_str()));
    // Compiled through the warmer client, which records the variant.
    TvnDirect3DWarmer* warmer = mDevice.GetWarmerClient();
    // Without a warmer client the shader compiles itself.
    const bool compiled = warmer != nullptr ? warmer->Compile(key, mBinary->GetTokens(), size_t(mBinary->GetSize()),
                                                              mName, mStage, *shader)
                                            : shader->Compile();
    // A failed compile drops the shader and stores nothing.
    if (!compiled)
        return nullptr;
    Vodir3DShader* raw = shader.get();
    mLastLookup = mVariants.emplace(hash, std::move(shader)).first;
    return raw;
}

TvnDirect3DVertexShader::TvnDirect3DVertexShader(TvnDirect3DDevice& device)
    : TvnDirect3DShader(device, Vodir3D::ShaderType::Vertex)
{
    mInputMap.max_load_factor(0.9f);
}

bool TvnDirect3DVertexShader::AttachBinary(std::unique_ptr<TvnDirect3DShaderBinary> binary)
{
    const bool attached = AttachBinaryBase(std::move(binary));
    const TvnDirect3DShaderBinary* own = GetBinary();
    if (own == nullptr || own->GetTokens() == nullptr)
        return attached;
    // Read from the private copy, bounded by its size.
    TvnGetShaderSemantics(own->GetTokens(), mSemantics, own->GetSize());
    mInputMap.clear();
    std::string signature;
    for (size_t i = 0; i < mSemantics.inputSemantics.size(); ++i)
    {
        const auto [usage, index] = mSemantics.inputSemantics[i];
        const uint32_t reg = mSemantics.inputRegisters[i];
        // The key packs usage and usage index: usage 5 with index 1 gives 5 × 256 + 1 = 1281,
        // mapped to its input register.
        mInputMap[uint16_t(usage * 256 + index)] = reg;
        // Three characters per input in declaration order, so shaders with the same inputs and
        // registers in the same order get the same signature id.
        signature += char(usage);
        signature += char(index);
        signature += char(reg);
    }
    mInputSignatureId = std::hash<std::string>()(signature);
    return attached;
}

void TvnDirect3DVertexShader::FinalizeConstants(Vodir3DShader*)
{
    // Clip planes reach vertex shaders through the fixed-function constants.
    DWORD planes = 0;
    GetDevice().GetRenderState(D3DRS_CLIPPLANEENABLE, &planes);
    // The low six bits are the six user clip planes; constants are finalized only when at least
    // one is on.
    if ((planes & 0x3F) != 0)
        if (auto* manager = dynamic_cast<TvnDirect3DFFShaderManager*>(GetDevice().GetFixedFunctionShaderSource()))
            manager->FinalizeVertexShaderConstants();
}

void TvnDirect3DVertexShader::OverlayLiterals(void* constants, size_t size)
{
    if (constants == nullptr)
        return;
    for (const auto& [reg, literal] : GetUsage().mLiteralOverlay)
    {
        // Each register takes 16 bytes: with size 64, registers 0 to 3 fit and register 4 needs
        // 80; the loop stops at the first entry that does not fit.
        if (uint64_t(reg) * 16 + 16 > size)
            break;
        std::memcpy(static_cast<uint8_t*>(constants) + size_t(reg) * 16, literal.values, 16);
    }
}

TvnDirect3DPixelShader::TvnDirect3DPixelShader(TvnDirect3DDevice& device)
    : TvnDirect3DShader(device, Vodir3D::ShaderType::Pixel)
{
}

bool TvnDirect3DPixelShader::AttachBinary(std::unique_ptr<TvnDirect3DShaderBinary> binary)
{
    return AttachBinaryBase(std::move(binary));
}

void TvnDirect3DPixelShader::FinalizeConstants(Vodir3DShader*)
{
    // The alpha reference and fog reach pixel shaders through the fixed-function constants.
    DWORD alphaTest = 0;
    GetDevice().GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
    // Either alpha testing or a nonzero pixel fog mode is enough to finalize the pixel constants.
    if (alphaTest != 0 || GetDevice().GetPixelFogMode() != 0)
        if (auto* manager = dynamic_cast<TvnDirect3DFFShaderManager*>(GetDevice().GetFixedFunctionShaderSource()))
            manager->FinalizePixelShaderConstants();
}
