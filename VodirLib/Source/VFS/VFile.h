#pragma once

#include "NData.h"
#include "NFile.h"
#include "NFileHandle.h"
#include "NString.h"
#include "VFS/CVodirPackedFileSystem.h"
#include "VFS/VodirVFSTree.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CVodirVFS;
class VFileHandle;
class VFileHandleAsync;
class VFileMap;

// What a virtual file turned out to be.
enum VFileType : int
{
    kVFileUnresolved = 0,
    kVFileSystem = 1, // a host file reached through a mapping
    kVFileGhost = 2,  // a folder that exists only in the configuration
    kVFilePacked = 3, // an entry of a packed file system
    kVFileRemote = 4, // a host file that a fallback may stand in for while it is missing
    kVFileGzip = 5,   // a host file stored compressed
};

// Filled once on first need.
struct VFileCache
{
    NString name;
    NFile systemFile; // for a packed entry: the pack file holding it
    const CVodirPackedFileSystem::PackedFileInfo* packed = nullptr;
    const CVodirPackedFileSystem* packs = nullptr; // the file system `packed` belongs to
    bool fallback = false; // a remote file's fallback stands in: read-only
};

// One file or folder of the VFS: where a game path ended in the virtual tree, resolved lazily to a host file,
// a packed entry, a ghost or a remote-resource fallback. Not synchronised: one object is used by one thread
// at a time. It must not outlive its VFS.
class VFile
{
  public:
    VFile() = default;
    VFile(const CVodirVFS* fileSystem, const VodirVFS_VFile_t* node, const char* subPath, VFileType type);
    VFile(const CVodirVFS* fileSystem, const VodirVFS_VFile_t* node, std::string&& subPath, VFileType type);
    VFile(const VFile& other);
    VFile(VFile&& other) noexcept;
    VFile& operator=(const VFile& other);
    VFile& operator=(VFile&& other) noexcept;
    virtual ~VFile();

    // Becomes the file of another game path of the same VFS.
    void SetVirtualPath(const NString& path);

    // Identity and names.
    bool IsValid() const { return mFileSystem != nullptr && mNode != nullptr; }
    bool IsGhost() const { return mType == kVFileGhost; }
    bool IsZipped() const { return mType == kVFileGzip; }
    bool IsPacked() const;
    VFileType GetType() const { return mType; }
    const CVodirVFS* GetFileSystem() const { return mFileSystem; }
    const VodirVFS_VFile_t* GetNode() const { return mNode; }
    const std::string& GetSubPath() const { return mSubPath; }
    NString GetName() const;

    static std::string GetLastComponent(const std::string& subPath);
    static std::string TrimLastComponent(const std::string& subPath);
    static std::string AppendChild(const std::string& subPath, const char* name, size_t length);

    // The full game path in this thread's path buffer (valid until the next path operation here); with bit 0
    // of `flags` normalised Windows-style.
    const std::string& GetVirtualPathBuffer(unsigned int flags) const;
    NString GetVirtualPath(unsigned int flags) const;
    // -1, 0 or 1 by the normalised game paths, without regard to case.
    int Compare(const VFile& other) const;
    bool operator==(const VFile& other) const { return Compare(other) == 0; }

    // Navigation.
    VFile GetParent() const;
    VFile GetChild(const char* name, unsigned long length) const;
    VFile GetChild(const NString& name) const;
    std::vector<NString> GetChildrenPaths() const;
    std::vector<VFile> GetChildren() const;

    // Tests and sizes.
    bool Exists() const;
    bool IsFile() const;
    bool IsDirectory() const;
    bool IsWriteable() const;
    uint64_t GetSize() const;
    NStatus SetSize(uint64_t size) const;
    NFileStat Stat() const;
    // The host file; empty for packed entries and ghosts.
    NFile GetSystemFile() const;

    // Changes. Packed entries, compressed files and ghosts are read-only.
    NStatus Delete(bool recursive) const;
    NStatus MakeFile() const;
    NStatus MakeDirectory(bool makeParents) const;
    NStatus CopyTo(const VFile& destination) const;
    NStatus RenameTo(const VFile& destination, bool replace) const;
    NStatus OpenHandle(VFileHandle& handle, NFilePermission permission, bool canCreate, bool sizeOnly) const;
    NStatus OpenAsyncHandle(VFileHandleAsync& handle, NFilePermission permission, bool canCreate,
                            bool sizeOnly) const;

    // The whole contents; empty when the file cannot be read.
    static NData GetFileData(const VFile& file);

    // Resolves a node and sub-path of the given kind into `cache`.
    static void CacheSystemFile(const CVodirVFS* fileSystem, const VodirVFS_VFile_t* node,
                                const std::string& subPath, VFileType type, VFileCache& cache);

  private:
    friend class VFileMap;

    void Finalise();
    void EnsureResolved() const;
    bool HasPackedEntry() const { return mType == kVFilePacked && mCache.packed != nullptr; }
    // Packed entries and fallbacks standing in for missing remote files are never written.
    bool IsReadOnlyEntry() const { return HasPackedEntry() || mCache.fallback; }
    bool EntryExists() const;

    const CVodirVFS* mFileSystem = nullptr;
    const VodirVFS_VFile_t* mNode = nullptr;
    std::string mSubPath;
    mutable VFileType mType = kVFileUnresolved;
    mutable VFileCache mCache;
};

template <> struct std::hash<VFile>
{
    size_t operator()(const VFile& file) const noexcept;
};
