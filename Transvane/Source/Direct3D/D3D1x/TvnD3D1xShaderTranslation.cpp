/*
 * Adapts one shader translation job to Direct3D 10/11. Variant questions from the backends (point
 * primitives, tessellation partitioning, alpha-to-coverage emulation, pixel-input interpolation)
 * are answered from the variant key. Each binding fact the backends report is written into a
 * device shader reflection created in the constructor. Every recording method checks that
 * reflection first, because it is null when the device could not create one and again after
 * TakeShaderReflection has moved it out, so reports arriving then are dropped instead of
 * dereferenced.
 */
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"

// The reflection is created for this stage and for the language GetK3DShaderLanguage() reports,
// and the key is held by reference rather than copied.
TvnD3D1xShaderTranslation::TvnD3D1xShaderTranslation(Vodir3DDevice& device, Vodir3D::ShaderType stage,
                                                     const std::string& name, TvnD3DShaderReflection& reflection,
                                                     const TvnD3D1xShaderVariantKey& key)
    : TvnDXBCShaderTranslation(device, stage, name, reflection), mKey(key),
      mDeviceReflection(device.CreateShaderReflection(stage, GetK3DShaderLanguage()))
{
    // Without a reflection to record into, no translation can be used.
    if (!mDeviceReflection)
        SetFailed();
}

TvnD3D1xShaderTranslation::~TvnD3D1xShaderTranslation()
{
    mDeviceReflection.reset();
}

bool TvnD3D1xShaderTranslation::IsPointPrimitiveType() const
{
    return mKey.IsVertexUsingPoint();
}

TvnD3DTessPartitioningPrimitive TvnD3D1xShaderTranslation::GetTessPartitioningPrimitive() const
{
    return mKey.GetTessPartitioningPrimitive();
}

bool TvnD3D1xShaderTranslation::IsEmulatingAtoC() const
{
    return mKey.IsPixelEmulatingAtoC();
}

D3D_INTERPOLATION_MODE TvnD3D1xShaderTranslation::GetPixelInputInterpolation(unsigned char input) const
{
    return mKey.GetPixelInputInterpolation(input);
}

void TvnD3D1xShaderTranslation::AddConstantBuffer(const TvnD3DShaderResourceRange& range,
                                                  const Vodir3D::ConstantBufferDesc& desc)
{
    // Assigning by slot means a second buffer reported at the same slot replaces the description
    // recorded for the first.
    if (mDeviceReflection)
        mDeviceReflection->constantBufferRanges[int(range.slot)] = desc;
}

void TvnD3D1xShaderTranslation::AddSRV(const TvnD3DShaderResourceRange& range, Vodir3D::ResourceType)
{
    // The resource type is not recorded; only the slot is marked as used.
    if (mDeviceReflection)
        mDeviceReflection->SetResourceViewUsed(range.slot);
}

void TvnD3D1xShaderTranslation::AddUAV(const TvnD3DShaderResourceRange& range, const UAVDesc& desc)
{
    if (!mDeviceReflection)
        return;
    mDeviceReflection->AddUAVAccessMode(range.slot, desc.access);
    // The access mode is recorded for every UAV, while the atomic counter is marked only when the
    // descriptor asks for one.
    if (desc.hasCounter)
        mDeviceReflection->SetAtomicCounterUsed(range.slot);
}

void TvnD3D1xShaderTranslation::AddSampler(const TvnD3DShaderResourceRange& range)
{
    if (mDeviceReflection)
        mDeviceReflection->SetSamplerSlotUsed(range.slot);
}

void TvnD3D1xShaderTranslation::SetAttribSlotUsed(unsigned int slot)
{
    if (mDeviceReflection)
        mDeviceReflection->SetAttribSlotUsed(slot);
}

void TvnD3D1xShaderTranslation::SetPerSampleExecution()
{
    if (mDeviceReflection)
        mDeviceReflection->perSampleExecution = true;
}

void TvnD3D1xShaderTranslation::SetPositionFixup(const std::string& uniform, float value)
{
    if (mDeviceReflection)
        mDeviceReflection->SetPosFixupUniform(uniform, value);
}

void TvnD3D1xShaderTranslation::SetThreadGroupSize(const CVodirVector3<unsigned int>& size)
{
    // The program text from GetText() is passed along with the size.
    if (mDeviceReflection)
        mDeviceReflection->SetThreadGroupSize(size, GetText());
}
