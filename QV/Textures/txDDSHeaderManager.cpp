/*
 * Caches the facts of DDS files (size, mip count, pixel format) in a map keyed by name, filled in
 * three ways: from 128-byte heads read through the reader, from heads a caller already holds, and
 * in bulk from every "*.hdrbin" name table with its ".headers" companion. GetDDSHeader looks in
 * the map first and reads from disk only on a miss, and only while a flag shared by every manager
 * allows it. The DDS helpers parse a head's pixel format and size one block-compressed level.
 */
#include "txDDSHeaderManager.h"

#include "reLogCategories.h"
#include "reTextureInternal.h"
#include "reTextureLowLevel.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "Readers/rdAsyncReader.h"
#include "dtSSV.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace QV
{

namespace
{
// Shared by every manager instance; while false, GetDDSHeader answers only from what is already
// cached.
std::atomic<bool> s_bLoadAllowed{true};

// The lower-cased name resolved to the file that exists (the name itself while no texture table exists).
YOK::StrID ResolveDDSName(const char* name)
{
    // With a texture table present the table decides the key; without one the key is only the
    // lower-cased name, so "Rock.DDS" and "rock.dds" share one slot.
    if (g_pLowLvl != nullptr)
        return g_pLowLvl->FindRealName(name);
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return YOK::StrID(lower.c_str());
}

// The whole file, false when it cannot be opened or read.
bool ReadDDSFile(const char* path, std::vector<unsigned char>& data)
{
    YOK::RCPtr<YOK::IBlock> block;
    // Open reports failure with a non-null result, and a null block is refused as well.
    if (YOK::FS::Open(block, path, YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr || !block)
        return false;
    data.resize(block->GetSize());
    // An empty file counts as read without calling Read; Read, like Open, signals success with
    // null.
    return data.empty() || block->Read(0, data.data(), uint32_t(data.size())) == nullptr;
}
} // namespace

const char* const CDDSHeaderManager::ErrInvalidFormat = "Invalid Format";

namespace DDS
{
// Reads the head's pixel-format block: flags at byte 80, FOURCC at 84, RGB bit count at 88. The
// FOURCC flag (0x4) is tested before the RGB flag (0x40), and any FOURCC outside the listed DXT
// and ASTC codes gives 0.
uint32_t FormatOfHead(const unsigned char* head)
{
    const uint32_t pfFlags = LE32(head + 80);
    if (pfFlags & 0x4)
    {
        const uint32_t code = LE32(head + 84);
        switch (code)
        {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case FourCC_AS44:
        case FourCC_AS88:
        case FourCC_AScc:
            return code;
        default:
            return 0;
        }
    }
    if (pfFlags & 0x40)
    {
        // Only the bit count is looked at, never the channel masks, so every 16-bit RGB head reads
        // as A4R4G4B4.
        switch (LE32(head + 88))
        {
        case 16:
            return D3DFMT_A4R4G4B4;
        case 32:
            return D3DFMT_A8R8G8B8;
        case 24:
            return D3DFMT_R8G8B8;
        default:
            return 0;
        }
    }
    return 0;
}

uint32_t ASTCBlockEdge(uint32_t format)
{
    switch (format)
    {
    case FourCC_AS44:
        return 4;
    case FourCC_AS88:
        return 8;
    case FourCC_AScc:
        return 12;
    default:
        return 0;
    }
}

// Edge stays 4 for the DXT formats and is changed only by the ASTC branch. Example: DXT1 at 10 x 6
// is 3 x 2 blocks of 8 bytes, 48 bytes; 8x8 ASTC at 20 x 20 is 3 x 3 blocks of 16 bytes, 144
// bytes.
uint64_t LevelSize(uint32_t format, uint32_t width, uint32_t height)
{
    uint32_t edge = 4;
    uint32_t blockBytes = 16;
    if (format == D3DFMT_DXT1)
        blockBytes = 8;
    else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
        blockBytes = 16;
    else if ((edge = ASTCBlockEdge(format)) == 0)
        return 0;
    // Rounded up and never below one block, so a 1 x 1 level still costs a whole block; the 64-bit
    // sum keeps width + edge - 1 from wrapping.
    const uint64_t across = std::max<uint64_t>(1, (uint64_t(width) + edge - 1) / edge);
    const uint64_t down = std::max<uint64_t>(1, (uint64_t(height) + edge - 1) / edge);
    return across * down * blockBytes;
}
} // namespace DDS

CDDSHeaderManager::CDDSHeaderManager(const char* prefix) : m_reader(YOK::CreateYokSyncReader(prefix))
{
    m_headers.reserve(193);
}

CDDSHeaderManager::~CDDSHeaderManager() = default;

void CDDSHeaderManager::SetDiskReadEnable(bool enable)
{
    s_bLoadAllowed = enable;
}

bool CDDSHeaderManager::IsDiskReadEnabled()
{
    return s_bLoadAllowed;
}

// The pointer handed out belongs to a unique_ptr the map owns, so later inserts that rehash the
// map do not move it.
bool CDDSHeaderManager::FindHeader(const YOK::StrID& resolved, DDSHeader** header)
{
    auto found = m_headers.find(resolved);
    if (found == m_headers.end())
        return false;
    if (header != nullptr)
        *header = found->second.get();
    return true;
}

bool CDDSHeaderManager::GetDDSHeaderFromFileInMemory(const void* data, unsigned long size, DDSHeader* header)
{
    const auto* head = static_cast<const unsigned char*>(data);
    // Only the magic and the struct size 124 are checked; with a null header the call only
    // validates.
    if (head == nullptr || size < DDS::HeadSize || LE32(head) != DDS::Magic || LE32(head + 4) != 124)
        return false;
    if (header != nullptr)
    {
        header->flags = LE32(head + 8);
        header->height = LE32(head + 12);
        header->width = LE32(head + 16);
        header->pitchOrLinearSize = LE32(head + 20);
        header->depth = LE32(head + 24);
        header->mipCount = (header->flags & DDS::FlagMipCount) ? LE32(head + 28) : 1;
        header->format = DDS::FormatOfHead(head);
    }
    return true;
}

void CDDSHeaderManager::SetDDSHeader(const char* name, const void* head, DDSHeader** header)
{
    // The head must hold at least HeadSize bytes, since the parse is told that many; the key is
    // the lower-cased name, not resolved again.
    if (head == nullptr || name == nullptr || LE32(static_cast<const unsigned char*>(head)) != DDS::Magic)
        return;
    DDSHeader parsed;
    GetDDSHeaderFromFileInMemory(head, DDS::HeadSize, &parsed);
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::unique_ptr<DDSHeader>& slot = m_headers[YOK::StrID(lower.c_str())];
    // An existing entry is overwritten in place, so pointers handed out earlier see the new
    // values.
    if (!slot)
        slot = std::make_unique<DDSHeader>();
    *slot = parsed;
    if (header != nullptr)
        *header = slot.get();
}

bool CDDSHeaderManager::GetDDSHeader(const char* name, DDSHeader** header)
{
    if (name == nullptr)
        return false;
    // The cache is searched under the resolved name, but the disk read below uses the name as
    // given.
    const YOK::StrID key = ResolveDDSName(name);
    if (FindHeader(key, header))
        return true;
    // Nothing is cached on this refusal, so a call after reads are enabled again retries the disk.
    if (!s_bLoadAllowed)
        return false;
    unsigned char head[DDS::HeadSize];
    DDSHeader parsed;
    // A failed or invalid head read leaves the map untouched.
    if (m_reader->ReadSync(name, 0, sizeof(head), head) != YOK::IAsyncReader::OpDone ||
        !GetDDSHeaderFromFileInMemory(head, sizeof(head), &parsed))
        return false;
    std::unique_ptr<DDSHeader>& slot = m_headers[key];
    if (!slot)
        slot = std::make_unique<DDSHeader>();
    *slot = parsed;
    if (header != nullptr)
        *header = slot.get();
    return true;
}

const char* CDDSHeaderManager::LoadHeaderCache(const void* table, uint32_t tableSize, const void* companion,
                                               uint64_t companionSize, const char* path)
{
    YOK::SSV ssv;
    if (table == nullptr || !ssv.Init(table, tableSize))
    {
        QV_ERROR(DbgCat_QV, "Failed parsing of DDS header SSV %s\n", path);
        return ErrInvalidFormat;
    }
    // A companion that could not be read is skipped without a word.
    if (companion == nullptr)
        return ErrInvalidFormat;
    const auto* heads = static_cast<const unsigned char*>(companion);
    // The companion is an 8-byte head (magic, then a zero word) followed by 128-byte DDS heads;
    // 264 bytes hold (264 - 8) / 128 = 2 heads.
    if (companionSize < 8 || LE32(heads) != HeadersMagic || LE32(heads + 4) != 0)
    {
        QV_ERROR(DbgCat_QV, "Invalid header of DDS headers file %s.headers\n", path);
        return ErrInvalidFormat;
    }
    const uint64_t headCount = (companionSize - 8) / DDS::HeadSize;
    // Init checked the tables and every key against the image.
    const auto* image = static_cast<const unsigned char*>(table);
    const uint32_t count = ssv.GetCount();
    // The SSV image is read directly past its 32-byte head: a first array of count words is
    // skipped, then come the string offsets, then the head indices, then the strings.
    const unsigned char* offsets = image + 32 + size_t(4) * count;
    const unsigned char* values = offsets + size_t(4) * count;
    const char* strings = reinterpret_cast<const char*>(values + size_t(4) * count);
    // Entries past the number of heads are never visited, even if their own index would be in
    // range.
    const uint64_t entries = std::min<uint64_t>(count, headCount);
    for (uint64_t j = 0; j < entries; ++j)
    {
        // An entry naming a head the companion does not hold is skipped; the others load.
        if (LE32(values + 4 * j) >= headCount)
            continue;
        std::string name = strings + LE32(offsets + 4 * j);
        const size_t dot = name.rfind('.');
        // A ".tga" extension, in any case, becomes ".dds", so "rock.TGA" is cached as "rock.dds".
        if (dot != std::string::npos && strcasecmp(name.c_str() + dot + 1, "tga") == 0)
            name.replace(dot + 1, std::string::npos, "dds");
        const YOK::StrID resolved = ResolveDDSName(name.c_str());
        if (resolved.c_str()[0] == 0)
            continue;
        // Head j of the companion starts at byte 8 + 128 · j; index 1 starts at byte 136.
        SetDDSHeader(resolved, heads + 8 + uint64_t(DDS::HeadSize) * LE32(values + 4 * j), nullptr);
    }
    return nullptr;
}

// Unreadable tables are skipped without a word, and LoadHeaderCache's result is not looked at.
void CDDSHeaderManager::LoadHeaderCaches(const char* folder)
{
    std::vector<std::string> tables;
    YOK::GetFilesList(tables, folder, "*.hdrbin");
    for (const std::string& path : tables)
    {
        std::vector<unsigned char> table;
        std::vector<unsigned char> companion;
        if (!ReadDDSFile(path.c_str(), table))
            continue;
        // The name table is checked (and its failure logged) before the companion is looked at.
        static const unsigned char kEmpty = 0;
        const void* heads = nullptr;
        if (ReadDDSFile((path + ".headers").c_str(), companion))
            heads = companion.empty() ? &kEmpty : companion.data();
        LoadHeaderCache(table.data(), uint32_t(table.size()), heads, companion.size(), path.c_str());
    }
}

} // namespace QV
