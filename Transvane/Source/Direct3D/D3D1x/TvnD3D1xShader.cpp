/*
 * Manages one Direct3D 10/11 program: it attaches parsed bytecode reflection, records which
 * constant buffer, sampler, resource, UAV and render-target registers the program declares, and
 * builds 3D-layer shaders as variants keyed by a variant-key hash. AttachReflection must come
 * first; it translates and stores the empty-key variant. Later draws call FinalizeVariant, which
 * checks a one-entry cache, then CreateVariant, which looks up the map under mVariantLock and
 * otherwise translates and compiles via CompileVariant. A failed translation or compile marks the
 * reflection failed, and from then on no new variant is built. The class also builds the immediate
 * constant buffer, a stream-output input layout, and reads geometry-shader output declarations.
 */
#include "Direct3D/D3D1x/TvnD3D1xShader.h"

#include <d3dcommon.h>

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/D3D1x/TvnD3D1xWarmer.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "Direct3D/Shared/TvnDXBC.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace
{
// Register counts of the API: past them a declaration is ignored.
constexpr uint64_t kSamplerRegisters = 16;
constexpr uint64_t kConstantBufferRegisters = 14;
constexpr uint64_t kUnorderedAccessRegisters = 64;
// Program types as read from the upper 16 bits of the shader version.
constexpr uint32_t kDomainProgram = 4;
constexpr uint32_t kPixelProgram = 0;
} // namespace

// Compile hook used when the device has no warmer client; static, so replacing it affects every
// shader.
TvnD3D1xShader::CompileFunction TvnD3D1xShader::sCompileShaderVariant = &TvnD3D1xShader::CompileThroughDevice;

bool TvnD3D1xShader::CompileThroughDevice(TvnD3DShaderReflection&, Vodir3DShader& shader,
                                          const TvnD3D1xShaderVariantKey&)
{
    return shader.Compile();
}

TvnD3D1xShader::TvnD3D1xShader(TvnD3D1xDevice& device) : TvnD3D1xDeviceChild(device, false, true)
{
    // The combined name hint is consumed and both hints cleared, so the next shader created does
    // not inherit this name.
    mVariants.max_load_factor(1.0f);
    const std::string name = TvnGetCombinedShaderNameHint();
    TvnSetShaderNameHint(nullptr);
    TvnSetShaderEffectNameHint(nullptr);
    if (!name.empty())
        SetPrivateData(WKPDID_D3DDebugObjectName, UINT(name.size()), name.data());
}

TvnD3D1xShader::~TvnD3D1xShader()
{
    {
        // Variants, the cached pointer, the stream-out layout and the reflection reference go
        // under the device lock; the immediate constant buffer is released after it.
        Vodir3DDeviceStLock lock(*this);
        mVariants.clear();
        mLastVariant = nullptr;
        mStreamOutLayout.reset();
        if (mReflection != nullptr)
            mReflection->ExternalRelease();
        mReflection = nullptr;
    }
    mIcbBuffer.reset();
}

bool TvnD3D1xShader::IsFailed() const
{
    return mReflection == nullptr || mReflection->IsTranslationFailed();
}

uint32_t TvnD3D1xShader::GetK3DShaderType() const
{
    return mReflection != nullptr ? mReflection->GetK3DShaderType() : 0;
}

std::string TvnD3D1xShader::NameText() const
{
    const std::string& name = GetName().GetStdString();
    // The default name is reported as empty, so translation gets no name rather than the
    // placeholder.
    return name == sDefaultName ? std::string() : name;
}

