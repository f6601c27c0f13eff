#pragma once

#include "NString.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Node of the trees the builder fills before the node arrays exist. Children are kept in insertion order and
// found through a map ordered by the tree's name order, so names the order holds equivalent share a child.
class KVFSPathNode
{
  public:
    using Compare = int (*)(const char* a, size_t lengthA, const char* b, size_t lengthB);

    explicit KVFSPathNode(Compare compare) : mIndex(Less{compare}), mCompare(compare) {}

    // Adds the path's components below this node, splitting at any of `separators`; empty components are
    // skipped and "." or ".." are taken as ordinary names.
    void PushPath(const NString& path, const char* separators);

    // Children in the tree's name order, each with its name.
    std::vector<std::pair<const std::string*, const KVFSPathNode*>> GetSortedChildren() const;
    size_t GetChildCount() const { return mChildren.size(); }

    // Every name below this node, each once.
    void CollectNames(std::vector<const std::string*>& names) const;

  private:
    struct Less
    {
        Compare compare;
        bool operator()(const std::string& a, const std::string& b) const
        {
            return compare(a.data(), a.size(), b.data(), b.size()) < 0;
        }
    };

    std::map<std::string, size_t, Less> mIndex;
    std::vector<KVFSPathNode> mChildren;
    Compare mCompare;
};
