/*
 * Keeps text as UTF-8 in mText, with mASCII noting whether every byte is below 0x80 so that length
 * and index lookups can skip counting code points. Constructors cut input at the first NUL and
 * pass it through a UTF-8 check or NStringEncoder before storing it. Public indices are code point
 * indices; GetByteOffset, ClipRange and IndexCursor map them to byte offsets for std::string
 * operations. Pattern searches compile with PCRE2 on each call, collect byte matches in MatchAll
 * and convert them to ranges. Case mapping uses ICU, hashing uses XXH3, and the Format functions
 * parse printf-style directives into NFormatArgument values.
 */
#include "NString.h"

#include "NStringEncoder.h"

// Selects PCRE2's 8-bit API, so matching runs directly on the UTF-8 bytes in mText. It must be
// defined before pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace
{
// Continuation bytes have the form 10xxxxxx, so counting the other bytes counts code points.
bool IsContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// Whether the bytes are valid UTF-8 without NUL; then they can be stored as they are.
bool IsCleanUTF8(const char* text, size_t size)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + size;
    while (p < end)
    {
        const uint8_t lead = *p;
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            p++;
            continue;
        }
        size_t extra = 0;
        // By default the second byte may be any continuation byte; some three- and four-byte leads
        // narrow that range below.
        uint8_t low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 are left out because they only start overlong two-byte forms; leads above
        // 0xF4 fall through to the rejection.
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED a
            // second byte of 0xA0 or more would encode a UTF-16 surrogate.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            // 0xF0 needs at least 0x90 to avoid overlong forms, and 0xF4 at most 0x8F keeps the
            // code point at or below U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        else
            return false;
        // Example: lead 0xE2 with two bytes left gives end - p = 2, which is not more than extra =
        // 2, so the truncated sequence is rejected.
        if (size_t(end - p) <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (size_t i = 2; i <= extra; i++)
        {
            if (!IsContinuation(p[i]))
                return false;
        }
        p += extra + 1;
    }
    return true;
}

void AppendUTF8(std::string& out, char32_t c)
{
    // There is no range check: values up to 0x10FFFF get the standard 1 to 4 byte form. Example:
    // U+00E9 gives 0xC3 0xA9.
    if (c < 0x80)
        out.push_back(char(c));
    else if (c < 0x800)
    {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Decodes stored (valid) UTF-8.
std::u32string DecodeUTF8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end)
    {
        // The lead alone decides the payload bits and the number of continuation bytes, which are
        // not checked. A stray continuation byte becomes its own value, and a sequence cut short
        // at the end yields a partial value instead of reading past the end.
        const uint8_t lead = *p++;
        char32_t c = lead;
        size_t extra = 0;
        if (lead >= 0xF0)
            c = lead & 0x07, extra = 3;
        else if (lead >= 0xE0)
            c = lead & 0x0F, extra = 2;
        else if (lead >= 0xC0)
            c = lead & 0x1F, extra = 1;
        for (; extra > 0 && p < end; extra--)
            c = (c << 6) | (*p++ & 0x3F);
        out.push_back(c);
    }
    return out;
}

std::string EncodeUTF8(std::u32string_view codePoints)
{
    std::string out;
    // The reserve assumes about one byte per code point; longer output just grows the string.
    out.reserve(codePoints.size());
    for (char32_t c : codePoints)
        AppendUTF8(out, c);
    return out;
}

// Decodes any encoding to code points, stopping at the first NUL.
std::u32string DecodeText(NStringEncoding encoding, const void* data, size_t size)
{
    NStringEncoder encoder;
    std::u32string codePoints;
    // A decode failure gives an empty result rather than partial text.
    if (encoder.Decode(encoding, data, size, codePoints) != kNoErr)
        return {};
    const size_t nul = codePoints.find(U'\0');
    if (nul != std::u32string::npos)
        codePoints.resize(nul);
    return codePoints;
}

char32_t FoldCase(char32_t c)
{
    // Simple default folding maps one code point to one, which keeps indices aligned with the
    // unfolded text.
    return char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
}

std::u32string Fold(std::u32string text)
{
    for (char32_t& c : text)
        c = FoldCase(c);
    return text;
}

bool IsDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// Compares code point sequences; digit runs by value with `numeric`.
int CompareCodePoints(const std::u32string& a, const std::u32string& b, bool numeric)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        if (numeric && IsDigit(a[i]) && IsDigit(b[j]))
        {
            size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA]))
                endA++;
            while (endB < b.size() && IsDigit(b[endB]))
                endB++;
            size_t startA = i, startB = j;
            // Leading zeros are skipped but at least one digit stays, so "0" and "000" compare
            // equal. Example: "a007" vs "a10" compares runs 7 (length 1) and 10 (length 2) and
            // returns -1.
            while (startA + 1 < endA && a[startA] == U'0')
                startA++;
            while (startB + 1 < endB && b[startB] == U'0')
                startB++;
            const size_t lenA = endA - startA, lenB = endB - startB;
            // Once leading zeros are gone, a longer run is the bigger number; runs of equal length
            // compare digit by digit, which is value order.
            if (lenA != lenB)
                return lenA < lenB ? -1 : 1;
            for (size_t k = 0; k < lenA; k++)
            {
                if (a[startA + k] != b[startB + k])
                    return a[startA + k] < b[startB + k] ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        i++;
        j++;
    }
    // When one sequence runs out first, it is a prefix of the other and sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// A compiled regular expression.
