/*
 * Supplies path helpers for both the host and the virtual tree, written once as templates over the
 * node type. Full paths are laid out from each node's recorded path length; merged paths add a
 * separator and a sub-path, optionally through a transformer; climbs walk parents to a mapped node
 * while collecting the names passed. Case-insensitive comparison and hashing share one folding
 * routine, so both see a name as the same sequence of folded values.
 */
#include "VFS/CVodirVFSUtilities.h"

#include "VFS/CVodirVFSTransformer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <xxhash.h>

#include <cstring>
#include <type_traits>

namespace
{
// Invalid UTF-8 bytes fold to codes outside Unicode, so that different bytes stay different names.
constexpr uint32_t kInvalidByteBase = 0x110000;

size_t LengthOf(const char* text, int64_t length)
{
    if (text == nullptr)
        return 0;
    return length < 0 ? std::strlen(text) : size_t(length);
}

template <typename Node> const std::string& WriteFullpath(const Node* node, bool includeRoot)
{
    std::string& buffer = CVodirVFSUtilities::GetThreadBuffer();
    buffer.clear();
    if (node == nullptr)
        return buffer;
    // Each pathLength is where that node's name ends, so names are copied into place from the leaf
    // up, each writing the separator before it: "a" ending at 2 and "b" ending at 4 give "/a/b",
    // the '/' at 0 written by "a" though the root is skipped.
    buffer.resize(node->pathLength);
    for (const Node* at = node; at != nullptr; at = at->parent)
    {
        if (at->parent == nullptr && !includeRoot)
            break;
        const size_t end = at->pathLength;
        const size_t start = end - at->nameLength;
        std::memcpy(buffer.data() + start, at->name, at->nameLength);
        if (start > 0)
            buffer[start - 1] = Node::kSeparator;
    }
    return buffer;
}

template <typename Node, typename Predicate>
bool Climb(Predicate predicate, const Node*& node, std::string* subPath)
{
    if (node == nullptr)
        return false;
    // Reaching the root still returns true, so callers must test whether the node is mapped. From
    // b below mapped a with subPath "c.txt", the result is "b/c.txt" (with the node type's
    // separator) and node becomes a.
    while (!predicate(node) && node->parent != nullptr)
    {
        if (subPath != nullptr)
        {
            std::string prefix(node->name, node->nameLength);
            if (!subPath->empty())
                prefix.push_back(Node::kSeparator);
            subPath->insert(0, prefix);
        }
        node = node->parent;
    }
    return true;
}

template <typename Node>
const std::string& Merge(const Node* node, const char* subPath, int64_t length,
                         const CVodirVFSTransformer* transformer)
{
    WriteFullpath(node, std::is_same_v<Node, VodirVFS_VFile_t>);
    std::string& buffer = CVodirVFSUtilities::GetThreadBuffer();
    // With no sub-path the full path alone is returned; a null node gives an empty string.
    if (node == nullptr || length < 1 || subPath == nullptr)
        return buffer;
    // The transformer sees the full path up to the separator just pushed as its base folder.
    const size_t position = size_t(node->pathLength) + 1;
    buffer.resize(node->pathLength);
    buffer.push_back(Node::kSeparator);
    if (transformer != nullptr)
        transformer->ApplyTransformation(node, subPath, size_t(length), buffer, position);
    else
        buffer.append(subPath, size_t(length));
    return buffer;
}
} // namespace

std::string& CVodirVFSUtilities::GetThreadBuffer()
{
    thread_local std::string buffer;
    return buffer;
}

const std::string& CVodirVFSUtilities::WriteFullpathToBuffer(const VodirVFS_SFile_t* node)
{
    return WriteFullpath(node, false);
}

const std::string& CVodirVFSUtilities::WriteFullpathToBuffer(const VodirVFS_VFile_t* node)
{
    return WriteFullpath(node, true);
}

bool CVodirVFSUtilities::Backtrack(const VodirVFS_SFile_t*& node, std::string* subPath)
{
    return Climb([](const VodirVFS_SFile_t* at) { return IsMapped(at); }, node, subPath);
}

