/*
 * Build turns the parsed tables into the linked virtual and system path trees. First it expands
 * the implicit mappings into the mappings, expands values and merges options per expanded
 * destination. Next it chooses transformers and collects preloads, which need those transformers.
 * Only then does it build the trees from mappings plus preloads and link each game node to its
 * host node. Unlinked virtual nodes and the configured ghost paths become ghosts, and remote files
 * are registered. Build rewrites mMappings, mGhostPaths and mExtensions in place.
 */
#include "VFS/CVodirVFSXMLBuilder.h"

#include "VFS/IVodirRemoteResourceManager.h"

#include <algorithm>
#include <memory>

namespace
{
// The node a walk reaches when it matches the whole path, else null: a node short of the path is an ancestor
// of what the path names, and linking it would map the wrong folder.
template <typename Node, typename WalkFn> Node* WalkWhole(WalkFn walk, VodirVFS_VFilesystem_t& trees, const NString& path)
{
    Node* node = nullptr;
    const char* remainder = nullptr;
    // A non-zero return means the walk failed; a non-empty remainder means it stopped at an
    // ancestor.
    if (walk(&trees, path.GetUTF8(), &node, &remainder) != 0 || node == nullptr || *remainder != '\0')
        return nullptr;
    return node;
}

VodirVFS_VFile_t* WalkVirtual(VodirVFS_VFilesystem_t& trees, const NString& path)
{
    return WalkWhole<VodirVFS_VFile_t>(
        [](const VodirVFS_VFilesystem_t* t, const char* p, VodirVFS_VFile_t** n, const char** r) {
            return VodirVFS_GetVirtFile(t, p, n, r);
        },
        trees, path);
}

VodirVFS_SFile_t* WalkSystem(VodirVFS_VFilesystem_t& trees, const NString& path)
{
    return WalkWhole<VodirVFS_SFile_t>(
        [](const VodirVFS_VFilesystem_t* t, const char* p, VodirVFS_SFile_t** n, const char** r) {
            return VodirVFS_GetSysFile(t, p, n, r);
        },
        trees, path);
}

// The root itself is never added. The walk descends only through unlinked nodes, so nothing below
// a linked node is collected.
void CollectUnlinked(const VodirVFS_VFile_t& node, std::unordered_set<const VodirVFS_VFile_t*>& ghosts)
{
    for (uint32_t index = 0; index < node.childCount; ++index)
    {
        const VodirVFS_VFile_t& child = node.children[index];
        if (child.link != nullptr)
            continue;
        ghosts.insert(&child);
        CollectUnlinked(child, ghosts);
    }
}
} // namespace

std::vector<NString> CVodirVFSXMLBuilder::GetSortedDstMapping() const
{
    std::vector<NString> destinations;
    destinations.reserve(mMappings.size());
    for (const auto& mapping : mMappings)
        destinations.push_back(mapping.second);
    // Ordered by byte-wise comparison of the UTF-8 text.
    std::sort(destinations.begin(), destinations.end(),
              [](const NString& a, const NString& b) { return a.GetStdString() < b.GetStdString(); });
    return destinations;
}

void CVodirVFSXMLBuilder::ExpandMappings()
{
    std::unordered_map<NString, NString> expanded;
    for (const auto& [game, host] : mImplicitMappings)
        expanded[game.IsEmpty() ? game : ExpandValues(game)] = host.IsEmpty() ? host : ExpandValues(host);
    mImplicitMappings = std::move(expanded);
    for (const auto& mapping : mImplicitMappings)
        mMappings.emplace(mapping.first, mapping.second); // the configuration's own mapping wins
    for (NString& path : mGhostPaths)
        path = ExpandValues(path);
    std::unordered_map<NString, NString> extensions;
    for (const auto& [game, host] : mExtensions)
        extensions[ExpandValues(game)] = ExpandValues(host);
    mExtensions = std::move(extensions);
}

void CVodirVFSXMLBuilder::ExpandAllValues()
{
    mBuiltValues.clear();
    for (const auto& [key, text] : mValues)
        mBuiltValues[key] = ExpandValues(text);
}

// Options whose paths expand to the same text merge into one entry. Later non-zero fields
// override, and zero fields keep the earlier value. For example, {mode 1} then {caching 2} for one
// path give mode 1 with caching 2.
void CVodirVFSXMLBuilder::BuildOptions()
{
    mBuiltDstOptions.clear();
    for (const KVFSOptionsInfo& options : mOptions)
    {
        const NString key = options.path.IsEmpty() ? NString() : ExpandValues(options.path);
        KVFSOptionsInfo& merged = mBuiltDstOptions[key];
        merged.path = key.IsEmpty() ? options.path : key;
        if (options.mode != 0)
            merged.mode = options.mode;
        if (options.caching != 0)
            merged.caching = options.caching;
        if (options.type != 0)
            merged.type = options.type;
        if (options.casing != 0)
            merged.casing = options.casing;
        // The extension names the extension packs of a packed destination.
        if (options.extension.IsNotEmpty())
            merged.extension = ExpandValues(options.extension);
    }
}