void TvnD3D1xShader::AttachReflection(TvnD3DShaderReflection* reflection)
{
    // InitReflectionData must run before GetTranslation and the binding scan, which both read the
    // reflection.
    mReflection = reflection;
    mReflection->InitReflectionData();
    const TvnD3D1xShaderVariantKey emptyKey;
    Translated translated = GetTranslation(emptyKey);

    D3D11_SHADER_DESC desc{};
    mReflection->GetDesc(&desc);
    ReadGeometryDeclarations(*mReflection, mGeometryOutputTopology, mGeometryMaxOutputVertices);
    // Programs without resource definitions list their bindings from the declarations alone.
    for (uint32_t i = 0;; ++i)
    {
        D3D11_SHADER_INPUT_BIND_DESC binding{};
        if (mReflection->GetResourceBindingDesc(i, &binding) != S_OK)
        {
            if (i >= desc.BoundResources)
                break;
            continue;
        }
        if (binding.Type > D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER)
            continue;
        // Registers are counted in 64 bits and stop at the API's limit for the type.
        const uint64_t first = binding.BindPoint;
        // Kept in 64 bits so a large BindPoint plus BindCount cannot wrap around.
        const uint64_t end = first + binding.BindCount;
        for (uint64_t reg = first; reg < end; ++reg)
        {
            switch (binding.Type)
            {
            case D3D_SIT_CBUFFER:
                // A break leaves the switch and then the register loop at the bottom, because
                // registers only grow and every later one is also past the limit; continue moves
                // to the next register.
                if (reg >= kConstantBufferRegisters)
                    break;
                // For example, a constant buffer at bind point 2 with count 3 sets bits 2 to 4,
                // giving 0x1C.
                mConstantBufferMask |= 1u << reg;
                continue;
            case D3D_SIT_SAMPLER:
                if (reg >= kSamplerRegisters)
                    break;
                mSamplerSlots.push_back(uint32_t(reg));
                continue;
            case D3D_SIT_TEXTURE:
            case D3D_SIT_TBUFFER:
            case D3D_SIT_STRUCTURED:
            case D3D_SIT_BYTEADDRESS:
                if (reg >= kResourceRegisters)
                    break;
                (binding.Type == D3D_SIT_TEXTURE      ? mTextureSlots
                 : binding.Type == D3D_SIT_TBUFFER    ? mTextureBufferSlots
                 : binding.Type == D3D_SIT_STRUCTURED ? mStructuredBufferSlots
                                                      : mByteAddressBufferSlots)
                    .push_back(uint32_t(reg));
                continue;
            // The remaining accepted types are the UAV kinds.
            default:
                if (reg >= kUnorderedAccessRegisters)
                    break;
                mUnorderedAccessSlots.push_back(uint32_t(reg));
                continue;
            }
            break;
        }
    }

    mRenderTargetMask = 0;
    // Render targets are only recorded for pixel programs. Each SV_TARGET index under 32 is
    // recorded once, in first-seen order, and indices repeated across outputs are dropped through
    // the mask.
    if ((desc.Version >> 16) == kPixelProgram && desc.OutputParameters != 0)
    {
        for (uint32_t j = 0; j < desc.OutputParameters; ++j)
        {
            D3D11_SIGNATURE_PARAMETER_DESC output{};
            if (mReflection->GetOutputParameterDesc(j, &output) != S_OK || output.SemanticName == nullptr ||
                strcasecmp(output.SemanticName, "SV_TARGET") != 0 || (output.ReadWriteMask & 0xF) == 0xF ||
                output.SemanticIndex >= 32)
                continue;
            if ((mRenderTargetMask & (1u << output.SemanticIndex)) != 0)
                continue;
            mRenderTargetMask |= 1u << output.SemanticIndex;
            mRenderTargets.push_back(output.SemanticIndex);
        }
    }

    Vodir3DDevice& vodir = *GetDevice().GetVodir3DDevice();
    for (uint32_t k = 0; k < kResourceRegisters; ++k)
    {
        // Declared resources are packed 64 per word, so register 70 is bit 6 of word 1; undeclared
        // registers get type 0.
        const bool declared = (mReflection->mDeclaredResources[k / 64] >> (k % 64) & 1) != 0;
        mResourceTypes[k] =
            declared ? int32_t(TvnDXBC::GetK3DResourceType(vodir, mReflection->mResourceRegisters[k].dimension)) : 0;
    }
    if (!mReflection->mImmediateConstantBuffer.empty())
        mFlags |= kFlagHasIcb;
    else
        mFlags &= uint8_t(~kFlagHasIcb);

    // The empty-key translation is kept only when translation did not fail.
    if (!mReflection->IsTranslationFailed())
        AddVariant(emptyKey.GetHash(), std::move(translated));
}

