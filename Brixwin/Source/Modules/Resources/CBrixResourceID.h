#pragma once

#include <windows.h>

#include <NString.h>
#include <NStringEncoding.h>

#include <string>

// A resource, class or property identifier: a name, or a number as MAKEINTRESOURCE passes it.
class CBrixResourceID
{
  public:
    CBrixResourceID() = default;
    CBrixResourceID(uint32_t number) : mNumber(number) {}
    CBrixResourceID(const WCHAR* pointer) { SetID(pointer, NStringEncoding::UTF16); }
    CBrixResourceID(const char* pointer, NStringEncoding encoding) { SetID(pointer, encoding); }
    CBrixResourceID(const CBrixResourceID& other) : mName(other.mName), mNumber(other.mNumber) {}
    CBrixResourceID& operator=(const CBrixResourceID& other);
    virtual ~CBrixResourceID() = default;

    // A pointer value above 0xFFFF is a name in the encoding; anything else is a number.
    void SetID(const void* pointer, NStringEncoding encoding);
    void SetID(uint32_t number);
    void SetID(const NString& text);

    bool IsNameID() const { return !mName.IsEmpty(); }
    bool IsNumericID() const { return mName.IsEmpty(); }
    NString GetNameID() const { return mName; }
    uint32_t GetNumericID() const { return mNumber; }

    // A name: its text in the encoding, valid while this identifier lives unchanged. A number: its
    // MAKEINTRESOURCE form.
    uintptr_t GetIdOrName(NStringEncoding encoding) const;

    // Names compare without regard to case; a name never equals a number.
    bool operator==(const CBrixResourceID& other) const;
    // Numbers first, by value; names by case-sensitive text order.
    bool operator<(const CBrixResourceID& other) const;

  private:
    NString mName;
    uint32_t mNumber = 0;
    mutable std::string mEncoded; // the text GetIdOrName hands out
};
