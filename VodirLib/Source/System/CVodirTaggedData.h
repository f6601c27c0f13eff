#pragma once

#include "NData.h"

#include <cstddef>
#include <cstdint>

// A growable blob of tagged records with a content hash, little-endian:
//   header: magic "ktag", version 1, tag count;
//   tags, sorted by id: id, data size, data.
// The blob stays in an inline buffer up to 256 bytes and moves to the heap beyond that.
class CVodirTaggedData
{
  public:
    static constexpr uint32_t kMagic = 0x6B746167; // "ktag"
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kTagHeaderSize = 8;
    static constexpr size_t kInlineSize = 256;

    CVodirTaggedData() { InitialiseSelf(); }
    CVodirTaggedData(const CVodirTaggedData& other);
    CVodirTaggedData& operator=(const CVodirTaggedData& other);
    virtual ~CVodirTaggedData();

    // Makes the blob empty and inline.
    void InitialiseSelf();

    bool IsEmpty() const { return GetCount() == 0; }
    // XXH64 of the tags (the bytes after the header); 0 when there are none.
    uint64_t GetHash() const;

    // The data of the first tag with the id, or null.
    const void* GetTag(uint32_t id) const;
    // The tag's data, added as `size` zero bytes when it is absent (`added` true); an existing tag keeps its
    // size. Null when the blob cannot grow by that much.
    void* GetMutableTag(uint32_t id, unsigned long size, bool& added);

    // The whole blob.
    const uint8_t* GetBytes() const { return mHeader; }
    uint64_t GetSize() const { return mSize; }

    // Inserts `length` zero bytes at `offset` and counts one more tag; null when the blob cannot grow.
    void* AddHeaderTag(unsigned long offset, unsigned long length);

  private:
    uint32_t GetCount() const { return Read32(mHeader + 8); }
    static uint32_t Read32(const uint8_t* at);
    static void Write32(uint8_t* at, uint32_t value);
    // The offset of the first tag with the id, or of the insertion point after every tag with a lower or
    // equal id; `found` says which.
    size_t Locate(uint32_t id, bool& found) const;

    uint64_t mSize = kHeaderSize;
    uint8_t* mHeader = mInline;
    NData* mHeap = nullptr;
    uint8_t mInline[kInlineSize] = {};
};
