/*
 * A VFile names a virtual location as a tree node plus a sub-path below it. Construction calls
 * Finalise, which picks the kind (ghost, system, packed, remote, gzip) from the ghost flag or the
 * node's transformer type. Most queries call EnsureResolved, which fills the cache through
 * CacheSystemFile. CacheSystemFile maps the path onto a host file or packed entry and, for a
 * missing remote file, onto its fallback. Queries and file operations then read that cache.
 * Write-style operations refuse read-only entries, and gzip files can only be opened for reading.
 */
#include "VFS/VFile.h"

#include "NPathUtilities.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSUtilities.h"
#include "VFS/IVodirRemoteResourceManager.h"
#include "VFS/VFileHandle.h"
#include "VFS/VFileHandleAsync.h"

#include <unordered_set>
#include <utility>

namespace
{
bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Whether a sub-path stays below the folder it is appended to: no ".." climbs above its start. Anything
// else would let a game path reach host files outside its mapping.
bool StaysInside(const std::string& subPath)
{
    // Empty and "." components leave the depth unchanged. For "a/../../b", the depth goes 1, 0,
    // -1, so the result is false. "a/./b" reaches 2 and returns true.
    int depth = 0;
    size_t at = 0;
    while (at < subPath.size())
    {
        size_t end = at;
        while (end < subPath.size() && !IsSeparator(subPath[end]))
            ++end;
        const size_t length = end - at;
        if (length == 2 && subPath[at] == '.' && subPath[at + 1] == '.')
        {
            if (--depth < 0)
                return false;
        }
        else if (length > 0 && !(length == 1 && subPath[at] == '.'))
            ++depth;
        // May step one past the end; the loop condition then ends the walk.
        at = end + 1;
    }
    return true;
}

// Position of the separator before the last component, a trailing one ignored; npos when there is none.
size_t LastSeparator(const std::string& subPath, size_t& end)
{
    end = subPath.size();
    // A single-character path keeps its only character even when it is a separator. For "x\\y\\",
    // end becomes 4 and the scan returns 1.
    if (end > 1 && IsSeparator(subPath[end - 1]))
        --end;
    for (size_t at = end; at-- > 0;)
        if (IsSeparator(subPath[at]))
            return at;
    return std::string::npos;
}

void ResolvePacked(const CVodirPackedFileSystem* packs, const NString& path, VFileCache& cache)
{
    if (packs == nullptr)
        return;
    const CVodirPackedFileSystem::PackedFileInfo* entry = packs->GetFileInfoFromPath(path);
    const NFile pack = packs->GetPackedFileForItem(entry);
    // Without both an entry and a valid pack file, the cache is left untouched.
    if (entry == nullptr || !pack.IsValid())
        return;
    // systemFile becomes the pack itself; the entry gives the byte range inside it. Any earlier
    // fallback mark is cleared.
    cache.packed = entry;
    cache.packs = packs;
    cache.systemFile = pack;
    cache.fallback = false;
}

// Stands in a fallback for a missing remote file.
void ResolveFallback(const CVodirVFS& fileSystem, const VodirVFS_SFile_t* systemNode, std::string subPath,
                     VFileCache& cache)
{
    IVodirRemoteResourceManager* manager = IVodirRemoteResourceManager::Get();
    const VodirVFS_SFile_t* fallback = nullptr;
    const std::string* fallbackPath = nullptr;
    // Nothing changes unless a manager is registered and it reports a non-null fallback node.
    if (manager == nullptr || manager->GetFallbackFile(systemNode, fallback, fallbackPath) == nullptr || fallback == nullptr)
        return;
    // The fallback node belongs to this VFS's tree, so its transformer and packs are this VFS's too.
    const CVodirVFSTransformer transformer = fileSystem.GetTransformer(fallback);
    const std::string prefix = fallbackPath != nullptr ? *fallbackPath : std::string();
    // With prefix "p", sub-path "x" becomes "p/" plus x's system form. An empty sub-path becomes
    // just "p".
    if (!subPath.empty())
    {
        subPath = transformer.MakeSystemSubpath(fallback, NString(subPath)).GetStdString();
        if (!prefix.empty())
            subPath = prefix + "/" + subPath;
    }
    else
        subPath = prefix;
    // The combined path is checked again, since the manager's prefix could also climb out.
    if (!StaysInside(subPath))
        return;
    // A packed fallback goes through the pack lookup, which also clears the fallback mark.
    if (transformer.IsPacked())
    {
        ResolvePacked(fileSystem.GetPackedFileSystem(fallback),
                      fileSystem.GetPackedFileSystemPath(fallback, NString(subPath)), cache);
        return;
    }
    const NFile file(NString(CVodirVFSUtilities::MergePaths(fallback, subPath.data(), int64_t(subPath.size()))));
    // Only a valid host path replaces the cache, and only then is the result marked as a fallback.
    if (file.IsValid())
    {
        cache.systemFile = file;
        cache.fallback = true;
    }
}
} // namespace