void CVodirVFSXMLBuilder::PreLoad()
{
    mBuiltPreloads.clear();
    std::vector<NString> paths;
    for (const auto& [path, options] : mBuiltDstOptions)
        if (options.caching == 2)
            paths.push_back(path); // the table is ordered, so these are ascending
    for (const NString& path : paths)
    {
        // When several game paths map to this destination, the one found first in the unordered
        // table is used, so which one is not defined.
        NString game;
        for (const auto& [gamePath, hostPath] : mMappings)
            if (hostPath == path)
            {
                game = gamePath;
                break;
            }
        const auto transformer = mBuiltDstTransformers.find(path);
        if (path.IsEmpty() || game.IsEmpty() || transformer == mBuiltDstTransformers.end() ||
            !NFile(path).IsDirectory())
            continue;
        AddPreLoads(game, NFile(path), transformer->second);
    }
}

// Game paths are joined with '\\' and host paths with '/'. An entry whose host path ends with a
// source extension of an extension pair is not preloaded, but a folder of that kind is still
// descended.
void CVodirVFSXMLBuilder::AddPreLoads(const NString& gamePath, const NFile& hostPath,
                                      const CVodirVFSTransformer& transformer)
{
    if (!hostPath.IsDirectory())
        return;
    for (const NFile& entry : hostPath.GetChildren())
    {
        const NString name = entry.GetName();
        const NString game = gamePath + "\\" + transformer.MakeVirtualSubpath(name);
        const NString host = hostPath.GetPath() + "/" + name;
        bool skipped = false;
        for (const auto& extension : mExtensions)
            if (host.EndsWith(extension.first))
                skipped = true;
        if (!skipped)
            mBuiltPreloads[game] = host;
        AddPreLoads(game, NFile(host), transformer);
    }
}

void CVodirVFSXMLBuilder::LinkTrees(VodirVFS_VFilesystem_t& trees,
                                    const std::vector<std::pair<NString, NString>>& links) const
{
    // Pairs whose paths are not wholly present in the trees are skipped. A later pair for the same
    // node replaces its link, so preloads, which come after the mappings in the list, win.
    for (const auto& [game, host] : links)
    {
        VodirVFS_VFile_t* virtualNode = WalkVirtual(trees, game);
        VodirVFS_SFile_t* systemNode = WalkSystem(trees, host);
        if (virtualNode == nullptr || systemNode == nullptr)
            continue;
        virtualNode->link = systemNode;
        systemNode->link = virtualNode;
    }
}

void CVodirVFSXMLBuilder::BuildGhosts(const VodirVFS_VFilesystem_t& trees)
{
    mBuiltGhosts.clear();
    if (trees.virtRoot == nullptr)
        return;
    CollectUnlinked(*trees.virtRoot, mBuiltGhosts);
    for (const NString& path : mGhostPaths)
    {
        const VodirVFS_VFile_t* node = nullptr;
        const char* remainder = nullptr;
        // The virtual root is never marked as a ghost.
        if (VodirVFS_GetVirtFile(&trees, path.GetUTF8(), &node, &remainder) == 0 && node != nullptr &&
            node != trees.virtRoot)
            mBuiltGhosts.insert(node);
    }
}

void CVodirVFSXMLBuilder::BuildRemoteResources(const VodirVFS_VFilesystem_t& trees) const
{
    IVodirRemoteResourceManager* manager = IVodirRemoteResourceManager::Get();
    if (manager == nullptr)
        return;
    for (const auto& [path, data] : mRemoteResources)
    {
        const VodirVFS_SFile_t* file = nullptr;
        const char* rest = nullptr;
        if (VodirVFS_GetSysFile(&trees, path.GetUTF8(), &file, &rest) != 0)
            continue;
        const VodirVFS_SFile_t* fallback = nullptr;
        // Without a placeholder, the unmatched rest of the resource's own path is passed as the
        // fallback path.
        std::string fallbackPath = rest;
        if (data.placeholder.IsNotEmpty())
        {
            const char* placeholderRest = nullptr;
            if (VodirVFS_GetSysFile(&trees, data.placeholder.GetUTF8(), &fallback, &placeholderRest) != 0)
                fallback = nullptr;
            fallbackPath = placeholderRest != nullptr ? placeholderRest : "";
        }
        // The list is comma separated and each name is trimmed, so "packA, packB" yields "packA"
        // and "packB"; the untrimmed list is passed along too.
        std::vector<NString> names = data.resourceList.Split(",");
        for (NString& name : names)
            name.Trim();
        manager->RegisterFile(file, fallback, fallbackPath.c_str(), data.size, data.resourceList, names);
    }
}

VodirVFS_VFilesystem_t* CVodirVFSXMLBuilder::Build()
{
    ExpandMappings();
    ExpandAllValues();
    BuildOptions();
    mBuiltDstTransformers = BuildTransformers(GetSortedDstMapping(), mBuiltDstOptions, mExtensions);
    PreLoad();

    std::vector<std::pair<NString, NString>> links(mMappings.begin(), mMappings.end());
    links.insert(links.end(), mBuiltPreloads.begin(), mBuiltPreloads.end());
    // Every merged option destination is put into the system tree, even one that no mapping points
    // at.
    std::vector<NString> systemPaths;
    for (const auto& entry : mBuiltDstOptions)
        systemPaths.push_back(entry.first);
    // The trees stay owned here until release, when ownership passes to the caller.
    std::unique_ptr<VodirVFS_VFilesystem_t> trees(BuildTrees(links, mGhostPaths, systemPaths));
    if (!trees)
        return nullptr;

    LinkTrees(*trees, links);
    BuildGhosts(*trees);
    BuildRemoteResources(*trees);
    return trees.release();
}