TvnD3D1xShader::Translated TvnD3D1xShader::GetTranslation(const TvnD3D1xShaderVariantKey& key)
{
    TvnD3D1xShaderTranslation translation(*GetDevice().GetVodir3DDevice(),
                                          Vodir3D::ShaderType(mReflection->GetK3DShaderType()), NameText(),
                                          *mReflection, key);
    // The job rewrites the mark from its own result; a program marked failed before stays failed.
    const bool failedBefore = mReflection->IsTranslationFailed();
    translation.Translate();
    if (failedBefore || translation.IsFailed())
        mReflection->SetTranslationFailed(true);
    // The translation's reflection and text are moved out, to be owned by the variant.
    return {translation.TakeShaderReflection(), translation.TakeText()};
}

Vodir3DShader* TvnD3D1xShader::AddVariant(uint64_t hash, Translated&& translated)
{
    if (translated.reflection == nullptr)
        return nullptr;
    // Every recorded render target is marked used on the translated reflection before the 3D-layer
    // shader is made from it.
    for (uint32_t target : mRenderTargets)
        translated.reflection->SetRenderTargetViewUsed(target);
    std::unique_ptr<Vodir3DShader> shader =
        GetDevice().GetVodir3DDevice()->CreateShader(std::move(translated.reflection));
    if (shader == nullptr)
        return nullptr;
    shader->SetName(GetName());
    shader->AttachSource(std::move(translated.source));
    // If the hash is already present, try_emplace keeps and returns the existing variant, and the
    // new shader is destroyed when the function returns.
    auto [entry, inserted] = mVariants.try_emplace(hash, std::move(shader));
    return entry->second.get();
}

Vodir3DShader* TvnD3D1xShader::CompileVariant(const TvnD3D1xShaderVariantKey& key, uint64_t hash,
                                              Vodir3DShader* variant)
{
    // Once the program is marked failed, the variant passed in is returned as is, which may be
    // null.
    if (IsFailed())
        return variant;
    if (variant == nullptr)
    {
        // A missing variant is rebuilt from regenerated RDEF information and translated for this
        // key.
        mReflection->RegenerateRDEFInfo();
        Translated translated = GetTranslation(key);
        if (mReflection->IsTranslationFailed())
            return nullptr;
        variant = AddVariant(hash, std::move(translated));
        if (variant == nullptr)
            return nullptr;
    }
    // The warmer client compiles the variant and records it for the next run.
    TvnD3D1xWarmer* warmer = GetDevice().GetWarmerClient();
    if (warmer != nullptr ? warmer->CompileShaderVariant(*mReflection, *variant, key)
                          : sCompileShaderVariant(*mReflection, *variant, key))
    {
        mFlags |= kFlagCompiled;
        return variant;
    }
    // After a failed compile the program is marked failed, and the variant is dropped from the
    // one-entry cache and the map, which destroys it.
    mReflection->SetTranslationFailed(true);
    if (mLastVariant == variant)
        mLastVariant = nullptr;
    for (auto it = mVariants.begin(); it != mVariants.end(); ++it)
        if (it->second.get() == variant)
        {
            mVariants.erase(it);
            break;
        }
    return nullptr;
}

Vodir3DShader* TvnD3D1xShader::CreateVariant(const TvnD3D1xShaderVariantKey& key)
{
    const uint64_t hash = key.GetHash();
    // The lock covers lookup and compilation, so CompileVariant always runs with mVariantLock
    // held.
    StNMutex lock(mVariantLock);
    auto found = mVariants.find(hash);
    Vodir3DShader* entry = found != mVariants.end() ? found->second.get() : nullptr;
    if (entry != nullptr && entry->IsCompiled())
        return entry;
    return CompileVariant(key, hash, entry);
}

Vodir3DShader* TvnD3D1xShader::FinalizeVariant(const TvnD3D1xShaderVariantKey& key)
{
    const uint64_t hash = key.GetHash();
    // The one-entry cache is checked without the lock; only non-null results are stored in it.
    if (mLastVariant != nullptr && mLastHash == hash)
        return mLastVariant;
    Vodir3DShader* result = CreateVariant(key);
    if (result != nullptr)
    {
        mLastVariant = result;
        mLastHash = hash;
    }
    return result;
}

