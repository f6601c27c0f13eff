/*
 * Keeps the process's virtual file system: the virtual and host trees, transformers keyed by host
 * node, packed file systems keyed by folder node, and the ghost set. Create fills these in a fixed
 * order, transformers before destination options, so that packs registered there can copy the
 * transformers of their folder to packed type; then mBuilt closes the tables to
 * AddPackedFileSystem. Queries climb from a node to its nearest mapped ancestor and look that node
 * up. The first instance is published through an atomic pointer, and writable folders sit in a
 * mutex-guarded global list.
 */
#include "VFS/CVodirVFS.h"

#include "VFS/CVodirVFSUtilities.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "VFS/VFile.h"

#include <atomic>
#include <mutex>

namespace
{
// Set before other threads use files and cleared at the end of the process; atomic only so that a late
// reader sees either value whole.
std::atomic<CVodirVFS*> gVFS{nullptr};

std::mutex gWritableLock;
std::vector<NFile> gWritableFolders;

// The nearest ancestor-or-self that links to the virtual tree, or the root.
const VodirVFS_SFile_t* MappedSystemNode(const VodirVFS_SFile_t* node)
{
    CVodirVFSUtilities::Backtrack(node);
    return node;
}
} // namespace

CVodirVFS::CVodirVFS(VodirVFS_VFilesystem_t* trees) : mTrees(trees) {}

CVodirVFS::~CVodirVFS() = default;

CVodirVFS* CVodirVFS::Create(CVodirVFSXMLBuilder& builder)
{
    VodirVFS_VFilesystem_t* trees = builder.Build();
    if (trees == nullptr)
        return nullptr;
    // Held by a unique_ptr until the return, so an exception while filling the tables frees the
    // instance.
    std::unique_ptr<CVodirVFS> vfs(new CVodirVFS(trees));
    vfs->mGhosts = builder.GetBuiltGhosts();
    vfs->SetDstTransformers(builder.GetBuiltDstTransformers());
    vfs->SetDstOptions(builder);
    // Set only after SetDstOptions, because that step registers packs and AddPackedFileSystem does
    // nothing once mBuilt is true.
    vfs->mBuilt = true;
    CVodirVFS* expected = nullptr;
    // Publishes only when no instance is current; either way the caller owns the returned
    // instance.
    gVFS.compare_exchange_strong(expected, vfs.get());
    return vfs.release();
}

CVodirVFS* CVodirVFS::Get()
{
    return gVFS.load(std::memory_order_acquire);
}

void CVodirVFS::Terminate(CVodirVFS* vfs)
{
    if (vfs != nullptr)
        vfs->Terminate();
}

void CVodirVFS::Terminate()
{
    CVodirVFS* expected = this;
    // Clears the singleton only if it points here, so terminating another instance leaves the
    // published one in place.
    gVFS.compare_exchange_strong(expected, nullptr);
    delete this;
}

void CVodirVFS::SetDstTransformers(const std::map<NString, CVodirVFSTransformer>& transformers)
{
    for (const auto& [path, transformer] : transformers)
    {
        const VodirVFS_SFile_t* node = nullptr;
        const char* rest = nullptr;
        if (VodirVFS_GetSysFile(mTrees.get(), path.GetUTF8(), &node, &rest) == 0 && node != nullptr)
            mTransformers[node] = transformer;
    }
}

void CVodirVFS::SetDstOptions(const CVodirVFSXMLBuilder& builder)
{
    std::vector<NFile> writable;
    for (const auto& [path, options] : builder.GetBuiltDstOptions())
    {
        if (options.type == kVFSTypePacked)
            AddPackedFileSystem(NFile(path), options.extension);
        if (options.mode == 2 && path.IsNotEmpty())
            writable.emplace_back(path);
    }
    // The list is built outside the lock and swapped in whole, so GetWritableFolders never sees it
    // half filled.
    std::lock_guard hold(gWritableLock);
    gWritableFolders = std::move(writable);
}

std::vector<NFile> CVodirVFS::GetWritableFolders()
{
    std::lock_guard hold(gWritableLock);
    return gWritableFolders;
}

uint64_t CVodirVFS::AddPackedFileSystem(const NFile& packFile, const NString& extension)
{
    // Readers use the tables without locks once the VFS is built.
    if (mBuilt)
        return 0;
    const VodirVFS_SFile_t* node = nullptr;
    const char* rest = nullptr;
    if (VodirVFS_GetSysFile(mTrees.get(), packFile.GetPathUTF8().c_str(), &node, &rest) != 0 || node == nullptr)
        return 0;
    if (!packFile.IsFile())
        return 0;
    // The pack's folder is the packed root; a pack outside the tree has no folder node to register under.
    const VodirVFS_SFile_t* root = *rest == '\0' ? node->parent : nullptr;
    if (root == nullptr)
        return 0;
    auto packs = std::make_unique<CVodirPackedFileSystem>();
    const uint64_t result = packs->Initialise(packFile, extension);
    // Registered whatever Initialise returns; a later pack in the same folder replaces and
    // destroys the earlier one.
    mPackedFileSystems[root] = std::move(packs);

    TransformerGroups groups;
    GetAllTransformers(root, groups);
    for (const auto& [transformer, nodes] : groups)
    {
        if (transformer.IsRemoteResource())
            continue;
        // One copy per group: SetType makes it private once, so the nodes of a group still share
        // one value and stay equal to each other, but no longer equal transformers outside the
        // pack.
        CVodirVFSTransformer packed(transformer);
        packed.SetType(kVFSTypePacked);
        for (const VodirVFS_SFile_t* member : nodes)
            mTransformers[member] = packed;
    }
    return result;
}