struct Pattern
{
    // A Pattern holds either compiled code or PCRE2's error message; the code is freed with
    // pcre2_code_free when the Pattern goes.
    struct CodeDeleter
    {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::string error;
};

Pattern CompilePattern(const NString& pattern, NStringFlags flags)
{
    Pattern result;
    // PCRE2_UTF matches by code point, and PCRE2_UCP makes classes such as \d and \w follow
    // Unicode properties.
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & kNStringNoCase)
        options |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // The byte length is passed, so the pattern's UTF-8 need not be NUL-terminated.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.GetUTF8()), pattern.GetUTF8Size(),
                                     options, &errorCode, &errorOffset, nullptr);
    if (code == nullptr)
    {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof(message));
        result.error = reinterpret_cast<const char*>(message);
        return result;
    }
    result.code.reset(code);
    return result;
}

struct ByteMatch
{
    size_t start;
    size_t end;
    std::vector<std::pair<size_t, size_t>> groups; // PCRE2_UNSET marks an unset group
};

// Every non-overlapping match in bytes [first, last) of the subject.
std::vector<ByteMatch> MatchAll(const std::string& subject, size_t first, size_t last, const NString& pattern,
                                NStringFlags flags, bool firstOnly)
{
    std::vector<ByteMatch> matches;
    // Compiled again on every call; a pattern that fails to compile just yields no matches.
    Pattern compiled = CompilePattern(pattern, flags);
    if (!compiled.code)
        return matches;
    struct DataDeleter
    {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };
    std::unique_ptr<pcre2_match_data, DataDeleter> data(
        pcre2_match_data_create_from_pattern(compiled.code.get(), nullptr));
    if (!data)
        return matches;

    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    size_t offset = first;
    // offset <= last lets an empty match at the very end of the range be found.
    while (offset <= last)
    {
        // last is passed as the subject length, so no match runs past the range.
        // PCRE2_NO_UTF_CHECK skips validation on the assumption that mText holds valid UTF-8.
        const int rc =
            pcre2_match(compiled.code.get(), text, last, offset, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
        // Stops at no match and at any PCRE2 error.
        if (rc <= 0)
            break;
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
        const uint32_t pairs = pcre2_get_ovector_count(data.get());
        ByteMatch match{vector[0], vector[1], {}};
        // Pair 0 is the whole match; the pairs after it are the capture groups.
        for (uint32_t g = 1; g < pairs; g++)
            match.groups.emplace_back(vector[2 * g], vector[2 * g + 1]);
        matches.push_back(match);
        if (firstOnly)
            break;
        if (match.end > match.start)
            offset = match.end;
        else
        {
            // An empty match: step over one character so the search advances.
            offset = match.end + 1;
            // Example: an empty match at byte 3 just before a two-byte character moves the offset
            // to 5, not into the middle of the character.
            while (offset < last && IsContinuation(uint8_t(subject[offset])))
                offset++;
        }
    }
    return matches;
}

// Converts between byte offsets and code point indices of valid UTF-8, cheaply when the offsets visited
// ascend (as the matches of a search do).
class IndexCursor
{
  public:
    // Keeps a reference to the text, which must outlive the cursor and stay unchanged while it is
    // used.
    explicit IndexCursor(const std::string& text) : mText(text) {}

    NIndex ToIndex(size_t byte)
    {
        // Offsets past the end clamp to the size. A backward move restarts from 0, so ascending
        // calls cost one walk of the text in total.
        byte = std::min(byte, mText.size());
        if (byte < mByte)
            mByte = 0, mIndex = 0;
        for (; mByte < byte; mByte++)
            mIndex += !IsContinuation(uint8_t(mText[mByte]));
        return mIndex;
    }

    size_t ToByte(NIndex index)
    {
        if (index < mIndex)
            mByte = 0, mIndex = 0;
        // Advances one code point at a time, skipping its continuation bytes; an index past the
        // end stops at the text size.
        while (mIndex < index && mByte < mText.size())
        {
            mByte++;
            while (mByte < mText.size() && IsContinuation(uint8_t(mText[mByte])))
                mByte++;
            mIndex++;
        }
        return mByte;
    }

  private:
    const std::string& mText;
    size_t mByte = 0;
    NIndex mIndex = 0;
};

NPatternGroup MakeGroup(const ByteMatch& match, IndexCursor& cursor)
{
    NPatternGroup group;
    // Example: in "aé b", match bytes [1, 3) give index 1 and size 1.
    const NIndex start = cursor.ToIndex(match.start);
    group.theRange = NRange(start, cursor.ToIndex(match.end) - start);
    for (const auto& [s, e] : match.groups)
    {
        if (s == PCRE2_UNSET)
            group.theGroups.push_back(kNRangeNone);
        else
        {
            const NIndex groupStart = cursor.ToIndex(s);
            group.theGroups.emplace_back(groupStart, cursor.ToIndex(e) - groupStart);
        }
    }
    return group;
}

// Formatting of one conversion.
struct Directive
{
    // flags keeps the printf flag characters and length the length modifier as text; width and
    // precision are -1 when not given.
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;
    char conversion = 0;
};

size_t CountCodePoints(std::string_view text)
{
    size_t count = 0;
    for (char c : text)
        count += !IsContinuation(uint8_t(c));
    return count;
}

// Cuts text to `precision` code points and pads it to `width` code points.
std::string PadText(std::string text, const Directive& directive)
{
    // Precision counts code points, not bytes, so a multi-byte character is never cut. Example:
    // "héllo" with precision 2 keeps "hé", 3 bytes.
    if (directive.precision >= 0)
    {
        size_t count = 0, i = 0;
        for (; i < text.size(); i++)
        {
            if (!IsContinuation(uint8_t(text[i])))
            {
                if (count == size_t(directive.precision))
                    break;
                count++;
            }
        }
        text.resize(i);
    }
    const size_t length = CountCodePoints(text);
    // Width is also in code points; '-' pads on the right, otherwise padding goes on the left.
    // Example: "é" with width 3 gives two spaces, then é.
    if (directive.width > 0 && length < size_t(directive.width))
    {
        const std::string padding(size_t(directive.width) - length, ' ');
        if (directive.flags.find('-') != std::string::npos)
            text += padding;
        else
            text = padding + text;
    }
    return text;
}

// Rebuilds a printf format from the parsed directive plus the given length and conversion, then
// prints into a 128-byte buffer. Longer output is printed again into a string of exactly the right
// size.
std::string PrintNumber(const Directive& directive, const char* lengthAndConversion, auto value)
{
    std::string format = "%" + directive.flags;
    if (directive.width >= 0)
        format += std::to_string(directive.width);
    if (directive.precision >= 0)
        format += "." + std::to_string(directive.precision);
    format += lengthAndConversion;
    char buffer[128];
    const int size = std::snprintf(buffer, sizeof(buffer), format.c_str(), value);
    if (size < 0)
        return {};
    if (size_t(size) < sizeof(buffer))
        return std::string(buffer, size_t(size));
    // snprintf returned the full length; the +1 makes room for its NUL, which resize then trims.
    std::string big(size_t(size) + 1, '\0');
    std::snprintf(big.data(), big.size(), format.c_str(), value);
    big.resize(size_t(size));
    return big;
}

// With no length modifier the value is cut to 32 bits, like an unsigned int; l, ll and the others
// keep all 64 bits. Example: -1 with "hh" prints as 255.
uint64_t TruncateUnsigned(uint64_t value, const std::string& length)
{
    if (length == "hh")
        return uint8_t(value);
    if (length == "h")
        return uint16_t(value);
    if (length.empty())
        return uint32_t(value);
    return value;
}

std::string FormatOne(const Directive& directive, const NFormatArgument& arg)
{
    switch (directive.conversion)
    {
        case 'd':
        case 'i':
        {
            int64_t value = arg.GetSigned();
            // hh and h narrow the signed value as printf does for char and short.
            if (directive.length == "hh")
                value = int8_t(value);
            else if (directive.length == "h")
                value = int16_t(value);
            return PrintNumber(directive, "lld", (long long)value);
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        {
            uint64_t value = arg.GetUnsigned();
            // Only signed arguments are truncated, because they arrive sign-extended to 64 bits.
            // So -1 with %x prints ffffffff rather than sixteen f digits.
            if (arg.GetKind() == NFormatArgument::Kind::Signed)
                value = TruncateUnsigned(value, directive.length);
            // Always printed as long long, since the value is already 64 bits wide; the parsed
            // length is not passed on.
            const char conversion[] = {'l', 'l', directive.conversion, '\0'};
            return PrintNumber(directive, conversion, (unsigned long long)value);
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
        {
            const char conversion[] = {directive.conversion, '\0'};
            return PrintNumber(directive, conversion, arg.GetReal());
        }
        case 'c':
        case 'C':
        {
            std::string text;
            char32_t c = char32_t(arg.GetUnsigned());
            // Values beyond the Unicode range and surrogates become the replacement character, and
            // 0 prints nothing.
            if (c > kNUnicodeMax || (c >= 0xD800 && c <= 0xDFFF))
                c = kNUnicodeReplacement;
            if (c != 0)
                AppendUTF8(text, c);
            // Padded like a one-character string, with precision ignored.
            return PadText(text, Directive{directive.flags, directive.width, -1, {}, 's'});
        }
        case 'p':
            return PrintNumber(directive, "p", arg.GetPointer());
        default: // s, S, @
            // Also reached by n, which FormatArguments skips before getting here.
            return PadText(arg.GetText(), directive);
    }
}

// Parses one conversion after '%'; returns false for a malformed one. `p` is left after the conversion.
bool ParseDirective(const char*& p, Directive& directive, int& position, bool& widthStar, bool& precisionStar)
{
    position = -1;
    widthStar = precisionStar = false;
    const char* start = p;
    // Positional argument "n$".
    if (*p >= '1' && *p <= '9')
    {
        const char* q = p;
        int n = 0;
        // Capped near 10000 so that a long digit run cannot overflow. If no '$' follows, p stays
        // put and the digits are read again as a width. Example: "2$s" gives position 1.
        while (*q >= '0' && *q <= '9' && n < 10000)
            n = n * 10 + (*q++ - '0');
        if (*q == '$')
        {
            position = n - 1;
            p = q + 1;
        }
    }
    while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr)
    {
        // The ' flag is accepted but dropped, so it never reaches snprintf.
        if (*p != '\'')
            directive.flags.push_back(*p);
        p++;
    }
    if (*p == '*')
    {
        widthStar = true;
        p++;
    }
    else
    {
        for (directive.width = -1; *p >= '0' && *p <= '9'; p++)
            directive.width = std::min((directive.width < 0 ? 0 : directive.width) * 10 + (*p - '0'), 100000);
    }
    if (*p == '.')
    {
        p++;
        if (*p == '*')
        {
            precisionStar = true;
            p++;
        }
        else
        {
            // A '.' with no digits after it means precision 0, as in printf.
            directive.precision = 0;
            for (; *p >= '0' && *p <= '9'; p++)
                directive.precision = std::min(directive.precision * 10 + (*p - '0'), 100000);
        }
    }
    while (*p != 0 && std::strchr("hlqjztL", *p) != nullptr)
        directive.length.push_back(*p++);
    if (*p == 0 || std::strchr("diouxXcCsSpfFeEgGaA@n", *p) == nullptr)
    {
        // p goes back to just after '%', so the caller copies the rest as literal text.
        p = start;
        return false;
    }
    directive.conversion = *p++;
    return true;
}
} // namespace

int64_t NFormatArgument::GetSigned() const
{
    switch (mKind)
    {
        case Kind::Signed:
            return mSigned;
        case Kind::Unsigned:
            return int64_t(mUnsigned);
        case Kind::Real:
            // NaN gives 0, and values beyond about ±9.2e18 clamp to the int64 limits, since
            // converting an out-of-range double to an integer is undefined behaviour.
            return mReal != mReal     ? 0
                   : mReal >= 9.2e18  ? INT64_MAX
                   : mReal <= -9.2e18 ? INT64_MIN
                                      : int64_t(mReal);
        case Kind::Pointer:
            return int64_t(reinterpret_cast<uintptr_t>(mPointer));
        default:
            return 0;
    }
}

uint64_t NFormatArgument::GetUnsigned() const
{
    if (mKind == Kind::Unsigned)
        return mUnsigned;
    if (mKind == Kind::Real)
        return mReal != mReal || mReal <= 0 ? 0 : mReal >= 1.8e19 ? UINT64_MAX : uint64_t(mReal);
    // Signed values, pointers and the other kinds go through GetSigned, so -1 becomes UINT64_MAX.
    return uint64_t(GetSigned());
}

double NFormatArgument::GetReal() const
{
    switch (mKind)
    {
        case Kind::Real:
            return mReal;
        case Kind::Signed:
            return double(mSigned);
        case Kind::Unsigned:
            return double(mUnsigned);
        default:
            return 0.0;
    }
}

const void* NFormatArgument::GetPointer() const
{
    switch (mKind)
    {
        case Kind::Pointer:
            return mPointer;
        case Kind::Text:
            return mText;
        case Kind::Text16:
            return mText16;
        case Kind::String:
            return mString;
        default:
            // Numeric kinds are turned into an address.
            return reinterpret_cast<const void*>(uintptr_t(GetUnsigned()));
    }
}

std::string NFormatArgument::GetText() const
{
    switch (mKind)
    {
        case Kind::Text:
            // Null pointers print as (null) rather than being read.
            return mText != nullptr ? NString(mText).GetStdString() : "(null)";
        case Kind::Text16:
            return mText16 != nullptr ? NString(mText16).GetStdString() : "(null)";
        case Kind::String:
            return mString != nullptr ? mString->GetStdString() : "(null)";
        case Kind::Signed:
            return std::to_string(mSigned);
        case Kind::Unsigned:
            return std::to_string(mUnsigned);
        case Kind::Real:
        {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%g", mReal);
            return buffer;
        }
        case Kind::Pointer:
        {
            char buffer[32];
            std::snprintf(buffer, sizeof(buffer), "%p", mPointer);
            return buffer;
        }
    }
    // Only reached for a kind that no case handles.
    return {};
}

NString::NString(const char* utf8)
{
    if (utf8 != nullptr)
        AssignUTF8(utf8, std::strlen(utf8));
}

NString::NString(const std::string& utf8)
{
    AssignUTF8(utf8.data(), utf8.size());
}

NString::NString(std::string_view utf8)
{
    AssignUTF8(utf8.data(), utf8.size());
}

NString::NString(const char16_t* utf16)
{
    if (utf16 != nullptr)
        *this = NString(std::u16string_view(utf16));
}

NString::NString(std::u16string_view utf16)
    : mText(EncodeUTF8(DecodeText(NStringEncoding::UTF16, utf16.data(), utf16.size() * 2)))
{
    NoteText();
}

NString::NString(std::u32string_view utf32)
    : mText(EncodeUTF8(DecodeText(NStringEncoding::UTF32, utf32.data(), utf32.size() * 4)))
{
    NoteText();
}

NString::NString(const void* data, size_t size, NStringEncoding encoding)
{
    // A null pointer gives the empty string whatever the size.
    if (data == nullptr)
        return;
    if (encoding == NStringEncoding::UTF8)
        AssignUTF8(static_cast<const char*>(data), size);
    else
    {
        mText = EncodeUTF8(DecodeText(encoding, data, size));
        NoteText();
    }
}

NString::NString(const NData& data, NStringEncoding encoding)
    : NString(data.GetData(), data.GetSize(), encoding)
{
}

void NString::AssignUTF8(const char* text, size_t size)
{
    // Text ends at the first NUL even if size says more. Valid UTF-8 is copied as it is; anything
    // else is decoded and re-encoded through NStringEncoder.
    const void* nul = std::memchr(text, 0, size);
    if (nul != nullptr)
        size = size_t(static_cast<const char*>(nul) - text);
    if (IsCleanUTF8(text, size))
        mText.assign(text, size);
    else
        mText = EncodeUTF8(DecodeText(NStringEncoding::UTF8, text, size));
    NoteText();
}

void NString::NoteText()
{
    // Recomputed after each full assignment; the editing methods instead combine the flags of
    // their inputs.
    mASCII = std::all_of(mText.begin(), mText.end(), [](char c) { return uint8_t(c) < 0x80; });
}

NString NString::FormatArguments(const char* format, const NFormatArgument* args, size_t count)
{
    if (format == nullptr)
        return {};
    std::string out;
    size_t next = 0;
    auto take = [&](int position) -> const NFormatArgument*
    {
        // A positional directive does not advance next. Example: "%2$s %s" reads args[1], then
        // args[0].
        const size_t index = position >= 0 ? size_t(position) : next++;
        return index < count ? &args[index] : nullptr;
    };

    const char* p = format;
    while (*p != 0)
    {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr)
        {
            out.append(p);
            break;
        }
        out.append(p, size_t(percent - p));
        p = percent + 1;
        if (*p == '%')
        {
            out.push_back('%');
            p++;
            continue;
        }
        Directive directive;
        int position = -1;
        bool widthStar = false, precisionStar = false;
        if (!ParseDirective(p, directive, position, widthStar, precisionStar))
        {
            out.push_back('%'); // not a conversion: keep the text as it stands
            continue;
        }
        if (widthStar)
        {
            const NFormatArgument* width = take(-1);
            const int64_t value = width != nullptr ? width->GetSigned() : 0;
            // A negative * width means left alignment, as in printf, with its magnitude as the
            // width.
            if (value < 0)
                directive.flags.push_back('-');
            directive.width = int(std::min<int64_t>(value < 0 ? -value : value, 100000));
        }
        if (precisionStar)
        {
            const NFormatArgument* precision = take(-1);
            // A missing or negative * precision counts as none.
            const int64_t value = precision != nullptr ? precision->GetSigned() : -1;
            directive.precision = value < 0 ? -1 : int(std::min<int64_t>(value, 100000));
        }
        // A directive with no argument left disappears from the output.
        const NFormatArgument* arg = take(position);
        // "%n" would write through an argument; it is consumed and ignored.
        if (arg == nullptr || directive.conversion == 'n')
            continue;
        out += FormatOne(directive, *arg);
    }
    // Passed through NString's constructor, so bytes from snprintf or argument text are checked as
    // UTF-8 before they are stored.
    return FromValidUTF8(NString(out).mText);
}

