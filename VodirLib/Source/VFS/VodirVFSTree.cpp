/*
 * Resolves a path against the virtual tree or the system tree and returns the deepest node
 * reached, together with the unconsumed rest of the path. Walk splits the path into components,
 * skips "." and empty ones, applies ".." above a minimum depth, and binary-searches each node's
 * sorted children. WalkRules supplies each tree's separators, order and match: virtual names
 * ignore case and accept either slash, while system names compare bytewise and accept only '/'. An
 * unmatched component ends the walk unless later ".." components cancel it.
 */
#include "VFS/VodirVFSTree.h"

#include "VFS/CVodirVFSUtilities.h"

#include <algorithm>
#include <cstring>

namespace
{
// Points into the caller's text; nothing is copied or terminated.
struct Component
{
    const char* start;
    size_t length;
    const char* next; // past the separator that ended it, or at the end of the text
    bool hasSeparator;

    bool IsDot() const { return length == 1 && start[0] == '.'; }
    bool IsDotDot() const { return length == 2 && start[0] == '.' && start[1] == '.'; }
};

template <typename Node> struct WalkRules;

template <> struct WalkRules<VodirVFS_VFile_t>
{
    static constexpr const char* kSeparators = "\\/";
    // ".." never climbs above a first-level node.
    static constexpr uint32_t kParentDepth = 2;

    // Same order as VodirVFS_VFile_t::CompareFilename (case-insensitive, then shorter first),
    // which is how children must be sorted.
    static bool Before(const VodirVFS_VFile_t& child, const char* name, size_t length)
    {
        const int32_t order =
            CVodirVFSUtilities::StrCmpNoCase(child.name, child.nameLength, name, int64_t(length));
        return order < 0 || (order == 0 && child.nameLength < length);
    }
    static bool Matches(const VodirVFS_VFile_t& child, const char* name, size_t length)
    {
        return child.nameLength == length &&
               CVodirVFSUtilities::StrCmpNoCase(child.name, child.nameLength, name, int64_t(length)) == 0;
    }
};

template <> struct WalkRules<VodirVFS_SFile_t>
{
    // Depth 1 lets ".." climb from a first-level node back to the root.
    static constexpr const char* kSeparators = "/";
    static constexpr uint32_t kParentDepth = 1;

    static bool Before(const VodirVFS_SFile_t& child, const char* name, size_t length)
    {
        return VodirVFS_SFile_t::CompareFilename(child.name, child.nameLength, name, length) < 0;
    }
    static bool Matches(const VodirVFS_SFile_t& child, const char* name, size_t length)
    {
        // Exact bytes, so "Data" and "data" are two different system entries.
        return child.nameLength == length && std::memcmp(child.name, name, length) == 0;
    }
};

Component NextComponent(const char* text, const char* separators)
{
    const char* end = VodirVFS_FindSeparator(text, separators);
    const bool hasSeparator = *end != '\0';
    return Component{text, size_t(end - text), hasSeparator ? end + 1 : end, hasSeparator};
}

template <typename Node> Node* FindChildOf(Node* node, const char* name, size_t length)
{
    using Rules = WalkRules<Node>;
    Node* first = node->children;
    Node* last = first + node->childCount;
    // A node with no child array has no children, whatever childCount holds.
    if (first == nullptr)
        return nullptr;
    // Lands on the first child not ordered before `name`, the only one that can match.
    Node* at = std::partition_point(first, last,
                                    [&](const Node& child) { return Rules::Before(child, name, length); });
    return (at != last && Rules::Matches(*at, name, length)) ? at : nullptr;
}

// Where the walk resumes after an unmatched component: past the ".." that cancel it, or the component itself.
template <typename Node> const char* LookAhead(const char* unmatched)
{
    // For "missing/../b" the component brings depth to 1 and ".." back to 0, so resume moves on to
    // "b". For "missing/c" nothing cancels it, and resume stays at "missing".
    const char* resume = unmatched;
    const char* at = unmatched;
    uint32_t depth = 0;
    while (*at != '\0')
    {
        const Component component = NextComponent(at, WalkRules<Node>::kSeparators);
        at = component.next;
        if (component.IsDot() || component.length == 0)
        {
            if (depth == 0)
                resume = component.next;
        }
        else if (component.IsDotDot())
        {
            // A ".." with nothing left to cancel stops the look-ahead, so Walk then handles that
            // ".." itself.
            if (depth == 0)
                break;
            if (--depth == 0)
                resume = component.next;
        }
        else
            ++depth;
    }
    return resume;
}

template <typename Node> int Walk(Node* root, const char* path, Node** outNode, const char** outRemainder)
{
    using Rules = WalkRules<Node>;
    if (root == nullptr || path == nullptr || outNode == nullptr || outRemainder == nullptr)
        return -1;
    Node* node = root;
    uint32_t depth = 0; // counts failed searches too
    const char* at = path;
    while (*at != '\0')
    {
        const Component component = NextComponent(at, Rules::kSeparators);
        // Leading, doubled and trailing separators give empty components, which are skipped like
        // ".".
        if (component.IsDot() || (component.length == 0 && component.hasSeparator))
        {
            at = component.next;
            continue;
        }
        if (component.IsDotDot())
        {
            // Below kParentDepth a ".." is dropped: in the virtual tree "a/.." stays at a, while
            // "a/b/.." climbs back to a.
            if (depth < Rules::kParentDepth)
            {
                at = component.next;
                continue;
            }
            if (node->parent != nullptr)
            {
                node = node->parent;
                --depth;
                at = component.next;
                continue;
            }
            // No parent to climb to: handled as an unmatched component.
        }
        else
        {
            // Counted before the search, so a failed component later cancelled by ".." still adds
            // to depth.
            ++depth;
            if (Node* child = FindChildOf(node, component.start, component.length))
            {
                node = child;
                at = component.next;
                continue;
            }
        }
        const char* resume = component.hasSeparator ? LookAhead<Node>(component.start) : component.start;
        // With "a/missing/c" the walk stops at a, with remainder "missing/c".
        if (resume == component.start)
        {
            *outNode = node;
            *outRemainder = component.start;
            return 0;
        }
        at = resume;
    }
    *outNode = node;
    *outRemainder = at;
    // A fully consumed path leaves the remainder at the terminator.
    return 0;
}
} // namespace

