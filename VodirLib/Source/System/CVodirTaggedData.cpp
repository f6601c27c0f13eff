/*
 * Stores tagged binary blobs in one byte buffer: a header of magic, version and tag count,
 * followed by tags that each hold a little-endian id, a 32-bit data length and the data. The bytes
 * live in an inline array until growth exceeds it, then in a heap NData, and mHeader points at
 * whichever holds them. Locate walks the tags both for lookups and to find where a new tag goes.
 * AddHeaderTag opens room for the new tag and raises the count.
 */
#include "System/CVodirTaggedData.h"

#include <xxhash.h>

#include <cstring>
#include <limits>

CVodirTaggedData::CVodirTaggedData(const CVodirTaggedData& other)
{
    // Sets up an empty inline buffer first, so the assignment below has a valid state to drop.
    InitialiseSelf();
    *this = other;
}

CVodirTaggedData& CVodirTaggedData::operator=(const CVodirTaggedData& other)
{
    if (this == &other)
        return *this;
    // Drops any heap copy this object had and resets to an empty inline header before copying.
    InitialiseSelf();
    if (other.mHeap != nullptr)
    {
        mHeap = new NData(*other.mHeap);
        // Points at this object's own copy, never at the source's buffer.
        mHeader = mHeap->GetMutableData();
    }
    else
        std::memcpy(mInline, other.mInline, size_t(other.mSize));
    mSize = other.mSize;
    return *this;
}

CVodirTaggedData::~CVodirTaggedData()
{
    delete mHeap;
}

void CVodirTaggedData::InitialiseSelf()
{
    delete mHeap;
    mHeap = nullptr;
    mHeader = mInline;
    mSize = kHeaderSize;
    Write32(mHeader, kMagic);
    Write32(mHeader + 4, kVersion);
    Write32(mHeader + 8, 0);
}

uint32_t CVodirTaggedData::Read32(const uint8_t* at)
{
    // Little-endian whatever the host byte order, so stored data reads the same on any machine.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void CVodirTaggedData::Write32(uint8_t* at, uint32_t value)
{
    for (int index = 0; index < 4; ++index)
        at[index] = uint8_t(value >> (8 * index));
}

uint64_t CVodirTaggedData::GetHash() const
{
    if (IsEmpty())
        return 0;
    // Only the tag bytes are hashed; the magic, version and count are left out.
    return XXH64(mHeader + kHeaderSize, size_t(mSize - kHeaderSize), 0);
}

size_t CVodirTaggedData::Locate(uint32_t id, bool& found) const
{
    found = false;
    size_t offset = kHeaderSize;
    size_t insertion = kHeaderSize;
    const uint32_t count = GetCount();
    // The size test ends the walk when fewer bytes remain than a tag header needs, even if the
    // count says more tags follow.
    for (uint32_t index = 0; index < count && offset + kTagHeaderSize <= mSize; ++index)
    {
        const uint32_t tagId = Read32(mHeader + offset);
        const size_t next = offset + kTagHeaderSize + Read32(mHeader + offset + 4);
        if (tagId == id)
        {
            found = true;
            return offset;
        }
        // A new tag goes after the last tag whose id is not above the wanted one: with ids 3 and
        // 7, id 5 is placed between them.
        if (tagId <= id)
            insertion = next;
        offset = next;
    }
    return insertion;
}

const void* CVodirTaggedData::GetTag(uint32_t id) const
{
    bool found = false;
    const size_t offset = Locate(id, found);
    return found ? mHeader + offset + kTagHeaderSize : nullptr;
}

void* CVodirTaggedData::GetMutableTag(uint32_t id, unsigned long size, bool& added)
{
    added = false;
    bool found = false;
    const size_t offset = Locate(id, found);
    // An existing tag is returned as it is: the size asked for is not compared with its stored
    // length, and added stays false.
    if (found)
        return mHeader + offset + kTagHeaderSize;
    // The data size is a 32-bit field.
    if (size > std::numeric_limits<uint32_t>::max() - kTagHeaderSize)
        return nullptr;
    auto* tag = static_cast<uint8_t*>(AddHeaderTag(offset, kTagHeaderSize + size));
    if (tag == nullptr)
        return nullptr;
    Write32(tag, id);
    Write32(tag + 4, uint32_t(size));
    added = true;
    return tag + kTagHeaderSize;
}

void* CVodirTaggedData::AddHeaderTag(unsigned long offset, unsigned long length)
{
    // Rejects an offset inside the header or past the end, and a length that would take the total
    // past NData's maximum; the check is written as a subtraction so it cannot overflow.
    if (offset < kHeaderSize || offset > mSize || length > NData::kNDataMaxSize - mSize)
        return nullptr;
    const uint64_t newSize = mSize + length;
    uint8_t* at = nullptr;
    if (mHeap == nullptr && newSize <= kInlineSize)
    {
        std::memmove(mInline + offset + length, mInline + offset, size_t(mSize - offset));
        at = mInline + offset;
        std::memset(at, 0, length);
    }
    else
    {
        if (mHeap == nullptr)
        {
            auto* heap = new NData(size_t(mSize), mInline);
            // A size mismatch means the copy failed; the inline bytes stay in use.
            if (heap->GetSize() != mSize)
            {
                delete heap;
                return nullptr;
            }
            mHeap = heap;
            mHeader = mHeap->GetMutableData();
        }
        // The heap copy grows geometrically, so adding many tags stays linear.
        at = mHeap->InsertData(offset, length);
        // Refreshed because inserting can move the heap buffer.
        mHeader = mHeap->GetMutableData();
        if (at == nullptr)
            return nullptr;
    }
    mSize = newSize;
    // The count rises only once the room exists; the caller then writes the tag's id and length
    // into it.
    Write32(mHeader + 8, GetCount() + 1);
    return at;
}
