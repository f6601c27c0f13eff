/*
 * Declares the Direct3D 10/11 translation job, which holds its variant key by reference and owns
 * the device reflection until a caller takes it.
 */
#pragma once

#include "Direct3D/Shared/TvnDXBCShaderTranslation.h"

#include <memory>

class TvnD3D1xShaderVariantKey;

// The Direct3D 10/11 translation job: answers the backends' variant questions from the variant key and
// records every binding fact they report into the device's shader reflection, which the caller takes over
// after Translate().
class TvnD3D1xShaderTranslation : public TvnDXBCShaderTranslation
{
  public:
    // The key must outlive this object. A failed reflection creation marks the job failed instead
    // of throwing.
    TvnD3D1xShaderTranslation(Vodir3DDevice& device, Vodir3D::ShaderType stage, const std::string& name,
                              TvnD3DShaderReflection& reflection, const TvnD3D1xShaderVariantKey& key);
    ~TvnD3D1xShaderTranslation() override;

    bool IsD3D12() const override { return false; }
    Vodir3DShaderReflection* GetShaderReflection() const override { return mDeviceReflection.get(); }
    // After this move, GetShaderReflection returns null and every Add/Set method becomes a no-op,
    // so take the reflection only once translation has finished, and only once.
    std::unique_ptr<Vodir3DShaderReflection> TakeShaderReflection() { return std::move(mDeviceReflection); }
    const TvnD3D1xShaderVariantKey& GetKey() const { return mKey; }

    bool IsPointPrimitiveType() const override;
    TvnD3DTessPartitioningPrimitive GetTessPartitioningPrimitive() const override;
    bool IsEmulatingAtoC() const override;
    D3D_INTERPOLATION_MODE GetPixelInputInterpolation(unsigned char input) const override;
    void AddConstantBuffer(const TvnD3DShaderResourceRange& range, const Vodir3D::ConstantBufferDesc& desc) override;
    void AddSRV(const TvnD3DShaderResourceRange& range, Vodir3D::ResourceType type) override;
    void AddUAV(const TvnD3DShaderResourceRange& range, const UAVDesc& desc) override;
    void AddSampler(const TvnD3DShaderResourceRange& range) override;
    void SetAttribSlotUsed(unsigned int slot) override;
    void SetPerSampleExecution() override;
    void SetPositionFixup(const std::string& uniform, float value) override;
    void SetThreadGroupSize(const CVodirVector3<unsigned int>& size) override;

  private:
    // Because this is a reference, later changes to the caller's key are seen by the getters.
    const TvnD3D1xShaderVariantKey& mKey;
    // Null when creation failed or after TakeShaderReflection.
    std::unique_ptr<Vodir3DShaderReflection> mDeviceReflection;
};
