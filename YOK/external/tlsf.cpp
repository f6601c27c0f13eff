/*
 * A two-level segregated-fit allocator over caller-supplied memory. The Control structure, placed
 * at the start of the memory given to tlsf_create, holds a list of free blocks for each size class
 * and two bitmaps saying which lists are non-empty, so tlsf_malloc finds a fitting list with a few
 * bit scans. Blocks lie end to end in each pool, ending in a zero-size sentinel; each size word
 * carries a free flag and a flag for whether the previous block is free, which lets tlsf_free
 * merge a freed block with free neighbours at once. A pool must be added with tlsf_add_pool or
 * tlsf_create_with_pool before anything can be allocated.
 */
#include "tlsf.h"

#include <bit>
#include <cstdint>
#include <cstdio>

namespace
{

constexpr int kAlignLog2 = 3;
constexpr int kSlLog2 = 5;
constexpr int kSlCount = 1 << kSlLog2;
// Sizes below 1 << kFlShift (256 bytes) share first level 0 in steps of 256 / 32 = 8 bytes; each
// higher power of two is one first-level index split into kSlCount equal ranges.
constexpr int kFlShift = kSlLog2 + kAlignLog2;
constexpr int kFlMax = 32;
constexpr int kFlCount = kFlMax - kFlShift + 1;
constexpr size_t kSmallBlock = size_t(1) << kFlShift;

// Block sizes are aligned, so the two low bits of the size word are free to hold these flags.
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;

// The link to the previous block lies in the last word of that block's memory and is valid only while that
// block is free; the size word is the whole header of a used block.
struct Block
{
    Block* prevPhys;
    size_t size;
    // The free-list links lie in the payload, so they hold meaning only while the block is free.
    Block* nextFree;
    Block* prevFree;
};

constexpr size_t kHeaderOverhead = sizeof(size_t);
// The user pointer starts right after the size word.
constexpr size_t kStartOffset = offsetof(Block, size) + sizeof(size_t);

struct Control
{
    // Empty lists point at null rather than at nullptr, so linking and unlinking never need a null
    // check.
    Block null;
    // Bit fl of flBitmap is set while slBitmap[fl] is non-zero, and bit sl of slBitmap[fl] while
    // blocks[fl][sl] is non-empty.
    uint32_t flBitmap;
    uint32_t slBitmap[kFlCount];
    Block* blocks[kFlCount][kSlCount];
};

static_assert(sizeof(Control) == kTlsfControlSize);
static_assert(sizeof(Block) - sizeof(Block*) == kTlsfBlockSizeMin);
static_assert(2 * kHeaderOverhead == kTlsfPoolOverhead);

size_t SizeOf(const Block* b) { return b->size & ~(kFreeBit | kPrevFreeBit); }
void SetSize(Block* b, size_t size) { b->size = size | (b->size & (kFreeBit | kPrevFreeBit)); }
bool IsLast(const Block* b) { return SizeOf(b) == 0; }
bool IsFree(const Block* b) { return (b->size & kFreeBit) != 0; }
void SetFree(Block* b) { b->size |= kFreeBit; }
void SetUsed(Block* b) { b->size &= ~kFreeBit; }
bool IsPrevFree(const Block* b) { return (b->size & kPrevFreeBit) != 0; }
void SetPrevFree(Block* b) { b->size |= kPrevFreeBit; }
void SetPrevUsed(Block* b) { b->size &= ~kPrevFreeBit; }

Block* FromPtr(const void* ptr) { return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(ptr)) - kStartOffset); }
void* ToPtr(const Block* b) { return const_cast<char*>(reinterpret_cast<const char*>(b)) + kStartOffset; }
Block* At(void* ptr, ptrdiff_t offset) { return reinterpret_cast<Block*>(static_cast<char*>(ptr) + offset); }

// The next block's struct begins one word before its size word, so its prevPhys field is the last
// word of this block's payload.
Block* Next(const Block* b) { return At(ToPtr(b), ptrdiff_t(SizeOf(b) - kHeaderOverhead)); }

Block* LinkNext(Block* b)
{
    Block* next = Next(b);
    next->prevPhys = b;
    return next;
}

// Sets the next block's back link and previous-free flag, which tlsf_free needs to find this block
// when it merges.
void MarkFree(Block* b)
{
    SetPrevFree(LinkNext(b));
    SetFree(b);
}

void MarkUsed(Block* b)
{
    SetPrevUsed(Next(b));
    SetUsed(b);
}

size_t AlignUp(size_t x) { return (x + (kTlsfAlignSize - 1)) & ~(kTlsfAlignSize - 1); }
size_t AlignDown(size_t x) { return x - (x & (kTlsfAlignSize - 1)); }

int HighBit(size_t x) { return x == 0 ? -1 : int(std::bit_width(x)) - 1; }

// Zero for a request that is empty or too large, which tlsf_malloc treats as failure; otherwise
// the size rounded up to the alignment and raised to the minimum block size.
size_t AdjustRequest(size_t size)
{
    if (size == 0 || size >= kTlsfBlockSizeMax)
        return 0;
    const size_t aligned = AlignUp(size);
    return aligned < kTlsfBlockSizeMin ? kTlsfBlockSizeMin : aligned;
}

