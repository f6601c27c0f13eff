/*
 * Builds a Metal shader stage from its reflection. The constructor turns the reflection into
 * compact slot-to-index binding lists and works out the size of the specialisation-constant data.
 * Source is attached first; Compile then hands it to a base future that builds the function,
 * synchronously or not as configured. GetFutureShader derives one specialised future per constant
 * hash from that base, under a mutex, and the destructor notifies and releases every future.
 */
#include "Metal/CMetalShader.h"

#include "Metal/CMetalDevice.h"
#include "Metal/CMetalReflection.h"

CMetalShader::CMetalShader(CMetalDevice& device, std::unique_ptr<Vodir3DShaderReflection> reflection)
    : Vodir3DShader(device, std::move(reflection)), mDevice(device)
{
    // A reflection marked useDefaultLibrary takes its function from the default library rather
    // than from source.
    if (GetMetalReflection().useDefaultLibrary)
        mLibrarySource = CMetalFutureShader::kLibraryDefault;
    FinalizeReflection();
}

CMetalShader::~CMetalShader()
{
    // Whether the shader has a non-zero ID is passed on to the dependants of every future.
    const bool hasId = !GetID().IsZero();
    {
        // The lock keeps GetFutureShader from adding a specialised future while they are torn
        // down.
        StNMutex lock(mSpecialisedMutex);
        for (auto it = mSpecialised.begin(); it != mSpecialised.end(); ++it)
        {
            it.value()->NotifyDependenciesOfDestruction(hasId);
            it.value().reset();
        }
        mSpecialised.clear();
    }
    if (mBaseFuture)
    {
        mBaseFuture->NotifyDependenciesOfDestruction(hasId);
        mBaseFuture.reset();
    }
}

const CMetalReflection& CMetalShader::GetMetalReflection() const
{
    return static_cast<const CMetalReflection&>(GetReflection());
}

void CMetalShader::FinalizeReflection()
{
    const CMetalReflection& reflection = GetMetalReflection();
    // Slots at or beyond kConstantBufferSlots are skipped; slot and location are stored in 8 bits
    // each.
    for (unsigned slot : reflection.constantBufferSlots)
        if (slot < CMetalReflection::kConstantBufferSlots)
            mConstantBuffers.push_back({uint8_t(slot), uint8_t(reflection.GetConstantBufferLocation(slot))});
    for (unsigned i = 0; i < reflection.resourceViewCount; ++i)
    {
        const unsigned slot = reflection.resourceViews[i];
        bool isBuffer = false;
        // GetResourceViewLocation reports through isBuffer which list the binding joins.
        const unsigned index = reflection.GetResourceViewLocation(slot, isBuffer);
        (isBuffer ? mBufferViews : mTextureViews).push_back({uint8_t(slot), uint8_t(index)});
    }
    mBufferViews.shrink_to_fit();
    mTextureViews.shrink_to_fit();
    // Bools take 1 byte, floats and ints 4, other types none: two bools and a float give 6 bytes.
    for (const auto& constant : reflection.specConstants)
    {
        if (constant.type == Vodir3D::SpecConstantType::Bool)
            mSpecConstantDataSize += 1;
        else if (constant.type == Vodir3D::SpecConstantType::Float || constant.type == Vodir3D::SpecConstantType::Int)
            mSpecConstantDataSize += 4;
    }
}

void CMetalShader::AttachSource(std::string&& source)
{
    mHasSource = true;
    mSource = std::move(source);
}

bool CMetalShader::Compile()
{
    // The checksum is taken before the source is moved into the future.
    const std::string checksum = GetSourceChecksum(mSource);
    const CMetalReflection& reflection = GetMetalReflection();
    const bool async = mDevice.GetConfig().Get<K3DConfig::Mtl::AsyncShaderCreation>();
    mBaseFuture = std::make_unique<CMetalFutureShader>(mDevice, *this, std::move(mSource), reflection.GetEntryPoint(),
                                                       GetName(), checksum, async,
                                                       reflection.IsRefactoringAllowed());
    // The source now lives in the future; the shader keeps none and reports success whatever the
    // future later does.
    mHasSource = false;
    mIsCompiled = true;
    mSource.clear();
    return true;
}

CMetalFutureShader* CMetalShader::GetFutureShader(uint64_t specHash, const MTLFunctionConstantValues* constantValues)
{
    // Without constant values, or before Compile, the base future is returned, and that is null
    // before Compile.
    if (constantValues == nullptr || !mBaseFuture)
        return mBaseFuture.get();
    StNMutex lock(mSpecialisedMutex);
    // Futures are cached by specHash alone, so equal hashes share one future whatever their
    // constant values.
    auto found = mSpecialised.find(specHash);
    if (found != mSpecialised.end())
        return found->second.get();
    const bool async = mDevice.GetConfig().Get<K3DConfig::Mtl::AsyncShaderCreation>();
    // A new specialisation is built from the base future with the given values and is owned by
    // mSpecialised.
    auto future = std::make_unique<CMetalFutureShader>(*mBaseFuture, *constantValues, async);
    CMetalFutureShader* result = future.get();
    mSpecialised.emplace(specHash, std::move(future));
    return result;
}

Vodir3DBuffer* CMetalShader::GetPatchFactorBuffer(unsigned long size)
{
    // A buffer at least `size` bytes long is reused; otherwise a new one replaces it, and on
    // failure the old one stays and null is returned.
    if (mPatchFactorBuffer && mPatchFactorBuffer->GetSize() >= size)
        return mPatchFactorBuffer.get();
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 0;
    desc.binding = 0x3;
    desc.usage = 9;
    desc.storageFlags = 0;
    desc.bufferBinding = 0;
    desc.size = size;
    auto buffer = mDevice.CreateBuffer(desc, nullptr, NString("PatchFactorBuffer"), false);
    if (!buffer)
        return nullptr;
    mPatchFactorBuffer = std::move(buffer);
    return mPatchFactorBuffer.get();
}
