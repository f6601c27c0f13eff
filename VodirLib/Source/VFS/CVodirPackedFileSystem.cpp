/*
 * Reads a read-only file tree from pack files. Initialise clears the object, finds where the table
 * of contents starts (0, or the data of the first ".obb" item when the core pack is a zip
 * archive), loads and checks the core table, then collects extension packs by name and loads a
 * patch table if a patch file sits beside the core. Lookups search the patch table before the core
 * table, and an entry is mapped back to its pack file by pointer range and pack index. Tables are
 * fixed after Initialise; returned pointers stay valid until the next Clear or Initialise.
 */
#include "VFS/CVodirPackedFileSystem.h"

#include "NPathUtilities.h"

#include <algorithm>
#include <cstring>

namespace
{
// Fixed part of one table entry besides its path: length, kind, pack, and two 8-byte fields.
constexpr uint64_t kMinEntrySize = 8 + 1 + 4 + 8 + 8;

// Little-endian: bytes {0x34, 0x12} give 0x1234.
uint16_t LE16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads are bounded by the bytes left in the table, so a damaged size fails instead of reading
// past the end; remaining drops only on a full read.
bool ReadBytes(NFileHandle& file, uint64_t& remaining, void* buffer, uint64_t size)
{
    if (size > remaining)
        return false;
    uint64_t numRead = 0;
    if (file.Read(size, buffer, numRead) != kNoErr || numRead != size)
        return false;
    remaining -= size;
    return true;
}

// Assembles the value little-endian from the last byte down: bytes {0x01, 0x02} read as a uint16_t
// give 0x0201.
template <typename T> bool ReadValue(NFileHandle& file, uint64_t& remaining, T& value)
{
    uint8_t bytes[sizeof(T)];
    if (!ReadBytes(file, remaining, bytes, sizeof(T)))
        return false;
    uint64_t result = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        result = result << 8 | bytes[i];
    value = T(result);
    return true;
}

// The offset of the data of the first item of a zip archive whose name ends in ".obb"; 0 when the file is no
// archive or holds none.
uint64_t FindObbOffset(const NFile& file)
{
    NFileHandle handle;
    // Any failure here returns 0, so the table is read from the start of the file.
    if (handle.Open(file) != kNoErr)
        return 0;
    const uint64_t size = handle.GetSize();
    // 22 bytes is the fixed size of the end-of-central-directory record; a smaller file cannot
    // hold one.
    if (size < 22)
        return 0;
    // The end-of-central-directory record sits in the last 22 + 65535 bytes.
    const uint64_t tail = std::min<uint64_t>(size, 22 + 65535);
    std::vector<uint8_t> end(tail);
    uint64_t numRead = 0;
    if (handle.ReadAt(size - tail, tail, end.data(), numRead, kNFileFlagsDefault) != kNoErr || numRead != tail)
        return 0;
    size_t record = std::string::npos;
    // Scans backwards from the last position a whole record fits, so the record nearest the end
    // wins over matching bytes earlier in the tail.
    for (size_t i = tail - 22 + 1; i-- > 0;)
        if (LE32(&end[i]) == 0x06054b50)
        {
            record = i;
            break;
        }
    if (record == std::string::npos)
        return 0;
    // Record fields per the zip format: total entries at 10, directory size at 12, directory
    // offset at 16.
    const uint64_t entries = LE16(&end[record + 10]);
    const uint64_t directorySize = LE32(&end[record + 12]);
    const uint64_t directoryOffset = LE32(&end[record + 16]);
    // Both values are 32-bit, so the sum cannot overflow a uint64_t.
    if (directoryOffset + directorySize > size)
        return 0;
    std::vector<uint8_t> directory(directorySize);
    if (handle.ReadAt(directoryOffset, directorySize, directory.data(), numRead, kNFileFlagsDefault) != kNoErr ||
        numRead != directorySize)
        return 0;
    size_t at = 0;
    // Stops at the stated count or when a 46-byte fixed header no longer fits, whichever comes
    // first.
    for (uint64_t i = 0; i < entries && at + 46 <= directory.size(); ++i)
    {
        if (LE32(&directory[at]) != 0x02014b50)
            return 0;
        const size_t nameSize = LE16(&directory[at + 28]);
        const size_t extraSize = LE16(&directory[at + 30]);
        const size_t commentSize = LE16(&directory[at + 32]);
        const uint64_t localOffset = LE32(&directory[at + 42]);
        if (at + 46 + nameSize > directory.size())
            return 0;
        const std::string name(reinterpret_cast<const char*>(&directory[at + 46]), nameSize);
        // The suffix match is case-sensitive.
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".obb") == 0)
        {
            uint8_t local[30];
            if (handle.ReadAt(localOffset, 30, local, numRead, kNFileFlagsDefault) != kNoErr || numRead != 30 ||
                LE32(local) != 0x04034b50)
                return 0;
            // The local header's own name and extra lengths can differ from the central
            // directory's, so they are read here: offset 100 with name 10 and extra 4 gives data
            // at 144.
            return localOffset + 30 + LE16(&local[26]) + LE16(&local[28]);
        }
        // Skips the fixed header plus the name, extra and comment fields to reach the next
        // directory entry.
        at += 46 + nameSize + extraSize + commentSize;
    }
    return 0;
}