// Example: size 100 gives fl 0, sl 12; size 1000 has highest bit 9, so sl is (1000 >> 4) ^ 32 = 30
// and fl is 2, the XOR clearing the top bit and leaving the next five bits as sl.
void MappingInsert(size_t size, int& fl, int& sl)
{
    if (size < kSmallBlock)
    {
        fl = 0;
        sl = int(size) / int(kSmallBlock / kSlCount);
    }
    else
    {
        const int high = HighBit(size);
        sl = int(size >> (high - kSlLog2)) ^ kSlCount;
        fl = high - (kFlShift - 1);
    }
}

// Rounds the size up past the end of its second-level range so that every block in the chosen list
// fits: 1000 becomes 1015, which maps to sl 31, a list holding only sizes from 1008 up.
void MappingSearch(size_t size, int& fl, int& sl)
{
    if (size >= kSmallBlock)
        size += (size_t(1) << (HighBit(size) - kSlLog2)) - 1;
    MappingInsert(size, fl, sl);
}

Block* SearchSuitable(Control* c, int& fl, int& sl)
{
    // First looks for a non-empty list at the same first level with sl at least the requested one,
    // then at the lowest non-empty higher first level; the fl + 1 < 32 test keeps the shift below
    // 32.
    uint32_t slMap = c->slBitmap[fl] & (~0u << sl);
    if (slMap == 0)
    {
        const uint32_t flMap = fl + 1 < 32 ? c->flBitmap & (~0u << (fl + 1)) : 0;
        if (flMap == 0)
            return nullptr;
        fl = std::countr_zero(flMap);
        slMap = c->slBitmap[fl];
    }
    sl = std::countr_zero(slMap);
    return c->blocks[fl][sl];
}

void RemoveFree(Control* c, Block* b, int fl, int sl)
{
    Block* prev = b->prevFree;
    Block* next = b->nextFree;
    next->prevFree = prev;
    prev->nextFree = next;
    // Only the head is stored in the table; when the list empties, its bitmap bit is cleared, and
    // the first-level bit once no second-level list at that level remains.
    if (c->blocks[fl][sl] == b)
    {
        c->blocks[fl][sl] = next;
        if (next == &c->null)
        {
            c->slBitmap[fl] &= ~(1u << sl);
            if (c->slBitmap[fl] == 0)
                c->flBitmap &= ~(1u << fl);
        }
    }
}

void InsertFree(Control* c, Block* b, int fl, int sl)
{
    Block* current = c->blocks[fl][sl];
    b->nextFree = current;
    b->prevFree = &c->null;
    current->prevFree = b;
    c->blocks[fl][sl] = b;
    c->flBitmap |= 1u << fl;
    c->slBitmap[fl] |= 1u << sl;
}

void Remove(Control* c, Block* b)
{
    int fl = 0, sl = 0;
    MappingInsert(SizeOf(b), fl, sl);
    RemoveFree(c, b, fl, sl);
}

void Insert(Control* c, Block* b)
{
    int fl = 0, sl = 0;
    MappingInsert(SizeOf(b), fl, sl);
    InsertFree(c, b, fl, sl);
}

// The rest of a block beyond size bytes becomes a block of its own.
Block* Split(Block* b, size_t size)
{
    // The rest's header begins in the last word of b's first size bytes of payload. Example with
    // an 8-byte size_t: a 1000-byte block split at 200 leaves a rest of 1000 - 208 = 792, the 8
    // being the rest's own size word.
    Block* rest = At(ToPtr(b), ptrdiff_t(size - kHeaderOverhead));
    rest->size = SizeOf(b) - (size + kHeaderOverhead);
    SetSize(b, size);
    MarkFree(rest);
    return rest;
}

Block* Absorb(Block* prev, Block* b)
{
    // prev gains b's payload and b's size word; LinkNext then points the following block back at
    // prev.
    prev->size += SizeOf(b) + kHeaderOverhead;
    LinkNext(prev);
    return prev;
}

Control* ControlOf(tlsf_t tlsf) { return static_cast<Control*>(tlsf); }

} // namespace

tlsf_t tlsf_create(void* mem)
{
    if ((reinterpret_cast<uintptr_t>(mem) % kTlsfAlignSize) != 0)
    {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", unsigned(kTlsfAlignSize));
        return nullptr;
    }
    // Only the control structure is set up here; nothing can be allocated until a pool is added.
    Control* c = static_cast<Control*>(mem);
    c->null.prevPhys = nullptr;
    c->null.size = 0;
    c->null.nextFree = &c->null;
    c->null.prevFree = &c->null;
    c->flBitmap = 0;
    for (int fl = 0; fl < kFlCount; ++fl)
    {
        c->slBitmap[fl] = 0;
        for (int sl = 0; sl < kSlCount; ++sl)
            c->blocks[fl][sl] = &c->null;
    }
    return c;
}

