#pragma once

// Places rectangles into one fixed area with a split tree: every placement splits the free leaf that takes
// it into the placed rectangle and up to two free remainders. Only a reset frees space. No lock.

#include "crBox.h"
#include "crPoint.h"

#include <cstdint>
#include <vector>

namespace QV
{

class TreePack
{
  public:
    static constexpr uint64_t kNone = ~uint64_t(0);

    struct Node
    {
        int x = 0, y = 0;
        int w = 0, h = 0;
        int children = 0;
        uint64_t item = kNone;
        uint64_t child[2] = {0, 0};
    };

    explicit TreePack(const YOK::Box& area);
    ~TreePack() = default;

    void Reset();
    // The node index of the placed rectangle, or kNone when it fits nowhere.
    uint64_t Insert(int w, int h, uint64_t item);
    // Whether all sizes (x width, y height) can be placed in order; the tree is left as it was.
    bool CanInsert(const std::vector<YOK::Point>& sizes);
    YOK::Point GetPos(uint64_t node) const;
    YOK::Box GetRect(uint64_t node) const;
    uint64_t GetCount() const { return m_nodes.size(); }
    int64_t GetCapacity() const { return m_capacity; }
    int64_t GetUsed() const { return m_used; }
    const Node& GetNode(uint64_t node) const { return m_nodes[node]; }

  private:
    uint64_t FindRecursive(int w, int h, uint64_t node) const;
    void CreateChildren(uint64_t node, int w, int h);

    YOK::Box m_area;
    std::vector<Node> m_nodes;
    int64_t m_capacity = 0;
    int64_t m_used = 0;
};

} // namespace QV
