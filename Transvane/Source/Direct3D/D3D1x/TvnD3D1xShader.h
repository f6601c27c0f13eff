#pragma once

#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"
#include "NMutex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TvnD3D1xInputLayout;
class TvnD3D1xShaderVariantKey;
class TvnD3DShaderReflection;
class Vodir3DBuffer;
class Vodir3DShader;
class Vodir3DShaderReflection;

// A Direct3D 10/11 shader: the parsed program and one 3D-layer shader per variant key hash, translated and
// compiled on first need. A variant whose compilation fails poisons the shader: nothing is translated or
// compiled for it again.
class TvnD3D1xShader : public TvnD3D1xDeviceChild
{
  public:
    static constexpr uint8_t kFlagCompiled = 1;
    static constexpr uint8_t kFlagDumped = 2;
    static constexpr uint8_t kFlagHasIcb = 4;
    static constexpr uint32_t kResourceRegisters = 128;

    // Compiles one variant through the 3D layer; false when the layer refuses it. Replaceable for tests.
    using CompileFunction = bool (*)(TvnD3DShaderReflection&, Vodir3DShader&, const TvnD3D1xShaderVariantKey&);
    static CompileFunction sCompileShaderVariant;
    static bool CompileThroughDevice(TvnD3DShaderReflection&, Vodir3DShader& shader, const TvnD3D1xShaderVariantKey&);

    explicit TvnD3D1xShader(TvnD3D1xDevice& device);
    ~TvnD3D1xShader() override;

    // Takes over one reference of `reflection`.
    void AttachReflection(TvnD3DShaderReflection* reflection);
    void DoInitialCompile();
    Vodir3DShader* CreateVariant(const TvnD3D1xShaderVariantKey& key);
    // The draw-time lookup: the previous answer is reused without the lock when the hash is unchanged.
    Vodir3DShader* FinalizeVariant(const TvnD3D1xShaderVariantKey& key);
    uint32_t GetK3DResourceType(uint8_t reg) const { return reg < kResourceRegisters ? mResourceTypes[reg] : 0; }
    bool IsComparisonSampler(uint8_t reg) const;
    void CreateIcbBuffer();
    TvnD3D1xInputLayout* GetStreamOutInputLayout();
    // Dumps the variants and returns the reflection's dump; empty when `once` and dumped before.
    std::string DumpState(bool once);
    void UpdateName() override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;

    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    TvnD3DShaderReflection* GetReflection() const { return mReflection; }
    const std::vector<uint32_t>& GetSamplerSlots() const { return mSamplerSlots; }
    const std::vector<uint32_t>& GetTextureSlots() const { return mTextureSlots; }
    uint32_t GetConstantBufferMask() const { return mConstantBufferMask; }
    const std::vector<uint32_t>& GetTextureBufferSlots() const { return mTextureBufferSlots; }
    const std::vector<uint32_t>& GetStructuredBufferSlots() const { return mStructuredBufferSlots; }
    const std::vector<uint32_t>& GetByteAddressBufferSlots() const { return mByteAddressBufferSlots; }
    const std::vector<uint32_t>& GetUnorderedAccessSlots() const { return mUnorderedAccessSlots; }
    const std::vector<uint32_t>& GetRenderTargetList() const { return mRenderTargets; }
    uint32_t GetRenderTargetMask() const { return mRenderTargetMask; }
    uint8_t GetFlags() const { return mFlags; }
    // A geometry program's output topology and maximum output vertex count (0 when not declared).
    uint32_t GetGeometryOutputTopology() const { return mGeometryOutputTopology; }
    uint32_t GetGeometryMaxOutputVertices() const { return mGeometryMaxOutputVertices; }
    // Reads the output topology and maximum output vertex count a program declares; the walk stays inside its
    // instruction chunk.
    static void ReadGeometryDeclarations(const TvnD3DShaderReflection& reflection, uint32_t& topology,
                                         uint32_t& maxVertices);
    bool IsFailed() const;
    size_t GetVariantCount() const { return mVariants.size(); }
    Vodir3DBuffer* GetIcbBuffer() const { return mIcbBuffer.get(); }
    // 0 vertex, 1 hull, 2 domain, 3 geometry, 4 pixel, 5 compute.
    uint32_t GetK3DShaderType() const;

  private:
    struct Translated
    {
        std::unique_ptr<Vodir3DShaderReflection> reflection;
        std::string source;
    };
    Translated GetTranslation(const TvnD3D1xShaderVariantKey& key);
    Vodir3DShader* AddVariant(uint64_t hash, Translated&& translated);
    Vodir3DShader* CompileVariant(const TvnD3D1xShaderVariantKey& key, uint64_t hash, Vodir3DShader* variant);
    std::string NameText() const;

    std::vector<uint32_t> mSamplerSlots;
    std::vector<uint32_t> mTextureSlots;
    uint32_t mConstantBufferMask = 0;
    std::vector<uint32_t> mTextureBufferSlots;
    std::vector<uint32_t> mStructuredBufferSlots;
    std::vector<uint32_t> mByteAddressBufferSlots;
    std::vector<uint32_t> mUnorderedAccessSlots;
    std::vector<uint32_t> mRenderTargets;
    TvnD3DShaderReflection* mReflection = nullptr;
    std::unordered_map<uint64_t, std::unique_ptr<Vodir3DShader>> mVariants;
    NMutex mVariantLock{3000};
    Vodir3DShader* mLastVariant = nullptr;
    uint64_t mLastHash = 0;
    uint8_t mFlags = 0;
    int32_t mResourceTypes[kResourceRegisters] = {};
    uint32_t mRenderTargetMask = 0;
    uint32_t mGeometryOutputTopology = 0;
    uint32_t mGeometryMaxOutputVertices = 0;
    std::unique_ptr<TvnD3D1xInputLayout> mStreamOutLayout;
    std::unique_ptr<Vodir3DBuffer> mIcbBuffer;
};

// The stage classes give the context's typed setters their own type each.
class TvnD3D1xVertexShader : public TvnD3D1xShader
{
  public:
    using TvnD3D1xShader::TvnD3D1xShader;
};
class TvnD3D1xPixelShader : public TvnD3D1xShader
{
  public:
    using TvnD3D1xShader::TvnD3D1xShader;
};
class TvnD3D1xGeometryShader : public TvnD3D1xShader
{
  public:
    using TvnD3D1xShader::TvnD3D1xShader;
};
class TvnD3D1xHullShader : public TvnD3D1xShader
{
  public:
    using TvnD3D1xShader::TvnD3D1xShader;
};
class TvnD3D1xDomainShader : public TvnD3D1xShader
{
  public:
    using TvnD3D1xShader::TvnD3D1xShader;
};
class TvnD3D1xComputeShader : public TvnD3D1xShader
{
  public:
    using TvnD3D1xShader::TvnD3D1xShader;
};