namespace
{
// Reads one argument of the type a conversion expects.
NFormatArgument FetchArgument(const Directive& directive, va_list& args)
{
    // Reads the promoted C type that the length modifier implies, so va_arg takes the right number
    // of bytes; z and t read size_t or ptrdiff_t depending on the conversion.
    const std::string& length = directive.length;
    const bool isLong = length == "l";
    const bool isLongLong = length == "ll" || length == "q" || length == "j";
    const bool isSize = length == "z" || length == "t";
    switch (directive.conversion)
    {
        case 'd':
        case 'i':
            if (isLong)
                return va_arg(args, long);
            if (isLongLong)
                return va_arg(args, long long);
            if (isSize)
                return va_arg(args, ptrdiff_t);
            return va_arg(args, int);
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (isLong)
                return va_arg(args, unsigned long);
            if (isLongLong)
                return va_arg(args, unsigned long long);
            if (isSize)
                return va_arg(args, size_t);
            // Read as unsigned int, the promoted type, then narrowed for hh and h.
            return TruncateUnsigned(va_arg(args, unsigned int), length);
        case 'c':
        case 'C':
            return va_arg(args, unsigned int);
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // long double is read at its own size and then narrowed to double.
            if (length == "L")
                return double(va_arg(args, long double));
            return va_arg(args, double);
        case 's':
            // %ls reads a UTF-16 pointer, like %S.
            if (isLong)
                return va_arg(args, const char16_t*);
            return va_arg(args, const char*);
        case 'S':
            return va_arg(args, const char16_t*);
        case '@':
            return va_arg(args, const NString*);
        default: // p, n
            return va_arg(args, const void*);
    }
}
} // namespace