void TvnD3D1xShader::DoInitialCompile()
{
    // Skipped with lazy shader creation enabled, and also for domain programs below.
    if (mReflection == nullptr || GetDevice().GetLazyShaderCreation())
        return;
    D3D11_SHADER_DESC desc{};
    mReflection->GetDesc(&desc);
    if ((desc.Version >> 16) == kDomainProgram)
        return;
    CreateVariant(TvnD3D1xShaderVariantKey());
}

bool TvnD3D1xShader::IsComparisonSampler(uint8_t reg) const
{
    // The register is bounded at 32 because the comparison samplers are a 32-bit-wide mask.
    return mReflection != nullptr && reg < 32 && (mReflection->mComparisonSamplers >> reg & 1) != 0;
}

void TvnD3D1xShader::CreateIcbBuffer()
{
    if (mReflection == nullptr)
        return;
    Vodir3DDevice& vodir = *GetDevice().GetVodir3DDevice();
    // The context is locked around creating the buffer. With no data, it gets a null initial
    // pointer and size 0.
    vodir.LockContext();
    const std::vector<uint32_t>& data = mReflection->mImmediateConstantBuffer;
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 0;
    desc.binding = 64;
    desc.usage = 5;
    desc.storageFlags = 0;
    // Matches the value TvnD3D1xResource treats as a constant-buffer binding when counting maps.
    desc.bufferBinding = 5;
    desc.size = data.size() * sizeof(uint32_t);
    mIcbBuffer = vodir.CreateBuffer(desc, data.empty() ? nullptr : data.data(), NString("IcbBuffer"), false);
    vodir.UnlockContext();
}

TvnD3D1xInputLayout* TvnD3D1xShader::GetStreamOutInputLayout()
{
    // Built once and cached; without reflection null is returned.
    if (mStreamOutLayout != nullptr || mReflection == nullptr)
        return mStreamOutLayout.get();
    auto layout = std::make_unique<TvnD3D1xInputLayout>(GetDevice(), true);
    uint32_t runningOffset = 0;
    uint32_t currentSlot = 0xFFFFFFFF;
    auto add = [&](const D3D11_SIGNATURE_PARAMETER_DESC& parameter, const char* name, uint32_t slot,
                   uint32_t slotClass, uint32_t reg) {
        D3D1x_INPUT_ELEMENT_DESC element;
        element.SemanticName = name;
        element.SemanticIndex = parameter.Register;
        // Unsigned components become a four-channel uint format and float ones float, while
        // anything else is read as signed integer.
        element.Format = parameter.ComponentType == D3D_REGISTER_COMPONENT_UINT32    ? DXGI_FORMAT_R32G32B32A32_UINT
                         : parameter.ComponentType == D3D_REGISTER_COMPONENT_FLOAT32 ? DXGI_FORMAT_R32G32B32A32_FLOAT
                                                                                     : DXGI_FORMAT_R32G32B32A32_SINT;
        element.InputSlot = slot;
        element.AlignedByteOffset = TvnD3D1xInputLayout::kAppendAligned;
        element.InputSlotClass = slotClass;
        element.InputRegister = reg;
        element.IntegerInput = parameter.ComponentType != D3D_REGISTER_COMPONENT_FLOAT32;
        layout->AddElement(element, runningOffset, currentSlot, nullptr, true);
    };
    // Deduplicates by register, so each register under 32 yields one element; reset before the
    // patch-constant pass.
    bool seen[32] = {};
    D3D11_SIGNATURE_PARAMETER_DESC parameter{};
    for (uint32_t i = 0; mReflection->GetOutputParameterDesc(i, &parameter) == S_OK; ++i)
    {
        if (parameter.Register >= 32 || seen[parameter.Register])
            continue;
        seen[parameter.Register] = true;
        add(parameter, "streamOutVarying", 0, 0, parameter.Register);
    }
    if ((mReflection->GetFlags() & TvnD3DShaderReflection::kFlagPatchConstantBuffer) != 0)
    {
        std::fill(std::begin(seen), std::end(seen), false);
        // Patch constants are numbered after the outputs: with highest output register 3, patch
        // register 0 becomes input register 4, in slot 1 per patch.
        const uint32_t base = uint32_t(mReflection->GetHighestOutputRegister() + 1);
        for (uint32_t i = 0; mReflection->GetPatchConstantParameterDesc(i, &parameter) == S_OK; ++i)
        {
            if (parameter.Register >= 32 || seen[parameter.Register])
                continue;
            seen[parameter.Register] = true;
            add(parameter, "patchConstantVarying", 1, TvnD3D1xInputLayout::kPerPatch, parameter.Register + base);
        }
    }
    // The vertex-array variant is made before the layout is cached, so the cached layout is always
    // ready to use.
    layout->CreateVertexArrayVariant(0);
    mStreamOutLayout = std::move(layout);
    return mStreamOutLayout.get();
}

