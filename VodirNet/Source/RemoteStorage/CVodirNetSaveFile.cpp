/*
 * Places each save at its name relative to one process-wide save folder and fingerprints it by
 * size and zlib CRC-32. SetSaveFolder sets the shared base path under a mutex. Before any path is
 * built, IsInsideSaveFolder checks the name's form and follows links from the nearest existing
 * part of the path. MatchesDisk compares the stored size and checksum with the disk, and
 * UpdateFromDisk records them. A missing file counts as size 0 with checksum 0.
 */
#include "RemoteStorage/CVodirNetSaveFile.h"

#include "NFileHandle.h"

#include <zlib.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
std::mutex sBaseLock;
std::string sBasePath; // the save folder followed by "/"

constexpr uint64_t kChecksumChunk = 10240;

bool IsUnder(const std::string& path, const std::string& folder)
{
    // For example, with folder "/s", "/s/a" is under it but "/sa" and "/s" are not.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}
} // namespace

CVodirNetSaveFile::CVodirNetSaveFile(const NString& name, uint32_t index) : mName(name), mIndex(index)
{
}

bool CVodirNetSaveFile::GetAndClearDirtyFlag()
{
    const bool dirty = mDirty;
    mDirty = false;
    return dirty;
}

// Anything at the path that is not a directory is deleted and replaced with one; the base path
// changes only if a directory is there afterwards, otherwise the previous one stays.
void CVodirNetSaveFile::SetSaveFolder(const NFile& folder)
{
    if (!folder.IsValid())
        return;
    if (!folder.IsDirectory())
    {
        NFile(folder).Delete();
        NFile(folder).CreateDirectory();
    }
    if (folder.IsDirectory())
    {
        std::lock_guard hold(sBaseLock);
        sBasePath = folder.GetPathUTF8() + "/";
    }
}

NString CVodirNetSaveFile::GetBasePath()
{
    std::lock_guard hold(sBaseLock);
    return NString(sBasePath);
}

bool CVodirNetSaveFile::IsValidName(const NString& name)
{
    const std::string& text = name.GetStdString();
    if (text.empty() || text[0] == '/')
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == '\\')
            return false;
    size_t start = 0;
    // The loop also checks the part after the last slash, so "a/", "a//b", "./x" and "../x" are
    // all rejected.
    while (start <= text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool CVodirNetSaveFile::IsInsideSaveFolder(const NString& name)
{
    if (!IsValidName(name))
        return false;
    const NString base = GetBasePath();
    if (base.IsEmpty())
        return false;
    const NFile folder = NFile(base).GetResolvedFile();
    if (!folder.IsValid())
        return false;
    // The nearest part of the path that exists, with its links followed, must stay inside the folder.
    NFile probe(NString(base.GetStdString() + name.GetStdString()));
    // Walks up to the nearest entry that exists, since the save itself and its folders may not
    // have been created yet.
    while (probe.IsValid() && probe.GetKind(false) == NFileKind::None)
        probe = probe.GetParent();
    if (!probe.IsValid())
        return false;
    const NFile resolved = probe.GetResolvedFile();
    if (!resolved.IsValid())
        return false;
    return resolved == folder || IsUnder(resolved.GetPathUTF8(), folder.GetPathUTF8());
}

NFile CVodirNetSaveFile::GetFile(bool create) const
{
    if (!IsInsideSaveFolder(mName))
        return NFile();
    NFile file(NString(GetBasePath().GetStdString() + mName.GetStdString()));
    if (create && !file.Exists())
    {
        file.GetParent().CreateDirectory();
        // Checked again after the parent folders are made, because the existing part of the path
        // that the first check resolved is now deeper.
        if (!IsInsideSaveFolder(mName))
            return NFile();
        file.CreateFile();
    }
    return file;
}

// Returns 0 when the file cannot be opened, the same value MatchesDisk uses for a missing file.
uint32_t CVodirNetSaveFile::ComputeChecksum(const NFile& file)
{
    NFileHandle handle;
    if (!file.IsValid() || handle.Open(file, NFilePermission::Read, false) != kNoErr)
        return 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<uint8_t> chunk(kChecksumChunk);
    while (true)
    {
        uint64_t got = 0;
        const NStatus status = handle.Read(kChecksumChunk, chunk.data(), got);
        if (status != kNoErr && status != kNErrExhausted)
            break;
        crc = crc32(crc, chunk.data(), uInt(got));
        // A short read means the end of the file was reached.
        if (status == kNErrExhausted || got < kChecksumChunk)
            break;
    }
    handle.Close();
    return uint32_t(crc);
}

bool CVodirNetSaveFile::MatchesDisk() const
{
    const NFile file = GetFile(false);
    const bool exists = file.IsValid() && file.IsFile();
    const uint64_t size = exists ? file.GetSize() : 0;
    // Sizes are compared first, so a checksum is computed only when the sizes agree.
    if (size != mSize)
        return false;
    return (exists ? ComputeChecksum(file) : 0) == mChecksum;
}

void CVodirNetSaveFile::UpdateFromDisk()
{
    const NFile file = GetFile(false);
    const bool exists = file.IsValid() && file.IsFile();
    mSize = exists ? file.GetSize() : 0;
    mChecksum = exists ? ComputeChecksum(file) : 0;
}