const VodirVFS_VFile_t* VodirVFS_VFile_t::FindChild(const char* childName, size_t length) const
{
    return FindChildOf(const_cast<VodirVFS_VFile_t*>(this), childName, length);
}

VodirVFS_VFile_t* VodirVFS_VFile_t::FindChild(const char* childName, size_t length)
{
    return FindChildOf(this, childName, length);
}

int VodirVFS_VFile_t::CompareFilename(const char* a, size_t lengthA, const char* b, size_t lengthB)
{
    const int32_t order = CVodirVFSUtilities::StrCmpNoCase(a, int64_t(lengthA), b, int64_t(lengthB));
    if (order != 0)
        return order;
    return lengthA < lengthB ? -1 : (lengthA > lengthB ? 1 : 0);
}

int VodirVFS_SFile_t::CompareFilename(const char* a, size_t lengthA, const char* b, size_t lengthB)
{
    const int order = std::memcmp(a, b, std::min(lengthA, lengthB)); // memcmp compares unsigned bytes
    if (order != 0)
        return order;
    return lengthA < lengthB ? -1 : (lengthA > lengthB ? 1 : 0);
}

int VodirVFS_GetVirtFile(const VodirVFS_VFilesystem_t* trees, const char* path, VodirVFS_VFile_t** node,
                         const char** remainder)
{
    // A null tree set gives a null root, which Walk rejects with -1.
    return Walk(trees != nullptr ? trees->virtRoot : nullptr, path, node, remainder);
}

int VodirVFS_GetVirtFile(const VodirVFS_VFilesystem_t* trees, const char* path, const VodirVFS_VFile_t** node,
                         const char** remainder)
{
    return VodirVFS_GetVirtFile(trees, path, const_cast<VodirVFS_VFile_t**>(node), remainder);
}

int VodirVFS_GetSysFile(const VodirVFS_VFilesystem_t* trees, const char* path, VodirVFS_SFile_t** node,
                        const char** remainder)
{
    return Walk(trees != nullptr ? trees->sysRoot : nullptr, path, node, remainder);
}

int VodirVFS_GetSysFile(const VodirVFS_VFilesystem_t* trees, const char* path, const VodirVFS_SFile_t** node,
                        const char** remainder)
{
    return VodirVFS_GetSysFile(trees, path, const_cast<VodirVFS_SFile_t**>(node), remainder);
}

const char* VodirVFS_FindSeparator(const char* text, const char* separators)
{
    // With no separators given, the whole text is one component.
    if (separators == nullptr || *separators == '\0')
        return text + std::strlen(text);
    return text + std::strcspn(text, separators);
}
