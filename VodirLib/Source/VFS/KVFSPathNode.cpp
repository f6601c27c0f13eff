/*
 * Fills and reads the staging tree. PushPath walks down from this node component by component and
 * creates a child wherever mIndex has no equivalent name. GetSortedChildren and CollectNames both
 * read through mIndex, so their output follows the tree's comparison order rather than insertion
 * order.
 */
#include "VFS/KVFSPathNode.h"

#include "VFS/VodirVFSTree.h"

void KVFSPathNode::PushPath(const NString& path, const char* separators)
{
    KVFSPathNode* node = this;
    const char* at = path.GetUTF8();
    while (*at != '\0')
    {
        const char* end = VodirVFS_FindSeparator(at, separators);
        if (end != at)
        {
            // The new child's index is the current vector size. If an equivalent name already
            // exists, emplace keeps the old index and no child is added.
            const auto [found, added] = node->mIndex.emplace(std::string(at, end), node->mChildren.size());
            if (added)
                node->mChildren.emplace_back(mCompare);
            node = &node->mChildren[found->second];
        }
        // Steps past the separator, or stays on the terminator to end the loop. For example,
        // "a\\\\b" yields "a", then an empty component that is skipped, then "b".
        at = *end != '\0' ? end + 1 : end;
    }
}

std::vector<std::pair<const std::string*, const KVFSPathNode*>> KVFSPathNode::GetSortedChildren() const
{
    std::vector<std::pair<const std::string*, const KVFSPathNode*>> children;
    children.reserve(mIndex.size());
    for (const auto& [name, index] : mIndex)
        children.emplace_back(&name, &mChildren[index]);
    return children;
}

void KVFSPathNode::CollectNames(std::vector<const std::string*>& names) const
{
    for (const auto& [name, index] : mIndex)
    {
        names.push_back(&name);
        // Depth-first: each name is followed by all names below it. Names repeated in different
        // folders are pushed once per folder.
        mChildren[index].CollectNames(names);
    }
}
