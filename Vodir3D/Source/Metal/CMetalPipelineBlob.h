#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The state blobs the pipeline caches store with the warmer under the tag 'pipe'. The warmer's database is
// outside data, so every reader checks the version, the size and that the function-constant header, table and
// data lie inside the blob before using any of them.
namespace MetalPipelineBlob
{
constexpr uint32_t kTag = 0x70697065; // 'pipe'
constexpr uint8_t kVersion = 1;
constexpr size_t kRenderSize = 1280;
constexpr size_t kComputeSize = 1024;
constexpr size_t kRenderConstantsOffset = 1133;
constexpr size_t kComputeConstantsOffset = 774;
constexpr size_t kHeaderSize = 28;
constexpr size_t kTableEntrySize = 12;
constexpr uint32_t kTypeBool = 53;
constexpr uint32_t kTypeFloat = 3;
constexpr uint32_t kTypeInt = 29;

struct Constant
{
    uint32_t index;
    uint32_t type;
    uint32_t offset;
};

struct Constants
{
    bool present = false;
    uint64_t hash = 0;
    std::vector<Constant> table;
    std::vector<uint8_t> data;
};

template <typename T> T Read(const uint8_t* p)
{
    T value{};
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= T(uint64_t(p[i]) << (8 * i));
    return value;
}

template <typename T> void Write(uint8_t* p, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = uint8_t(uint64_t(value) >> (8 * i));
}

// Size of one value of a Metal data type the blobs use (0 for any other).
size_t SizeOfType(uint32_t type);

// Checks a blob of `fixedSize` bytes or more, version 1, and reads its function constants (header offset at
// `headerField`; -1 and 0 both mean none). False for anything cut, overlapping the fixed part or out of range.
bool ReadBlob(const uint8_t* blob, size_t size, size_t fixedSize, size_t headerField, Constants& constants);

// Appends data, table and header to the blob and writes the header offset; `none` (render -1, compute 0)
// without data.
void AppendConstants(std::vector<uint8_t>& blob, size_t headerField, const std::vector<uint8_t>& data,
                     const std::vector<Constant>& table, uint64_t hash, int64_t none);
} // namespace MetalPipelineBlob
