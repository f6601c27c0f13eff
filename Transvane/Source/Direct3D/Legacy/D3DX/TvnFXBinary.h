#pragma once

// Bounded reads from the body of a compiled effect binary. Every offset is counted from the body start and
// checked against the body's size; a read outside gives false or null.

#include <cstddef>
#include <cstdint>
#include <cstring>

class TvnFXBinary
{
  public:
    TvnFXBinary() = default;
    TvnFXBinary(const uint8_t* body, size_t size) : mBody(body), mSize(size) {}

    size_t Size() const { return mSize; }
    const uint8_t* Body() const { return mBody; }

    bool Has(uint64_t offset, uint64_t bytes) const { return offset <= mSize && bytes <= mSize - offset; }

    bool Word(uint64_t offset, uint32_t& out) const
    {
        if (!Has(offset, 4))
            return false;
        std::memcpy(&out, mBody + offset, 4);
        return true;
    }

    // The bytes at offset when count bytes are there, else null.
    const uint8_t* At(uint64_t offset, uint64_t count) const { return Has(offset, count) ? mBody + offset : nullptr; }

    // A name or semantic: starts 4 bytes after the offset and must end with a NUL inside the body.
    const char* String(uint32_t offset) const
    {
        const uint64_t start = uint64_t(offset) + 4;
        if (start >= mSize)
            return nullptr;
        const void* end = std::memchr(mBody + start, 0, mSize - start);
        return end != nullptr ? reinterpret_cast<const char*>(mBody + start) : nullptr;
    }

  private:
    const uint8_t* mBody = nullptr;
    size_t mSize = 0;
};
