/*
 * Stores each draw-time fact of a shader variant as a fixed-size payload under its own tag. It
 * reads the fact back with a fallback default when the tag is absent or shorter than expected.
 * Reads go through GetPayload and writes through GetMutablePayload, which creates the tag on first
 * write and can run a fill so untouched entries of a new array match what an absent tag reports.
 * Each setter either returns when the value already reads back as given or ignores a default
 * value, so writing a default to an absent tag creates nothing. Multi-byte values are copied with
 * memcpy because they sit at unaligned offsets.
 */
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"

#include "Direct3D/DXGI/TvnDXGI.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"

#include <cstring>

namespace
{
// 16 mask bytes of 8 bits each give 128 registers.
constexpr unsigned kMaskRegisters = 128;
// Each entry is a 32-bit mode, so the payload is 4 × 32 = 128 bytes.
constexpr unsigned kInterpolationInputs = 32;
// The comparison payload holds 16 filter bytes followed by 16 function bytes.
constexpr unsigned kComparisonSamplers = 16;
// 16 records of kSamplerRecordSize (34) bytes make a 544-byte payload.
constexpr unsigned kSamplerRecords = 16;
// One 16-bit DXGI code per register: 256 bytes here and 128 for UAVs.
constexpr unsigned kSRVFormats = 128;
constexpr unsigned kUAVFormats = 64;
constexpr unsigned kVertexInputs = 32;
constexpr uint8_t kDefaultComparisonFilter = 0x95;

void FillInterpolation(uint8_t* payload)
{
    // Matches the LINEAR default that GetPixelInputInterpolation reports for an absent tag, so
    // inputs never set keep that mode once the tag exists.
    for (unsigned i = 0; i < kInterpolationInputs; ++i)
    {
        const uint32_t linear = D3D_INTERPOLATION_LINEAR;
        std::memcpy(payload + 4 * i, &linear, 4);
    }
}

void FillComparison(uint8_t* payload)
{
    // Only the filter half is filled, with the same value TvnD3DColorComparison uses as its
    // default filter.
    std::memset(payload, kDefaultComparisonFilter, kComparisonSamplers);
}

uint32_t ReadU32(const uint8_t* at)
{
    // Copied byte-wise because payload offsets need not be 4-aligned.
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

float ReadFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, 4);
    return value;
}
} // namespace

const uint8_t* TvnD3D1xShaderVariantKey::GetPayload(uint32_t tag, size_t size) const
{
    const auto* payload = static_cast<const uint8_t*>(GetTag(tag));
    // Callers treat null as absent and return their default, so a tag stored shorter than size
    // reads exactly like a missing one.
    if (payload == nullptr)
        return nullptr;
    // A tag's length word stands just before its payload.
    return ReadU32(payload - 4) >= size ? payload : nullptr;
}

uint8_t* TvnD3D1xShaderVariantKey::GetMutablePayload(uint32_t tag, size_t size, void (*fill)(uint8_t*))
{
    bool added = false;
    // added reports whether the tag was just created with size bytes.
    auto* payload = static_cast<uint8_t*>(GetMutableTag(tag, size, added));
    if (payload == nullptr)
        return nullptr;
    // Filling only a new tag keeps bytes that earlier setters already wrote.
    if (added && fill)
        fill(payload);
    // An existing tag can be shorter than size, and then nothing is written.
    return ReadU32(payload - 4) >= size ? payload : nullptr;
}

bool TvnD3D1xShaderVariantKey::GetMaskBit(uint32_t tag, unsigned long reg) const
{
    const uint8_t* mask = GetPayload(tag, 16);
    if (mask == nullptr || reg >= kMaskRegisters)
        return false;
    // Example: register 13 is bit 13 % 8 = 5 of byte 13 / 8 = 1.
    return (mask[reg / 8] >> (reg % 8) & 1) != 0;
}