NString NString::FormatV(const char* format, va_list args)
{
    if (format == nullptr)
        return {};

    // Work out the type of every argument slot first, so positional conversions ("%2$s") read the list in
    // its own order.
    std::vector<std::optional<Directive>> slots;
    size_t next = 0;
    auto use = [&slots](size_t index, const Directive& directive)
    {
        // Indices from 256 on are not recorded.
        if (index >= 256)
            return; // beyond any sane argument count
        if (slots.size() <= index)
            slots.resize(index + 1);
        // The first directive that names a slot fixes its type.
        if (!slots[index])
            slots[index] = directive;
    };
    Directive starDirective;
    // A * width or precision is read as an int.
    starDirective.conversion = 'd';
    for (const char* p = format; (p = std::strchr(p, '%')) != nullptr;)
    {
        p++;
        if (*p == '%')
        {
            p++;
            continue;
        }
        Directive directive;
        int position = -1;
        bool widthStar = false, precisionStar = false;
        if (!ParseDirective(p, directive, position, widthStar, precisionStar))
            continue;
        // In sequential order, star arguments come before the value. Example: "%*d" uses slot 0
        // for the width and slot 1 for the value.
        if (widthStar)
            use(next++, starDirective);
        if (precisionStar)
            use(next++, starDirective);
        use(position >= 0 ? size_t(position) : next++, directive);
    }

    std::vector<NFormatArgument> list;
    va_list copy;
    // Reads from a copy, so the caller's va_list is not advanced.
    va_copy(copy, args);
    for (const std::optional<Directive>& slot : slots)
    {
        // A slot no conversion names has no known type; the arguments after it cannot be read safely.
        if (!slot)
            break;
        list.push_back(FetchArgument(*slot, copy));
    }
    va_end(copy);
    return FormatArguments(format, list.data(), list.size());
}

