/*
 * Formats printf-style output with the Microsoft C runtime's rules into a narrow or UTF-16 buffer.
 * Arguments come from VAListMSWrapper, either a real va_list or an array of 64-bit slots, read one
 * at a time in format order. PrintfHelperTemplate parses each conversion into a
 * FormatSpecification and hands it to the writer for its letter. Every writer appends through
 * PrintfOutput, which counts every unit but stores only what fits, so the result is the length a
 * large enough buffer would need. A writer that rejects its conversion, %n, or a format ending
 * inside a conversion makes the whole call return -1.
 */
#include "Text/MSVCStylePrintf.h"

#include <NData.h>
#include <NStringEncoder.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace Brixwin
{
// va_copy gives the wrapper its own list, so reading arguments leaves the caller's va_list
// untouched; the destructor ends only this copy.
VAListMSWrapper::VAListMSWrapper(va_list args) : mHasList(true)
{
    va_copy(mList, args);
}

// Slot form: each argument fills one 64-bit slot, with integers, doubles (as bit patterns) and
// pointers alike.
VAListMSWrapper::VAListMSWrapper(const uint64_t* slots, size_t count) : mSlots(slots), mCount(count) {}

VAListMSWrapper::~VAListMSWrapper()
{
    if (mHasList)
        va_end(mList);
}

uint64_t VAListMSWrapper::NextSlot()
{
    // Past the last slot every read yields 0, so a format asking for more arguments than were
    // given reads zeros.
    return mNext < mCount ? mSlots[mNext++] : 0;
}

uint32_t VAListMSWrapper::GetInt32()
{
    // The whole slot is read and cut, so the unused upper half of an int argument never matters.
    return mHasList ? uint32_t(va_arg(mList, uint64_t)) : uint32_t(NextSlot());
}

uint64_t VAListMSWrapper::GetInt64()
{
    return mHasList ? va_arg(mList, uint64_t) : NextSlot();
}

double VAListMSWrapper::GetDouble()
{
    // The slot's bits are reinterpreted as a double, not converted from an integer.
    return mHasList ? va_arg(mList, double) : std::bit_cast<double>(NextSlot());
}

const void* VAListMSWrapper::GetPointer()
{
    return mHasList ? va_arg(mList, const void*) : reinterpret_cast<const void*>(uintptr_t(NextSlot()));
}
} // namespace Brixwin

namespace
{
using Brixwin::VAListMSWrapper;

// Size prefixes as parsed: hh, h, l, ll, w, I, I32, I64 and L; z is stored as kSizeI.
enum SizeKind : int32_t
{
    kSizeNone,
    kSizeHH,
    kSizeH,
    kSizeL,
    kSizeLL,
    kSizeW,
    kSizeI,
    kSizeI32,
    kSizeI64,
    kSizeBigL,
};

// One parsed conversion; a width of 0 means no width.
struct FormatSpecification
{
    int32_t signMode = 0; // 0 none, 1 space, 2 plus
    int32_t sizeKind = kSizeNone;
    uint32_t width = 0;
    int32_t precision = -1; // -1: none
    char16_t letter = 0;
    bool zeroPad = false;
    bool leftJustify = false;
    bool alternateForm = false;
};

// Where the output goes: units are stored only below `size`, every unit is counted.
template <typename Unit>
struct PrintfOutput
{
    Unit* buffer;
    uint64_t size;
    // count keeps rising past size, so at the end it holds the full output length.
    uint64_t count = 0;

    uint64_t Room() const { return count < size ? size - count : 0; }

    void Put(Unit unit)
    {
        if (count < size)
            buffer[count] = unit;
        ++count;
    }

    void Fill(Unit unit, uint64_t n)
    {
        // Only the part that fits is stored, but all n units are counted.
        if (const uint64_t stored = std::min(n, Room()))
            std::fill_n(buffer + count, stored, unit);
        count += n;
    }