void TvnD3D1xShaderVariantKey::SetMaskBit(uint32_t tag, unsigned long reg, bool on)
{
    // Clearing a bit that already reads clear, including on an absent tag, returns before any tag
    // is created.
    if (GetMaskBit(tag, reg) == on)
        return;
    uint8_t* mask = GetMutablePayload(tag, 16);
    // A register past the mask creates the tag but sets no bit.
    if (mask == nullptr || reg >= kMaskRegisters)
        return;
    if (on)
        mask[reg / 8] |= uint8_t(1u << (reg % 8));
    else
        mask[reg / 8] &= uint8_t(~(1u << (reg % 8)));
}

bool TvnD3D1xShaderVariantKey::IsPixelForcingNonArrayTexture(unsigned long reg) const
{
    // For the all-ones sentinel, all 16 mask bytes are scanned, and an absent tag answers false.
    if (reg == static_cast<unsigned long>(-1) || reg == 0xFFFFFFFFul)
    {
        const uint8_t* mask = GetPayload(kTagNonArray, 16);
        if (mask == nullptr)
            return false;
        for (unsigned i = 0; i < 16; ++i)
            if (mask[i])
                return true;
        return false;
    }
    return GetMaskBit(kTagNonArray, reg);
}

bool TvnD3D1xShaderVariantKey::GetBool(uint32_t tag) const
{
    const uint8_t* value = GetPayload(tag, 1);
    // One byte: an absent tag reads false and any nonzero byte reads true.
    return value && *value != 0;
}

void TvnD3D1xShaderVariantKey::SetBool(uint32_t tag, bool on)
{
    if (GetBool(tag) == on)
        return;
    if (uint8_t* value = GetMutablePayload(tag, 1))
        *value = on ? 1 : 0;
}

TvnD3DColorComparison TvnD3D1xShaderVariantKey::GetPixelColorComparison(unsigned long sampler) const
{
    const uint8_t* payload = GetPayload(kTagComparison, 2 * kComparisonSamplers);
    // Example: sampler 3 reads its filter from byte 3 and its function from byte 19. An absent
    // tag, or a sampler of 16 or above, gives the default comparison.
    if (payload == nullptr || sampler >= kComparisonSamplers)
        return {};
    return {payload[sampler], payload[kComparisonSamplers + sampler]};
}

void TvnD3D1xShaderVariantKey::SetPixelColorComparison(unsigned long sampler, TvnD3DColorComparison comparison)
{
    // A default comparison, or a sampler past 15, writes nothing.
    if (comparison == TvnD3DColorComparison{} || sampler >= kComparisonSamplers)
        return;
    if (uint8_t* payload = GetMutablePayload(kTagComparison, 2 * kComparisonSamplers, FillComparison))
    {
        payload[sampler] = uint8_t(comparison.filter);
        payload[kComparisonSamplers + sampler] = uint8_t(comparison.function);
    }
}

D3D_INTERPOLATION_MODE TvnD3D1xShaderVariantKey::GetPixelInputInterpolation(unsigned long input) const
{
    // Example: input 5 is the 32-bit word at bytes 20 to 23. An absent tag, or an input of 32 or
    // above, reads LINEAR.
    const uint8_t* payload = GetPayload(kTagInterpolation, 4 * kInterpolationInputs);
    if (payload == nullptr || input >= kInterpolationInputs)
        return D3D_INTERPOLATION_LINEAR;
    return D3D_INTERPOLATION_MODE(ReadU32(payload + 4 * input));
}

void TvnD3D1xShaderVariantKey::SetPixelInputInterpolation(unsigned long input, D3D_INTERPOLATION_MODE mode)
{
    if (input >= kInterpolationInputs || GetPixelInputInterpolation(input) == mode)
        return;
    if (uint8_t* payload = GetMutablePayload(kTagInterpolation, 4 * kInterpolationInputs, FillInterpolation))
    {
        const uint32_t value = uint32_t(mode);
        std::memcpy(payload + 4 * input, &value, 4);
    }
}

void TvnD3D1xShaderVariantKey::ApplyPixelInputInterpolations(const TvnD3DShaderReflection& reflection)
{
    for (unsigned input = 0; input < kInterpolationInputs; ++input)
        if (const D3D_INTERPOLATION_MODE mode = reflection.GetPixelInputInterpolation(input); mode != 0)
            SetPixelInputInterpolation(input, mode);
}