NIndex NString::GetLength() const
{
    // ASCII text has one byte per code point, so its byte size is the length.
    if (mASCII)
        return NIndex(mText.size());
    return NIndex(CountCodePoints(mText));
}

std::u16string NString::GetUTF16() const
{
    const NData data = GetData(NStringEncoding::UTF16);
    // Built from the UTF-16 bytes from GetData; a trailing odd byte is lost in the division.
    std::u16string out(data.GetSize() / 2, u'\0');
    if (!out.empty())
        std::memcpy(out.data(), data.GetData(), out.size() * 2);
    return out;
}

std::u32string NString::GetUTF32() const
{
    return DecodeUTF8(mText);
}

NData NString::GetData(NStringEncoding encoding, bool withTerminator) const
{
    NStringEncoder encoder;
    NData data;
    if (encoder.Convert(NStringEncoding::UTF8, mText.data(), mText.size(), encoding, data) != kNoErr)
        return {};
    // Drops the last code unit, the terminator, when the caller does not want it.
    if (!withTerminator)
        data.SetSize(data.GetSize() - NStringEncodingGetUnitSize(encoding));
    return data;
}

char32_t NString::GetCharacter(NIndex index) const
{
    // Negative indices and indices past the end give 0.
    if (index < 0)
        return 0;
    const size_t offset = GetByteOffset(index);
    if (offset >= mText.size())
        return 0;
    size_t size = 1;
    while (offset + size < mText.size() && IsContinuation(uint8_t(mText[offset + size])))
        size++;
    const std::u32string c = DecodeUTF8(std::string_view(mText).substr(offset, size));
    return c.empty() ? 0 : c[0];
}

