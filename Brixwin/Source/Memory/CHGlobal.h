#pragma once

#include "System/CHObject.h"

#include <memoryapi.h>

#include <NData.h>

// A global (or local) memory block. The storage holds a 24-byte header in front of the memory: a tag and
// the owner's address, so that the memory address of a fixed block leads back to its object.
class CHGlobal : public CHObject
{
  public:
    static constexpr uint32_t kTag = 0x676C6F62;

    explicit CHGlobal(UINT flags);
    ~CHGlobal() override;

    // Sizes the storage for a block of `size` bytes; contents are kept and new bytes are zero.
    bool Resize(size_t size);

    size_t GetSize() const { return mSize; }
    void* GetMemory() { return mStorage.GetMutableData(MemoryOffset()); }
    bool IsMoveable() const { return (mFlags & GMEM_MOVEABLE) != 0; }
    // The value handed to callers: the object for movable blocks, the memory for fixed ones.
    HGLOBAL GetHandleValue() { return IsMoveable() ? HGLOBAL(AsHandle()) : HGLOBAL(GetMemory()); }

    // The object behind a handle value or a memory address; null for null. Any other value that is neither
    // must not be passed: the bytes in front of it are read.
    static CHGlobal* GetObjectA(const void* value);

    UINT mFlags;
    int32_t mLockCount = 0;

  private:
    size_t MemoryOffset() const;
    void WriteHeader();

    NData mStorage;
    size_t mSize = 0;
};
