/*
 * Keeps a resource identifier as either a name or a number, an empty mName marking a number. Each
 * SetID overload overwrites both halves and empties mEncoded, the cache that GetIdOrName fills and
 * points into. Assignment and copying leave that cache empty, so a copy never shares a pointer the
 * original handed out.
 */
#include "Modules/Resources/CBrixResourceID.h"

#include "Text/BrixNarrowText.h"

#include <cstring>

CBrixResourceID& CBrixResourceID::operator=(const CBrixResourceID& other)
{
    if (this != &other)
    {
        mName = other.mName;
        mNumber = other.mNumber;
        mEncoded.clear();
    }
    return *this;
}

void CBrixResourceID::SetID(const void* pointer, NStringEncoding encoding)
{
    auto value = reinterpret_cast<uintptr_t>(pointer);
    // Values up to 0xFFFF are MAKEINTRESOURCE numbers and are never dereferenced.
    if (value <= 0xFFFF)
    {
        SetID(uint32_t(value));
        return;
    }
    if (encoding == NStringEncoding::UTF16)
        mName = Brixwin::WideToString(static_cast<const WCHAR*>(pointer));
    else
        mName = NString(pointer, std::strlen(static_cast<const char*>(pointer)), encoding);
    mNumber = 0;
    mEncoded.clear();
}

void CBrixResourceID::SetID(uint32_t number)
{
    mName = NString();
    mNumber = number;
    mEncoded.clear();
}

void CBrixResourceID::SetID(const NString& text)
{
    // An empty text leaves the identifier numeric, with number 0.
    mName = text;
    mNumber = 0;
    mEncoded.clear();
}

uintptr_t CBrixResourceID::GetIdOrName(NStringEncoding encoding) const
{
    if (IsNumericID())
        return uintptr_t(mNumber & 0xFFFF);
    if (encoding == NStringEncoding::UTF16)
    {
        std::u16string text = mName.GetUTF16();
        // size + 1 units keeps the UTF-16 terminator: 4 characters give 10 bytes.
        mEncoded.assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
    }
    else
    {
        NData data = mName.GetData(encoding);
        mEncoded.assign(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
        mEncoded.push_back('\0');
    }
    return reinterpret_cast<uintptr_t>(mEncoded.data());
}

bool CBrixResourceID::operator==(const CBrixResourceID& other) const
{
    if (IsNameID() != other.IsNameID())
        return false;
    if (IsNumericID())
        return mNumber == other.mNumber;
    return mName.EqualTo(other.mName, kNStringNoCase);
}

bool CBrixResourceID::operator<(const CBrixResourceID& other) const
{
    if (IsNumericID() != other.IsNumericID())
        return IsNumericID();
    if (IsNumericID())
        return mNumber < other.mNumber;
    return mName.Compare(other.mName) < 0;
}
