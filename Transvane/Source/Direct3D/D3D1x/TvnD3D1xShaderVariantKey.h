#pragma once

#include <d3dcommon.h>

#include "Core/Vodir3DFormat.h"
#include "Core/Vodir3DTypes.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerDesc.h"
#include "System/CVodirTaggedData.h"

#include <cstdint>
#include <utility>

class TvnD3DShaderReflection;

// The tessellator's output primitive and partitioning a domain program is fed by (Direct3D numbering).
struct TvnD3DTessPartitioningPrimitive
{
    uint32_t outputPrimitive = 4;
    uint32_t partitioning = 2;
    bool operator==(const TvnD3DTessPartitioningPrimitive&) const = default;
};

// A comparison sampler's emulated filter (low byte) and comparison function (0: not emulated).
struct TvnD3DColorComparison
{
    uint32_t filter = 0x95;
    uint32_t function = 0;
    bool operator==(const TvnD3DColorComparison&) const = default;
};

// The draw-time facts that make one translation of a program differ from another. Each fact is one tag of
// the tagged data and is only present once set to a value other than its default; tags stay sorted by code,
// so equal facts give equal bytes and equal hashes whatever order they were set in.
class TvnD3D1xShaderVariantKey : public CVodirTaggedData
{
  public:
    static constexpr uint32_t kTagBGRx = 0x62677278;          // 'bgrx'
    static constexpr uint32_t kTagDepth = 0x64726573;         // 'dres'
    static constexpr uint32_t kTagGeometryCompute = 0x67636f6d; // 'gcom'
    static constexpr uint32_t kTagIndirectGs = 0x69676163;    // 'igac'
    static constexpr uint32_t kTagAtoC = 0x70613263;          // 'pa2c'
    static constexpr uint32_t kTagComparison = 0x70636d70;    // 'pcmp'
    static constexpr uint32_t kTagInterpolation = 0x70696e74; // 'pint'
    static constexpr uint32_t kTagNonArray = 0x706e6174;      // 'pnat'
    static constexpr uint32_t kTagTopology = 0x70727470;      // 'prtp'
    static constexpr uint32_t kTagSamplers = 0x73616d70;      // 'samp'
    static constexpr uint32_t kTagStencil = 0x73726573;       // 'sres'
    static constexpr uint32_t kTagSRVFormats = 0x73727662;    // 'srvb'
    static constexpr uint32_t kTagLODBias = 0x73736c62;       // 'sslb'
    static constexpr uint32_t kTagTessellation = 0x7470726d;  // 'tprm'
    static constexpr uint32_t kTagUAVFormats = 0x75617662;    // 'uavb'
    static constexpr uint32_t kTagVertexBGRA = 0x76626772;    // 'vbgr'
    static constexpr uint32_t kTagVertexCompute = 0x76636f6d; // 'vcom'
    static constexpr uint32_t kTagIndexFormat = 0x76696478;   // 'vidx'
    static constexpr uint32_t kTagVertexPoint = 0x76706e74;   // 'vpnt'
    static constexpr size_t kSamplerRecordSize = 34;

    bool IsBGRxResource(unsigned long reg) const { return GetMaskBit(kTagBGRx, reg); }
    void SetBGRxResource(unsigned long reg, bool on) { SetMaskBit(kTagBGRx, reg, on); }
    bool IsDepthResource(unsigned long reg) const { return GetMaskBit(kTagDepth, reg); }
    void SetDepthResource(unsigned long reg, bool on) { SetMaskBit(kTagDepth, reg, on); }
    bool IsStencilResource(unsigned long reg) const { return GetMaskBit(kTagStencil, reg); }
    void SetStencilResource(unsigned long reg, bool on) { SetMaskBit(kTagStencil, reg, on); }
    // The all-ones register asks whether any bit is set.
    bool IsPixelForcingNonArrayTexture(unsigned long reg) const;
    void SetPixelForcingNonArrayTexture(unsigned long reg, bool on) { SetMaskBit(kTagNonArray, reg, on); }

    bool IsGeometryCompute() const { return GetBool(kTagGeometryCompute); }
    void SetGeometryIsCompute(bool on) { SetBool(kTagGeometryCompute, on); }
    bool UsingIndirectGsAsCompute() const { return GetBool(kTagIndirectGs); }
    void SetUsingIndirectGsAsCompute(bool on) { SetBool(kTagIndirectGs, on); }
    bool IsPixelEmulatingAtoC() const { return GetBool(kTagAtoC); }
    void SetPixelEmulatingAtoC(bool on) { SetBool(kTagAtoC, on); }
    bool GetUsesSamplerStateLODBias() const { return GetBool(kTagLODBias); }
    void SetUsesSamplerStateLODBias(bool on) { SetBool(kTagLODBias, on); }
    bool IsVertexCompute() const { return GetBool(kTagVertexCompute); }
    void SetVertexIsCompute(bool on) { SetBool(kTagVertexCompute, on); }
    bool IsVertexUsingPoint() const { return GetBool(kTagVertexPoint); }
    void SetVertexUsingPoint(bool on) { SetBool(kTagVertexPoint, on); }

    TvnD3DColorComparison GetPixelColorComparison(unsigned long sampler) const;
    void SetPixelColorComparison(unsigned long sampler, TvnD3DColorComparison comparison);
    D3D_INTERPOLATION_MODE GetPixelInputInterpolation(unsigned long input) const;
    void SetPixelInputInterpolation(unsigned long input, D3D_INTERPOLATION_MODE mode);
    // Sets the mode of every input register whose mode the reflection records.
    void ApplyPixelInputInterpolations(const TvnD3DShaderReflection& reflection);
    D3D_PRIMITIVE_TOPOLOGY GetPrimitiveTopology() const;
    void SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY topology);
    D3D1x_SAMPLER_DESC GetSamplerState(unsigned long index) const;
    void SetSamplerState(unsigned long index, const D3D1x_SAMPLER_DESC& desc);
    Vodir3D::Format GetSRVBufferFormat(unsigned long reg) const;
    void SetSRVBufferFormat(unsigned long reg, Vodir3D::Format format);
    Vodir3D::Format GetUAVBufferFormat(unsigned long reg) const;
    void SetUAVBufferFormat(unsigned long reg, Vodir3D::Format format);
    TvnD3DTessPartitioningPrimitive GetTessPartitioningPrimitive() const;
    void SetTessPartitioningPrimitive(TvnD3DTessPartitioningPrimitive value);
    bool IsVertexBGRAInput(unsigned long slot) const;
    void SetVertexBGRAInput(unsigned long slot, bool on);
    // 0 none, 1 16-bit, 2 32-bit indices.
    Vodir3D::Index GetVertexIndexFormat() const;
    void SetVertexIndexFormat(Vodir3D::Index index);

  private:
    // The payload of a tag when it holds at least `size` bytes; null otherwise.
    const uint8_t* GetPayload(uint32_t tag, size_t size) const;
    // The tag's payload, created with `size` bytes (filled by `fill` when new); null when the key cannot grow.
    uint8_t* GetMutablePayload(uint32_t tag, size_t size, void (*fill)(uint8_t*) = nullptr);
    bool GetMaskBit(uint32_t tag, unsigned long reg) const;
    void SetMaskBit(uint32_t tag, unsigned long reg, bool on);
    bool GetBool(uint32_t tag) const;
    void SetBool(uint32_t tag, bool on);
    Vodir3D::Format GetFormat(uint32_t tag, unsigned long reg, unsigned count) const;
    void SetFormat(uint32_t tag, unsigned long reg, unsigned count, Vodir3D::Format format);
};
