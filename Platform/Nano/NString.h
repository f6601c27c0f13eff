#pragma once

#include "NData.h"
#include "NRange.h"
#include "NStringEncoding.h"
#include "NanoTypes.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class NString;

// Options for comparing, finding, replacing and splitting.
enum NStringFlags : uint32_t
{
    kNStringNone = 0,
    kNStringNoCase = 1u << 0,    // compare without regard to case (Unicode case folding)
    kNStringBackwards = 1u << 1, // find the last occurrence
    kNStringNumeric = 1u << 2,   // compare runs of digits by their value
    kNStringPattern = 1u << 3,   // the search text is a regular expression
};

inline constexpr NStringFlags operator|(NStringFlags a, NStringFlags b)
{
    return NStringFlags(uint32_t(a) | uint32_t(b));
}

// One regular-expression match: the whole match and each capture group (kNRangeNone when a group is unset).
struct NPatternGroup
{
    NRange theRange = kNRangeNone;
    std::vector<NRange> theGroups;
};

// One argument of NString::Format. Built implicitly from the argument types printf knows, plus NString
// (for "%@", also accepted by "%s").
class NFormatArgument
{
  public:
    enum class Kind
    {
        Signed,
        Unsigned,
        Real,
        Text,   // const char*, UTF-8
        Text16, // const char16_t*, UTF-16
        Pointer,
        String, // const NString*
    };

    template <typename T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T>) NFormatArgument(T value)
        : mKind(Kind::Signed), mSigned(int64_t(value))
    {
    }
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_signed_v<T>) NFormatArgument(T value)
        : mKind(Kind::Unsigned), mUnsigned(uint64_t(value))
    {
    }
    template <typename T>
    requires std::is_enum_v<T> NFormatArgument(T value) : NFormatArgument(std::underlying_type_t<T>(value)) {}
    template <typename T>
    requires std::is_floating_point_v<T> NFormatArgument(T value) : mKind(Kind::Real), mReal(double(value)) {}
    NFormatArgument(const char* text) : mKind(Kind::Text), mText(text) {}
    NFormatArgument(char* text) : mKind(Kind::Text), mText(text) {}
    NFormatArgument(const char16_t* text) : mKind(Kind::Text16), mText16(text) {}
    NFormatArgument(char16_t* text) : mKind(Kind::Text16), mText16(text) {}
    NFormatArgument(const std::string& text) : mKind(Kind::Text), mText(text.c_str()) {}
    NFormatArgument(const NString& text) : mKind(Kind::String), mString(&text) {}
    NFormatArgument(const NString* text) : mKind(Kind::String), mString(text) {}
    NFormatArgument(NString* text) : mKind(Kind::String), mString(text) {}
    NFormatArgument(const void* pointer) : mKind(Kind::Pointer), mPointer(pointer) {}
    NFormatArgument(std::nullptr_t) : mKind(Kind::Pointer), mPointer(nullptr) {}

    Kind GetKind() const { return mKind; }
    int64_t GetSigned() const;
    uint64_t GetUnsigned() const;
    double GetReal() const;
    const void* GetPointer() const;
    // The argument as text: strings as they are, numbers in decimal, pointers in hexadecimal.
    std::string GetText() const;

  private:
    Kind mKind;
    union
    {
        int64_t mSigned;
        uint64_t mUnsigned;
        double mReal;
        const char* mText;
        const char16_t* mText16;
        const void* mPointer;
        const NString* mString;
    };
};

// Unicode text, stored as UTF-8.
//
// Indices, ranges and lengths count Unicode code points. Text never holds a NUL character: input stops at the
// first one. Invalid input is replaced by U+FFFD.
class NString
{
  public:
    NString() = default;
    NString(const char* utf8);
    NString(const std::string& utf8);
    NString(std::string_view utf8);
    NString(const char16_t* utf16);
    NString(std::u16string_view utf16);
    NString(std::u32string_view utf32);
    // Text of `size` bytes in `encoding` (with or without a terminator).
    NString(const void* data, size_t size, NStringEncoding encoding);
    NString(const NData& data, NStringEncoding encoding);

    NString(const NString&) = default;
    NString(NString&&) noexcept = default;
    NString& operator=(const NString&) = default;
    NString& operator=(NString&&) noexcept = default;

    // printf-style formatting; "%@" takes an NString. Bad or missing arguments never crash: a conversion
    // without an argument writes nothing.
    template <typename... Args> static NString Format(const char* format, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            return FormatArguments(format, nullptr, 0);
        else
        {
            const NFormatArgument list[] = {NFormatArgument(args)...};
            return FormatArguments(format, list, sizeof...(Args));
        }
    }
    static NString FormatArguments(const char* format, const NFormatArgument* args, size_t count);
    // The same over a va_list, where "%@" takes a `const NString*`.
    static NString FormatV(const char* format, va_list args);

    // Size and content.
    bool IsEmpty() const { return mText.empty(); }
    bool IsNotEmpty() const { return !mText.empty(); }
    NIndex GetLength() const; // in code points
    size_t GetUTF8Size() const { return mText.size(); }
    void Clear()
    {
        mText.clear();
        mASCII = true;
    }