std::string TvnD3D1xShader::DumpState(bool once)
{
    // With once set, a second call returns empty text and dumps nothing.
    if (once && (mFlags & kFlagDumped) != 0)
        return {};
    StNMutex lock(mVariantLock);
    for (auto& [hash, variant] : mVariants)
        variant->Dump();
    std::string text = mReflection != nullptr ? mReflection->DumpState() : std::string();
    mFlags |= kFlagDumped;
    return text;
}

void TvnD3D1xShader::UpdateName()
{
    StNMutex lock(mVariantLock);
    for (auto& [hash, variant] : mVariants)
        variant->SetName(GetName());
}

bool TvnD3D1xShader::IsBound(TvnD3D1xDeviceContext* context) const
{
    return context != nullptr && mReflection != nullptr && context->GetShader(GetK3DShaderType()) == this;
}

void TvnD3D1xShader::ReadGeometryDeclarations(const TvnD3DShaderReflection& reflection, uint32_t& topology,
                                              uint32_t& maxVertices)
{
    // Scans only the first SHDR or SHEX chunk, resetting both outputs to 0 first, so they stay 0
    // when nothing is found.
    constexpr uint32_t kOutputTopology = 92, kMaxOutput = 94, kCustomData = 53;
    topology = maxVertices = 0;
    for (const TvnDXBCChunk& chunk : reflection.GetChunks())
    {
        if (chunk.code != TvnDXBC::MakeFourCC('S', 'H', 'D', 'R') && chunk.code != TvnDXBC::MakeFourCC('S', 'H', 'E', 'X'))
            continue;
        const uint32_t available = chunk.size / 4;
        // A chunk too short or without data stops the scan without trying later chunks.
        if (available < 2 || chunk.data == nullptr)
            return;
        // Read through a copy: the chunk need not be aligned.
        std::vector<unsigned int> tokens(available);
        std::memcpy(tokens.data(), chunk.data, size_t(available) * 4);
        // Token 1 holds the program length in tokens and is capped at the chunk's size. For
        // example, a 40-byte chunk has 10 tokens, and a stated length of 12 is cut to 10.
        const uint32_t total = std::min(available, uint32_t(tokens[1]));
        for (uint32_t position = 2; position < total;)
        {
            const unsigned int* instruction = tokens.data() + position;
            const uint32_t opcode = TvnD3DShaderReflection::GetOpcodeType(instruction[0]);
            uint32_t length = 0;
            // Custom-data blocks carry their length in their second token, read only when that
            // token lies inside the program.
            if (opcode == kCustomData)
                length = total - position >= 2 ? instruction[1] : 0;
            else
                length = TvnD3DShaderReflection::GetOpcodeSize(instruction);
            // A zero or overrunning length ends the scan, which prevents looping forever or
            // reading past the copy.
            if (length == 0 || length > total - position)
                return;
            if (opcode == kOutputTopology)
                topology = (instruction[0] >> 11) & 0x3F;
            else if (opcode == kMaxOutput && length >= 2)
                maxVertices = instruction[1];
            position += length;
        }
        return;
    }
}