// A null sub-path is treated as empty.
VFile::VFile(const CVodirVFS* fileSystem, const VodirVFS_VFile_t* node, const char* subPath, VFileType type)
    : VFile(fileSystem, node, std::string(subPath != nullptr ? subPath : ""), type)
{
}

VFile::VFile(const CVodirVFS* fileSystem, const VodirVFS_VFile_t* node, std::string&& subPath, VFileType type)
    : mFileSystem(fileSystem), mNode(node), mSubPath(std::move(subPath)), mType(type)
{
    Finalise();
}

VFile::VFile(const VFile& other)
    : mFileSystem(other.mFileSystem), mNode(other.mNode), mSubPath(other.mSubPath), mType(other.mType),
      mCache(other.mCache)
{
    // The copy keeps the source's cache, so it needs no new resolution.
    Finalise();
}

VFile::VFile(VFile&& other) noexcept
    : mFileSystem(std::exchange(other.mFileSystem, nullptr)), mNode(std::exchange(other.mNode, nullptr)),
      mSubPath(std::move(other.mSubPath)), mType(std::exchange(other.mType, kVFileUnresolved)),
      mCache(std::move(other.mCache))
{
    // Leaves the source as an empty, unresolved VFile rather than in an unspecified moved-from
    // state.
    other.mSubPath.clear();
    other.mCache = VFileCache();
    Finalise();
}

VFile& VFile::operator=(const VFile& other)
{
    if (this != &other)
    {
        mFileSystem = other.mFileSystem;
        mNode = other.mNode;
        mSubPath = other.mSubPath;
        mType = other.mType;
        mCache = other.mCache;
        Finalise();
    }
    return *this;
}

VFile& VFile::operator=(VFile&& other) noexcept
{
    if (this != &other)
    {
        mFileSystem = std::exchange(other.mFileSystem, nullptr);
        mNode = std::exchange(other.mNode, nullptr);
        mSubPath = std::move(other.mSubPath);
        other.mSubPath.clear();
        mType = std::exchange(other.mType, kVFileUnresolved);
        mCache = std::move(other.mCache);
        other.mCache = VFileCache();
        Finalise();
    }
    return *this;
}

VFile::~VFile() = default;

void VFile::Finalise()
{
    // Runs only for an unresolved kind with both a node and a file system; it never changes a kind
    // already set.
    if (mType != kVFileUnresolved || mNode == nullptr || mFileSystem == nullptr)
        return;
    // Only a node itself, never a path below it, can be a ghost.
    if (mSubPath.empty() && mFileSystem->IsGhost(mNode))
    {
        mType = kVFileGhost;
        return;
    }
    // Indexed by transformer type: 0 and 1 give system, 2 packed, 3 remote, 4 gzip. Any larger
    // type leaves the file unresolved.
    static const VFileType kByTransformerType[] = {kVFileSystem, kVFileSystem, kVFilePacked, kVFileRemote,
                                                   kVFileGzip};
    const uint32_t type = mFileSystem->GetTransformer(mNode).GetType();
    if (type < std::size(kByTransformerType))
        mType = kByTransformerType[type];
}

void VFile::SetVirtualPath(const NString& path)
{
    *this = mFileSystem != nullptr ? mFileSystem->GetFile(path) : VFile();
}

