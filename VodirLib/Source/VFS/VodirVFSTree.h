#pragma once

#include <cstddef>
#include <cstdint>

struct VodirVFS_VFile_t;
struct VodirVFS_SFile_t;

// Fields shared by the nodes of both trees. A node owns its children array; children are stored by value, so
// a node's address is stable for the life of the tree and serves as its identity.
template <typename Self, typename Other> struct VodirVFS_Node
{
    const char* name = nullptr; // in the tree set's name pool
    Other* link = nullptr;      // the node of the other tree mapped to this one
    Self* parent = nullptr;
    Self* children = nullptr;
    uint32_t childCount = 0;
    uint16_t pathLength = 0; // bytes of the full path, up to and including the name
    uint16_t nameLength = 0;

    VodirVFS_Node() = default;
    VodirVFS_Node(const VodirVFS_Node&) = delete;
    VodirVFS_Node& operator=(const VodirVFS_Node&) = delete;
    ~VodirVFS_Node() { delete[] children; }
};

// Node of the virtual tree: names ordered and matched without regard to case.
struct VodirVFS_VFile_t : VodirVFS_Node<VodirVFS_VFile_t, VodirVFS_SFile_t>
{
    static constexpr char kSeparator = '\\';

    // The child with that name (no case, equal byte length), or null.
    const VodirVFS_VFile_t* FindChild(const char* childName, size_t length) const;
    VodirVFS_VFile_t* FindChild(const char* childName, size_t length);

    // Case-insensitive order; on a tie the shorter name first.
    static int CompareFilename(const char* a, size_t lengthA, const char* b, size_t lengthB);
};

// Node of the system tree: names ordered and matched byte for byte.
struct VodirVFS_SFile_t : VodirVFS_Node<VodirVFS_SFile_t, VodirVFS_VFile_t>
{
    static constexpr char kSeparator = '/';

    static int CompareFilename(const char* a, size_t lengthA, const char* b, size_t lengthB);
};

// Both trees and their shared name pool.
struct VodirVFS_VFilesystem_t
{
    VodirVFS_SFile_t* sysRoot = nullptr;
    VodirVFS_VFile_t* virtRoot = nullptr;
    char* namePool = nullptr;

    VodirVFS_VFilesystem_t() = default;
    VodirVFS_VFilesystem_t(const VodirVFS_VFilesystem_t&) = delete;
    VodirVFS_VFilesystem_t& operator=(const VodirVFS_VFilesystem_t&) = delete;
    ~VodirVFS_VFilesystem_t()
    {
        delete sysRoot;
        delete virtRoot;
        delete[] namePool;
    }
};

// Walks a game path ("\\" or "/" between components) down the virtual tree: the deepest node reached and the
// unresolved remainder, a pointer into `path`. -1 when an argument or the virtual root is missing, else 0.
int VodirVFS_GetVirtFile(const VodirVFS_VFilesystem_t* trees, const char* path, VodirVFS_VFile_t** node,
                         const char** remainder);
int VodirVFS_GetVirtFile(const VodirVFS_VFilesystem_t* trees, const char* path, const VodirVFS_VFile_t** node,
                         const char** remainder);

// The same over the system tree ("/" only, names compared byte for byte).
int VodirVFS_GetSysFile(const VodirVFS_VFilesystem_t* trees, const char* path, VodirVFS_SFile_t** node,
                        const char** remainder);
int VodirVFS_GetSysFile(const VodirVFS_VFilesystem_t* trees, const char* path, const VodirVFS_SFile_t** node,
                        const char** remainder);

// The first character of `text` that occurs in `separators`, or the terminating NUL.
const char* VodirVFS_FindSeparator(const char* text, const char* separators);
