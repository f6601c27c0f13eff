#pragma once

#include "Device/Vodir3DResourceDesc.h"
#include "Device/Vodir3DShaderReflection.h"
#include "Direct3D/Shared/TvnD3DShaderTranslation.h"
#include "Geometry/CVodirVector3.h"

#include <d3dcommon.h>

#include <cstdint>
#include <memory>
#include <string>

class TvnD3DShaderReflection;
class TvnDXBCShaderTranslator;
struct TvnD3DTessPartitioningPrimitive;

// One binding reported by the translator core: register, slot, space and count.
struct TvnD3DShaderResourceRange
{
    uint32_t reg = 0;
    uint32_t slot = 0;
    uint32_t space = 0;
    uint32_t count = 1;
};

namespace Vodir3D
{
// First vector, last vector, vector count, a flag byte and whether the buffer is dynamically indexed.
using ConstantBufferDesc = Vodir3DShaderReflection::ConstantBufferRange;
} // namespace Vodir3D

// The driver of a DXBC translation: owns the translator, chooses the backend by the device's shading
// language and runs prepass, translation, override and bookkeeping in a fixed order. The backends reach the
// job only through the virtual operations below.
class TvnDXBCShaderTranslation : public TvnD3DShaderTranslation
{
  public:
    struct UAVDesc
    {
        Vodir3D::ResourceType type = Vodir3D::ResourceType::None;
        uint32_t access = 0; // bit 0 read, bit 1 written
        bool hasCounter = false;
        bool usedByAtomics = false;
        uint32_t returnType = 0;
    };

    TvnDXBCShaderTranslation(Vodir3DDevice& device, Vodir3D::ShaderType stage, const std::string& name,
                             TvnD3DShaderReflection& reflection);
    ~TvnDXBCShaderTranslation() override;

    void Prepass() override;
    void Translate() override;
    const std::string& GetChecksumString() const override;

    virtual bool IsPointPrimitiveType() const = 0;
    virtual TvnD3DTessPartitioningPrimitive GetTessPartitioningPrimitive() const = 0;
    virtual bool IsEmulatingAtoC() const = 0;
    virtual D3D_INTERPOLATION_MODE GetPixelInputInterpolation(unsigned char input) const = 0;
    virtual void AddConstantBuffer(const TvnD3DShaderResourceRange& range, const Vodir3D::ConstantBufferDesc& desc) = 0;
    virtual void AddSRV(const TvnD3DShaderResourceRange& range, Vodir3D::ResourceType type) = 0;
    virtual void AddUAV(const TvnD3DShaderResourceRange& range, const UAVDesc& desc) = 0;
    virtual void AddSampler(const TvnD3DShaderResourceRange& range) = 0;
    virtual void SetAttribSlotUsed(unsigned int slot) = 0;
    virtual void SetPerSampleExecution() = 0;
    virtual void SetPositionFixup(const std::string& uniform, float value) = 0;
    virtual void SetThreadGroupSize(const CVodirVector3<unsigned int>& size) = 0;

    TvnD3DShaderReflection& GetReflection() const { return mReflection; }
    TvnDXBCShaderTranslator* GetTranslator() const { return mTranslator.get(); }

  protected:
    // The backend for a shading language: 1 GLSL, 3 Metal Shading Language; null for any other language and
    // for a backend this build does not have.
    virtual std::unique_ptr<TvnDXBCShaderTranslator> CreateTranslator(Vodir3D::ShaderLanguage language);

  private:
    TvnD3DShaderReflection& mReflection;
    std::unique_ptr<TvnDXBCShaderTranslator> mTranslator;
};

namespace TvnDXBC
{
// The 3D layer's stage of a tokenized program type; above 5 the pixel stage.
Vodir3D::ShaderType GetK3DShaderType(uint32_t programType);
// The 3D layer's resource type of a declared dimension, by what the device supports.
Vodir3D::ResourceType GetK3DResourceType(const Vodir3DDevice& device, uint32_t dimension);
} // namespace TvnDXBC
