#pragma once

#include "Device/Vodir3DShader.h"
#include "Metal/CMetalFutureShader.h"
#include "NMutex.h"

#include <tsl/hopscotch_map.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMetalDevice;
class CMetalReflection;

// A Metal shader stage: its reflection, its source until compiled, and the futures that build its function
// (the base one and one per set of specialisation constants).
class CMetalShader : public Vodir3DShader
{
  public:
    struct Binding
    {
        uint8_t slot;
        uint8_t index;
    };

    // `reflection` must be a CMetalReflection.
    CMetalShader(CMetalDevice& device, std::unique_ptr<Vodir3DShaderReflection> reflection);
    ~CMetalShader() override;

    void AttachSource(std::string&& source) override;
    bool Compile() override;
    void Dump() override {}
    Vodir3DBuffer* GetPatchFactorBuffer(unsigned long size) override;

    // The base future without constant values, else the one specialised under `specHash`, made on first use.
    // Null before Compile.
    CMetalFutureShader* GetFutureShader(uint64_t specHash, const MTLFunctionConstantValues* constantValues);

    const CMetalReflection& GetMetalReflection() const;
    CMetalDevice& GetMetalDevice() const { return mDevice; }
    uint32_t GetLibrarySource() const { return mLibrarySource; }
    void SetLibrarySource(uint32_t source) { mLibrarySource = source; }
    const std::vector<Binding>& GetConstantBufferBindings() const { return mConstantBuffers; }
    const std::vector<Binding>& GetBufferViewBindings() const { return mBufferViews; }
    const std::vector<Binding>& GetTextureViewBindings() const { return mTextureViews; }
    uint64_t GetSpecConstantDataSize() const { return mSpecConstantDataSize; }

  private:
    void FinalizeReflection();

    CMetalDevice& mDevice;
    std::string mSource;
    std::unique_ptr<CMetalFutureShader> mBaseFuture;
    std::unique_ptr<Vodir3DBuffer> mPatchFactorBuffer;
    std::vector<Binding> mConstantBuffers;
    std::vector<Binding> mBufferViews;
    std::vector<Binding> mTextureViews;
    uint64_t mSpecConstantDataSize = 0;
    NMutex mSpecialisedMutex{3000};
    tsl::hopscotch_map<uint64_t, std::unique_ptr<CMetalFutureShader>> mSpecialised;
    uint32_t mLibrarySource = CMetalFutureShader::kLibraryFromSource;
};
