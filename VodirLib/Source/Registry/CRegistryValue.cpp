/*
 * Implements a tagged value whose string and binary payloads live on the heap and are owned by the
 * value. Copies go through Clone, which builds a fresh value and swaps it in. Moves swap with the
 * source, which is left with unknown type and no payload. Free releases the payload by type and
 * resets the value to unknown.
 */
#include "Registry/CRegistryValue.h"

#include <cstring>
#include <new>
#include <utility>

CRegistryValue::CRegistryValue(bool value) : mType(kRegistryTypeBoolean)
{
    mBoolean = value;
}

CRegistryValue::CRegistryValue(int value) : mType(kRegistryTypeInteger)
{
    mInteger = value;
}

CRegistryValue::CRegistryValue(double value) : mType(kRegistryTypeDouble)
{
    mDouble = value;
}

CRegistryValue::CRegistryValue(const NString& value) : mType(kRegistryTypeString)
{
    mString = new NString(value);
}

// The value stays unknown if SetBinary rejects the input or the allocation fails.
CRegistryValue::CRegistryValue(long long size, const void* bytes)
{
    SetBinary(size, bytes);
}

CRegistryValue::CRegistryValue(const CRegistryValue& other)
{
    Clone(other);
}

CRegistryValue& CRegistryValue::operator=(const CRegistryValue& other)
{
    if (this != &other)
        Clone(other);
    return *this;
}

CRegistryValue::CRegistryValue(CRegistryValue&& other) noexcept
{
    // This value starts unknown with a null payload, so the swap leaves other empty.
    Swap(other);
}

CRegistryValue& CRegistryValue::operator=(CRegistryValue&& other) noexcept
{
    if (this != &other)
    {
        Free();
        Swap(other);
    }
    return *this;
}

CRegistryValue::~CRegistryValue()
{
    Free();
}

void CRegistryValue::Free()
{
    // Only string and binary values own memory.
    if (mType == kRegistryTypeString)
        delete mString;
    else if (mType == kRegistryTypeBinary)
        delete[] mBytes;
    mType = kRegistryTypeUnknown;
    mBytes = nullptr;
    mSize = 0;
}

void CRegistryValue::Swap(CRegistryValue& other) noexcept
{
    std::swap(mType, other.mType);
    std::swap(mSize, other.mSize);
    // The payload is at most 8 bytes; exchange it whole.
    unsigned char mine[sizeof(mBytes)], theirs[sizeof(mBytes)];
    std::memcpy(mine, &mBytes, sizeof(mine));
    std::memcpy(theirs, &other.mBytes, sizeof(theirs));
    std::memcpy(&mBytes, theirs, sizeof(theirs));
    std::memcpy(&other.mBytes, mine, sizeof(mine));
}

void CRegistryValue::SetBinary(long long size, const void* bytes)
{
    // A negative size, or a positive size with no bytes, leaves the value unchanged. Size zero
    // still allocates one byte, so a binary value never has a null mBytes.
    if (size < 0 || (size > 0 && bytes == nullptr))
        return;
    uint8_t* block = new (std::nothrow) uint8_t[size_t(size) > 0 ? size_t(size) : 1];
    if (block == nullptr)
        return;
    if (size > 0)
        std::memcpy(block, bytes, size_t(size));
    mType = kRegistryTypeBinary;
    mBytes = block;
    mSize = size;
}

void CRegistryValue::Clone(const CRegistryValue& other)
{
    // Copy first, so cloning from a value that shares our payload is safe.
    CRegistryValue copy;
    switch (other.mType)
    {
    case kRegistryTypeBoolean: copy = CRegistryValue(other.mBoolean); break;
    case kRegistryTypeInteger: copy = CRegistryValue(other.mInteger); break;
    case kRegistryTypeDouble: copy = CRegistryValue(other.mDouble); break;
    case kRegistryTypeString: copy = CRegistryValue(*other.mString); break;
    case kRegistryTypeBinary: copy.SetBinary(other.mSize, other.mBytes); break;
    default: break;
    }
    // After Free this value is empty, so the swap hands copy nothing to release when it is
    // destroyed.
    Free();
    Swap(copy);
}

const void* CRegistryValue::GetBinary(long long& size) const
{
    size = mSize;
    return mBytes;
}
