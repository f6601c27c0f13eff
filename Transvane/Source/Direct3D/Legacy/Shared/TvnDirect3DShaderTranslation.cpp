/*
 * Sets up and runs one translation of a shader-model 1-3 shader, or of fixed-function state, into
 * Metal source. The constructor creates the stage's reflection and, when the shader has a binary,
 * writes the binary's 16-byte hash as a 32-digit checksum. InitTranslator checks device
 * capabilities for hull, domain, geometry and compute, chooses the shader's shared usage table or
 * a private one, and builds the Metal translator. Translate and TranslateFixedFunction build that
 * translator on first use, run it and log the result.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShaderReflection.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslatorMetal.h"
#include "Direct3D/Legacy/Shared/TvnShaderUsage.h"

#include <cstdio>

namespace
{
// Capability flags of the 3D device for the stages beyond vertex and pixel.
constexpr unsigned kCapGeometryStages = 35;
constexpr unsigned kCapTessellationStages = 36;
constexpr unsigned kCapComputeStages = 37;
} // namespace

TvnDirect3DShaderTranslation::TvnDirect3DShaderTranslation(TvnDirect3DDevice& device, Vodir3D::ShaderType stage,
                                                           const std::string& name, TvnDirect3DShader* shader,
                                                           const TvnShaderVariantKey& key, bool shareUsage)
    : TvnD3DShaderTranslation(*device.GetVodir3DDevice(), stage, name, kFormatD3D9), mDirect3DDevice(device),
      mShader(shader), mKey(key), mShareUsage(shareUsage)
{
    // Created before the early return, so a translation without a binary, such as fixed function,
    // still has a reflection.
    mReflection = mDevice.CreateShaderReflection(stage, GetK3DShaderLanguage());
    if (shader == nullptr || shader->GetBinary() == nullptr)
        return;
    // The hash's 16 bytes in stored order, two lower-case digits each.
    const auto& hash = shader->GetBinary()->GetHash();
    const auto* bytes = reinterpret_cast<const unsigned char*>(hash);
    // 33 bytes, because each snprintf writes a terminator after its pair and the last one lands in
    // the final byte; only the 32 digits are kept.
    char digits[33];
    for (unsigned i = 0; i < 16; ++i)
        std::snprintf(digits + 2 * i, 3, "%02x", bytes[i]);
    mChecksum.assign(digits, 32);
}

TvnDirect3DShaderTranslation::~TvnDirect3DShaderTranslation() = default;

void TvnDirect3DShaderTranslation::InitTranslator()
{
    const Vodir3D::ShaderLanguage language = GetK3DShaderLanguage();
    const auto& caps = mDevice.GetCapBits();
    bool supported = true;
    switch (mStage)
    {
    case Vodir3D::ShaderType::Hull:
    // Capability bits are tested only for these four stages; vertex, pixel and any other stage
    // pass.
    case Vodir3D::ShaderType::Domain: supported = caps.test(kCapTessellationStages); break;
    case Vodir3D::ShaderType::Geometry: supported = caps.test(kCapGeometryStages); break;
    case Vodir3D::ShaderType::Compute: supported = caps.test(kCapComputeStages); break;
    default: break;
    }
    if (!supported)
    {
        SetFailed();
        return;
    }
    if (IsFailed())
        return;
    // With sharing, the usage table belongs to the shader, so every variant reads and writes the
    // same one. Otherwise a private table is made, even when the checks below then fail.
    const bool ownTable = mShareUsage && mShader != nullptr;
    if (!ownTable)
        mPrivateUsage = std::make_unique<TvnShaderUsage>();
    if (language != Vodir3D::ShaderLanguage::Metal || !mReflection)
    {
        SetFailed();
        return;
    }
    TvnShaderUsage* table = ownTable ? &mShader->GetUsage() : mPrivateUsage.get();
    // The same table is passed both for writing and for reading.
    mTranslator = std::make_unique<TvnDirect3DShaderTranslatorMetal>(*this, table, table);
}

void TvnDirect3DShaderTranslation::Translate()
{
    if (!IsFailed())
    {
        // Later calls reuse the translator built by the first call.
        if (!mTranslator)
            InitTranslator();
        if (!IsFailed() && mTranslator)
        {
            mTranslator->Translate();
            OverrideTranslation();
        }
    }
    // Logged whether translation ran, failed or was skipped.
    LogTranslationResult();
}

void TvnDirect3DShaderTranslation::TranslateFixedFunction()
{
    if (!IsFailed())
    {
        if (!mTranslator)
            InitTranslator();
        if (!IsFailed() && mTranslator)
        {
            if (mStage == Vodir3D::ShaderType::Vertex)
                mTranslator->TranslateFFVertexPipeline();
            else
                mTranslator->TranslateFFPixelPipeline();
        }
    }
    LogTranslationResult();
}

std::unique_ptr<Vodir3DShaderReflection> TvnDirect3DShaderTranslation::TakeReflection()
{
    return std::move(mReflection);
}
