#pragma once

#include "Device/Vodir3DResource.h"
#include "Device/Vodir3DStateDesc.h"

#include <cstdint>

// Immutable state objects made from plain descriptions. Rasterizer, depth-stencil and blend states (and
// vertex arrays) unbind themselves from the device when they die while current.
class Vodir3DRasterizerState : public Vodir3DResource
{
  public:
    Vodir3DRasterizerState(Vodir3DDevice& device, const Vodir3DRasterizerDesc& desc);
    ~Vodir3DRasterizerState() override;

    const Vodir3DRasterizerDesc& GetDesc() const { return mDesc; }

  private:
    Vodir3DRasterizerDesc mDesc;
};

class Vodir3DDepthStencilState : public Vodir3DResource
{
  public:
    Vodir3DDepthStencilState(Vodir3DDevice& device, const Vodir3DDepthStencilDesc& desc);
    ~Vodir3DDepthStencilState() override;

    const Vodir3DDepthStencilDesc& GetDesc() const { return mDesc; }

  private:
    Vodir3DDepthStencilDesc mDesc;
};

class Vodir3DBlendState : public Vodir3DResource
{
  public:
    Vodir3DBlendState(Vodir3DDevice& device, const Vodir3DBlendDesc& desc);
    ~Vodir3DBlendState() override;

    const Vodir3DBlendDesc& GetDesc() const { return mDesc; }
    // 64-bit xxHash of the whole description; leaves the cache alone.
    uint64_t CalculateHash() const;

    // Filled by its first user on the device thread.
    uint64_t cachedHash = 0;
    bool cachedHashValid = false;

  private:
    Vodir3DBlendDesc mDesc;
};

// Its owner unbinds it from the device's sampler slots before destroying it.
class Vodir3DSamplerState : public Vodir3DResource
{
  public:
    Vodir3DSamplerState(Vodir3DDevice& device, const Vodir3DSamplerDesc& desc);

    const Vodir3DSamplerDesc& GetDesc() const { return mDesc; }
    uint64_t GetHash() const { return mHash; }

  private:
    Vodir3DSamplerDesc mDesc;
    uint64_t mHash;
};

// Vertex input: per-slot divisors (0 = per vertex, n = per n instances) and the slot bindings.
class Vodir3DVertexArray : public Vodir3DResource
{
  public:
    static constexpr unsigned kSlotCount = 31;

    explicit Vodir3DVertexArray(Vodir3DDevice& device);
    ~Vodir3DVertexArray() override;

    virtual void SetSlotBindings(unsigned count, Vodir3DBuffer* const* buffers, const unsigned long* offsets,
                                 const unsigned* strides, bool patchMode) = 0;
    virtual void SetSlotDivisor(unsigned slot, unsigned divisor) = 0;
    virtual void SetElementArrayBinding(Vodir3DBuffer& indexBuffer) = 0;

  protected:
    uint32_t mDivisors[kSlotCount] = {};
};
