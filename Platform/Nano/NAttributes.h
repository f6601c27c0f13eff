#pragma once

#include <cstdint>

// A 32-bit word of attribute bits.
class NAttributes
{
  public:
    NAttributes() = default;
    explicit NAttributes(uint32_t attributes) : mAttributes(attributes) {}
    virtual ~NAttributes() = default;

    uint32_t GetAttributes() const { return mAttributes; }
    bool HasAttribute(uint32_t attribute) const { return (mAttributes & attribute) != 0; }

    // Clears, then sets: a bit named in both ends up set.
    virtual void SetAttributes(uint32_t set, uint32_t clear) { mAttributes = (mAttributes & ~clear) | set; }

  private:
    uint32_t mAttributes = 0;
};
