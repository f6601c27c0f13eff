// Shader constant upload of the device core.
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnConstantUploadRange.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"

#include <cstring>

namespace
{
constexpr uint32_t kWriteDiscardMap = 5;

std::unique_ptr<Vodir3DBuffer> MakeConstantBuffer(Vodir3DDevice& device, uint64_t size)
{
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 2;
    desc.binding = 64;
    desc.usage = 1;
    desc.storageFlags = 4 | 0x10;
    desc.bufferBinding = 5;
    desc.size = size;
    return device.CreateBuffer(desc, nullptr, NString("constants"), false);
}
} // namespace

void TvnDirect3DDevice::FinalizeConstantState(Stage stage, TvnDirect3DShader& shader, Vodir3DShader* variant)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    shader.FinalizeConstants(variant);
    const TvnShaderUsage& usage = shader.GetUsage();
    const Vodir3D::ShaderType type = stage == kVertex ? Vodir3D::ShaderType::Vertex : Vodir3D::ShaderType::Pixel;

    struct Kind
    {
        TvnShaderUsage::ConstantRange used;
        uint32_t registers;
        uint32_t registerSize;
        const void* data;
    };
    // Without software vertex processing only the 256 hardware float registers exist.
    uint32_t floatRegisters = uint32_t(mConstants.floats[stage].size());
    if (stage == kVertex && !mSoftwareVertexProcessing && floatRegisters > 256)
        floatRegisters = 256;
    const Kind kinds[3] = {
        {usage.mFloatRange, floatRegisters, 16, mConstants.floats[stage].data()},
        {usage.mIntegerRange, uint32_t(mConstants.integers[stage].size()), 16, mConstants.integers[stage].data()},
        {usage.mBooleanRange, uint32_t(mConstants.booleans[stage].size()), 4, mConstants.booleans[stage].data()},
    };
    for (unsigned slot = 0; slot < 3; ++slot)
    {
        const Kind& kind = kinds[slot];
        if (kind.used.last < 0 || kind.used.first < 0)
            continue;
        // Bytecode register numbers reach 2047: every range is limited to the registers that exist.
        const TvnConstantUploadRange range =
            TvnConstantUploadRange::Clamp(uint32_t(kind.used.first), uint32_t(kind.used.last), kind.registers);
        if (range.empty)
            continue;
        std::unique_ptr<Vodir3DBuffer>& buffer = mConstantBuffers[stage][slot];
        if (!buffer)
            buffer = MakeConstantBuffer(*device, uint64_t(kind.registers) * kind.registerSize);
        if (!buffer)
            continue;
        const uint32_t offset = range.ByteOffset(kind.registerSize);
        const uint32_t size = range.ByteSize(kind.registerSize);
        void* mapped = buffer->Map(kWriteDiscardMap, offset, size);
        if (mapped == nullptr)
            continue;
        std::memcpy(mapped, static_cast<const uint8_t*>(kind.data) + offset, size);
        buffer->Unmap();
        device->SetShaderStageConstantBuffer(type, slot, buffer.get(), 0, range.BoundSize(kind.registerSize));
    }
}
