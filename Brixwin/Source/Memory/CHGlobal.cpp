/*
 * Keeps a memory block in an NData storage behind a header of a tag and the object's address, with
 * the memory padded to an 8-byte-aligned address 16 to 23 bytes in. Resize redoes the padding and
 * header after each storage resize; GetObjectA searches that range back from a memory address.
 */
#include "Memory/CHGlobal.h"

#include <cstring>

namespace
{
// 16 header bytes plus at most 7 bytes of padding.
constexpr size_t kGlobalHeaderSize = 24;
constexpr size_t kGlobalMemoryStart = 16;
} // namespace

CHGlobal::CHGlobal(UINT flags) : CHObject(kHandleTypeGlobal, NString()), mFlags(flags) {}

CHGlobal::~CHGlobal() = default;

size_t CHGlobal::MemoryOffset() const
{
    auto base = reinterpret_cast<uintptr_t>(mStorage.GetData());
    // Example: a storage at an address ending in 3 gives (8 - 3) % 8 = 5 bytes of padding and an
    // offset of 21.
    return kGlobalMemoryStart + ((8 - (base + kGlobalMemoryStart) % 8) % 8);
}

void CHGlobal::WriteHeader()
{
    uint8_t* base = mStorage.GetMutableData();
    std::memset(base, 0, kGlobalMemoryStart);
    std::memcpy(base, &kTag, sizeof(kTag));
    CHGlobal* self = this;
    std::memcpy(base + 8, &self, sizeof(self));
}

bool CHGlobal::Resize(size_t size)
{
    if (size > SIZE_MAX - kGlobalHeaderSize)
        return false;
    size_t oldOffset = mStorage.GetSize() != 0 ? MemoryOffset() : kGlobalMemoryStart;
    size_t oldSize = mSize;
    if (!mStorage.SetSize(size + kGlobalHeaderSize))
        return false;
    // A moved storage may need the memory shifted to stay 8-byte aligned.
    size_t offset = MemoryOffset();
    uint8_t* base = mStorage.GetMutableData();
    // The padding changes when the new storage's address differs modulo 8; the kept bytes then
    // shift within overlapping ranges, hence memmove.
    if (offset != oldOffset)
    {
        size_t keep = oldSize < size ? oldSize : size;
        std::memmove(base + offset, base + oldOffset, keep);
        if (size > keep)
            std::memset(base + offset + keep, 0, size - keep);
    }
    if (base + offset + size < base + mStorage.GetSize())
        std::memset(base + offset + size, 0, mStorage.GetSize() - offset - size);
    mSize = size;
    WriteHeader();
    return true;
}

CHGlobal* CHGlobal::GetObjectA(const void* value)
{
    if (value == nullptr)
        return nullptr;
    if (CHGlobal* object = CHObject::FromHandle<CHGlobal>(value, kHandleTypeGlobal))
        return object;
    auto* memory = static_cast<const uint8_t*>(value);
    // Covers every offset MemoryOffset can return.
    for (size_t back = 16; back <= 23; ++back)
    {
        uint32_t tag = 0;
        std::memcpy(&tag, memory - back, sizeof(tag));
        if (tag == kTag)
        {
            CHGlobal* object = nullptr;
            std::memcpy(&object, memory - back + 8, sizeof(object));
            return object;
        }
    }
    return nullptr;
}