size_t NString::GetByteOffset(NIndex index) const
{
    // Indices past the end map to the text size. Example: in "aéb", index 2 is byte 3.
    if (index <= 0)
        return 0;
    if (mASCII)
        return std::min(size_t(index), mText.size());
    NIndex count = 0;
    for (size_t i = 0; i < mText.size(); i++)
    {
        if (!IsContinuation(uint8_t(mText[i])))
        {
            if (count == index)
                return i;
            count++;
        }
    }
    return mText.size();
}

NIndex NString::GetCharIndex(size_t byteOffset) const
{
    if (mASCII)
        return NIndex(std::min(byteOffset, mText.size()));
    return NIndex(CountCodePoints(std::string_view(mText).substr(0, std::min(byteOffset, mText.size()))));
}

void NString::ClipRange(const NRange& range, size_t& firstByte, size_t& lastByte) const
{
    // A location of kNNotFound means the whole text. A size of zero or less gives an empty span at
    // the location, and offsets past the end clamp to the text size through GetByteOffset.
    if (range.location == kNNotFound)
    {
        firstByte = 0;
        lastByte = mText.size();
        return;
    }
    firstByte = GetByteOffset(range.location);
    lastByte = range.size <= 0 ? firstByte : GetByteOffset(range.location + range.size);
}

NString NString::GetString(const NRange& range) const
{
    // A negative location or a size of zero or less yields the empty string.
    if (range.location < 0 || range.size <= 0)
        return {};
    size_t first = 0, last = 0;
    ClipRange(range, first, last);
    return FromValidUTF8(mText.substr(first, last - first));
}

NString NString::GetString(NIndex start) const
{
    return FromValidUTF8(mText.substr(GetByteOffset(start)));
}

NString NString::GetLeft(NIndex size) const
{
    return GetString(NRange(0, size));
}

NString NString::GetRight(NIndex size) const
{
    const NIndex length = GetLength();
    // Example: length 5 and size 2 start at index 3. A size above the length starts at 0, and a
    // negative size gives the empty string.
    return GetString(std::max<NIndex>(0, length - std::max<NIndex>(0, size)));
}

