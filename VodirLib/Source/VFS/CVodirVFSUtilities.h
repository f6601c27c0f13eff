#pragma once

#include "VFS/VodirVFSTree.h"

#include <cstdint>
#include <string>

class CVodirVFSTransformer;

// Helpers over the VFS path trees. Full and merged paths are written into one buffer per thread: a returned
// reference stays valid on that thread until the next call of WriteFullpathToBuffer, FullpathOf, MergePaths
// or Backtrack there.
class CVodirVFSUtilities
{
  public:
    using SysPredicate = bool (*)(const VodirVFS_SFile_t*);

    static bool IsMapped(const VodirVFS_SFile_t* node) { return node != nullptr && node->link != nullptr; }
    static bool IsMapped(const VodirVFS_VFile_t* node) { return node != nullptr && node->link != nullptr; }

    // The node's full path ("/a/b" for system nodes, "a\\b" for virtual ones); empty for null.
    static const std::string& WriteFullpathToBuffer(const VodirVFS_SFile_t* node);
    static const std::string& WriteFullpathToBuffer(const VodirVFS_VFile_t* node);
    static const std::string& FullpathOf(const VodirVFS_SFile_t* node) { return WriteFullpathToBuffer(node); }

    // Climbs to the nearest mapped ancestor-or-self (or the root), putting the names passed in front of
    // `subPath`. False only for a null node.
    static bool Backtrack(const VodirVFS_SFile_t*& node, std::string* subPath = nullptr);
    static bool Backtrack(const VodirVFS_VFile_t*& node, std::string* subPath = nullptr);
    // The same climb, stopping where `predicate` holds.
    static bool BacktrackFn(SysPredicate predicate, const VodirVFS_SFile_t*& node,
                            std::string* subPath = nullptr);

    // Full path of the node, its separator and the sub-path (through the transformer when one is given).
    static const std::string& MergePaths(const VodirVFS_SFile_t* node, const char* subPath, int64_t length,
                                         const CVodirVFSTransformer* transformer = nullptr);
    static const std::string& MergePaths(const VodirVFS_VFile_t* node, const char* subPath, int64_t length,
                                         const CVodirVFSTransformer* transformer = nullptr);

    // Compares UTF-8 names with simple case folding (one code point to one). A length of -1 reads to the NUL.
    static int32_t StrCmpNoCase(const char* a, int64_t lengthA, const char* b, int64_t lengthB);
    // A hash that is equal for names StrCmpNoCase holds equal; 0 for the empty name.
    static uint64_t ComputeNoCaseHash(const char* text, int64_t length);

    // Decodes one character at `text` (at most `length` bytes) and folds it; `used` receives its byte count.
    static uint32_t FoldCharacter(const uint8_t* text, size_t length, size_t& used);

    // The per-thread buffer the helpers above write into.
    static std::string& GetThreadBuffer();
};
