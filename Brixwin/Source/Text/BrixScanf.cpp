/*
 * Parses text by a scanf-style format, reading from a source object and writing into destinations
 * handed out one at a time by ScanfArguments, either from a va_list or from an array of pointers.
 * ScanfRun walks the format and dispatches each directive to a reader. Each reader pulls
 * characters through Get and Unget, which keep the consumed count used by %n, and through Next and
 * Back, which also keep the field's remaining width. The first failing directive ends the scan.
 * The result is the number of stored conversions, or -1 when nothing was stored and the source is
 * at its end.
 */
#include "Text/BrixScanf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

namespace Brixwin
{
// Works on a copy of the list, so the caller's va_list is not advanced; only this form ends its
// copy in the destructor.
ScanfArguments::ScanfArguments(va_list args) : mHasList(true)
{
    va_copy(mList, args);
}

ScanfArguments::ScanfArguments(void* const* pointers, size_t count) : mPointers(pointers), mCount(count) {}

ScanfArguments::~ScanfArguments()
{
    if (mHasList)
        va_end(mList);
}

void* ScanfArguments::Next()
{
    if (mHasList)
        return va_arg(mList, void*);
    // Once every pointer is used, null comes back, which the readers treat as a reason to stop the
    // scan.
    return mNext < mCount ? mPointers[mNext++] : nullptr;
}

size_t ScanfArguments::NextSize()
{
    if (mHasList)
        return va_arg(mList, size_t);
    // In the array form a size is a pointer-sized integer stored among the pointers; when the
    // array is exhausted this gives 0.
    return mNext < mCount ? size_t(uintptr_t(mPointers[mNext++])) : 0;
}
} // namespace Brixwin

namespace
{
using Brixwin::ScanfArguments;
using Brixwin::ScanfVariant;

enum class SizePrefix
{
    None,
    H,
    L,
    LL,
    I64,
    I32,
    I,
    BigL,
};

enum class ReadType
{
    Invalid,
    NarrowText,
    WideText,
    Signed16,
    Signed32,
    Signed64,
    Unsigned16,
    Unsigned32,
    Unsigned64,
    Pointer,
    Float,
    Double,
};

SizePrefix ReadSizePrefix(const char*& f)
{
    switch (*f)
    {
    case 'I':
        if (f[1] == '6' && f[2] == '4')
        {
            f += 3;
            return SizePrefix::I64;
        }
        if (f[1] == '3' && f[2] == '2')
        {
            f += 3;
            return SizePrefix::I32;
        }
        ++f;
        return SizePrefix::I;
    case 'L':
        ++f;
        return SizePrefix::BigL;
    case 'h':
        ++f;
        return SizePrefix::H;
    case 'l':
        if (f[1] == 'l')
        {
            f += 2;
            return SizePrefix::LL;
        }
        ++f;
        return SizePrefix::L;
    default:
        return SizePrefix::None;
    }
}

bool IsFloatLetter(char c)
{
    switch (c)
    {
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return true;
    default:
        return false;
    }
}

ReadType GetReadType(SizePrefix prefix, char conversion)
{
    switch (conversion)
    {
    case 'c':
    case 's':
    case '[':
        return prefix == SizePrefix::None || prefix == SizePrefix::H ? ReadType::NarrowText
               : prefix == SizePrefix::L                             ? ReadType::WideText
                                                                     : ReadType::Invalid;
    case 'C':
    case 'S':
        return prefix == SizePrefix::H                               ? ReadType::NarrowText
               : prefix == SizePrefix::None || prefix == SizePrefix::L ? ReadType::WideText
                                                                     : ReadType::Invalid;
    case 'd':
    case 'i':
    case 'o':
    case 'x':
    case 'X':
    case 'u':
    {
        const bool isUnsigned = conversion == 'u';
        switch (prefix)
        {
        case SizePrefix::None:
        case SizePrefix::L:
        case SizePrefix::I32:
            return isUnsigned ? ReadType::Unsigned32 : ReadType::Signed32;
        case SizePrefix::H:
            return isUnsigned ? ReadType::Unsigned16 : ReadType::Signed16;
        case SizePrefix::LL:
        case SizePrefix::I64:
        case SizePrefix::I:
            return isUnsigned ? ReadType::Unsigned64 : ReadType::Signed64;
        case SizePrefix::BigL:
            return ReadType::Invalid;
        }
        return ReadType::Invalid;
    }
    case 'p':
        return prefix == SizePrefix::None ? ReadType::Pointer : ReadType::Invalid;
    default:
        if (!IsFloatLetter(conversion))
            return ReadType::Invalid;
        return prefix == SizePrefix::None                                 ? ReadType::Float
               : prefix == SizePrefix::L || prefix == SizePrefix::BigL ? ReadType::Double
                                                                         : ReadType::Invalid;
    }
}

// Only ASCII values count as whitespace, so bytes from 128 up and negative values never pass to
// isspace.
bool IsSpace(int c)
{
    return c >= 0 && c < 128 && std::isspace(c);
}

int DigitValue(int c, unsigned base)
{
    // Letters map to 10 to 35 and anything else to 36, so a single comparison against the base
    // rejects both. 'f' gives 15 in base 16, 'g' gives 16 and is rejected, and '9' is rejected in
    // base 8.
    int value = 36;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'z')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        value = c - 'A' + 10;
    return value < int(base) ? value : -1;
}