void VFile::CacheSystemFile(const CVodirVFS* fileSystem, const VodirVFS_VFile_t* node, const std::string& subPath,
                            VFileType type, VFileCache& cache)
{
    if (fileSystem == nullptr || node == nullptr)
        return;
    // System, remote and gzip files go through the host link, and packed ones through the pack
    // lookup. Ghost and unresolved kinds leave the cache empty.
    switch (type)
    {
    case kVFileSystem:
    case kVFileRemote:
    case kVFileGzip:
    {
        std::string path = subPath;
        const VodirVFS_VFile_t* mapped = node;
        // Afterwards, mapped's link is the host folder that the path is taken relative to.
        CVodirVFSUtilities::Backtrack(mapped, &path);
        const VodirVFS_SFile_t* systemNode = mapped->link;
        // Nothing mapped above it, or a path that climbs out of its mapping: no host file.
        if (systemNode == nullptr || !StaysInside(path))
            return;
        const CVodirVFSTransformer transformer = fileSystem->GetTransformer(systemNode);
        cache.systemFile =
            NFile(NString(CVodirVFSUtilities::MergePaths(systemNode, path.data(), int64_t(path.size()), &transformer)));
        // Only a remote file missing on disk looks for a fallback.
        if (type == kVFileRemote && !cache.systemFile.Exists())
            ResolveFallback(*fileSystem, systemNode, path, cache);
        break;
    }
    case kVFilePacked:
        ResolvePacked(fileSystem->GetPackedFileSystem(node),
                      fileSystem->GetPackedFileSystemPath(node, NString(subPath)), cache);
        break;
    default: break;
    }
}

void VFile::EnsureResolved() const
{
    // A valid systemFile marks the file as resolved, so a file that fails to resolve tries again
    // on every call. mType and mCache change here even though the method is const.
    if (mCache.systemFile.IsValid() || mType == kVFileGhost || !IsValid())
        return;
    CacheSystemFile(mFileSystem, mNode, mSubPath, mType, mCache);
    // A remote file whose fallback lies in a pack becomes packed from here on.
    if (mCache.packed != nullptr)
        mType = kVFilePacked;
}

bool VFile::EntryExists() const
{
    // Reads the cache without resolving, so callers call EnsureResolved first.
    return mType == kVFileGhost || HasPackedEntry() || mCache.systemFile.Exists();
}

bool VFile::IsPacked() const
{
    EnsureResolved();
    return HasPackedEntry();
}

NString VFile::GetName() const
{
    if (mCache.name.IsNotEmpty())
        return mCache.name;
    // The last sub-path component if there is one, otherwise the node's own name from the pool. An
    // empty result is not cached and is worked out again next time.
    if (!mSubPath.empty())
        mCache.name = NString(GetLastComponent(mSubPath));
    else if (mNode != nullptr)
        mCache.name = NString(std::string(mNode->name, mNode->nameLength));
    return mCache.name;
}

std::string VFile::GetLastComponent(const std::string& subPath)
{
    size_t end = 0;
    const size_t separator = LastSeparator(subPath, end);
    if (separator == std::string::npos)
        return subPath.substr(0, end); // a name alone, or "x\" without its slash
    return subPath.substr(separator + 1, end - separator - 1);
}

std::string VFile::TrimLastComponent(const std::string& subPath)
{
    size_t end = 0;
    const size_t separator = LastSeparator(subPath, end);
    return separator == std::string::npos ? std::string() : subPath.substr(0, separator);
}

std::string VFile::AppendChild(const std::string& subPath, const char* name, size_t length)
{
    std::string result = subPath;
    // Adds a backslash unless the path is empty or already ends in a separator. So "a" + "b" gives
    // "a\\b", and "a/" + "b" gives "a/b".
    if (!result.empty() && !IsSeparator(result.back()))
        result.push_back('\\');
    result.append(name, length);
    return result;
}

const std::string& VFile::GetVirtualPathBuffer(unsigned int flags) const
{
    // The result lives in a per-thread buffer that MergePaths fills. It is overwritten by the next
    // call on the same thread.
    std::string& buffer = CVodirVFSUtilities::GetThreadBuffer();
    if (!IsValid())
    {
        buffer.clear();
        return buffer;
    }
    const CVodirVFSTransformer transformer = mFileSystem->GetTransformer(mNode);
    CVodirVFSUtilities::MergePaths(mNode, mSubPath.data(), int64_t(mSubPath.size()), &transformer);
    // Flag bit 1 asks for Windows-style normalisation of the merged path.
    if ((flags & 1) != 0 && !buffer.empty())
        buffer.resize(NPathUtilities::Normalise(buffer.data(), buffer.size(), NPathStyle::Windows));
    return buffer;
}