tlsf_t tlsf_create_with_pool(void* mem, size_t bytes)
{
    tlsf_t tlsf = tlsf_create(mem);
    // The pool starts right after the control structure; too little memory leaves the allocator
    // without a pool.
    if (tlsf != nullptr && bytes >= kTlsfControlSize)
        tlsf_add_pool(tlsf, static_cast<char*>(mem) + kTlsfControlSize, bytes - kTlsfControlSize);
    return tlsf;
}

void tlsf_destroy(tlsf_t) {}

pool_t tlsf_get_pool(tlsf_t tlsf)
{
    // Valid only for the layout tlsf_create_with_pool sets up.
    return static_cast<char*>(tlsf) + kTlsfControlSize;
}

pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes)
{
    if ((reinterpret_cast<uintptr_t>(mem) % kTlsfAlignSize) != 0)
    {
        std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", unsigned(kTlsfAlignSize));
        return nullptr;
    }
    // The overhead pays for the first block's size word and the sentinel's size word.
    const size_t poolBytes = bytes >= kTlsfPoolOverhead ? AlignDown(bytes - kTlsfPoolOverhead) : 0;
    // A block of 2^32 bytes would index past the last first-level list.
    if (poolBytes < kTlsfBlockSizeMin || poolBytes >= kTlsfBlockSizeMax)
    {
        // The upper bound is printed divided by 256 with "00" after it, so it fits the unsigned
        // format.
        std::printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
                    unsigned(kTlsfPoolOverhead + kTlsfBlockSizeMin),
                    unsigned((kTlsfPoolOverhead + kTlsfBlockSizeMax) / 256));
        return nullptr;
    }
    // The first block's header starts one word early so that its size word is the pool's first word; its link
    // to a previous block is never read.
    Block* b = At(mem, -ptrdiff_t(kHeaderOverhead));
    // Clearing the word first keeps stray flag bits out, since SetSize keeps the old flags.
    b->size = 0;
    SetSize(b, poolBytes);
    SetFree(b);
    SetPrevUsed(b);
    Insert(ControlOf(tlsf), b);
    // The zero-size used sentinel ends the pool: IsLast stops walks at it and, being used, it is
    // never merged; its previous-free flag matches the free first block.
    Block* sentinel = LinkNext(b);
    sentinel->size = 0;
    SetUsed(sentinel);
    SetPrevFree(sentinel);
    return mem;
}

void* tlsf_malloc(tlsf_t tlsf, size_t size)
{
    Control* c = ControlOf(tlsf);
    const size_t adjusted = AdjustRequest(size);
    if (adjusted == 0)
        return nullptr;
    int fl = 0, sl = 0;
    MappingSearch(adjusted, fl, sl);
    // A size beyond the last first-level list cannot be served.
    if (fl >= kFlCount)
        return nullptr;
    Block* b = SearchSuitable(c, fl, sl);
    // An empty list's head is the null block.
    if (b == nullptr || b == &c->null)
        return nullptr;
    RemoveFree(c, b, fl, sl);
    // Splits only when the remainder can hold a full Block; otherwise the caller gets the whole
    // block, slack included.
    if (SizeOf(b) >= adjusted + sizeof(Block))
    {
        Block* rest = Split(b, adjusted);
        LinkNext(rest);
        SetPrevFree(rest);
        Insert(c, rest);
    }
    // Also clears the previous-free flag of the block after b, which is the split remainder when
    // there is one.
    MarkUsed(b);
    return ToPtr(b);
}

void tlsf_free(tlsf_t tlsf, void* ptr)
{
    if (ptr == nullptr)
        return;
    Control* c = ControlOf(tlsf);
    Block* b = FromPtr(ptr);
    // Marking first points the next block's back link at b before any merge.
    MarkFree(b);
    // prevPhys is read only when the previous block is free, the only time it is valid; each
    // neighbour is taken off its list before merging, because its list is found from its size,
    // which the merge changes.
    if (IsPrevFree(b))
    {
        Block* prev = b->prevPhys;
        Remove(c, prev);
        b = Absorb(prev, b);
    }
    Block* next = Next(b);
    if (IsFree(next))
    {
        Remove(c, next);
        b = Absorb(b, next);
    }
    Insert(c, b);
}

// The usable size, which can exceed the request because of alignment, the minimum block size and
// unsplit slack.
size_t tlsf_block_size(void* ptr)
{
    return ptr != nullptr ? SizeOf(FromPtr(ptr)) : 0;
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user)
{
    // Starts where tlsf_add_pool put the first block and stops at the sentinel; the walker gets 1
    // for a used block and 0 for a free one.
    Block* b = At(pool, -ptrdiff_t(kHeaderOverhead));
    while (b != nullptr && !IsLast(b))
    {
        if (walker != nullptr)
            walker(ToPtr(b), SizeOf(b), IsFree(b) ? 0 : 1, user);
        else
            std::printf("\t%p %s size: %x (%p)\n", ToPtr(b), IsFree(b) ? "free" : "used", unsigned(SizeOf(b)),
                        static_cast<void*>(b));
        b = Next(b);
    }
}
