#pragma once

#include "NRange.h"
#include "NanoTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A growable block of bytes.
//
// Growing zero-fills the new bytes. Operations that grow the block can fail (no memory, or a size beyond
// kNDataMaxSize); they report it and leave the block as it was.
class NData
{
  public:
    static constexpr size_t kNDataMaxSize = size_t(1) << 40;

    NData() = default;
    // A block of `size` bytes, copied from `data`, or zero-filled when `data` is null.
    explicit NData(size_t size, const void* data = nullptr);
    NData(const NData&) = default;
    NData(NData&&) noexcept = default;
    NData& operator=(const NData&) = default;
    NData& operator=(NData&&) noexcept = default;

    bool IsEmpty() const { return mBytes.empty(); }
    bool IsNotEmpty() const { return !mBytes.empty(); }
    size_t GetSize() const { return mBytes.size(); }
    void Clear();

    // Changes the size; new bytes are zero. Returns false (and keeps the old contents) on failure.
    bool SetSize(size_t size);
    // Reserves room for `size` bytes without changing the size.
    bool Reserve(size_t size);

    // Pointer to the bytes from `offset`; null when the block is empty or the offset is past the end.
    const uint8_t* GetData(size_t offset = 0) const;
    uint8_t* GetMutableData(size_t offset = 0);

    // A copy of the bytes in `range` (clipped to the block).
    NData GetData(const NRange& range) const;

    // Replaces the contents. A null `data` zero-fills. Returns false on failure.
    bool SetData(size_t size, const void* data);

    // Appends `size` bytes (zero when `data` is null); returns a pointer to them, or null on failure.
    uint8_t* AppendData(size_t size, const void* data = nullptr);
    uint8_t* AppendData(const NData& data);

    // Inserts `size` bytes at `offset` (clipped to the end); returns a pointer to them, or null on failure.
    uint8_t* InsertData(size_t offset, size_t size, const void* data = nullptr);

    // Removes the bytes in `range` (clipped to the block).
    void RemoveData(const NRange& range);

    // Replaces the bytes in `range` (clipped) by `size` bytes of `data`; returns a pointer to them.
    uint8_t* ReplaceData(const NRange& range, size_t size, const void* data);

    uint64_t GetHash() const;

    // Byte-wise order: the shorter block first on a common prefix.
    int Compare(const NData& other) const;
    bool operator==(const NData& other) const { return mBytes == other.mBytes; }
    bool operator<(const NData& other) const { return Compare(other) < 0; }

    const uint8_t* begin() const { return mBytes.data(); }
    const uint8_t* end() const { return mBytes.data() + mBytes.size(); }

  private:
    static bool IsAllowedSize(size_t size) { return size <= kNDataMaxSize; }
    void ClipRange(const NRange& range, size_t& offset, size_t& size) const;

    std::vector<uint8_t> mBytes;
};

template <> struct std::hash<NData>
{
    size_t operator()(const NData& data) const noexcept { return size_t(data.GetHash()); }
};
