#include "blkLZSS.h"

#include "blkBits.h"
#include "crError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace YOK
{

namespace
{

constexpr int kNil = -1;

struct Node
{
    int parent;
    int left;  // strings that sort below
    int right; // strings that sort above
    uint32_t pos;
    bool inTree;
};

// Where a walk down the tree for one position ended.
struct Walk
{
    int end;       // node where the walk stopped
    int side;      // -1: empty left child, 1: empty right child, 0: the node equals over the compare length
    int belowNode; // last node passed that sorts below the position, and its common prefix length
    int belowLen;
    int aboveNode;
    int aboveLen;
};

// Binary-tree match finder over the last W - 1 positions.
class Tree
{
  public:
    Tree(const unsigned char* src, uint32_t n, int nodeCount, uint32_t maxLen)
        : m_src(src), m_n(n), m_maxLen(maxLen), m_nodes(static_cast<size_t>(nodeCount))
    {
        for (auto& node : m_nodes)
            node = {kNil, kNil, kNil, 0, false};
        m_nodes[0] = {kNil, kNil, kNil, 0, true};
        m_root = 0;
    }

    uint32_t PositionOf(int node) const { return m_nodes[static_cast<size_t>(node)].pos; }

    uint32_t CompareLength(uint32_t s) const { return std::min<uint32_t>(m_maxLen, m_n - s); }

    Walk Search(uint32_t s) const
    {
        const uint32_t len = CompareLength(s);
        Walk w{m_root, 0, kNil, 0, kNil, 0};
        int cur = m_root;
        for (;;)
        {
            int order;
            const int common = Compare(s, m_nodes[cur].pos, len, order);
            w.end = cur;
            if (order == 0)
            {
                w.side = 0;
                return w;
            }
            if (order < 0)
            {
                w.aboveNode = cur;
                w.aboveLen = common;
                w.side = -1;
                if (m_nodes[cur].left == kNil)
                    return w;
                cur = m_nodes[cur].left;
            }
            else
            {
                w.belowNode = cur;
                w.belowLen = common;
                w.side = 1;
                if (m_nodes[cur].right == kNil)
                    return w;
                cur = m_nodes[cur].right;
            }
        }
    }

    // Puts position s into the tree in the next node of the ring, given the walk made for it.
    void Insert(uint32_t s, const Walk& w)
    {
        m_cursor = m_cursor + 1 == static_cast<int>(m_nodes.size()) ? 0 : m_cursor + 1;
        const int node = m_cursor;
        if (node == w.end)
        {
            m_nodes[node].pos = s; // s sorts next to its old string: the node keeps its place
            return;
        }
        if (m_nodes[node].inTree)
            Remove(node);
        m_nodes[node].pos = s;
        if (w.side == 0)
        {
            Replace(w.end, node);
            return;
        }
        // Removal may have filled the empty child where the walk ended: walk on from there.
        const uint32_t len = CompareLength(s);
        int cur = w.end;
        for (;;)
        {
            int order;
            Compare(s, m_nodes[cur].pos, len, order);
            if (order == 0)
            {
                Replace(cur, node);
                return;
            }
            int& child = order < 0 ? m_nodes[cur].left : m_nodes[cur].right;
            if (child == kNil)
            {
                child = node;
                m_nodes[node] = {cur, kNil, kNil, s, true};
                return;
            }
            cur = child;
        }
    }

  private:
    int Compare(uint32_t s, uint32_t q, uint32_t len, int& order) const
    {
        const unsigned char* a = m_src + s;
        const unsigned char* b = m_src + q;
        uint32_t i = 0;
        while (i < len && a[i] == b[i])
            ++i;
        order = i == len ? 0 : (a[i] < b[i] ? -1 : 1);
        return static_cast<int>(i);
    }

    void SetChild(int parent, int oldChild, int newChild)
    {
        if (parent == kNil)
            m_root = newChild;
        else if (m_nodes[parent].left == oldChild)
            m_nodes[parent].left = newChild;
        else
            m_nodes[parent].right = newChild;
        if (newChild != kNil)
            m_nodes[newChild].parent = parent;
    }

    // Node 'by' (not in the tree) takes the place of 'old', which leaves the tree.
    void Replace(int old, int by)
    {
        Node& o = m_nodes[old];
        Node& b = m_nodes[by];
        b.left = o.left;
        b.right = o.right;
        b.inTree = true;
        if (b.left != kNil)
            m_nodes[b.left].parent = by;
        if (b.right != kNil)
            m_nodes[b.right].parent = by;
        SetChild(o.parent, old, by);
        o = {kNil, kNil, kNil, o.pos, false};
    }

    void Remove(int node)
    {
        Node& n = m_nodes[node];
        if (n.left == kNil)
        {
            SetChild(n.parent, node, n.right);
        }
        else if (n.right == kNil)
        {
            SetChild(n.parent, node, n.left);
        }
        else
        {
            // Two children: the rightmost node of the left subtree takes the place.
            int r = n.left;
            while (m_nodes[r].right != kNil)
                r = m_nodes[r].right;
            if (r != n.left)
            {
                SetChild(m_nodes[r].parent, r, m_nodes[r].left);
                m_nodes[r].left = n.left;
                m_nodes[n.left].parent = r;
            }
            m_nodes[r].right = n.right;
            m_nodes[n.right].parent = r;
            SetChild(n.parent, node, r);
        }
        n = {kNil, kNil, kNil, n.pos, false};
    }

    const unsigned char* m_src;
    uint32_t m_n;
    uint32_t m_maxLen;
    std::vector<Node> m_nodes;
    int m_root = kNil;
    int m_cursor = 0;
};

} // namespace

namespace LZSS
{

bool IsValidParam(uint8_t param)
{
    const int offsetBits = param >> 4, lengthBits = param & 15;
    return offsetBits >= 1 && offsetBits + lengthBits >= 8;
}

uint64_t GetMaxCompressedSize(uint32_t pageSize)
{
    return uint64_t(pageSize) * 9 / 8 + 2;
}

const char* Compress(const void* srcv, uint32_t n, void* dstv, uint32_t& dstLen, uint8_t param)
{
    if (!IsValidParam(param))
        return ErrInvalidFormat;
    if (n == 0)
    {
        dstLen = 0;
        return nullptr;
    }
    if (!srcv || !dstv || dstLen < 2)
        return ErrInvalidFormat;
    const int offsetBits = param >> 4, lengthBits = param & 15;
    const uint32_t window = 1u << offsetBits;
    const uint32_t maxLen = (1u << lengthBits) + 1;
    // A match must not cost more than the literals it replaces (17 <= 18 bits for the usual 0xC4), which
    // keeps every stream within GetMaxCompressedSize for wide windows too.
    const int minMatch = std::max(2, (1 + offsetBits + lengthBits + 8) / 9);
    const auto* src = static_cast<const unsigned char*>(srcv);
    auto* dst = static_cast<unsigned char*>(dstv);

    BitWriter w;
    if (!w.Start(dst, dstLen) || !w.Put(0x100 | src[0], 9))
        return ErrInvalidFormat;
    Tree tree(src, n, static_cast<int>(window - 1), maxLen);
    uint32_t s = 1;
    while (s < n)
    {
        const Walk walk = tree.Search(s);
        int matchNode;
        int matchLen;
        if (walk.side == 0)
        {
            matchNode = walk.end;
            matchLen = static_cast<int>(tree.CompareLength(s));
        }
        else if (walk.belowLen >= walk.aboveLen)
        {
            matchNode = walk.belowNode;
            matchLen = walk.belowLen;
        }
        else
        {
            matchNode = walk.aboveNode;
            matchLen = walk.aboveLen;
        }
        uint32_t covered = 1;
        bool ok;
        if (matchLen >= minMatch)
        {
            const uint32_t distance = s - tree.PositionOf(matchNode);
            ok = w.Put(0, 1) && w.Put(window - distance, offsetBits) &&
                 w.Put(static_cast<uint32_t>(matchLen - 2), lengthBits);
            covered = static_cast<uint32_t>(matchLen);
        }
        else
        {
            ok = w.Put(0x100 | src[s], 9);
        }
        if (!ok)
            return ErrInvalidFormat;
        tree.Insert(s, walk);
        for (uint32_t i = 1; i < covered; ++i)
            tree.Insert(s + i, tree.Search(s + i));
        s += covered;
    }
    dstLen = w.Length(dst);
    return nullptr;
}

const char* Decompress(const void* srcv, uint32_t len, void* dstv, uint32_t& dstLen, uint8_t param)
{
    if (!IsValidParam(param))
        return ErrInvalidFormat;
    if (len == 0)
    {
        dstLen = 0;
        return nullptr;
    }
    if (!srcv || !dstv)
        return ErrInvalidFormat;
    const int offsetBits = param >> 4, lengthBits = param & 15;
    const uint32_t window = 1u << offsetBits;
    const int matchBits = 1 + offsetBits + lengthBits;
    auto* dst = static_cast<unsigned char*>(dstv);
    WriteLimit room(srcv, dstv, dstLen); // see the LZIS decoder
    uint32_t out = 0;

    BitReader in(static_cast<const unsigned char*>(srcv), len);
    const uint64_t total = in.TotalBits();
    auto match = [&](uint32_t offset, uint32_t length) -> bool
    {
        if (length > room.Get() - out)
            return false;
        unsigned char* to = dst + out;
        if (offset == 0)
        {
            // Never written by the coder; fill with zeros rather than leave whatever the buffer held.
            std::memset(to, 0, length);
        }
        else
        {
            const uint32_t distance = window - offset;
            if (distance > out)
                return false;
            const unsigned char* from = to - distance;
            if (distance >= length)
                std::memcpy(to, from, length);
            else
                for (uint32_t i = 0; i < length; ++i)
                    to[i] = from[i];
        }
        out += length;
        return true;
    };
    for (;;)
    {
        in.Refill();
        room.Update(in);
        if (in.BytesLeft() >= 5)
        {
            // At least 40 unread bits lie beyond the window, so no item here can reach the last byte:
            // decode items while the window holds a whole one.
            while (in.Buffered() >= matchBits)
            {
                if (in.Peek(1))
                {
                    if (out >= room.Get())
                        return ErrInvalidFormat;
                    dst[out++] = static_cast<unsigned char>(in.Get(9));
                    continue;
                }
                in.Skip(1);
                const uint32_t offset = in.Get(offsetBits);
                if (!match(offset, in.Get(lengthBits) + 2))
                    return ErrInvalidFormat;
            }
            continue;
        }
        // An item that starts in the last byte or runs past the end is the zero padding.
        const uint64_t at = in.Consumed();
        if (at >= total - 8)
            break;
        if (in.Peek(1))
        {
            if (at + 9 > total)
                break;
            if (out >= room.Get())
                return ErrInvalidFormat;
            dst[out++] = static_cast<unsigned char>(in.Get(9));
            continue;
        }
        if (at + static_cast<uint64_t>(matchBits) > total)
            break;
        in.Skip(1);
        const uint32_t offset = in.Get(offsetBits);
        if (!match(offset, in.Get(lengthBits) + 2))
            return ErrInvalidFormat;
    }
    dstLen = out;
    return nullptr;
}

} // namespace LZSS
} // namespace YOK