int NString::Compare(const NString& other, NStringFlags flags) const
{
    // Without case or numeric flags the UTF-8 bytes are compared directly, which gives the same
    // order as comparing code points.
    if ((flags & (kNStringNoCase | kNStringNumeric)) == 0)
    {
        const int order = mText.compare(other.mText);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    std::u32string a = GetUTF32(), b = other.GetUTF32();
    if (flags & kNStringNoCase)
    {
        a = Fold(std::move(a));
        b = Fold(std::move(b));
    }
    return CompareCodePoints(a, b, (flags & kNStringNumeric) != 0);
}

bool NString::EqualTo(const NString& other, NStringFlags flags) const
{
    return Compare(other, flags) == 0;
}

std::vector<NRange> NString::FindAll(const NString& search, NStringFlags flags, const NRange& range) const
{
    std::vector<NRange> result;
    if (flags & kNStringPattern)
    {
        for (const NPatternGroup& group : FindGroups(search, flags, range))
            result.push_back(group.theRange);
        return result;
    }
    // An empty needle finds nothing rather than a match at every position.
    if (search.IsEmpty())
        return result;

    size_t first = 0, last = 0;
    ClipRange(range, first, last);
    if (flags & kNStringNoCase)
    {
        // Simple case folding maps each code point to one, so indices carry over.
        const NIndex base = GetCharIndex(first);
        const std::u32string text = Fold(DecodeUTF8(std::string_view(mText).substr(first, last - first)));
        const std::u32string needle = Fold(search.GetUTF32());
        // Matches do not overlap, since each search starts after the previous needle. Example:
        // "aaa" searched for "aa" gives only index 0.
        for (size_t at = text.find(needle); at != std::u32string::npos;
             at = text.find(needle, at + needle.size()))
            result.emplace_back(base + NIndex(at), NIndex(needle.size()));
    }
    else
    {
        // Cut at last so that no match runs past the range; the search starts at byte first, and
        // the cursor turns the ascending byte offsets into indices in one walk.
        const std::string_view text = std::string_view(mText).substr(0, last);
        const NIndex size = search.GetLength();
        IndexCursor cursor(mText);
        for (size_t at = text.find(search.mText, first); at != std::string_view::npos;
             at = text.find(search.mText, at + search.mText.size()))
            result.emplace_back(cursor.ToIndex(at), size);
    }
    // Backwards only reverses the list; the matches are still found forwards.
    if (flags & kNStringBackwards)
        std::reverse(result.begin(), result.end());
    return result;
}

NRange NString::Find(const NString& search, NStringFlags flags, const NRange& range) const
{
    if ((flags & kNStringBackwards) && !(flags & kNStringPattern) && !(flags & kNStringNoCase) &&
        search.IsNotEmpty())
    {
        size_t first = 0, last = 0;
        ClipRange(range, first, last);
        // A range shorter than the needle cannot hold it.
        if (last - first < search.mText.size())
            return kNRangeNone;
        const size_t at = std::string_view(mText).substr(0, last).rfind(search.mText);
        // rfind covers the prefix that ends at last, so a hit that starts before first lies
        // outside the range.
        if (at == std::string_view::npos || at < first)
            return kNRangeNone;
        return NRange(GetCharIndex(at), search.GetLength());
    }
    if (!(flags & (kNStringBackwards | kNStringPattern | kNStringNoCase)) && search.IsNotEmpty())
    {
        // Stop at the first match: callers step through a text with repeated finds.
        size_t first = 0, last = 0;
        ClipRange(range, first, last);
        const size_t at = std::string_view(mText).substr(0, last).find(search.mText, first);
        if (at == std::string_view::npos)
            return kNRangeNone;
        return NRange(GetCharIndex(at), search.GetLength());
    }
    // A pattern searched forwards stops at its first match. Backwards and case-insensitive
    // searches collect every match and take the front, which after reversal is the last one.
    if ((flags & kNStringPattern) && !(flags & kNStringBackwards))
        return FindGroup(search, flags, range).theRange;
    const std::vector<NRange> all = FindAll(search, flags, range);
    return all.empty() ? kNRangeNone : all.front();
}

bool NString::Contains(const NString& search, NStringFlags flags) const
{
    return Find(search, flags).IsValid();
}

bool NString::StartsWith(const NString& prefix, NStringFlags flags) const
{
    if (flags & kNStringPattern)
        return FindGroup("^(?:" + prefix + ")", flags).theRange.IsValid();
    const NIndex size = prefix.GetLength();
    return GetLeft(size).EqualTo(prefix, flags) && (size <= GetLength());
}

bool NString::EndsWith(const NString& suffix, NStringFlags flags) const
{
    if (flags & kNStringPattern)
        return FindGroup("(?:" + suffix + ")$", flags).theRange.IsValid();
    const NIndex size = suffix.GetLength();
    return size <= GetLength() && GetRight(size).EqualTo(suffix, flags);
}

std::vector<NPatternGroup> NString::FindGroups(const NString& pattern, NStringFlags flags,
                                               const NRange& range) const
{
    std::vector<NPatternGroup> result;
    size_t first = 0, last = 0;
    ClipRange(range, first, last);
    // One cursor serves all matches, since MatchAll returns them in ascending order.
    IndexCursor cursor(mText);
    for (const ByteMatch& match : MatchAll(mText, first, last, pattern, flags, false))
        result.push_back(MakeGroup(match, cursor));
    if (flags & kNStringBackwards)
        std::reverse(result.begin(), result.end());
    return result;
}

NPatternGroup NString::FindGroup(const NString& pattern, NStringFlags flags, const NRange& range) const
{
    if (flags & kNStringBackwards)
    {
        std::vector<NPatternGroup> all = FindGroups(pattern, flags, range);
        // After the reversal, the front is the last match in the range.
        return all.empty() ? NPatternGroup{} : std::move(all.front());
    }
    size_t first = 0, last = 0;
    ClipRange(range, first, last);
    const std::vector<ByteMatch> matches = MatchAll(mText, first, last, pattern, flags, true);
    if (matches.empty())
        return {};
    IndexCursor cursor(mText);
    return MakeGroup(matches.front(), cursor);
}

std::vector<NString> NString::GetMatch(const NString& pattern, NStringFlags flags) const
{
    std::vector<NString> result;
    const NPatternGroup group = FindGroup(pattern, flags);
    if (!group.theRange.IsValid())
        return result;
    for (const NRange& range : group.theGroups)
        result.push_back(range.IsValid() ? GetString(range) : NString());
    return result;
}

bool NString::IsMatch(const NString& pattern, NStringFlags flags) const
{
    return FindGroup(pattern, flags).theRange.IsValid();
}

bool NString::IsValidPattern(const NString& pattern, NString* error)
{
    // Compiled without flags only to check the syntax; on success error is set to the empty
    // string.
    const Pattern compiled = CompilePattern(pattern, kNStringNone);
    if (error != nullptr)
        *error = compiled.error;
    return compiled.code != nullptr;
}

NString& NString::Append(const NString& text)
{
    mText += text.mText;
    // Valid UTF-8 joined to valid UTF-8 stays valid, and the result is ASCII only if both parts
    // were.
    mASCII = mASCII && text.mASCII;
    return *this;
}

NString& NString::Prepend(const NString& text)
{
    mText.insert(0, text.mText);
    mASCII = mASCII && text.mASCII;
    return *this;
}

NString& NString::Insert(NIndex index, const NString& text)
{
    // An index past the end appends.
    mText.insert(GetByteOffset(index), text.mText);
    mASCII = mASCII && text.mASCII;
    return *this;
}

NString& NString::Remove(const NRange& range)
{
    Replace(range, NString());
    return *this;
}

void NString::Replace(const NRange& range, const NString& replacement)
{
    // A negative location changes nothing.
    if (range.location < 0)
        return;
    size_t first = 0, last = 0;
    ClipRange(range, first, last);
    mText.replace(first, last - first, replacement.mText);
    mASCII = mASCII && replacement.mASCII;
}

NIndex NString::Replace(const NString& search, const NString& replacement, NStringFlags flags)
{
    std::string out;
    size_t copied = 0;
    NIndex count = 0;
    // Replacement always works forwards; the backwards flag would only reorder the matches.
    flags = NStringFlags(flags & ~kNStringBackwards);
    if (flags & kNStringPattern)
    {
        for (const ByteMatch& match : MatchAll(mText, 0, mText.size(), search, flags, false))
        {
            // Copies the text between the previous match and this one.
            out.append(mText, copied, match.start - copied);
            // Expand "$n" group references and "$$".
            const std::string& r = replacement.mText;
            for (size_t i = 0; i < r.size(); i++)
            {
                if (r[i] == '$' && i + 1 < r.size() && r[i + 1] == '$')
                {
                    out.push_back('$');
                    i++;
                }
                else if (r[i] == '$' && i + 1 < r.size() && r[i + 1] >= '0' && r[i + 1] <= '9')
                {
                    // Only one digit is read, so "$12" is group 1 followed by a literal 2; a
                    // missing or unset group expands to nothing.
                    const size_t g = size_t(r[++i] - '0');
                    if (g == 0)
                        out.append(mText, match.start, match.end - match.start);
                    else if (g <= match.groups.size() && match.groups[g - 1].first != PCRE2_UNSET)
                        out.append(mText, match.groups[g - 1].first,
                                   match.groups[g - 1].second - match.groups[g - 1].first);
                }
                else
                    out.push_back(r[i]);
            }
            copied = match.end;
            count++;
        }
    }
    else
    {
        IndexCursor cursor(mText);
        for (const NRange& range : FindAll(search, flags))
        {
            // FindAll returns ascending indices here, so the cursor walks the text once.
            const size_t first = cursor.ToByte(range.location);
            const size_t last = cursor.ToByte(range.location + range.size);
            out.append(mText, copied, first - copied);
            out += replacement.mText;
            copied = last;
            count++;
        }
    }
    // With no matches the text and mASCII stay as they were.
    if (count != 0)
    {
        out.append(mText, copied, std::string::npos);
        mText = std::move(out);
        mASCII = mASCII && replacement.mASCII;
    }
    return count;
}

std::vector<NString> NString::Split(const NString& separator, NStringFlags flags) const
{
    std::vector<NString> parts;
    // An empty string splits into no parts rather than one empty part.
    if (IsEmpty())
        return parts;
    flags = NStringFlags(flags & ~kNStringBackwards);
    std::vector<std::pair<size_t, size_t>> cuts; // byte ranges of the separators
    if (flags & kNStringPattern)
    {
        for (const ByteMatch& match : MatchAll(mText, 0, mText.size(), separator, flags, false))
        {
            // Empty separator matches are skipped so that they do not split between every
            // character.
            if (match.end > match.start)
                cuts.emplace_back(match.start, match.end);
        }
    }
    else
    {
        IndexCursor cursor(mText);
        for (const NRange& range : FindAll(separator, flags))
        {
            const size_t first = cursor.ToByte(range.location);
            cuts.emplace_back(first, cursor.ToByte(range.location + range.size));
        }
    }
    size_t start = 0;
    for (const auto& [first, last] : cuts)
    {
        parts.push_back(FromValidUTF8(mText.substr(start, first - start)));
        start = last;
    }
    // n cuts always give n + 1 parts, with empty parts at the ends or between adjacent separators.
    // Example: ",a," split on "," gives "", "a" and "".
    parts.push_back(FromValidUTF8(mText.substr(start)));
    return parts;
}

NString NString::Join(const std::vector<NString>& parts, const NString& separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); i++)
    {
        if (i != 0)
            out += separator.mText;
        out += parts[i].mText;
    }
    return FromValidUTF8(std::move(out));
}

