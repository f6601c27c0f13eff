/*
 * Keeps the bytes in a std::vector and guards each operation that grows it: the size is checked
 * against kNDataMaxSize, allocation errors are caught and turned into false or null, and where the
 * source may lie inside the block the bytes are copied first. Range operations clip their range
 * through ClipRange, so negative or overlong ranges shrink to the bytes that exist. GetHash feeds
 * std::hash<NData>.
 */
#include "NData.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

// The result of SetData is not checked: a size above kNDataMaxSize leaves the block empty.
NData::NData(size_t size, const void* data)
{
    SetData(size, data);
}

void NData::Clear()
{
    mBytes.clear();
    // shrink_to_fit asks the vector to release its memory as well.
    mBytes.shrink_to_fit();
}

// resize either succeeds or leaves the vector unchanged, so catching its exceptions keeps the old
// contents on failure.
bool NData::SetSize(size_t size)
{
    if (!IsAllowedSize(size))
        return false;
    try
    {
        mBytes.resize(size, 0);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    catch (const std::length_error&)
    {
        return false;
    }
    return true;
}

bool NData::Reserve(size_t size)
{
    if (!IsAllowedSize(size))
        return false;
    try
    {
        mBytes.reserve(size);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

const uint8_t* NData::GetData(size_t offset) const
{
    if (offset >= mBytes.size())
        return nullptr;
    return mBytes.data() + offset;
}

uint8_t* NData::GetMutableData(size_t offset)
{
    if (offset >= mBytes.size())
        return nullptr;
    return mBytes.data() + offset;
}

// Example with 10 bytes: location 8 and size 5 give offset 8 and size 2; location 12 gives offset
// 10 and size 0; a negative location starts at 0 and a negative size gives 0.
void NData::ClipRange(const NRange& range, size_t& offset, size_t& size) const
{
    const size_t total = mBytes.size();
    offset = range.location < 0 ? 0 : std::min(size_t(range.location), total);
    size = range.size < 0 ? 0 : std::min(size_t(range.size), total - offset);
}

NData NData::GetData(const NRange& range) const
{
    size_t offset = 0, size = 0;
    ClipRange(range, offset, size);
    return NData(size, size ? mBytes.data() + offset : nullptr);
}

// The new bytes are built in a separate vector, so a failed allocation leaves the old contents in
// place.
bool NData::SetData(size_t size, const void* data)
{
    if (!IsAllowedSize(size))
        return false;
    try
    {
        std::vector<uint8_t> bytes(size, 0);
        if (data != nullptr && size != 0)
            std::memcpy(bytes.data(), data, size);
        mBytes = std::move(bytes);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

uint8_t* NData::AppendData(size_t size, const void* data)
{
    return InsertData(mBytes.size(), size, data);
}

// Appending a block to itself copies it first, since growing can move the very bytes the source
// pointer points at.
uint8_t* NData::AppendData(const NData& data)
{
    if (&data == this)
    {
        const NData copy(data);
        return AppendData(copy.GetSize(), copy.GetData());
    }
    return AppendData(data.GetSize(), data.GetData());
}

uint8_t* NData::InsertData(size_t offset, size_t size, const void* data)
{
    offset = std::min(offset, mBytes.size());
    // Written as a subtraction so that the current size plus `size` cannot wrap around.
    if (size > kNDataMaxSize || mBytes.size() > kNDataMaxSize - size)
        return nullptr;
    try
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // std::less orders any two pointers, even unrelated ones, so asking whether the source
        // lies inside this block is well defined.
        const std::less<const uint8_t*> before;
        if (bytes == nullptr || size == 0)
            mBytes.insert(mBytes.begin() + ptrdiff_t(offset), size, uint8_t(0));
        else if (mBytes.empty() || before(bytes, mBytes.data()) || !before(bytes, mBytes.data() + mBytes.size()))
            mBytes.insert(mBytes.begin() + ptrdiff_t(offset), bytes, bytes + size);
        else
        {
            // The source lies inside this block, which the insertion moves: copy it first.
            const std::vector<uint8_t> source(bytes, bytes + size);
            mBytes.insert(mBytes.begin() + ptrdiff_t(offset), source.begin(), source.end());
        }
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    return mBytes.data() + offset;
}

void NData::RemoveData(const NRange& range)
{
    size_t offset = 0, size = 0;
    ClipRange(range, offset, size);
    mBytes.erase(mBytes.begin() + ptrdiff_t(offset), mBytes.begin() + ptrdiff_t(offset + size));
}

uint8_t* NData::ReplaceData(const NRange& range, size_t size, const void* data)
{
    size_t offset = 0, oldSize = 0;
    ClipRange(range, offset, oldSize);
    // oldSize never exceeds the current size, so the subtraction cannot wrap.
    if (size > kNDataMaxSize || mBytes.size() - oldSize > kNDataMaxSize - size)
        return nullptr;
    try
    {
        // Build the result aside: the source may lie inside this block, and a failure must change nothing.
        std::vector<uint8_t> bytes;
        bytes.reserve(mBytes.size() - oldSize + size);
        bytes.insert(bytes.end(), mBytes.begin(), mBytes.begin() + ptrdiff_t(offset));
        if (data != nullptr && size != 0)
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(data),
                         static_cast<const uint8_t*>(data) + size);
        else
            bytes.insert(bytes.end(), size, 0);
        bytes.insert(bytes.end(), mBytes.begin() + ptrdiff_t(offset + oldSize), mBytes.end());
        mBytes = std::move(bytes);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    return mBytes.data() + offset;
}

uint64_t NData::GetHash() const
{
    return XXH3_64bits(mBytes.data(), mBytes.size());
}

// Example: "ab" against "abc" agrees on the 2 common bytes, so the shorter one orders first and
// the result is -1.
int NData::Compare(const NData& other) const
{
    const size_t common = std::min(mBytes.size(), other.mBytes.size());
    if (common != 0)
    {
        const int order = std::memcmp(mBytes.data(), other.mBytes.data(), common);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    if (mBytes.size() == other.mBytes.size())
        return 0;
    return mBytes.size() < other.mBytes.size() ? -1 : 1;
}
