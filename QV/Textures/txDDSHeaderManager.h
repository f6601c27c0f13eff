#pragma once

// Facts of DDS files (size, mip count, pixel format) cached by resolved file name: filled in bulk from the
// prebuilt header caches (*.hdrbin with their ".headers" companions), from 128-byte head reads, and by callers
// that already hold a head.

#include "crStrID.h"

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace YOK
{
class IAsyncReader;
}

namespace QV
{

struct DDSHeader
{
    uint32_t flags = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t pitchOrLinearSize = 0;
    uint32_t depth = 0;
    uint32_t mipCount = 0;
    uint32_t format = 0; // D3DFORMAT, 0 when not recognised
};
static_assert(sizeof(DDSHeader) == 28);

namespace DDS
{
inline constexpr uint32_t Magic = 0x20534444u; // "DDS "
inline constexpr uint32_t HeadSize = 128;
inline constexpr uint32_t FlagPitch = 0x8;
inline constexpr uint32_t FlagMipCount = 0x20000;
inline constexpr uint32_t FourCC_AS44 = 0x34345341u;
inline constexpr uint32_t FourCC_AS88 = 0x38385341u;
inline constexpr uint32_t FourCC_AScc = 0x63635341u;

// The format of a head's pixel format (FOURCC or RGB rule), 0 when not recognised.
uint32_t FormatOfHead(const unsigned char* head);
// ASTC block edge of a format, 0 for any other.
uint32_t ASTCBlockEdge(uint32_t format);
// Bytes of one level of a block-compressed format (DXT1-5, ASTC), 0 for other formats.
uint64_t LevelSize(uint32_t format, uint32_t width, uint32_t height);
} // namespace DDS

class CDDSHeaderManager
{
  public:
    static constexpr uint32_t HeadersMagic = 0x54484452u; // "RDHT"
    static const char* const ErrInvalidFormat;           // "Invalid Format"

    explicit CDDSHeaderManager(const char* prefix);
    ~CDDSHeaderManager();
    CDDSHeaderManager(const CDDSHeaderManager&) = delete;
    CDDSHeaderManager& operator=(const CDDSHeaderManager&) = delete;

    static void SetDiskReadEnable(bool enable);
    static bool IsDiskReadEnabled();

    bool FindHeader(const YOK::StrID& resolved, DDSHeader** header);
    bool GetDDSHeader(const char* name, DDSHeader** header);
    static bool GetDDSHeaderFromFileInMemory(const void* data, unsigned long size, DDSHeader* header);
    void SetDDSHeader(const char* name, const void* head, DDSHeader** header);

    // One name table and its companion, both in memory: every entry is checked before any is added. Null or
    // ErrInvalidFormat (table) or the companion's own error; path names the pair in the log. A null companion
    // (one that could not be read) refuses the pair silently once the table has been checked.
    const char* LoadHeaderCache(const void* table, uint32_t tableSize, const void* companion, uint64_t companionSize,
                                const char* path);
    // Every "*.hdrbin" of the folder with its companion.
    void LoadHeaderCaches(const char* folder);

    size_t GetCount() const { return m_headers.size(); }

  private:
    std::unordered_map<YOK::StrID, std::unique_ptr<DDSHeader>> m_headers;
    std::unique_ptr<YOK::IAsyncReader> m_reader;
};

} // namespace QV