    // Stores what fits; a cut may fall inside a multi-unit sequence.
    template <typename Source>
    void PutRange(const Source* units, uint64_t n)
    {
        const uint64_t stored = std::min(n, Room());
        for (uint64_t i = 0; i < stored; ++i)
            buffer[count + i] = Unit(std::make_unsigned_t<Source>(units[i]));
        count += n;
    }

    // Stores all or nothing (one converted character); after a character that did not fit, count has reached
    // the end of the buffer, so nothing later is stored either.
    template <typename Source>
    void PutWhole(const Source* units, uint64_t n)
    {
        if (n <= Room())
            PutRange(units, n);
        else
            count += n;
    }
};

// A width in the format saturates at this value instead of wrapping.
constexpr uint32_t kNoWidthLimit = UINT32_MAX;

// UTF-16 text in the narrow output encoding, without terminator.
std::string EncodeWide(const char16_t* text, size_t length, NStringEncoding encoding)
{
    // Returns empty both for no input and for a failed conversion, so a character that cannot be
    // encoded prints nothing.
    if (length == 0)
        return {};
    NData data;
    NStringEncoder encoder;
    if (encoder.Convert(NStringEncoding::UTF16, text, length * sizeof(char16_t), encoding, data) != kNoErr)
        return {};
    size_t size = data.GetSize();
    const size_t unit = NStringEncodingGetUnitSize(encoding);
    const uint8_t* bytes = data.GetData();
    // A trailing all-zero unit is dropped, measured in the target encoding's unit size, so a
    // two-byte encoding loses both bytes.
    if (size >= unit && std::all_of(bytes + size - unit, bytes + size, [](uint8_t b) { return b == 0; }))
        size -= unit;
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

template <typename Unit>
constexpr bool kIsWide = sizeof(Unit) == 2;

template <typename Unit>
bool WriteIntegerFormat(const FormatSpecification& spec, VAListMSWrapper& args, PrintfOutput<Unit>& out)
{
    // The default precision 1 makes zero print as "0"; an explicit precision 0 with value 0 prints
    // no digits. Any precision turns the 0 flag off.
    uint64_t precision = spec.precision < 0 ? 1 : uint64_t(spec.precision);
    const bool zeroPad = spec.precision < 0 && spec.zeroPad;
    const bool isSigned = spec.letter == 'd' || spec.letter == 'i';

    uint64_t magnitude = 0;
    bool negative = false;
    switch (spec.sizeKind)
    {
    case kSizeNone:
    case kSizeHH:
    case kSizeH:
    case kSizeL:
    case kSizeI32:
        if (isSigned)
        {
            // No prefix, h, hh, l and I32 all read 32 bits; l is 32 bits as in the Microsoft
            // runtime.
            const int32_t value = int32_t(args.GetInt32());
            negative = value < 0;
            // Negating through 64 bits gives INT32_MIN its full magnitude of 2147483648.
            magnitude = negative ? 0 - uint64_t(int64_t(value)) : uint64_t(value);
        }
        else if (spec.sizeKind == kSizeHH || spec.sizeKind == kSizeH)
            magnitude = uint64_t(int64_t(int32_t(args.GetInt32()))); // sign-extended, never narrowed
        else
            magnitude = args.GetInt32();
        break;
    case kSizeLL:
    // I, z, ll and I64 read the whole 64-bit argument.
    case kSizeI:
    case kSizeI64:
        magnitude = args.GetInt64();
        if (isSigned && int64_t(magnitude) < 0)
        {
            negative = true;
            magnitude = 0 - magnitude; // the most negative value keeps its full magnitude
        }
        break;
    default:
        return false;
    }

    char sign = 0;
    if (isSigned)
        sign = negative ? '-' : spec.signMode == 2 ? '+' : spec.signMode == 1 ? ' ' : 0;

    const unsigned base = (spec.letter == 'x' || spec.letter == 'X') ? 16 : spec.letter == 'o' ? 8 : 10;
    const char* digitSet = spec.letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[64];
    size_t digitCount = 0;
    // Digits come out least significant first and are printed in reverse; 64 entries easily hold
    // the 22 octal digits of the largest 64-bit value.
    for (uint64_t v = magnitude; v != 0; v /= base)
        digits[digitCount++] = digitSet[v % base];
    if (magnitude == 0 && precision != 0)
        digits[digitCount++] = '0';

    const uint64_t digitsField = std::max<uint64_t>(digitCount, precision);
    const uint64_t prefix = spec.alternateForm ? (base == 16 ? 2 : base == 8 ? 1 : 0) : 0;
    const uint64_t total = (sign != 0 ? 1 : 0) + prefix + digitsField;
    // For %8.3d with -5: digitsField 3, total 4 with the sign, fill 4, giving "    -005".
    const uint64_t fill = spec.width > total ? spec.width - total : 0;

    if (!spec.leftJustify && !zeroPad)
        out.Fill(' ', fill);
    if (sign != 0)
        out.Put(Unit(sign));
    if (prefix > 0)
        out.Put(Unit('0'));
    if (prefix > 1)
        out.Put(Unit('x'));
    // Zeros follow the sign and prefix: the precision padding, plus the whole fill when the 0 flag
    // applies and the field is right-justified, so %05d with 42 gives "00042".
    out.Fill('0', digitsField - digitCount + (zeroPad && !spec.leftJustify ? fill : 0));
    while (digitCount > 0)
        out.Put(Unit(digits[--digitCount]));
    if (spec.leftJustify)
        out.Fill(' ', fill);
    return true;
}

// Precisions above this give no further non-zero digits for a double; the rest are zeros added by us, so the
// C library never formats an enormous field.
constexpr uint64_t kMaxHostPrecision = 1100;

template <typename Unit>
bool WriteFloatFormat(const FormatSpecification& spec, VAListMSWrapper& args, PrintfOutput<Unit>& out)
{
    // Only no prefix, l and L are accepted, and each reads a double.
    if (spec.sizeKind != kSizeNone && spec.sizeKind != kSizeL && spec.sizeKind != kSizeBigL)
        return false;
    double value = args.GetDouble();

    char style = 'g';
    switch (spec.letter)
    {
    case 'e':
    case 'E':
    case 'f':
    case 'G':
        style = char(spec.letter);
        break;
    // %a and %A print in the general style, not in hexadecimal.
    default: // g, a, A: general style, lower case
        break;
    }
    const uint64_t precision = spec.precision < 0 ? 6 : uint64_t(spec.precision);

    // An exact half goes away from zero, where the C library would go to the even neighbour.
    if (style == 'f' && spec.sizeKind == kSizeNone && std::isfinite(value))
    {
        // q is the rounding step: with precision 0 it is 1, and 2.5 leaves a remainder of exactly
        // 0.5, so the value becomes 3 before printing. Only %f without a size prefix gets this.
        const double q = std::pow(10.0, -double(precision));
        if (std::fmod(std::fabs(value), q) == q * 0.5)
            value = q * std::round(value / q);
    }

    const int hostPrecision = int(std::min(precision, kMaxHostPrecision));
    // With the + flag the format is "%+.*" plus the style; otherwise starting at format + 1 skips
    // the first '%', and the second character, itself '%', begins "%.*".
    const char format[] = {'%', spec.signMode == 2 ? '+' : '%', '.', '*', style, 0};
    char text[2048];
    const int written = std::snprintf(text, sizeof text, spec.signMode == 2 ? format : format + 1, hostPrecision,
                                      value);
    // Output that would not fit the 2048-byte buffer fails the call instead of printing a cut
    // number.
    if (written < 0 || size_t(written) >= sizeof text)
        return false;
    const size_t length = size_t(written);

    // Zeros beyond the host precision, before the exponent in the scientific style.
    uint64_t extraZeros = 0;
    size_t zerosAt = length;
    // Only the f and e styles get extra zeros; the general style and non-finite values get none.
    if (precision > kMaxHostPrecision && std::isfinite(value) && style != 'g' && style != 'G')
    {
        extraZeros = precision - kMaxHostPrecision;
        if (style == 'e' || style == 'E')
            zerosAt = size_t(std::strchr(text, style) - text);
    }

    const uint64_t total = length + extraZeros;
    const uint64_t fill = spec.width > total ? spec.width - total : 0;
    size_t start = 0;
    // With the 0 flag a leading sign is written first and the zeros follow it; the 0 flag also
    // wins over -, so a zero-padded number gets no trailing spaces.
    if (spec.zeroPad)
    {
        if (text[0] == '+' || text[0] == '-')
            out.Put(Unit(text[start++]));
        out.Fill('0', fill);
    }
    else if (!spec.leftJustify)
        out.Fill(' ', fill);
    out.PutRange(text + start, zerosAt - start);
    out.Fill('0', extraZeros);
    out.PutRange(text + zerosAt, length - zerosAt);
    if (!spec.zeroPad && spec.leftJustify)
        out.Fill(' ', fill);
    return true;
}

template <typename Unit>
bool WriteCharacterFormat(const FormatSpecification& spec, VAListMSWrapper& args, PrintfOutput<Unit>& out,
                          NStringEncoding encoding)
{
    // Without a prefix, %c is the wide form in the wide function and %C in the narrow one; hh, l
    // and w force the wide form, and h or any other prefix gives the narrow one.
    const char16_t ownLetter = kIsWide<Unit> ? 'c' : 'C';
    const bool wideForm = spec.sizeKind == kSizeHH || spec.sizeKind == kSizeL || spec.sizeKind == kSizeW ||
                          (spec.sizeKind == kSizeNone && spec.letter == ownLetter);
    const uint32_t value = args.GetInt32();
    if (!wideForm)
    {
        // The narrow form writes the argument's low byte as it is, even into a wide buffer.
        out.Put(Unit(uint8_t(value)));
        return true;
    }
    const char16_t unit = char16_t(value);
    if constexpr (kIsWide<Unit>)
        out.Put(unit);
    else
    {
        // A wide character in narrow output is encoded and stored whole or not at all.
        const std::string converted = EncodeWide(&unit, 1, encoding);
        out.PutWhole(converted.data(), converted.size());
    }
    return true;
}

template <typename Text>
size_t BoundedLength(const Text* text, uint64_t limit)
{
    size_t n = 0;
    // Stops at a NUL or after limit units, whichever comes first.
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

template <typename Unit, typename Text>
void WritePadded(const FormatSpecification& spec, PrintfOutput<Unit>& out, const Text* text, size_t length)
{
    // Width counts output units, so in narrow output an encoded wide string is padded by its byte
    // length.
    const uint64_t fill = spec.width > length ? spec.width - length : 0;
    if (!spec.leftJustify)
        out.Fill(' ', fill);
    out.PutRange(text, length);
    if (spec.leftJustify)
        out.Fill(' ', fill);
}

// The counted-string record of %Z: two 16-bit lengths and, 8-byte aligned, the text.
struct CountedString
{
    uint16_t length;
    uint16_t maximumLength;
    const void* buffer;
};
// Matches a 64-bit layout: 4 bytes of lengths, 4 bytes of padding, then the pointer.
static_assert(sizeof(CountedString) == 16);

template <typename Unit>
bool WriteStringFormat(const FormatSpecification& spec, VAListMSWrapper& args, PrintfOutput<Unit>& out,
                       NStringEncoding encoding)
{
    bool wideText = false;
    switch (spec.sizeKind)
    {
    case kSizeH:
        break;
    case kSizeL:
    case kSizeW:
        wideText = true;
        break;
    case kSizeNone:
        // Without a prefix, %s takes the function's own width and %S the other one; h forces
        // narrow text, l and w force wide text, and any other prefix fails.
        wideText = spec.letter == (kIsWide<Unit> ? 's' : 'S');
        break;
    default:
        return false;
    }

    uint64_t limit = UINT64_MAX;
    const void* text = nullptr;
    if (spec.letter == 'Z')
    {
        if (const auto* record = static_cast<const CountedString*>(args.GetPointer()))
        {
            text = record->buffer;
            // The smaller of the two recorded lengths bounds the read, so the text needs no NUL.
            limit = std::min(record->length, record->maximumLength);
            if (wideText)
                limit /= sizeof(char16_t); // the record counts bytes
        }
    }
    else
        text = args.GetPointer();
    // A null pointer, or a null %Z record, prints "(null)" read as narrow text, whatever width of
    // text was asked for.
    if (text == nullptr)
    {
        text = "(null)";
        wideText = false;
        limit = UINT64_MAX;
    }
    // A precision below the limit caps the units read; for wide text into narrow output it counts
    // UTF-16 source units, not output bytes.
    if (spec.precision >= 0 && uint64_t(spec.precision) < limit)
        limit = uint64_t(spec.precision);

    if (!wideText)
    {
        const auto* narrow = static_cast<const char*>(text);
        WritePadded(spec, out, narrow, BoundedLength(narrow, limit));
        return true;
    }
    const auto* wide = static_cast<const char16_t*>(text);
    const size_t length = BoundedLength(wide, limit);
    if constexpr (kIsWide<Unit>)
        WritePadded(spec, out, wide, length);
    else
    {
        const std::string converted = EncodeWide(wide, length, encoding);
        WritePadded(spec, out, converted.data(), converted.size());
    }
    return true;
}

template <typename Unit>
bool WritePointerFormat(const FormatSpecification& spec, VAListMSWrapper& args, PrintfOutput<Unit>& out)
{
    // %p takes no size prefix and always prints 16 upper-case hex digits, with no 0x, and ignores
    // width and flags.
    if (spec.sizeKind != kSizeNone)
        return false;
    const uint64_t value = uint64_t(uintptr_t(args.GetPointer()));
    for (int shift = 60; shift >= 0; shift -= 4)
        out.Put(Unit("0123456789ABCDEF"[(value >> shift) & 0xF]));
    return true;
}

template <typename Unit>
bool WritePercentEscaped(const FormatSpecification& spec, PrintfOutput<Unit>& out)
{
    out.Put(Unit(spec.letter));
    return true;
}

template <typename Unit>
bool IsDigit(Unit c)
{
    return c >= '0' && c <= '9';
}

template <typename Unit>
uint32_t ReadNumber(const Unit*& p, uint32_t limit)
{
    uint64_t value = 0;
    while (IsDigit(*p))
    {
        // Saturates at limit: a width of 99999999999 reads as UINT32_MAX.
        value = std::min<uint64_t>(value * 10 + uint64_t(*p - '0'), limit);
        ++p;
    }
    return uint32_t(value);
}

template <typename Unit>
int64_t PrintfHelperTemplate(Unit* buffer, uint64_t size, const Unit* format, VAListMSWrapper& args,
                             NStringEncoding encoding)
{
    if (format == nullptr)
        return -1;
    // A null buffer makes this a length query: size is taken as 0 and nothing is stored.
    PrintfOutput<Unit> out{buffer, buffer != nullptr ? size : 0};
    const Unit* p = format;
    while (*p != 0)
    {
        if (*p != '%')
        {
            out.Put(*p++);
            continue;
        }
        const Unit* start = ++p;
        FormatSpecification spec;

        bool widthFromArguments = false;
        // Flags may repeat in any order. '*' also supplies the width, so it ends the loop and no
        // width digits are read after it.
        for (bool flags = true; flags;)
        {
            switch (*p)
            {
            case ' ':
                if (spec.signMode != 2)
                    spec.signMode = 1;
                break;
            case '+':
                spec.signMode = 2;
                break;
            case '-':
                spec.leftJustify = true;
                break;
            case '0':
                spec.zeroPad = true;
                break;
            case '#':
                spec.alternateForm = true;
                break;
            case '*':
            {
                // A negative width from the arguments justifies left, as in C.
                const int32_t width = int32_t(args.GetInt32());
                if (width < 0)
                    spec.leftJustify = true;
                spec.width = width < 0 ? 0u - uint32_t(width) : uint32_t(width);
                widthFromArguments = true;
                flags = false;
                break;
            }
            default:
                flags = false;
                // continue skips the ++p, so the unit that ended the flags is read again as width
                // or what follows.
                continue;
            }
            ++p;
        }
        if (!widthFromArguments)
            spec.width = ReadNumber(p, kNoWidthLimit);

        if (*p == '.')
        {
            ++p;
            if (*p == '*')
            {
                ++p;
                const int32_t precision = int32_t(args.GetInt32());
                spec.precision = precision < 0 ? -1 : precision; // negative: none, as in C
            }
            else
                spec.precision = int32_t(ReadNumber(p, INT32_MAX));
        }

        switch (*p)
        {
        case 'I':
            if (p[1] == '6' && p[2] == '4')
            {
                spec.sizeKind = kSizeI64;
                p += 3;
            }
            else if (p[1] == '3' && p[2] == '2')
            {
                spec.sizeKind = kSizeI32;
                p += 3;
            }
            else
            {
                spec.sizeKind = kSizeI;
                ++p;
            }
            break;
        case 'z':
            spec.sizeKind = kSizeI;
            ++p;
            break;
        case 'h':
            spec.sizeKind = p[1] == 'h' ? kSizeHH : kSizeH;
            p += p[1] == 'h' ? 2 : 1;
            break;
        case 'l':
            spec.sizeKind = p[1] == 'l' ? kSizeLL : kSizeL;
            p += p[1] == 'l' ? 2 : 1;
            break;
        case 'w':
            spec.sizeKind = kSizeW;
            ++p;
            break;
        case 'L':
            spec.sizeKind = kSizeBigL;
            ++p;
            break;
        default:
            break;
        }

        // A format that ends inside a conversion fails; the format is never read past its terminator.
        if (*p == 0)
            return -1;
        // Widening through the unsigned type keeps a byte above 0x7F from sign-extending into a
        // letter's value.
        spec.letter = char16_t(std::make_unsigned_t<Unit>(*p));
        bool ok = false;
        switch (spec.letter)
        {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            ok = WriteIntegerFormat(spec, args, out);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            ok = WriteFloatFormat(spec, args, out);
            break;
        case 'c':
        case 'C':
            ok = WriteCharacterFormat(spec, args, out, encoding);
            break;
        case 's':
        case 'S':
        case 'Z':
            ok = WriteStringFormat(spec, args, out, encoding);
            break;
        case 'p':
            ok = WritePointerFormat(spec, args, out);
            break;
        case 'n': // never writes through the argument
            ok = false;
            break;
        default:
            // An unknown letter is printed as it is only when it came straight after '%', so "%%"
            // prints '%'; with any flag, width, precision or size before it, the call fails.
            ok = p == start && WritePercentEscaped(spec, out);
            break;
        }
        if (!ok)
            return -1;
        ++p;
    }
    // The terminator is written only if it fits; when the output was cut, the buffer is left
    // without one and the full count is still returned.
    if (out.count < out.size)
        out.buffer[out.count] = 0;
    // A count beyond INT64_MAX returns -1.
    return out.count > uint64_t(INT64_MAX) ? -1 : int64_t(out.count);
}
} // namespace

namespace Brixwin
{
// The encoding is used only to turn wide text and characters into narrow output.
int64_t MSVCStylePrintfHelper(char* buffer, uint64_t size, const char* format, VAListMSWrapper& args,
                              NStringEncoding encoding)
{
    return PrintfHelperTemplate(buffer, size, format, args, encoding);
}

int64_t MSVCStylePrintfHelperNative(char* buffer, uint64_t size, const char* format, VAListMSWrapper& args,
                                    NStringEncoding encoding)
{
    return PrintfHelperTemplate(buffer, size, format, args, encoding);
}

// In the wide form the encoding is unused, since wide text is copied unit for unit.
int64_t MSVCStylePrintfHelperW(char16_t* buffer, uint64_t size, const char16_t* format, VAListMSWrapper& args,
                               NStringEncoding encoding)
{
    return PrintfHelperTemplate(buffer, size, format, args, encoding);
}
} // namespace Brixwin
