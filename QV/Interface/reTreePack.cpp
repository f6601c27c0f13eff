/*
 * Packs rectangles into the area given at construction by splitting free leaves of a tree kept
 * flat in m_nodes, where node 0 is the root and child links are indices into the same vector.
 * Insert asks FindRecursive for a free leaf that is large enough. CreateChildren then shrinks that
 * leaf to the placed size and hangs the leftover strips under it as new free leaves. m_used adds
 * up the placed areas against m_capacity. CanInsert runs trial inserts and puts the tree back, and
 * Reset is the only way to free space.
 */
#include "reTreePack.h"

#include <algorithm>
#include <climits>

namespace QV
{

TreePack::TreePack(const YOK::Box& area) : m_area(area)
{
    Reset();
}

void TreePack::Reset()
{
    m_nodes.clear();
    m_nodes.reserve(128);
    Node root;
    root.x = m_area.min.x;
    root.y = m_area.min.y;
    // One less than the box's size: a box 1024 wide gives a root 1023 wide.
    root.w = std::max<int64_t>(0, int64_t(m_area.max.x) - m_area.min.x) - 1;
    root.h = std::max<int64_t>(0, int64_t(m_area.max.y) - m_area.min.y) - 1;
    m_nodes.push_back(root);
    // Capacity comes from the reduced root size, not from the box itself.
    m_capacity = int64_t(root.w) * root.h;
    m_used = 0;
}

uint64_t TreePack::FindRecursive(int w, int h, uint64_t node) const
{
    const Node& n = m_nodes[node];
    // Only a leaf can take a rectangle. A placed leaf keeps its item, so an exact fit, which has
    // no children, is never handed out a second time.
    if (n.children == 0)
        return n.item == kNone && n.w >= w && n.h >= h ? node : kNone;
    // The second child is searched first, then the first, depth first. A node with one child
    // searches only child[0].
    if (n.children == 2)
    {
        const uint64_t found = FindRecursive(w, h, n.child[1]);
        if (found != kNone)
            return found;
    }
    return FindRecursive(w, h, n.child[0]);
}

void TreePack::CreateChildren(uint64_t node, int w, int h)
{
    // This is a copy, not a reference, because push_back in append can reallocate m_nodes.
    const Node n = m_nodes[node];
    const int dw = n.w - w;
    const int dh = n.h - h;
    int count = 0;
    auto append = [&](int x, int y, int cw, int ch) {
        Node child;
        child.x = x;
        child.y = y;
        child.w = cw;
        child.h = ch;
        m_nodes.push_back(child);
        m_nodes[node].child[count++] = m_nodes.size() - 1;
    };
    // An exact fit creates no children, and the whole leaf becomes the placed rectangle.
    if (dw != 0 || dh != 0)
    {
        // The full-length strip runs along the side with the larger leftover. Example: a 100x50
        // leaf taking 30x20 has dw 70 and dh 30, so the first child is the 70x50 strip at x+30 and
        // the second is the 30x30 piece below the placed rectangle.
        if (dh < dw)
            append(n.x + w, n.y, dw, n.h);
        else
            append(n.x, n.y + h, n.w, dh);
        if (dw != 0 && dh != 0)
        {
            if (dh < dw)
                append(n.x, n.y + h, w, dh);
            else
                append(n.x + w, n.y, dw, h);
        }
    }
    Node& placed = m_nodes[node];
    placed.w = w;
    placed.h = h;
    placed.children = count;
}

uint64_t TreePack::Insert(int w, int h, uint64_t item)
{
    // Zero sizes pass this check and still take up a leaf.
    if (w < 0 || h < 0)
        return kNone;
    const uint64_t node = FindRecursive(w, h, 0);
    if (node == kNone)
        return kNone;
    CreateChildren(node, w, h);
    m_nodes[node].item = item;
    m_used += int64_t(w) * h;
    return node;
}

bool TreePack::CanInsert(const std::vector<YOK::Point>& sizes)
{
    // Trial inserts grow and split the tree, so the whole node vector and the used area are copied
    // here and restored afterwards, whatever the outcome.
    const std::vector<Node> saved = m_nodes;
    const int64_t used = m_used;
    bool all = true;
    for (const YOK::Point& size : sizes)
        if (Insert(size.x, size.y, 0x12345678) == kNone)
        {
            all = false;
            break;
        }
    m_nodes = saved;
    m_used = used;
    return all;
}

YOK::Point TreePack::GetPos(uint64_t node) const
{
    // An unknown index gives the origin instead of failing.
    if (node >= m_nodes.size())
        return {0, 0, INT_MAX};
    return {m_nodes[node].x, m_nodes[node].y, INT_MAX};
}

YOK::Box TreePack::GetRect(uint64_t node) const
{
    if (node >= m_nodes.size())
        return {{0, 0, INT_MAX}, {0, 0, INT_MAX}};
    const Node& n = m_nodes[node];
    // The far corner is x+w, y+h, built from the stored size, which for a placed node is the size
    // that was inserted.
    return {{n.x, n.y, INT_MAX}, {n.x + n.w, n.y + n.h, INT_MAX}};
}

} // namespace QV
