// Shader constant upload of the device core.
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnConstantUploadRange.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <cstring>

namespace
{
constexpr uint32_t kWriteDiscardMap = 5;

// Creates a constant buffer of the given size in bytes; the software variant differs only in
// leaving the 0x10 bit out of the storage flags.
std::unique_ptr<Vodir3DBuffer> MakeConstantBuffer(Vodir3DDevice& device, uint64_t size, const char* name,
                                                  bool software)
{
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 2;
    desc.binding = 64;
    desc.usage = 1;
    desc.storageFlags = software ? 4 : 4 | 0x10;
    desc.bufferBinding = 5;
    desc.size = size;
    return device.CreateBuffer(desc, nullptr, NString(name), false);
}

// Picks the name by stage and slot (0 float, 1 integer, 2 boolean); the software float buffer gets
// one fixed name whatever the other arguments.
const char* ConstantBufferName(bool vertex, unsigned slot, bool software)
{
    static const char* const kNames[2][3] = {
        {"PS float4 constants", "PS int4 constants", "PS bool constants"},
        {"VS float4 constants", "VS int4 constants", "VS bool constants"},
    };
    return software ? "VS float4 constants (sw)" : kNames[vertex ? 1 : 0][slot % 3];
}
} // namespace

// Uploads the registers the shader reads, one kind at a time, into per-stage constant buffers
// created on first use, and binds each to the stage slot with the kind's index. The shader's
// constants are finalized for the variant first because its usage ranges are read afterwards.
void TvnDirect3DDevice::FinalizeConstantState(Stage stage, TvnDirect3DShader& shader, Vodir3DShader* variant)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    shader.FinalizeConstants(variant);
    const TvnShaderUsage& usage = shader.GetUsage();
    const Vodir3D::ShaderType type = stage == kVertex ? Vodir3D::ShaderType::Vertex : Vodir3D::ShaderType::Pixel;

    // One constant kind: the register range the shader uses, how many registers exist, the bytes
    // per register and the device's copy of their values.
    struct Kind
    {
        TvnShaderUsage::ConstantRange used;
        uint32_t registers;
        uint32_t registerSize;
        const void* data;
    };
    // Without software vertex processing only the 256 hardware float registers exist; with it the vertex
    // floats go to a buffer of their own of all 2048.
    uint32_t floatRegisters = uint32_t(mConstants.floats[stage].size());
    if (stage == kVertex && !mSoftwareVertexProcessing && floatRegisters > TvnDirect3DConstantState::kFloatRegisters)
        floatRegisters = TvnDirect3DConstantState::kFloatRegisters;
    // The separate software buffer is used only when more than the hardware count of vertex float
    // registers exist; otherwise the regular per-stage buffer is kept.
    const bool softwareFloats = stage == kVertex && mSoftwareVertexProcessing &&
                                floatRegisters > TvnDirect3DConstantState::kFloatRegisters;
    const Kind kinds[3] = {
        {usage.mFloatRange, floatRegisters, 16, mConstants.floats[stage].data()},
        {usage.mIntegerRange, uint32_t(mConstants.integers[stage].size()), 16, mConstants.integers[stage].data()},
        {usage.mBooleanRange, uint32_t(mConstants.booleans[stage].size()), 4, mConstants.booleans[stage].data()},
    };
    for (unsigned slot = 0; slot < 3; ++slot)
    {
        const Kind& kind = kinds[slot];
        // A negative bound marks a kind the shader does not use.
        if (kind.used.last < 0 || kind.used.first < 0)
            continue;
        // Bytecode register numbers reach 2047: every range is limited to the registers that exist.
        const TvnConstantUploadRange range =
            TvnConstantUploadRange::Clamp(uint32_t(kind.used.first), uint32_t(kind.used.last), kind.registers);
        if (range.empty)
            continue;
        std::unique_ptr<Vodir3DBuffer>& buffer =
            slot == 0 && softwareFloats ? mSoftwareFloatBuffer : mConstantBuffers[stage][slot];
        // The buffer is sized for every register of its kind, so later calls with wider ranges
        // reuse it; 256 float registers of 16 bytes make 4096 bytes. If creation fails the slot is
        // skipped, and creation is tried again on the next call.
        if (!buffer)
        {
            const bool software = slot == 0 && softwareFloats;
            buffer = MakeConstantBuffer(*device, uint64_t(kind.registers) * kind.registerSize,
                                        ConstantBufferName(stage == kVertex, slot, software), software);
        }
        if (!buffer)
            continue;
        // Offset and size are byte values derived from the register range, so the copy below takes
        // the same bytes out of the device's register array.
        const uint32_t offset = range.ByteOffset(kind.registerSize);
        const uint32_t size = range.ByteSize(kind.registerSize);
        // The vertex float buffer is mapped whole, so that the shader's literals can go over the registers
        // they define; the others map the range they change.
        const bool whole = slot == 0 && stage == kVertex;
        auto* mapped = static_cast<uint8_t*>(buffer->Map(kWriteDiscardMap, whole ? 0 : offset, whole ? 0 : size));
        if (mapped == nullptr)
            continue;
        // When the whole buffer is mapped the range starts offset bytes in; otherwise the mapping
        // already starts at the range.
        uint8_t* registers = whole ? mapped + offset : mapped;
        std::memcpy(registers, static_cast<const uint8_t*>(kind.data) + offset, size);
        // The overlay runs after the copy and covers the whole vertex float area, kind.registers
        // times 16 bytes, so literals are written over the copied values.
        if (whole && stage == kVertex && GetConfigOverlayLiterals())
            static_cast<TvnDirect3DVertexShader&>(shader).OverlayLiterals(mapped, size_t(kind.registers) * 16);
        buffer->Unmap();
        // The binding size comes from the range's BoundSize, not from the buffer's full size.
        device->SetShaderStageConstantBuffer(type, slot, buffer.get(), 0, range.BoundSize(kind.registerSize));
    }
}

// Forwards a specialization constant to the 3D device while holding thread ownership and the
// context lock; without a device it does nothing.
void TvnDirect3DDevice::SetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type, const void* value)
{
    TvnThreadOwnership ownership(*this);
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    StTvnContextLock lock(device);
    device->SetSpecConstant(name, type, value);
}