// Replaces only the first match and returns the text unchanged when there is none.
NString ReplaceFirst(const NString& text, const char* search, const NString& replacement)
{
    std::string result = text.GetStdString();
    const size_t at = result.find(search);
    if (at != std::string::npos)
        result.replace(at, std::strlen(search), replacement.GetStdString());
    return NString(result);
}
} // namespace

// Returns every field to its default, so a failed Initialise leaves nothing half loaded.
void CVodirPackedFileSystem::Clear()
{
    mValid = false;
    mPackFiles.clear();
    mCoreHeader = TOC_Header();
    mCoreEntries.clear();
    mPatchFile.Clear();
    mHasPatch = false;
    mPatchHeader = TOC_Header();
    mPatchEntries.clear();
}

uint64_t CVodirPackedFileSystem::Initialise(const NFile& corePack, const NString& extensionName)
{
    Clear();
    mPackFiles.push_back(corePack);
    // The core table starts at the archive item's data when there is one, otherwise at 0.
    const uint64_t base = FindObbOffset(corePack);
    // Only the core table is checked here: children of patch folders index the core table, not their own.
    if (!LoadPackedFile(corePack, mCoreHeader, mCoreEntries, base) || mCoreEntries.empty() ||
        !HasValidIndices(mCoreHeader, mCoreEntries))
    {
        Clear();
        return 0;
    }
    mValid = true;
    // Extension packs are looked for only when the table names more than one pack.
    if (mCoreHeader.packCount > 1)
        GatherExtensionPackFiles(extensionName);
    GatherPatchPackFile();
    return mCoreEntries.size();
}

bool CVodirPackedFileSystem::ReadTOCElemFromFile(NFileHandle& file, uint64_t& remaining, PackedFileInfo& entry)
{
    // The path length is checked against the bytes left before the string is allocated, so a
    // damaged length cannot force a huge allocation.
    uint64_t length = 0;
    if (!ReadValue(file, remaining, length) || length > remaining)
        return false;
    std::string path(size_t(length), '\0');
    if (length > 0 && !ReadBytes(file, remaining, path.data(), length))
        return false;
    entry.path = NString(path);
    if (!ReadValue(file, remaining, entry.kind) || !ReadValue(file, remaining, entry.pack))
        return false;
    // A file entry carries offset and size; any other kind is a folder carrying a child count and
    // that many 8-byte child indices.
    if (entry.kind == 0)
        return ReadValue(file, remaining, entry.offset) && ReadValue(file, remaining, entry.size);
    uint64_t count = 0;
    // Each child needs 8 bytes, so a count above remaining / 8 cannot be real.
    if (!ReadValue(file, remaining, count) || count > remaining / 8)
        return false;
    entry.children.resize(size_t(count));
    for (uint64_t& child : entry.children)
        if (!ReadValue(file, remaining, child))
            return false;
    return true;
}

bool CVodirPackedFileSystem::LoadPackedFile(const NFile& file, TOC_Header& header,
                                            std::vector<PackedFileInfo>& entries, uint64_t baseOffset)
{
    entries.clear();
    NFileHandle handle;
    if (handle.Open(file, NFilePermission::Read, false) != kNoErr)
        return false;
    const uint64_t fileSize = handle.GetSize();
    if (baseOffset > fileSize || handle.SetPosition(int64_t(baseOffset)) != kNoErr)
        return false;
    uint64_t remaining = fileSize - baseOffset;
    // Five 8-byte fields plus 128 reserved bytes: the 168 bytes of TOC_Header, read field by field
    // in little-endian order.
    if (!ReadValue(handle, remaining, header.magic) || !ReadValue(handle, remaining, header.unused) ||
        !ReadValue(handle, remaining, header.version) || !ReadValue(handle, remaining, header.entryCount) ||
        !ReadValue(handle, remaining, header.packCount) ||
        !ReadBytes(handle, remaining, header.reserved, sizeof(header.reserved)))
        return false;
    if (header.magic != kTOCMagic || header.version != 1)
        return false;
    // Every entry takes at least its fixed fields: a count the file cannot hold is damage.
    if (header.entryCount > remaining / kMinEntrySize)
        return false;
    entries.resize(size_t(header.entryCount));
    for (PackedFileInfo& entry : entries)
    {
        if (!ReadTOCElemFromFile(handle, remaining, entry))
        {
            // On any bad entry the table is emptied, so callers never see a partly read table.
            entries.clear();
            return false;
        }
        // Table offsets are relative to where the table starts; adding the base makes them offsets
        // in the whole file.
        entry.offset += baseOffset;
    }
    return true;
}