// The collected text of a float always uses "." whatever the numeric locale says.
locale_t ClassicLocale()
{
    // Created once on first use and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

constexpr uint64_t kUnlimited = UINT64_MAX;
constexpr int kEnd = Brixwin::CWScanfStringSource::kEnd;
constexpr int kWidthUsed = -2; // the field's width is used up: nothing was read

template <typename Source>
class ScanfRun
{
  public:
    ScanfRun(Source& source, const char* format, ScanfVariant variant, ScanfArguments& args)
        : mSource(source), mFormat(format), mVariant(variant), mArgs(args)
    {
    }

    // Assignments win over end of input: a scan that stores one value and then meets the end
    // returns 1. With none stored, -1 comes back at the end of input, and also when AtFF holds,
    // after one character is taken; otherwise 0.
    int32_t Run()
    {
        if (mFormat != nullptr)
            Scan();
        if (mAssigned > 0)
            return mAssigned;
        if (mSource.AtEnd())
            return -1;
        if (mSource.AtFF())
        {
            mSource.Get();
            return -1;
        }
        return 0;
    }

  private:
    int Get()
    {
        // Every character except kEnd is counted, so %n reports the number of characters taken
        // from the source.
        const int c = mSource.Get();
        if (c != kEnd)
            ++mConsumed;
        return c;
    }

    void Unget(int c)
    {
        // Negative values, such as kWidthUsed, push nothing back, so a read stopped by the width
        // leaves the source and the count untouched.
        if (c >= 0)
        {
            mSource.Unget();
            --mConsumed;
        }
    }

    void SkipSpace()
    {
        int c = Get();
        while (IsSpace(c))
            c = Get();
        Unget(c);
    }

    // Reads within the field's width.
    int Next()
    {
        // A field of width 3 yields three characters, and the fourth call returns kWidthUsed
        // without touching the source. An unlimited width is never counted down.
        if (mRemaining == 0)
            return kWidthUsed;
        const int c = Get();
        if (c != kEnd && mRemaining != kUnlimited)
            --mRemaining;
        return c;
    }

    void Back(int c)
    {
        // Returns the width as well as the character, so a character that was looked at and
        // refused does not shorten the field.
        if (c >= 0)
        {
            Unget(c);
            if (mRemaining != kUnlimited)
                ++mRemaining;
        }
    }

    // Null destinations stop the scan instead of being written through.
    template <typename T>
    bool Store(T value)
    {
        // A suppressed conversion takes no argument and still reports success.
        if (mSuppress)
            return true;
        void* destination = mArgs.Next();
        if (destination == nullptr)
            return false;
        // Exactly sizeof value bytes are copied, 2, 4 or 8 for integers and 4 or 8 for floats, and
        // the destination needs no particular alignment.
        std::memcpy(destination, &value, sizeof value);
        ++mAssigned;
        return true;
    }

    void Scan()
    {
        const char*& f = mFormat;
        while (*f != 0)
        {
            const unsigned char fc = static_cast<unsigned char>(*f);
            // A whitespace character in the format skips any amount of input whitespace, including
            // none.
            if (IsSpace(fc))
            {
                ++f;
                SkipSpace();
                continue;
            }
            if (fc != '%')
            {
                // A literal character in the format must match the next input character; a
                // mismatch pushes the character back and ends the scan.
                const int c = Get();
                if (c != fc)
                {
                    Unget(c);
                    return;
                }
                ++f;
                continue;
            }
            ++f;
            if (*f == 0)
                return;
            mSuppress = *f == '*';
            if (mSuppress)
                ++f;
            // Digits saturate at kUnlimited - 1, so an explicit width is never taken for "no
            // width". "%0d" gives a width of 0, which makes ReadInt fail at once.
            uint64_t width = kUnlimited;
            if (*f >= '0' && *f <= '9')
            {
                width = 0;
                for (; *f >= '0' && *f <= '9'; ++f)
                    width = std::min<uint64_t>(width * 10 + uint64_t(*f - '0'), kUnlimited - 1);
            }
            const SizePrefix prefix = ReadSizePrefix(f);
            const char conversion = *f;
            if (conversion == 0)
                return;
            ++f;
            // A false result ends the whole scan; values stored earlier still count in the result.
            if (!Convert(conversion, prefix, width))
                return;
        }
    }

    bool Convert(char conversion, SizePrefix prefix, uint64_t width)
    {
        // %n stores the consumed count as a 32-bit value and does not raise the assignment count;
        // any size prefix, such as "%ln", ends the scan.
        if (conversion == 'n')
        {
            // "%*n" takes no argument and stores nothing, as every suppressed conversion.
            if (prefix != SizePrefix::None)
                return false;
            if (mSuppress)
                return true;
            void* destination = mArgs.Next();
            if (destination == nullptr)
                return false;
            const int32_t consumed = int32_t(mConsumed);
            std::memcpy(destination, &consumed, sizeof consumed);
            return true;
        }
        if (conversion == '%')
        {
            // A literal percent is matched with no whitespace skipped before it.
            const int c = Get();
            if (c == '%')
                return true;
            Unget(c);
            return false;
        }
        const ReadType type = GetReadType(prefix, conversion);
        if (type == ReadType::Invalid)
            return false;
        // c, C and [ read whitespace as data; every other conversion first skips it.
        if (conversion != 'c' && conversion != 'C' && conversion != '[')
            SkipSpace();
        mRemaining = width;

        // Under the sized variant a narrow text conversion takes its pointer and its size, while a
        // wide text conversion takes only its pointer, whichever variant is in use.
        if (type == ReadType::WideText || (mVariant == ScanfVariant::Sized && type == ReadType::NarrowText))
        {
            // The narrow engine has no wide conversions and no sized form: take the arguments and stop.
            if (!mSuppress)
            {
                mArgs.Next();
                if (type == ReadType::NarrowText)
                    mArgs.NextSize();
            }
            return false;
        }
        switch (type)
        {
        case ReadType::NarrowText:
            // "%c" reads one character and "%5c" reads exactly five, regardless of field width
            // tracking.
            return conversion == 'c' ? ReadCharacters(width == kUnlimited ? 1 : width)
                                     : ReadString(conversion == '[');
        case ReadType::Pointer:
            return ReadPointer();
        case ReadType::Float:
        case ReadType::Double:
            return ReadFloat(type == ReadType::Double, conversion == 'a' || conversion == 'A');
        default:
            return ReadInt(conversion, type);
        }
    }

    // Writes no terminator. If the input ends early, the characters read so far stay written, and
    // the conversion is not counted.
    bool ReadCharacters(uint64_t count)
    {
        char* destination = nullptr;
        if (!mSuppress && (destination = static_cast<char*>(mArgs.Next())) == nullptr)
            return false;
        for (uint64_t i = 0; i < count; ++i)
        {
            const int c = Get();
            if (c == kEnd)
                return false;
            if (destination != nullptr)
                destination[i] = char(c);
        }
        if (!mSuppress)
            ++mAssigned;
        return true;
    }

    // The scan set after "[": pairs of signed bytes. False when the format ends before its "]".
    bool ReadScanSet(bool& negated, std::vector<std::pair<signed char, signed char>>& members)
    {
        const char*& f = mFormat;
        negated = *f == '^';
        if (negated)
            ++f;
        // A "]" right after "[" or "[^" is a member rather than the end, so "%[]a]" accepts ']'
        // and 'a'.
        if (*f == ']')
        {
            members.emplace_back(']', ']');
            ++f;
        }
        while (*f != ']')
        {
            if (*f == 0)
                return false;
            signed char low = static_cast<signed char>(*f);
            // A "-" just before "]" is a plain member. A range written backwards, "z-a", is
            // swapped into "a-z". Bounds and input bytes are both compared as signed char.
            if (f[1] == '-' && f[2] != ']' && f[2] != 0)
            {
                signed char high = static_cast<signed char>(f[2]);
                if (high < low)
                    std::swap(low, high);
                members.emplace_back(low, high);
                f += 3;
            }
            else
            {
                members.emplace_back(low, low);
                ++f;
            }
        }
        ++f;
        return true;
    }

    // %s stops at whitespace or when the width runs out, and %[ stops at the first character
    // outside the set. Either way the destination gets a terminator and counts as assigned, even
    // when nothing matched, so "%[a]" against "b" stores an empty string and counts 1.
    bool ReadString(bool scanSet)
    {
        bool negated = false;
        std::vector<std::pair<signed char, signed char>> members;
        if (scanSet && !ReadScanSet(negated, members))
            return false;
        char* destination = nullptr;
        if (!mSuppress && (destination = static_cast<char*>(mArgs.Next())) == nullptr)
            return false;
        uint64_t n = 0;
        for (;;)
        {
            const int c = Next();
            // A negative value, such as kWidthUsed when the width runs out, ends the string.
            if (c < 0)
                break;
            bool accept = false;
            if (scanSet)
            {
                const signed char s = static_cast<signed char>(c);
                for (const auto& [low, high] : members)
                    accept = accept || (s >= low && s <= high);
                // Inverts membership for "[^...]".
                accept = accept != negated;
            }
            else
                accept = !IsSpace(c);
            if (!accept)
            {
                Back(c);
                break;
            }
            if (destination != nullptr)
                destination[n] = char(c);
            ++n;
        }
        if (destination != nullptr)
        {
            destination[n] = 0;
            ++mAssigned;
        }
        return true;
    }

    // The base is 8 for o, 16 for x and X, and 10 otherwise. %i picks its own base: "0x" gives 16
    // and a lone leading 0 gives 8, so "012" is read as octal and stores 10.
    bool ReadInt(char conversion, ReadType type)
    {
        if (mRemaining == 0)
            return false;
        int c = Next();
        bool negative = false;
        if (c == '+' || c == '-')
        {
            negative = c == '-';
            c = Next();
        }
        unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
        bool digitSeen = false;
        if (c == '0' && (base == 16 || conversion == 'i'))
        {
            const int after = Next();
            if (after == 'x' || after == 'X')
            {
                // The prefix is not a digit: "0x" alone stores nothing.
                base = 16;
                c = Next();
            }
            else
            {
                Back(after);
                if (conversion == 'i')
                    base = 8;
            }
        }
        uint64_t value = 0;
        for (int digit; (digit = DigitValue(c, base)) >= 0; c = Next())
        {
            // There is no range check: the value wraps modulo 2^64 and is then cut to the stored
            // width, so "%hd" on "70000" stores 70000 - 65536 = 4464.
            value = value * base + uint64_t(digit);
            digitSeen = true;
        }
        Back(c);
        if (!digitSeen)
            return false;
        if (negative)
            value = 0 - value;
        switch (type)
        {
        case ReadType::Signed16:
        case ReadType::Unsigned16:
            return Store(uint16_t(value));
        case ReadType::Signed32:
        case ReadType::Unsigned32:
            return Store(uint32_t(value));
        default:
            return Store(value);
        }
    }

    bool ReadPointer()
    {
        int c = Next();
        // At most 16 hex digits are read. A leading 0 without an x already counts as one, which
        // leaves 15 more: "0123" stores 0x123.
        unsigned maxDigits = 16;
        bool digitSeen = false;
        if (c == '0')
        {
            const int after = Next();
            if (after == 'x' || after == 'X')
                c = Next();
            else
            {
                Back(after);
                digitSeen = true;
                maxDigits = 15;
                c = Next();
            }
        }
        uint64_t value = 0;
        for (unsigned count = 0; count < maxDigits && DigitValue(c, 16) >= 0; ++count, c = Next())
        {
            value = value * 16 + uint64_t(DigitValue(c, 16));
            digitSeen = true;
        }
        Back(c);
        // The value is always stored as 64 bits, and nothing is stored when no digit was read, as
        // for "0x" followed by a non-hex character.
        return digitSeen && Store(value);
    }

    // Matches the rest of a word in any case; false when the input differs.
    bool MatchWord(const char* rest)
    {
        for (; *rest != 0; ++rest)
        {
            const int c = Next();
            // The rest of the word is compared in lowercase, and the input is folded to lowercase
            // before comparing; running out of width fails the match.
            if (c < 0 || std::tolower(c) != *rest)
                return false;
        }
        return true;
    }

    // Accepts "inf", "infinity" or "nan" in any case. Otherwise it collects digits with at most
    // one point and an optional exponent into a text, which is parsed in the C locale. For %a the
    // "0x" is added to the text, not read from the input, so "1.8p3" reads as 12.
    bool ReadFloat(bool isDouble, bool hexadecimal)
    {
        if (mRemaining == 0)
            return false;
        int c = Next();
        bool negative = false;
        if (c == '+' || c == '-')
        {
            negative = c == '-';
            c = Next();
            // A sign that uses up the width fails: "%1f" on "-5" stores nothing.
            if (c == kWidthUsed)
                return false;
        }
        double value = 0;
        if (c == 'i' || c == 'I')
        {
            if (!MatchWord("nf"))
                return false;
            const int after = Next();
            if (after == 'i' || after == 'I')
            {
                if (!MatchWord("nity"))
                    return false;
            }
            else
                Back(after);
            value = std::numeric_limits<double>::infinity();
        }
        else if (c == 'n' || c == 'N')
        {
            if (!MatchWord("an"))
                return false;
            const int after = Next();
            // "nan(" fails the conversion, with those characters already consumed.
            if (after == '(')
                return false;
            Back(after);
            value = std::numeric_limits<double>::quiet_NaN();
        }
        else
        {
            std::string text = hexadecimal ? "0x" : "";
            size_t mantissaDigits = 0;
            bool point = false;
            for (;; c = Next())
            {
                if (DigitValue(c, hexadecimal ? 16 : 10) >= 0)
                    ++mantissaDigits;
                else if (c == '.' && !point)
                    point = true;
                else
                    break;
                text += char(c);
            }
            // An exponent is taken only after at least one mantissa digit. A '+' in the exponent
            // is consumed but left out of the text. For "1e+", the text "1e" parses as 1 while the
            // 'e' and the '+' stay consumed.
            if (mantissaDigits > 0 && (hexadecimal ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')))
            {
                text += char(c);
                c = Next();
                if (c == '-' || c == '+')
                {
                    if (c == '-')
                        text += '-';
                    c = Next();
                }
                for (; DigitValue(c, 10) >= 0; c = Next())
                    text += char(c);
            }
            Back(c);
            if (mantissaDigits == 0)
                return false;
            // A suppressed number skips parsing. A suppressed inf or nan still reaches Store,
            // which succeeds without taking an argument.
            if (mSuppress)
                return true;
            // A float is parsed at float precision and widened, so narrowing it again for Store
            // gives back the same value.
            value = isDouble ? strtod_l(text.c_str(), nullptr, ClassicLocale())
                             : double(strtof_l(text.c_str(), nullptr, ClassicLocale()));
        }
        // The text never holds a leading sign; it is applied here, to inf and nan as well.
        if (negative)
            value = -value;
        return isDouble ? Store(value) : Store(float(value));
    }

    Source& mSource;
    const char* mFormat;
    ScanfVariant mVariant;
    ScanfArguments& mArgs;
    // The number of stored conversions, which is what Run returns; %n does not add to it.
    int32_t mAssigned = 0;
    // Characters taken from the source, reported by %n.
    uint64_t mConsumed = 0;
    // The width left in the current field; Convert resets it for each directive.
    uint64_t mRemaining = kUnlimited;
    // Whether the current directive is "%*"; it is set anew for each directive.
    bool mSuppress = false;
};
} // namespace

namespace Brixwin
{
template <typename Source>
int32_t BrixScanfHelper(Source& source, const char* format, ScanfVariant variant, ScanfArguments& args)
{
    // A fresh run for each call, so no state passes from one scan to the next.
    return ScanfRun<Source>(source, format, variant, args).Run();
}

// Only this source type is compiled here for use from other files.
template int32_t BrixScanfHelper<CWScanfStringSource>(CWScanfStringSource&, const char*, ScanfVariant,
                                                      ScanfArguments&);
} // namespace Brixwin