bool CVodirVFSUtilities::Backtrack(const VodirVFS_VFile_t*& node, std::string* subPath)
{
    return Climb([](const VodirVFS_VFile_t* at) { return IsMapped(at); }, node, subPath);
}

bool CVodirVFSUtilities::BacktrackFn(SysPredicate predicate, const VodirVFS_SFile_t*& node,
                                     std::string* subPath)
{
    if (predicate == nullptr)
        return Backtrack(node, subPath);
    return Climb(predicate, node, subPath);
}

const std::string& CVodirVFSUtilities::MergePaths(const VodirVFS_SFile_t* node, const char* subPath,
                                                  int64_t length, const CVodirVFSTransformer* transformer)
{
    return Merge(node, subPath, length, transformer);
}

const std::string& CVodirVFSUtilities::MergePaths(const VodirVFS_VFile_t* node, const char* subPath,
                                                  int64_t length, const CVodirVFSTransformer* transformer)
{
    return Merge(node, subPath, length, transformer);
}

uint32_t CVodirVFSUtilities::FoldCharacter(const uint8_t* text, size_t length, size_t& used)
{
    const uint8_t first = text[0];
    if (first < 0x80)
    {
        used = 1;
        return (first >= 'A' && first <= 'Z') ? uint32_t(first) + 32 : uint32_t(first);
    }
    const int32_t limit = length > 8 ? 8 : int32_t(length);
    int32_t index = 0;
    UChar32 code = 0;
    U8_NEXT(text, index, limit, code);
    used = size_t(index > 0 ? index : 1);
    if (code < 0)
    {
        // An ill-formed sequence consumes only its first byte, so the bytes after it are folded on
        // their own.
        used = 1;
        // Invalid bytes fold above every code point, so each differs from any character and from
        // other invalid bytes.
        return kInvalidByteBase + first;
    }
    // Simple lower-casing maps one code point to one, e.g. U+00C4 (C3 84) to U+00E4 with used 2.
    return uint32_t(u_tolower(code));
}

int32_t CVodirVFSUtilities::StrCmpNoCase(const char* a, int64_t lengthA, const char* b, int64_t lengthB)
{
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
    size_t restA = LengthOf(a, lengthA);
    size_t restB = LengthOf(b, lengthB);
    while (restA > 0 && restB > 0)
    {
        // Identical ASCII bytes fold alike: step over them without decoding.
        if (*pa == *pb && *pa < 0x80)
        {
            ++pa, ++pb, --restA, --restB;
            continue;
        }
        size_t usedA = 0, usedB = 0;
        const uint32_t foldedA = FoldCharacter(pa, restA, usedA);
        const uint32_t foldedB = FoldCharacter(pb, restB, usedB);
        // Folded values stay below 0x110100, so this int32_t difference cannot overflow.
        const int32_t difference = int32_t(foldedA) - int32_t(foldedB);
        if (difference != 0)
            return difference;
        pa += usedA, restA -= usedA;
        pb += usedB, restB -= usedB;
    }
    size_t used = 0;
    // When one side runs out, the other's next folded value decides, negated when b is the longer.
    if (restA > 0)
        return int32_t(FoldCharacter(pa, restA, used));
    if (restB > 0)
        return -int32_t(FoldCharacter(pb, restB, used));
    return 0;
}

uint64_t CVodirVFSUtilities::ComputeNoCaseHash(const char* text, int64_t length)
{
    const uint8_t* at = reinterpret_cast<const uint8_t*>(text);
    size_t rest = LengthOf(text, length);
    uint64_t hash = 0;
    while (rest > 0)
    {
        size_t used = 0;
        const uint32_t folded = FoldCharacter(at, rest, used);
        // Each folded value goes in as four little-endian bytes, so the hash ignores the host's
        // byte order; each step seeds XXH64 with the hash so far.
        const uint8_t bytes[4] = {uint8_t(folded), uint8_t(folded >> 8), uint8_t(folded >> 16),
                                  uint8_t(folded >> 24)};
        hash = XXH64(bytes, sizeof bytes, hash);
        at += used, rest -= used;
    }
    return hash;
}
