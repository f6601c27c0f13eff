/*
 * Turns link, ghost and system path lists into two flat node trees that share one name pool. Game
 * and ghost paths are split at backslashes into a virtual staging tree, and host and system paths
 * at slashes into a system staging tree. FindUniqueFilenames then gives every distinct name an
 * offset in a NUL-separated pool. BuildTreeType copies each staging tree recursively into new[]
 * arrays of nodes whose names point into that pool. BuildTrees returns null if a name or path is
 * too long for the 16-bit lengths.
 */
#include "VFS/CVodirVFSXMLBuilder.h"
#include "VFS/KVFSPathNode.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace
{
constexpr int kMaxLength = 0xFFFF; // path and name lengths are 16 bits

using NamePool = std::unordered_map<std::string_view, size_t>;

// Every distinct name of both trees, and the empty name, once in one NUL-separated pool.
std::unique_ptr<char[]> FindUniqueFilenames(const KVFSPathNode& virtualTree, const KVFSPathNode& systemTree,
                                            NamePool& positions)
{
    std::vector<const std::string*> names;
    virtualTree.CollectNames(names);
    systemTree.CollectNames(names);
    // Offset 0 holds the empty name, so the first real name starts at 1. For example, names "a",
    // "bc", "a" give a → 1 and bc → 3, with size 1 + 2 + 3 = 6. The repeated "a" is not added
    // because emplace fails.
    size_t size = 1; // the empty name
    // The string_view keys point into the staging trees' own strings, so positions is only usable
    // while those trees live.
    positions.emplace(std::string_view(), 0);
    for (const std::string* name : names)
        if (positions.emplace(*name, size).second)
            size += name->size() + 1;
    auto pool = std::make_unique<char[]>(size);
    // The zero fill supplies each name's terminating NUL and the empty name at offset 0. Only the
    // name bytes are copied over it.
    std::memset(pool.get(), 0, size);
    for (const auto& [name, position] : positions)
        if (!name.empty())
            std::memcpy(pool.get() + position, name.data(), name.size());
    return pool;
}

// Shared by virtual and system nodes. A node gets an array with one child per staging child, in
// the tree's name order. Each child gets its pool name, its lengths and a parent pointer, then the
// function recurses into it.
template <typename Node>
bool BuildTreeType(const KVFSPathNode& source, Node& node, int pathLength, const char* pool,
                   const NamePool& positions)
{
    const auto children = source.GetSortedChildren();
    if (children.empty())
        return true;
    node.childCount = uint32_t(children.size());
    node.children = new Node[children.size()]();
    for (size_t index = 0; index < children.size(); ++index)
    {
        const std::string& childName = *children[index].first;
        const auto found = positions.find(childName);
        // A child's path is its parent's length plus one separator plus its name. A virtual root
        // starts at -1, so "data" is 4 and "data\x" is 6. A system root starts at 0, so "usr" is 4
        // ("/usr").
        const int childPathLength = pathLength + 1 + int(childName.size());
        // Fails on a name missing from the pool or any length over 16 bits. Children already built
        // stay attached to the tree.
        if (found == positions.end() || childName.size() > size_t(kMaxLength) || childPathLength > kMaxLength)
            return false;
        Node& child = node.children[index];
        child.name = pool + found->second;
        child.nameLength = uint16_t(childName.size());
        child.pathLength = uint16_t(childPathLength);
        child.parent = &node;
        if (!BuildTreeType(*children[index].second, child, childPathLength, pool, positions))
            return false;
    }
    return true;
}
} // namespace

VodirVFS_VFilesystem_t* CVodirVFSXMLBuilder::BuildTrees(const std::vector<std::pair<NString, NString>>& links,
                                                        const std::vector<NString>& ghostPaths,
                                                        const std::vector<NString>& systemPaths)
{
    // Each tree uses its own node type's name comparison, so names that comparison treats as equal
    // merge into one child.
    KVFSPathNode virtualTree(&VodirVFS_VFile_t::CompareFilename);
    KVFSPathNode systemTree(&VodirVFS_SFile_t::CompareFilename);
    for (const auto& [game, host] : links)
    {
        // A link adds its game side to the virtual tree and its host side to the system tree.
        virtualTree.PushPath(game, "\\");
        systemTree.PushPath(host, "/");
    }
    for (const NString& path : ghostPaths)
        virtualTree.PushPath(path, "\\");
    for (const NString& path : systemPaths)
        systemTree.PushPath(path, "/");

    NamePool positions;
    auto trees = std::make_unique<VodirVFS_VFilesystem_t>();
    std::unique_ptr<char[]> pool = FindUniqueFilenames(virtualTree, systemTree, positions);
    // Ownership of the pool moves into the result, so every node name stays valid for as long as
    // the filesystem does.
    trees->namePool = pool.release();
    trees->virtRoot = new VodirVFS_VFile_t();
    trees->sysRoot = new VodirVFS_SFile_t();
    // Both roots are named by offset 0, the empty name.
    trees->virtRoot->name = trees->namePool;
    trees->sysRoot->name = trees->namePool;
    // Roots start one below their first level's offset: virtual first-level paths have no leading separator,
    // system ones start with "/".
    if (!BuildTreeType(virtualTree, *trees->virtRoot, -1, trees->namePool, positions) ||
        !BuildTreeType(systemTree, *trees->sysRoot, 0, trees->namePool, positions))
        return nullptr;
    return trees.release();
}