D3D_PRIMITIVE_TOPOLOGY TvnD3D1xShaderVariantKey::GetPrimitiveTopology() const
{
    const uint8_t* payload = GetPayload(kTagTopology, 1);
    // An absent tag reads as topology 0.
    return D3D_PRIMITIVE_TOPOLOGY(payload ? *payload : 0);
}

void TvnD3D1xShaderVariantKey::SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY topology)
{
    // The topology is stored as one byte, and the comparison uses the truncated value so it
    // matches what a later read returns.
    const uint8_t value = uint8_t(topology);
    if (GetPrimitiveTopology() == D3D_PRIMITIVE_TOPOLOGY(value))
        return;
    if (uint8_t* payload = GetMutablePayload(kTagTopology, 1))
        *payload = value;
}

D3D1x_SAMPLER_DESC TvnD3D1xShaderVariantKey::GetSamplerState(unsigned long index) const
{
    const uint8_t* payload = GetPayload(kTagSamplers, kSamplerRecords * kSamplerRecordSize);
    // An absent tag or an index of 16 or more returns kDefaultD3D1xSamplerDesc as a whole.
    if (payload == nullptr || index >= kSamplerRecords)
        return kDefaultD3D1xSamplerDesc;
    // Example: index 2 starts at byte 2 × 34 = 68. The record holds the filter and three address
    // modes in bytes 0 to 3, the bias at 4, anisotropy at 8, the comparison at 9, four border
    // floats at 10 to 25, MinLOD at 26 and MaxLOD at 30.
    const uint8_t* record = payload + index * kSamplerRecordSize;
    D3D1x_SAMPLER_DESC desc = {};
    desc.Filter = record[0];
    desc.AddressU = record[1];
    desc.AddressV = record[2];
    desc.AddressW = record[3];
    desc.MipLODBias = ReadFloat(record + 4);
    desc.MaxAnisotropy = record[8];
    desc.ComparisonFunc = record[9];
    for (unsigned i = 0; i < 4; ++i)
        desc.BorderColor[i] = ReadFloat(record + 10 + 4 * i);
    desc.MinLOD = ReadFloat(record + 26);
    desc.MaxLOD = ReadFloat(record + 30);
    return desc;
}

void TvnD3D1xShaderVariantKey::SetSamplerState(unsigned long index, const D3D1x_SAMPLER_DESC& desc)
{
    // The whole description is compared bytewise with the default, so a default description writes
    // nothing.
    if (std::memcmp(&desc, &kDefaultD3D1xSamplerDesc, sizeof(desc)) == 0 || index >= kSamplerRecords)
        return;
    uint8_t* payload = GetMutablePayload(kTagSamplers, kSamplerRecords * kSamplerRecordSize);
    if (payload == nullptr)
        return;
    uint8_t* record = payload + index * kSamplerRecordSize;
    // Enumerations are narrowed to one byte each, while floats are copied whole.
    record[0] = uint8_t(desc.Filter);
    record[1] = uint8_t(desc.AddressU);
    record[2] = uint8_t(desc.AddressV);
    record[3] = uint8_t(desc.AddressW);
    std::memcpy(record + 4, &desc.MipLODBias, 4);
    record[8] = uint8_t(desc.MaxAnisotropy);
    record[9] = uint8_t(desc.ComparisonFunc);
    std::memcpy(record + 10, desc.BorderColor, 16);
    std::memcpy(record + 26, &desc.MinLOD, 4);
    std::memcpy(record + 30, &desc.MaxLOD, 4);
}

Vodir3D::Format TvnD3D1xShaderVariantKey::GetFormat(uint32_t tag, unsigned long reg, unsigned count) const
{
    // Example: SRV register 7 reads the 16-bit code at bytes 14 and 15 and converts it through
    // TvnDXGI. An absent tag, or a register at or past count, gives Format(0).
    const uint8_t* payload = GetPayload(tag, 2 * size_t(count));
    if (payload == nullptr || reg >= count)
        return Vodir3D::Format(0);
    uint16_t dxgi;
    std::memcpy(&dxgi, payload + 2 * reg, 2);
    return TvnDXGI::GetVodir3DFormat(DXGI_FORMAT(dxgi));
}

