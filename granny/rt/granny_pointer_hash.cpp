/*
 * Maps pointer keys to pointer values with an AVL tree ordered by address, so lookups, inserts and
 * removals take time logarithmic in the count. Nodes come from 1024-node blocks chained through
 * Blocks and are handed out from the end of the newest block. Removed nodes go onto FreeList,
 * linked through their Left field, and are reused before any block space. Nodes are never freed
 * one by one: DeletePointerHash releases whole blocks, so every node pointer dies with the hash.
 */
#include "granny_pointer_hash.h"

#include "granny_log.h"
#include "granny_memory.h"

namespace granny
{

namespace
{

int32 HeightOf(const pointer_hash_node* node)
{
    // Empty subtrees count as height zero, so a leaf has height one.
    return node ? node->Height : 0;
}

void Update(pointer_hash_node* node)
{
    int32 left = HeightOf(node->Left), right = HeightOf(node->Right);
    node->Height = (left > right ? left : right) + 1;
}

pointer_hash_node* RotateRight(pointer_hash_node* node)
{
    pointer_hash_node* pivot = node->Left;
    node->Left = pivot->Right;
    pivot->Right = node;
    Update(node);
    Update(pivot);
    return pivot;
}

pointer_hash_node* RotateLeft(pointer_hash_node* node)
{
    pointer_hash_node* pivot = node->Right;
    node->Right = pivot->Left;
    pivot->Left = node;
    Update(node);
    Update(pivot);
    return pivot;
}

// Recomputes node's height and rotates when one side is more than one level taller. For example,
// left height 3 and right height 1 give balance 2 and a right rotation, preceded by a left
// rotation of the left child when its right side is the taller. The new subtree root is returned
// and callers must store it back in place of node.
pointer_hash_node* Balance(pointer_hash_node* node)
{
    Update(node);
    int32 balance = HeightOf(node->Left) - HeightOf(node->Right);
    if (balance > 1)
    {
        if (HeightOf(node->Left->Left) < HeightOf(node->Left->Right))
            node->Left = RotateLeft(node->Left);
        return RotateRight(node);
    }
    if (balance < -1)
    {
        if (HeightOf(node->Right->Right) < HeightOf(node->Right->Left))
            node->Right = RotateRight(node->Right);
        return RotateLeft(node);
    }
    return node;
}

pointer_hash_node* NewNode(pointer_hash& hash)
{
    if (hash.FreeList)
    {
        pointer_hash_node* node = hash.FreeList;
        hash.FreeList = node->Left;
        return node;
    }
    // A block is taken only when the free list is empty and the newest block has no unused node
    // left. A failed allocation logs and returns null, leaving the hash unchanged.
    if (!hash.Blocks || hash.UnusedInFirstBlock == 0)
    {
        pointer_hash_block* block = static_cast<pointer_hash_block*>(
            GrannyAllocate(alignof(pointer_hash_block), sizeof(pointer_hash_block), AllocationGeneral));
        if (!block)
        {
            GrannyLog(ErrorLogMessage, PointerHashLogMessage, "Out of space in pointer hash table");
            return nullptr;
        }
        block->Next = hash.Blocks;
        hash.Blocks = block;
        hash.UnusedInFirstBlock = 1024;
    }
    // The pre-decrement hands out node 1023 of a fresh block first and node 0 last.
    return &hash.Blocks->Nodes[--hash.UnusedInFirstBlock];
}

pointer_hash_node* Find(pointer_hash& hash, const void* key)
{
    pointer_hash_node* node = hash.Root;
    // Stops at the first equal key on the path, so with duplicate keys it finds the one highest in
    // the tree.
    while (node && node->Key != key)
        node = (uintaddrx(key) < uintaddrx(node->Key)) ? node->Left : node->Right;
    return node;
}

pointer_hash_node* Insert(pointer_hash_node* node, pointer_hash_node* fresh)
{
    if (!node)
        return fresh;
    // Equal keys go right, so AddPointerToHash never rejects a duplicate; it adds a second node.
    if (uintaddrx(fresh->Key) < uintaddrx(node->Key))
        node->Left = Insert(node->Left, fresh);
    else
        node->Right = Insert(node->Right, fresh);
    return Balance(node);
}

pointer_hash_node* RemoveSmallest(pointer_hash_node* node, pointer_hash_node** smallest)
{
    if (!node->Left)
    {
        *smallest = node;
        return node->Right;
    }
    node->Left = RemoveSmallest(node->Left, smallest);
    return Balance(node);
}

pointer_hash_node* Remove(pointer_hash& hash, pointer_hash_node* node, const void* key)
{
    // A missing key reaches null here and leaves the tree and Count unchanged.
    if (!node)
        return nullptr;
    if (uintaddrx(key) < uintaddrx(node->Key))
        node->Left = Remove(hash, node->Left, key);
    else if (uintaddrx(key) > uintaddrx(node->Key))
        node->Right = Remove(hash, node->Right, key);
    else
    {
        pointer_hash_node* left = node->Left;
        pointer_hash_node* right = node->Right;
        // left and right are saved first because Left is reused as the free-list link.
        node->Left = hash.FreeList;
        hash.FreeList = node;
        --hash.Count;
        // With no right subtree the left one takes the node's place. Otherwise the smallest node
        // of the right subtree is detached and becomes this subtree's root.
        if (!right)
            return left;
        pointer_hash_node* smallest;
        right = RemoveSmallest(right, &smallest);
        smallest->Left = left;
        smallest->Right = right;
        return Balance(smallest);
    }
    return Balance(node);
}

} // namespace

pointer_hash* NewPointerHash()
{
    pointer_hash* hash =
        static_cast<pointer_hash*>(GrannyAllocate(alignof(pointer_hash), sizeof(pointer_hash), AllocationGeneral));
    if (!hash)
        return nullptr;
    *hash = {};
    // The first block is allocated at creation and one node is parked on the free list. If that
    // allocation fails, creation fails as a whole.
    pointer_hash_node* first = NewNode(*hash);
    if (!first)
    {
        GrannyDeallocate(hash);
        return nullptr;
    }
    first->Left = nullptr;
    hash->FreeList = first;
    return hash;
}

void DeletePointerHash(pointer_hash* hash)
{
    if (!hash)
        return;
    while (hash->Blocks)
    {
        pointer_hash_block* next = hash->Blocks->Next;
        GrannyDeallocate(hash->Blocks);
        hash->Blocks = next;
    }
    GrannyDeallocate(hash);
}

bool AddPointerToHash(pointer_hash& hash, const void* key, void* value)
{
    pointer_hash_node* node = NewNode(hash);
    if (!node)
        return false;
    node->Key = key;
    node->Value = value;
    node->Left = node->Right = nullptr;
    // Count grows only after a node was obtained; Height 1 marks the new node as a leaf.
    node->Height = 1;
    hash.Root = Insert(hash.Root, node);
    ++hash.Count;
    return true;
}

bool SetHashedPointerData(pointer_hash& hash, const void* key, void* value)
{
    // An existing key has its value replaced in place rather than gaining a duplicate node.
    if (pointer_hash_node* node = Find(hash, key))
    {
        node->Value = value;
        return true;
    }
    return AddPointerToHash(hash, key, value);
}

bool GetHashedPointerData(pointer_hash& hash, const void* key, void*& value)
{
    pointer_hash_node* node = Find(hash, key);
    // A missing key yields a null value and false, so a stored null value is told apart only by
    // the return.
    value = node ? node->Value : nullptr;
    return node != nullptr;
}

bool HashedPointerKeyExists(pointer_hash& hash, const void* key)
{
    return Find(hash, key) != nullptr;
}

void RemovePointerFromHash(pointer_hash& hash, const void* key)
{
    hash.Root = Remove(hash, hash.Root, key);
}

} // namespace granny