    // Conversions.
    const char* GetUTF8() const { return mText.c_str(); }
    const std::string& GetStdString() const { return mText; }
    std::u16string GetUTF16() const;
    std::u32string GetUTF32() const;
    // The text in any encoding, with or without that encoding's terminator.
    NData GetData(NStringEncoding encoding, bool withTerminator = false) const;
    // The code point at an index; 0 when out of range.
    char32_t GetCharacter(NIndex index) const;

    // Parts.
    NString GetString(const NRange& range) const; // clipped to the text
    NString GetString(NIndex start) const;
    NString GetLeft(NIndex size) const;
    NString GetRight(NIndex size) const;

    // Comparison: -1, 0 or 1. The default order is code point order.
    int Compare(const NString& other, NStringFlags flags = kNStringNone) const;
    bool EqualTo(const NString& other, NStringFlags flags = kNStringNone) const;
    bool operator==(const NString& other) const { return mText == other.mText; }
    bool operator==(const char* other) const { return other != nullptr && mText == other; }
    std::strong_ordering operator<=>(const NString& other) const { return mText <=> other.mText; }

    // Searching; `range` limits the search (the whole text by default).
    NRange Find(const NString& search, NStringFlags flags = kNStringNone,
                const NRange& range = kNRangeNone) const;
    std::vector<NRange> FindAll(const NString& search, NStringFlags flags = kNStringNone,
                                const NRange& range = kNRangeNone) const;
    bool Contains(const NString& search, NStringFlags flags = kNStringNone) const;
    bool StartsWith(const NString& prefix, NStringFlags flags = kNStringNone) const;
    bool EndsWith(const NString& suffix, NStringFlags flags = kNStringNone) const;

    // Regular expressions (always kNStringPattern; kNStringNoCase is honoured). An invalid pattern matches
    // nothing.
    NPatternGroup FindGroup(const NString& pattern, NStringFlags flags = kNStringNone,
                            const NRange& range = kNRangeNone) const;
    std::vector<NPatternGroup> FindGroups(const NString& pattern, NStringFlags flags = kNStringNone,
                                          const NRange& range = kNRangeNone) const;
    // The capture groups of the first match as text (unset groups empty); empty when nothing matches.
    std::vector<NString> GetMatch(const NString& pattern, NStringFlags flags = kNStringNone) const;
    bool IsMatch(const NString& pattern, NStringFlags flags = kNStringNone) const;
    // Whether the pattern compiles; `error` receives the reason when it does not.
    static bool IsValidPattern(const NString& pattern, NString* error = nullptr);

    // Editing.
    NString& Append(const NString& text);
    NString& Prepend(const NString& text);
    NString& Insert(NIndex index, const NString& text);
    NString& Remove(const NRange& range);
    template <typename... Args> NString& AppendFormat(const char* format, const Args&... args)
    {
        return Append(Format(format, args...));
    }
    // Replaces every occurrence; with kNStringPattern, "$1".."$9" in the replacement insert groups.
    // Returns the number of replacements.
    NIndex Replace(const NString& search, const NString& replacement, NStringFlags flags = kNStringNone);
    // Replaces the text in a range (clipped).
    void Replace(const NRange& range, const NString& replacement);
    // Splits at each separator; empty parts are kept, so joining them back gives the text.
    std::vector<NString> Split(const NString& separator, NStringFlags flags = kNStringNone) const;
    static NString Join(const std::vector<NString>& parts, const NString& separator);

    // Removes leading and/or trailing characters that appear in `characters`.
    NString& Trim(const NString& characters);
    NString& TrimLeft(const NString& characters);
    NString& TrimRight(const NString& characters);
    NString& Trim();
    NString& TrimLeft();
    NString& TrimRight();

    // Unicode case mapping (root locale).
    NString GetUpper() const;
    NString GetLower() const;
    NString GetCapitals() const; // title case: the first letter of each word upper case
    void MakeUpper() { *this = GetUpper(); }
    void MakeLower() { *this = GetLower(); }

    // 64-bit hash of the UTF-8 text.
    uint64_t GetHash() const;

    NString& operator+=(const NString& text) { return Append(text); }
    friend NString operator+(const NString& a, const NString& b)
    {
        NString result(a);
        result.Append(b);
        return result;
    }

  private:
    struct Raw
    {
    };
    NString(Raw, std::string&& utf8) : mText(std::move(utf8)) { NoteText(); }
    static NString FromValidUTF8(std::string&& utf8) { return NString(Raw{}, std::move(utf8)); }
    void AssignUTF8(const char* text, size_t size);
    size_t GetByteOffset(NIndex index) const;
    NIndex GetCharIndex(size_t byteOffset) const;
    void ClipRange(const NRange& range, size_t& firstByte, size_t& lastByte) const;
    // Works out mASCII afresh from the whole text.
    void NoteText();

    std::string mText;
    // True only when every byte is ASCII, so indices are byte offsets; false may be stale after edits that
    // removed the last non-ASCII character, which only costs speed.
    bool mASCII = true;
};

// The kit's whitespace set: space, tab, CR, LF, VT, FF, NBSP and the other Unicode spaces.
const NString& GetNStringWhitespace();

template <> struct std::hash<NString>
{
    size_t operator()(const NString& text) const noexcept { return size_t(text.GetHash()); }
};