void CVodirVFS::GetAllTransformers(const VodirVFS_SFile_t* node, TransformerGroups& groups) const
{
    if (node == nullptr)
        return;
    if (const auto found = mTransformers.find(node); found != mTransformers.end())
        groups[found->second].insert(node);
    for (uint32_t index = 0; index < node->childCount; ++index)
        GetAllTransformers(&node->children[index], groups);
}

VFile CVodirVFS::GetFile(const NString& path) const
{
    const VodirVFS_VFile_t* node = nullptr;
    const char* remainder = nullptr;
    if (VodirVFS_GetVirtFile(mTrees.get(), path.GetUTF8(), &node, &remainder) != 0 || node == nullptr)
        return VFile();
    // The remainder is the unmatched tail of the path below the deepest node found.
    return VFile(this, node, remainder, kVFileUnresolved);
}

bool CVodirVFS::IsGhost(const VodirVFS_VFile_t* node) const
{
    // A node linked to the host tree is never a ghost, even if it is in mGhosts.
    return node != nullptr && node->link == nullptr && mGhosts.count(node) != 0;
}

CVodirVFSTransformer CVodirVFS::GetTransformer(const VodirVFS_SFile_t* node) const
{
    if (node == nullptr)
        return CVodirVFSTransformer();
    const auto found = mTransformers.find(MappedSystemNode(node));
    return found != mTransformers.end() ? found->second : CVodirVFSTransformer();
}

CVodirVFSTransformer CVodirVFS::GetTransformer(const VodirVFS_VFile_t* node) const
{
    if (node == nullptr)
        return CVodirVFSTransformer();
    CVodirVFSUtilities::Backtrack(node);
    // Backtrack may stop at an unlinked root, which yields the default transformer.
    return node->link != nullptr ? GetTransformer(node->link) : CVodirVFSTransformer();
}

const VodirVFS_SFile_t* CVodirVFS::FindPackedRoot(const VodirVFS_SFile_t* node, std::string* subPath) const
{
    // Stops at the first registered node or at the tree root; the root comes back even when
    // unregistered, and GetPackedFileSystem then finds nothing.
    while (node != nullptr && mPackedFileSystems.count(node) == 0 && node->parent != nullptr)
    {
        if (subPath != nullptr)
        {
            std::string prefix(node->name, node->nameLength);
            if (!subPath->empty())
                prefix.push_back('/');
            subPath->insert(0, prefix);
        }
        node = node->parent;
    }
    return node;
}

const CVodirPackedFileSystem* CVodirVFS::GetPackedFileSystem(const VodirVFS_SFile_t* node) const
{
    if (node == nullptr)
        return nullptr;
    const auto found = mPackedFileSystems.find(FindPackedRoot(node, nullptr));
    return found != mPackedFileSystems.end() ? found->second.get() : nullptr;
}

const CVodirPackedFileSystem* CVodirVFS::GetPackedFileSystem(const VodirVFS_VFile_t* node) const
{
    if (node == nullptr)
        return nullptr;
    CVodirVFSUtilities::Backtrack(node);
    return GetPackedFileSystem(node->link);
}

NString CVodirVFS::GetPackedFileSystemPath(const VodirVFS_SFile_t* node, const NString& subPath) const
{
    std::string path = subPath.GetStdString();
    // Only the prefixed path is used: subPath "d" at c below b below the packed root a gives
    // "b/c/d", returned as "/b/c/d".
    FindPackedRoot(node, &path);
    return NString("/" + path);
}

NString CVodirVFS::GetPackedFileSystemPath(const VodirVFS_VFile_t* node, const NString& subPath) const
{
    std::string path = subPath.GetStdString();
    if (node != nullptr)
        CVodirVFSUtilities::Backtrack(node, &path);
    const NString systemPath = GetTransformer(node).MakeSystemSubpath(node != nullptr ? node->link : nullptr,
                                                                      NString(path));
    // With a null node or no mapped ancestor the link is null, FindPackedRoot adds nothing, and
    // the result is "/" plus the transformed sub-path.
    return GetPackedFileSystemPath(node != nullptr ? node->link : nullptr, systemPath);
}
