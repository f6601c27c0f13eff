#pragma once

#include "NFile.h"
#include "NString.h"
#include "VFS/CVodirPackedFileSystem.h"
#include "VFS/CVodirVFSTransformer.h"
#include "VFS/VodirVFSTree.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CVodirVFSXMLBuilder;
class VFile;

// The one virtual file system of the process: game paths mapped onto host files, packed entries, remote
// resources and ghosts. Built once from a loaded configuration; afterwards nothing in it changes, so every
// query is a read without locks from any thread.
class CVodirVFS
{
  public:
    using TransformerGroups = std::unordered_map<CVodirVFSTransformer, std::unordered_set<const VodirVFS_SFile_t*>>;

    // Builds an instance from a builder whose Load has run; null when the trees cannot be built. The first
    // instance made becomes the singleton.
    static CVodirVFS* Create(CVodirVFSXMLBuilder& builder);
    static CVodirVFS* Get();
    // Destroys the instance, clearing the singleton when it is this one.
    void Terminate();
    // The same for an instance that may be null (CVodirVFS::Terminate(CVodirVFS::Get()) at the end of the
    // process): a null instance is ignored.
    static void Terminate(CVodirVFS* vfs);

    ~CVodirVFS();
    CVodirVFS(const CVodirVFS&) = delete;
    CVodirVFS& operator=(const CVodirVFS&) = delete;

    // The deepest node a game path reaches and the rest of it; never touches the host.
    VFile GetFile(const NString& path) const;

    bool IsGhost(const VodirVFS_VFile_t* node) const;
    CVodirVFSTransformer GetTransformer(const VodirVFS_SFile_t* node) const;
    CVodirVFSTransformer GetTransformer(const VodirVFS_VFile_t* node) const;
    const CVodirPackedFileSystem* GetPackedFileSystem(const VodirVFS_SFile_t* node) const;
    const CVodirPackedFileSystem* GetPackedFileSystem(const VodirVFS_VFile_t* node) const;
    // The path of an entry inside its packed file system, starting with "/".
    NString GetPackedFileSystemPath(const VodirVFS_SFile_t* node, const NString& subPath) const;
    NString GetPackedFileSystemPath(const VodirVFS_VFile_t* node, const NString& subPath) const;

    // Registers the pack file's folder as a packed root. 0 without registering when the pack is not a regular
    // file or the VFS is already built (it is read-only then), else the packed file system's initialisation
    // result.
    uint64_t AddPackedFileSystem(const NFile& packFile, const NString& extension);
    void GetAllTransformers(const VodirVFS_SFile_t* node, TransformerGroups& groups) const;

    const VodirVFS_VFilesystem_t* GetTrees() const { return mTrees.get(); }

    // The host folders the configuration lets the game write to (its "rw" destinations), as the instance made
    // last named them; still answered once that instance is gone, for a report at the end of the process.
    static std::vector<NFile> GetWritableFolders();

  private:
    explicit CVodirVFS(VodirVFS_VFilesystem_t* trees);

    void SetDstTransformers(const std::map<NString, CVodirVFSTransformer>& transformers);
    void SetDstOptions(const CVodirVFSXMLBuilder& builder);
    const VodirVFS_SFile_t* FindPackedRoot(const VodirVFS_SFile_t* node, std::string* subPath) const;

    bool mBuilt = false; // set at the end of Create; nothing changes afterwards
    std::unique_ptr<VodirVFS_VFilesystem_t> mTrees;
    std::unordered_set<const VodirVFS_VFile_t*> mGhosts;
    std::map<const VodirVFS_SFile_t*, std::unique_ptr<CVodirPackedFileSystem>> mPackedFileSystems;
    std::unordered_map<const VodirVFS_SFile_t*, CVodirVFSTransformer> mTransformers;
};