NString& NString::Trim(const NString& characters)
{
    TrimRight(characters);
    return TrimLeft(characters);
}

NString& NString::TrimLeft(const NString& characters)
{
    // Both the set and the text are decoded, so characters are matched by code point; the count of
    // trimmed code points is then mapped back to bytes.
    const std::u32string set = characters.GetUTF32();
    const std::u32string text = GetUTF32();
    size_t start = 0;
    while (start < text.size() && set.find(text[start]) != std::u32string::npos)
        start++;
    if (start != 0)
        mText.erase(0, GetByteOffset(NIndex(start)));
    return *this;
}

NString& NString::TrimRight(const NString& characters)
{
    const std::u32string set = characters.GetUTF32();
    const std::u32string text = GetUTF32();
    size_t end = text.size();
    while (end > 0 && set.find(text[end - 1]) != std::u32string::npos)
        end--;
    if (end != text.size())
        mText.resize(GetByteOffset(NIndex(end)));
    return *this;
}

NString& NString::Trim()
{
    return Trim(GetNStringWhitespace());
}

NString& NString::TrimLeft()
{
    return TrimLeft(GetNStringWhitespace());
}

NString& NString::TrimRight()
{
    return TrimRight(GetNStringWhitespace());
}

NString NString::GetUpper() const
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(mText);
    std::string out;
    // The root locale gives language-neutral mappings, and the length can change: ß uppercases to
    // SS.
    text.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return FromValidUTF8(std::move(out));
}

NString NString::GetLower() const
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(mText);
    std::string out;
    text.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return FromValidUTF8(std::move(out));
}

NString NString::GetCapitals() const
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(mText);
    std::string out;
    // A null break iterator makes ICU use word boundaries, and U_TITLECASE_NO_LOWERCASE leaves the
    // rest of each word as it is.
    text.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE).toUTF8String(out);
    return FromValidUTF8(std::move(out));
}

uint64_t NString::GetHash() const
{
    // The hash depends only on the UTF-8 bytes, so strings equal without flags hash equally.
    return XXH3_64bits(mText.data(), mText.size());
}

const NString& GetNStringWhitespace()
{
    // Never destroyed: threads that outlive main (the HTTP transfer thread) still trim during exit.
    static const NString* const whitespace =
        new NString(std::u32string_view(U" \t\r\n\v\f\u0085\u00A0\u1680\u2000\u2001\u2002\u2003"
                                        U"\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029"
                                        U"\u202F\u205F\u3000"));
    return *whitespace;
}