NString VFile::GetVirtualPath(unsigned int flags) const
{
    return NString(GetVirtualPathBuffer(flags));
}

int VFile::Compare(const VFile& other) const
{
    // Copied because the other file's call reuses the same thread buffer. The comparison ignores
    // case and is reduced to -1, 0 or 1.
    const std::string mine = GetVirtualPathBuffer(1);
    const std::string& theirs = other.GetVirtualPathBuffer(1);
    const int32_t order = CVodirVFSUtilities::StrCmpNoCase(mine.data(), int64_t(mine.size()), theirs.data(),
                                                           int64_t(theirs.size()));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

VFile VFile::GetParent() const
{
    if (!IsValid())
        return VFile();
    if (mSubPath.empty())
        return VFile(mFileSystem, mNode->parent, std::string(), kVFileUnresolved);
    return VFile(mFileSystem, mNode, TrimLastComponent(mSubPath), kVFileUnresolved);
}

VFile VFile::GetChild(const char* name, unsigned long length) const
{
    if (!IsValid() || name == nullptr)
        return VFile();
    // Below a sub-path every child stays a sub-path. At a node, a matching tree child is used
    // first, and otherwise the name starts a new sub-path.
    if (!mSubPath.empty())
        return VFile(mFileSystem, mNode, AppendChild(mSubPath, name, length), kVFileUnresolved);
    if (const VodirVFS_VFile_t* child = mNode->FindChild(name, length))
        return VFile(mFileSystem, child, std::string(), kVFileUnresolved);
    return VFile(mFileSystem, mNode, std::string(name, length), kVFileUnresolved);
}

VFile VFile::GetChild(const NString& name) const
{
    return GetChild(name.GetUTF8(), name.GetUTF8Size());
}

std::vector<NString> VFile::GetChildrenPaths() const
{
    EnsureResolved();
    std::vector<NString> paths;
    // System and remote files list the host directory, and packed files list the entry's child
    // indices. Gzip and other kinds list nothing.
    switch (mType)
    {
    case kVFileSystem:
    case kVFileRemote:
        for (const NFile& entry : mCache.systemFile.GetChildren())
            paths.push_back(entry.GetPath());
        break;
    case kVFilePacked:
        if (mCache.packed != nullptr && mCache.packs != nullptr)
            for (uint64_t index : mCache.packed->children)
                if (const auto* entry = mCache.packs->GetFileInfoFromIndex((unsigned long)index))
                    paths.push_back(entry->path);
        break;
    default: break;
    }
    return paths;
}

std::vector<VFile> VFile::GetChildren() const
{
    if (!IsDirectory())
        return {};
    // Tree children and host or pack entries can name the same location. The set merges them using
    // the hash below, which is case-insensitive and normalised.
    std::unordered_set<VFile> children;
    if (mSubPath.empty())
        for (uint32_t index = 0; index < mNode->childCount; ++index)
        {
            const VodirVFS_VFile_t& node = mNode->children[index];
            VFile child = GetChild(node.name, node.nameLength);
            // Tree children are kept only if they exist.
            if (child.Exists())
                children.insert(std::move(child));
        }
    const CVodirVFSTransformer transformer = mFileSystem->GetTransformer(mNode);
    for (const NString& path : GetChildrenPaths())
    {
        const std::string& text = path.GetStdString();
        // Host and pack paths are cut at their last '/', and the name is mapped back to its
        // virtual form before the lookup.
        const size_t slash = text.rfind('/');
        const NString name = transformer.MakeVirtualSubpath(
            NString(slash == std::string::npos ? text : text.substr(slash + 1)));
        children.insert(GetChild(name));
    }
    return std::vector<VFile>(children.begin(), children.end());
}

bool VFile::Exists() const
{
    EnsureResolved();
    return EntryExists();
}

bool VFile::IsFile() const
{
    EnsureResolved();
    // A pack kind of 0 means a file.
    if (HasPackedEntry())
        return mCache.packed->kind == 0;
    if (mNode == nullptr || mType == kVFileGhost)
        return false;
    // A bare node with no children counts as a file.
    if (mSubPath.empty())
        return mNode->childCount == 0;
    return mCache.systemFile.IsFile();
}

bool VFile::IsDirectory() const
{
    EnsureResolved();
    if (mType == kVFileGhost)
        return true;
    if (HasPackedEntry())
        return mCache.packed->kind != 0;
    return mCache.systemFile.IsDirectory();
}

bool VFile::IsWriteable() const
{
    EnsureResolved();
    // Ghost folders report that they can be written.
    if (mType == kVFileGhost)
        return true;
    if (HasPackedEntry())
        return false;
    return mCache.systemFile.IsWriteable();
}

uint64_t VFile::GetSize() const
{
    EnsureResolved();
    if (HasPackedEntry())
        return mCache.packed->size;
    // A gzip file's size is read through a handle opened with sizeOnly; if opening fails, the size
    // is 0.
    if (mType == kVFileGzip)
    {
        VFileHandle handle;
        return OpenHandle(handle, NFilePermission::Read, false, true) == kNoErr ? handle.GetSize() : 0;
    }
    if (mType == kVFileGhost || !mCache.systemFile.IsValid())
        return 0;
    return mCache.systemFile.GetSize();
}

NStatus VFile::SetSize(uint64_t size) const
{
    EnsureResolved();
    if (IsReadOnlyEntry() || mType == kVFileGzip)
        return kNErrPermission;
    return mCache.systemFile.IsValid() ? NFile(mCache.systemFile).SetSize(size) : kNErrPermission;
}

NFileStat VFile::Stat() const
{
    EnsureResolved();
    NFileStat stat;
    if (!mCache.systemFile.IsValid())
        return stat;
    // For a packed file, systemFile is the whole pack, so the stat is built from the entry and
    // only readability comes from the pack.
    if (mType == kVFilePacked)
    {
        if (!Exists())
            return stat;
        stat.exists = true;
        stat.isFile = IsFile();
        stat.isDirectory = IsDirectory();
        stat.theSize = GetSize();
        stat.isReadable = mCache.systemFile.IsReadable();
        stat.isWriteable = IsWriteable();
        return stat;
    }
    return mCache.systemFile.GetStat();
}

NFile VFile::GetSystemFile() const
{
    EnsureResolved();
    // A packed entry has no host file of its own.
    if (mType == kVFilePacked)
        return NFile();
    return mCache.systemFile;
}

NStatus VFile::Delete(bool recursive) const
{
    EnsureResolved();
    if (mType == kVFileGhost || IsReadOnlyEntry() || !mCache.systemFile.IsValid())
        return kNErrPermission;
    // Without recursion, a directory that is not empty is refused.
    if (!recursive && mCache.systemFile.IsDirectory() && !mCache.systemFile.GetChildren().empty())
        return kNErrPermission;
    return NFile(mCache.systemFile).Delete();
}

NStatus VFile::MakeFile() const
{
    EnsureResolved();
    if (IsReadOnlyEntry() || mType == kVFileGhost || !mCache.systemFile.IsValid())
        return kNErrPermission;
    return NFile(mCache.systemFile).CreateNewFile();
}

NStatus VFile::MakeDirectory(bool makeParents) const
{
    EnsureResolved();
    if (IsReadOnlyEntry())
        return kNErrPermission;
    // Missing parents are created first, recursing upward until one is a directory.
    if (makeParents)
    {
        const VFile parent = GetParent();
        if (parent.IsValid() && !parent.IsDirectory())
            if (NStatus err = parent.MakeDirectory(true); err != kNoErr)
                return err;
    }
    // An existing ghost, packed entry or host file gives kNErrDuplicate.
    if (EntryExists())
        return kNErrDuplicate;
    if (!mCache.systemFile.IsValid())
        return kNErrPermission;
    return NFile(mCache.systemFile).CreateDirectory();
}

NStatus VFile::CopyTo(const VFile& destination) const
{
    EnsureResolved();
    if (HasPackedEntry())
        return kNErrPermission;
    const NFile source = GetSystemFile();
    const NFile target = destination.GetSystemFile();
    if (destination.IsReadOnlyEntry())
        return kNErrPermission;
    if (!source.IsValid() || !target.IsValid())
        return kNErrNotFound;
    return source.CopyTo(target);
}

NStatus VFile::RenameTo(const VFile& destination, bool replace) const
{
    EnsureResolved();
    if (IsReadOnlyEntry())
        return kNErrPermission;
    // A destination with the same virtual path, ignoring case, needs no work.
    if (Compare(destination) == 0)
        return kNoErr;
    NFile source = GetSystemFile();
    const NFile folder = destination.GetParent().GetSystemFile();
    NFile target = destination.GetSystemFile();
    if (destination.IsReadOnlyEntry())
        return kNErrPermission;
    const NString name = target.GetName();
    if (!source.IsValid() || !folder.IsValid() || name.IsEmpty())
        return kNErrNotFound;
    // An existing target is deleted only when replace is set.
    if (target.Exists())
    {
        if (!replace)
            return kNErrDuplicate;
        if (NStatus err = target.Delete(); err != kNoErr)
            return err;
    }
    const NFile origin = source.GetParent();
    // Moving into the folder it already sits in would collide with itself.
    const bool sameFolder = origin.GetResolvedFile().IsValid() && origin.GetResolvedFile() == folder.GetResolvedFile();
    if (!sameFolder)
        if (NStatus err = source.MoveTo(folder); err != kNoErr)
            return err;
    // The name is set after the move. If that fails, the file is moved back to its old folder, and
    // the result of that move is not checked.
    if (NStatus err = source.SetName(name); err != kNoErr)
    {
        if (!sameFolder)
            source.MoveTo(origin);
        return err;
    }
    return kNoErr;
}

NStatus VFile::OpenHandle(VFileHandle& handle, NFilePermission permission, bool canCreate, bool sizeOnly) const
{
    EnsureResolved();
    // Any non-read permission is refused for read-only entries and gzip files.
    if (permission != NFilePermission::Read && (IsReadOnlyEntry() || mType == kVFileGzip))
        return kNErrPermission;
    if (!mCache.systemFile.IsValid())
        return kNErrNotFound;
    NFileHandle file;
    if (NStatus err = file.Open(mCache.systemFile, permission, canCreate); err != kNoErr)
        return err;
    if (HasPackedEntry())
    {
        // The pack is opened whole, with the entry's offset and size passed as the window for the
        // handle.
        VFileHandle::PackedFileHandleInfo window{mCache.packed->offset, mCache.packed->size};
        handle = VFileHandle(std::move(file), permission, &window, false, false);
    }
    else
        handle = VFileHandle(std::move(file), permission, nullptr, mType == kVFileGzip, sizeOnly);
    return kNoErr;
}

NStatus VFile::OpenAsyncHandle(VFileHandleAsync& handle, NFilePermission permission, bool canCreate,
                               bool sizeOnly) const
{
    EnsureResolved();
    // Follows the same rules as OpenHandle, using the async handle types.
    if (permission != NFilePermission::Read && (IsReadOnlyEntry() || mType == kVFileGzip))
        return kNErrPermission;
    if (!mCache.systemFile.IsValid())
        return kNErrNotFound;
    NFileHandleAsync file;
    if (NStatus err = file.Open(mCache.systemFile, permission, canCreate); err != kNoErr)
        return err;
    if (HasPackedEntry())
    {
        VFileHandle::PackedFileHandleInfo window{mCache.packed->offset, mCache.packed->size};
        handle = VFileHandleAsync(std::move(file), permission, &window, false, false);
    }
    else
        handle = VFileHandleAsync(std::move(file), permission, nullptr, mType == kVFileGzip, sizeOnly);
    return kNoErr;
}

NData VFile::GetFileData(const VFile& file)
{
    const uint64_t size = file.GetSize();
    NData data;
    // Fails with empty data if the size exceeds NData's limit or cannot be allocated.
    if (size > NData::kNDataMaxSize || !data.SetSize(size_t(size)))
        return NData();
    VFileHandle handle;
    if (file.OpenHandle(handle, NFilePermission::Read, false, false) != kNoErr)
        return NData();
    uint64_t numRead = 0;
    handle.Read(size, data.GetMutableData(), numRead, 0, kNPositionFromStart);
    // The data is trimmed to the bytes actually read, so a short read returns less than GetSize.
    data.SetSize(size_t(numRead));
    return data;
}

size_t std::hash<VFile>::operator()(const VFile& file) const noexcept
{
    // Hashes the same normalised path that Compare uses, ignoring case, so paths differing only in
    // case or form hash alike.
    const std::string& path = file.GetVirtualPathBuffer(1);
    return size_t(CVodirVFSUtilities::ComputeNoCaseHash(path.data(), int64_t(path.size())));
}