bool CVodirPackedFileSystem::HasValidIndices(const TOC_Header& header, const std::vector<PackedFileInfo>& entries)
{
    for (const PackedFileInfo& entry : entries)
    {
        // A pack count of 0 is treated as a single pack: only pack 0 passes. With a count of 3,
        // packs 0 to 2 pass.
        const bool badPack = header.packCount == 0 ? entry.pack != 0 : entry.pack >= header.packCount;
        const bool badChild = std::any_of(entry.children.begin(), entry.children.end(),
                                          [&](uint64_t child) { return child >= entries.size(); });
        if (badPack || badChild)
            return false;
    }
    return true;
}

void CVodirPackedFileSystem::GatherExtensionPackFiles(const NString& extensionName)
{
    const NFile core = mPackFiles[0];
    const NString name = core.GetName();
    const NFile folder = core.GetParent();
    // Names that do not start with "main." and no given extension name select numbered packs;
    // otherwise a single extra pack is looked for.
    if (!name.StartsWith("main.") && extensionName.IsEmpty())
    {
        for (uint64_t i = 1; i < mCoreHeader.packCount; ++i)
        {
            // For "core.pak" and a pack count of 3 this looks for "ext1.pak" and "ext2.pak",
            // stopping at the first one that is missing.
            const NFile pack = folder.GetChild(ReplaceFirst(name, "core", NString::Format("ext%u", unsigned(i))));
            if (!pack.IsFile())
                break;
            mPackFiles.push_back(pack);
        }
        return;
    }
    const NFile pack =
        folder.GetChild(extensionName.IsNotEmpty() ? extensionName : ReplaceFirst(name, "main.", "patch."));
    if (pack.IsFile())
        mPackFiles.push_back(pack);
}

void CVodirPackedFileSystem::GatherPatchPackFile()
{
    const NString name = mPackFiles[0].GetName();
    // "core.pak" becomes "patch.pak"; a name without "core", such as "game.pak", becomes
    // "game.pak_patch".
    const NString patchName =
        name.Contains("core") ? ReplaceFirst(name, "core", "patch") : name + NString("_patch");
    mPatchFile = mPackFiles[0].GetParent().GetChild(patchName);
    if (!mPatchFile.IsFile())
        return;
    // The patch is marked present even if its table fails to load; an empty patch table makes
    // every lookup fall through to the core.
    mHasPatch = true;
    // The patch table is always read from offset 0 and its indices are not checked like the
    // core's.
    if (!LoadPackedFile(mPatchFile, mPatchHeader, mPatchEntries, 0))
        mPatchEntries.clear();
    // Children of patch folders index the core table.
    for (PackedFileInfo& entry : mPatchEntries)
        std::erase_if(entry.children, [this](uint64_t child) { return child >= mCoreEntries.size(); });
}

const CVodirPackedFileSystem::PackedFileInfo* CVodirPackedFileSystem::Search(
    const std::vector<PackedFileInfo>& entries, const NString& path)
{
    // Binary search: the table must be sorted by path, case-insensitively, or entries can be
    // missed.
    const auto found = std::lower_bound(entries.begin(), entries.end(), path, [](const PackedFileInfo& e, const NString& p) {
        return e.path.Compare(p, kNStringNoCase) < 0;
    });
    // The lower bound is only a match when the paths compare equal ignoring case.
    if (found == entries.end() || found->path.Compare(path, kNStringNoCase) != 0)
        return nullptr;
    return &*found;
}

const CVodirPackedFileSystem::PackedFileInfo* CVodirPackedFileSystem::GetFileInfoFromPath(const NString& path) const
{
    // Paths are normalised to POSIX form before the search, and a patch entry with the same path
    // hides the core entry.
    const NString normalised = NPathUtilities::Normalise(path, NPathStyle::POSIX);
    if (mHasPatch)
        if (const PackedFileInfo* found = Search(mPatchEntries, normalised))
            return found;
    return Search(mCoreEntries, normalised);
}

const CVodirPackedFileSystem::PackedFileInfo* CVodirPackedFileSystem::GetFileInfoFromIndex(unsigned long index) const
{
    // Only the core table is indexed, matching how folder children are stored.
    return index < mCoreEntries.size() ? &mCoreEntries[index] : nullptr;
}

NFile CVodirPackedFileSystem::GetPackedFileForItem(const PackedFileInfo* item) const
{
    if (item == nullptr)
        return NFile();
    // A patch entry is recognised by its address lying inside the patch table's storage.
    const bool inPatch = !mPatchEntries.empty() && item >= mPatchEntries.data() &&
                         item < mPatchEntries.data() + mPatchEntries.size();
    // In the patch table pack 0 is the patch file itself; any other pack number is looked up in
    // the core's pack list.
    if (inPatch && item->pack == 0)
        return mPatchFile;
    // A pack number past the known packs gives an empty NFile.
    return item->pack < mPackFiles.size() ? mPackFiles[item->pack] : NFile();
}
