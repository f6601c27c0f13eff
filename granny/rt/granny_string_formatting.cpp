/*
 * A small printf-like formatter that writes into a caller's buffer through text_out, which
 * silently drops characters beyond its room. ConvertToStringList walks the format, skipping flags
 * and widths, reading a precision and an I64/I32 size prefix, and then sends each argument to
 * PutSigned, PutUnsigned or PutReal. Its output always ends with a terminator, and the returned
 * count excludes that terminator. ConvertInt32ToString and ConvertReal64ToString use the whole
 * buffer and write no terminator.
 */
#include "granny_string_formatting.h"

#include <math.h>
#include <string.h>

#include "granny_string.h"

namespace granny
{

namespace
{

// Output cursor that keeps one byte for the terminator when it is asked to.
struct text_out
{
    char* Dest;
    // Most characters Put will store.
    uint32 Room;
    // Characters stored so far; never more than Room.
    uint32 Written;

    void Put(char c)
    {
        if (Room > Written)
            Dest[Written++] = c;
    }
};

void PutUnsigned(text_out& out, uint64 value, uint32 base, const char* digits)
{
    // 72 bytes exceed the 64 digits a 64-bit value needs in base 2.
    char scratch[72];
    int count = 0;
    // The do-while emits one digit for zero. Digits come out least significant first and are then
    // written in reverse.
    do
    {
        scratch[count++] = digits[value % base];
        value /= base;
    } while (value);
    while (count)
        out.Put(scratch[--count]);
}

void PutSigned(text_out& out, int64 value, uint32 base, const char* digits)
{
    if (value < 0)
    {
        out.Put('-');
        // Negating through uint64 also handles INT64_MIN. For example, -5 prints '-' and then 5.
        PutUnsigned(out, uint64(0) - uint64(value), base, digits);
    }
    else
        PutUnsigned(out, uint64(value), base, digits);
}

void PutReal(text_out& out, uint32 precision, const char* digits, real64 value, real64 base)
{
    // Zero prints "0." followed by precision zeros, such as "0.00" for precision 2. Negative zero
    // also lands here, with no sign.
    if (value == 0.0)
    {
        out.Put(digits[0]);
        out.Put('.');
        for (uint32 i = 0; i < precision; ++i)
            out.Put(digits[0]);
        return;
    }
    if (isnan(value) || isinf(value))
    {
        const char* text;
        if (isnan(value))
        {
            uint64 bits;
            memcpy(&bits, &value, 8);
            // Bit 51 is the quiet bit of an IEEE double NaN.
            text = (bits & (uint64(1) << 51)) ? "(qnan)" : "(snan)";
        }
        else
            text = value < 0 ? "(-infinity)" : "(infinity)";
        while (*text)
            out.Put(*text++);
        return;
    }
    if (value < 0)
    {
        out.Put('-');
        value = -value;
    }
    // Bases outside 2..36 fall back to 10.
    uint32 ibase = (base >= 2.0 && base <= 36.0) ? uint32(base) : 10u;
    // The whole part goes through float and is split into digits by repeated division. At most 64
    // digits are kept.
    float whole = truncf(float(value));
    char scratch[64];
    int count = 0;
    if (whole < 1.0f)
        scratch[count++] = digits[0];
    while (whole >= 1.0f && count < (int)sizeof(scratch))
    {
        float next = truncf(whole / float(ibase));
        int digit = int(whole - next * float(ibase));
        // This guards against float rounding producing a digit out of range.
        if (digit < 0 || digit >= int(ibase))
            digit = 0;
        scratch[count++] = digits[digit];
        whole = next;
    }
    while (count)
        out.Put(scratch[--count]);
    out.Put('.');
    float fraction = float(fabs(value - trunc(value)));
    double scale = 1.0;
    for (uint32 k = 1; k <= precision; ++k)
    {
        scale *= ibase;
        // Fraction digit k is floor(fraction * base^k) mod base. For example, 1.75 with precision
        // 2 gives floor(7.5) = 7, then 75 mod 10 = 5, so "1.75".
        double digit = fmod(floor(double(fraction) * scale), double(ibase));
        out.Put(digits[int(digit)]);
    }
}

} // namespace

uint32 ConvertInt32ToString(uint32 bufferSize, char* dest, int32 value, uint32 base, const char* digits)
{
    if (!dest || base < 2 || base > 36)
        return 0;
    // The whole bufferSize is room, so nothing is reserved for a terminator.
    text_out out = {dest, bufferSize, 0};
    PutSigned(out, value, base, digits ? digits : LowerCaseDigitTable);
    return out.Written;
}

uint32 ConvertReal64ToString(uint32 bufferSize, char* dest, uint32 precision, const char* digits, real64 value,
                             real64 base)
{
    if (!dest)
        return 0;
    text_out out = {dest, bufferSize, 0};
    PutReal(out, precision, digits ? digits : LowerCaseDigitTable, value, base);
    return out.Written;
}

uint32 ConvertToStringList(uint32 bufferSize, char* dest, const char* format, va_list args)
{
    // A zero-size buffer gets nothing written, not even a terminator.
    if (!dest || bufferSize == 0)
        return 0;
    // One byte is always kept for the terminator.
    text_out out = {dest, bufferSize - 1, 0};
    if (!format)
        format = "";
    while (*format)
    {
        char c = *format++;
        if (c != '%')
        {
            out.Put(c);
            continue;
        }
        // Flags and width digits are skipped, so no padding is ever applied.
        while (*format == ' ' || *format == '#' || *format == '+' || *format == '-' || *format == '0')
            ++format;
        while (IsDecimal(*format))
            ++format;
        // A '*' width still consumes its int argument, so later arguments stay aligned.
        if (*format == '*')
        {
            (void)va_arg(args, int);
            ++format;
        }
        // The precision is used only by %f.
        uint32 precision = 6;
        if (*format == '.')
        {
            ++format;
            precision = 0;
            while (IsDecimal(*format))
                precision = precision * 10 + uint32(*format++ - '0');
        }
        bool wide = false;
        if (*format == 'I')
        {
            ++format;
            wide = true;
            if (format[0] == '6' && format[1] == '4')
                format += 2;
            else if (format[0] == '3' && format[1] == '2')
            {
                format += 2;
                wide = false;
            }
        }
        char conversion = *format;
        // A '%' at the very end stops formatting.
        if (!conversion)
            break;
        ++format;
        switch (conversion)
        {
        case 'd':
        case 'i':
            PutSigned(out, wide ? va_arg(args, int64) : int64(va_arg(args, int32)), 10, LowerCaseDigitTable);
            break;
        case 'u':
            PutUnsigned(out, wide ? va_arg(args, uint64) : uint64(va_arg(args, uint32)), 10, LowerCaseDigitTable);
            break;
        case 'x':
            PutUnsigned(out, wide ? va_arg(args, uint64) : uint64(va_arg(args, uint32)), 16, LowerCaseDigitTable);
            break;
        case 'X':
            PutUnsigned(out, wide ? va_arg(args, uint64) : uint64(va_arg(args, uint32)), 16, UpperCaseDigitTable);
            break;
        case 'o':
            PutUnsigned(out, wide ? va_arg(args, uint64) : uint64(va_arg(args, uint32)), 8, LowerCaseDigitTable);
            break;
        case 'c':
            out.Put(char(va_arg(args, int) & 0xFF));
            break;
        case 's':
        {
            // A null %s argument prints nothing.
            const char* text = va_arg(args, const char*);
            while (text && *text)
                out.Put(*text++);
            break;
        }
        case 'l':
        {
            // %l takes a count and then a pointer, and prints until the count or a NUL, whichever
            // comes first.
            int count = va_arg(args, int);
            const char* text = va_arg(args, const char*);
            for (int i = 0; text && i < count && text[i]; ++i)
                out.Put(text[i]);
            break;
        }
        case 'f':
            PutReal(out, precision, LowerCaseDigitTable, va_arg(args, double), 10.0);
            break;
        case 'C':
        case 'E':
        case 'G':
        case 'S':
        case 'e':
        case 'g':
        // These conversions produce no output and read no argument.
        case 'n':
            break;
        default:
            // Any other conversion character is printed as is, so "%%" gives "%".
            out.Put(conversion);
            break;
        }
    }
    // Written is at most bufferSize - 1, so the terminator always fits.
    dest[out.Written] = 0;
    return out.Written;
}

uint32 ConvertToStringVar(uint32 bufferSize, char* dest, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    uint32 result = ConvertToStringList(bufferSize, dest, format, args);
    va_end(args);
    return result;
}

} // namespace granny