void TvnD3D1xShaderVariantKey::SetFormat(uint32_t tag, unsigned long reg, unsigned count, Vodir3D::Format format)
{
    if (reg >= count || GetFormat(tag, reg, count) == format)
        return;
    if (uint8_t* payload = GetMutablePayload(tag, 2 * size_t(count)))
    {
        // The format is stored as its DXGI code narrowed to 16 bits.
        const uint16_t dxgi = uint16_t(TvnDXGI::GetDXGIFormat(format));
        std::memcpy(payload + 2 * reg, &dxgi, 2);
    }
}

Vodir3D::Format TvnD3D1xShaderVariantKey::GetSRVBufferFormat(unsigned long reg) const
{
    return GetFormat(kTagSRVFormats, reg, kSRVFormats);
}

void TvnD3D1xShaderVariantKey::SetSRVBufferFormat(unsigned long reg, Vodir3D::Format format)
{
    SetFormat(kTagSRVFormats, reg, kSRVFormats, format);
}

Vodir3D::Format TvnD3D1xShaderVariantKey::GetUAVBufferFormat(unsigned long reg) const
{
    return GetFormat(kTagUAVFormats, reg, kUAVFormats);
}

void TvnD3D1xShaderVariantKey::SetUAVBufferFormat(unsigned long reg, Vodir3D::Format format)
{
    SetFormat(kTagUAVFormats, reg, kUAVFormats, format);
}

TvnD3DTessPartitioningPrimitive TvnD3D1xShaderVariantKey::GetTessPartitioningPrimitive() const
{
    const uint8_t* payload = GetPayload(kTagTessellation, 2);
    // An absent tag yields the struct's default output primitive and partitioning.
    if (payload == nullptr)
        return {};
    return {payload[0], payload[1]};
}

void TvnD3D1xShaderVariantKey::SetTessPartitioningPrimitive(TvnD3DTessPartitioningPrimitive value)
{
    // The default pair is never written.
    if (value == TvnD3DTessPartitioningPrimitive{})
        return;
    if (uint8_t* payload = GetMutablePayload(kTagTessellation, 2))
    {
        payload[0] = uint8_t(value.outputPrimitive);
        payload[1] = uint8_t(value.partitioning);
    }
}

bool TvnD3D1xShaderVariantKey::IsVertexBGRAInput(unsigned long slot) const
{
    const uint8_t* payload = GetPayload(kTagVertexBGRA, kVertexInputs);
    // An absent tag or a slot of 32 or more reads false.
    return payload && slot < kVertexInputs && payload[slot] != 0;
}

void TvnD3D1xShaderVariantKey::SetVertexBGRAInput(unsigned long slot, bool on)
{
    if (slot >= kVertexInputs || IsVertexBGRAInput(slot) == on)
        return;
    if (uint8_t* payload = GetMutablePayload(kTagVertexBGRA, kVertexInputs))
        payload[slot] = on ? 1 : 0;
}

Vodir3D::Index TvnD3D1xShaderVariantKey::GetVertexIndexFormat() const
{
    const uint8_t* payload = GetPayload(kTagIndexFormat, 1);
    if (payload == nullptr)
        return Vodir3D::Index(0);
    // The byte holds the index width in bits: 16 maps to 1, 32 to 2, and anything else to 0.
    return Vodir3D::Index(*payload == 16 ? 1 : *payload == 32 ? 2 : 0);
}

void TvnD3D1xShaderVariantKey::SetVertexIndexFormat(Vodir3D::Index index)
{
    // Example: Index 2 is stored as 32 and reads back as 2. Any value other than 1 or 2 is stored
    // as 0.
    const uint8_t bits = uint32_t(index) == 1 ? 16 : uint32_t(index) == 2 ? 32 : 0;
    // The stored width is mapped back to the index numbering before it is compared with the
    // current value.
    if (uint32_t(GetVertexIndexFormat()) == (bits == 16 ? 1u : bits == 32 ? 2u : 0u))
        return;
    if (uint8_t* payload = GetMutablePayload(kTagIndexFormat, 1))
        *payload = bits;
}
