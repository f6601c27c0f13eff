// Ordered map from pointer keys to pointer values, used by tree walks to remember what they visited.
#pragma once

#include "granny_types.h"

namespace granny
{

struct pointer_hash_node
{
    const void* Key;
    void* Value;
    pointer_hash_node* Left;
    pointer_hash_node* Right;
    int32 Height;
};

struct pointer_hash_block
{
    pointer_hash_block* Next;
    pointer_hash_node Nodes[1024];
};

struct pointer_hash
{
    pointer_hash_node* Root;
    pointer_hash_node* FreeList;
    pointer_hash_block* Blocks;
    int32 UnusedInFirstBlock;
    int64 Count;
};

pointer_hash* NewPointerHash();
void DeletePointerHash(pointer_hash* hash);
bool AddPointerToHash(pointer_hash& hash, const void* key, void* value);
bool SetHashedPointerData(pointer_hash& hash, const void* key, void* value);
bool GetHashedPointerData(pointer_hash& hash, const void* key, void*& value);
bool HashedPointerKeyExists(pointer_hash& hash, const void* key);
void RemovePointerFromHash(pointer_hash& hash, const void* key);

} // namespace granny
