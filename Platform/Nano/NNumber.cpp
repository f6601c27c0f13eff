/*
 * Parses text into a value tagged as signed, unsigned or real, then converts, prints and orders
 * it. SetValue(text) picks a base from the prefix, checks for a real form first and otherwise
 * reads integer digits. Each getter reads the union member that mKind selects and saturates
 * instead of wrapping. Compare builds on IsNegative, GetInt64 and GetUInt64, so mixed signed and
 * unsigned integers order exactly.
 */
#include "NNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Same set of blanks as C isspace in the default locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Any base other than 16 or 8 is treated as decimal.
bool IsDigitIn(char c, int base)
{
    if (base == 16)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (base == 8)
        return c >= '0' && c <= '7';
    return c >= '0' && c <= '9';
}
} // namespace

NNumber::NNumber(const NString& text)
{
    SetValue(text);
}

bool NNumber::SetValue(const NString& text)
{
    // Resetting first means every early false return leaves the value 0.
    SetValue(int64_t(0));
    const char* p = text.GetUTF8();
    const char* end = p + text.GetUTF8Size();
    while (p < end && IsBlank(*p))
        p++;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';

    int base = 10;
    const char* digits = p;
    // "0x" counts as hexadecimal only when a hex digit follows. "0xg" falls to the octal branch
    // and reads 0 from its leading zero.
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && end - p >= 3 && IsDigitIn(p[2], 16))
    {
        base = 16;
        digits = p + 2;
    }
    else if (p < end && p[0] == '0')
        base = 8;

    // The real check scans decimal digits even under base 8, so "089.5" reads as the real 89.5.
    // "09" stays octal and reads 0, because scanning stops at '9'.
    if (base != 16)
    {
        // A decimal point or an exponent after the digits makes a real, whatever the leading zero says.
        const char* q = p;
        while (q < end && IsDigitIn(*q, 10))
            q++;
        const bool hasDigits = q > p;
        bool real = false;
        // A point counts when digits come before it or a digit follows it, so "5." and ".5" are
        // reals, but a lone "." is not.
        if (q < end && *q == '.' && (hasDigits || (q + 1 < end && IsDigitIn(q[1], 10))))
            real = true;
        else if (hasDigits && q < end && (*q == 'e' || *q == 'E'))
        {
            // An exponent needs a digit after its optional sign, so "1e" and "1e+" stay the
            // integer 1.
            const char* e = q + 1;
            if (e < end && (*e == '+' || *e == '-'))
                e++;
            real = e < end && IsDigitIn(*e, 10);
        }
        if (real)
        {
            double value = 0.0;
            const auto result = std::from_chars(p, end, value, std::chars_format::general);
            if (result.ec == std::errc::result_out_of_range)
            {
                // Too large or too small for a double: infinity or zero with the sign.
                const char* exponent = std::strpbrk(p, "eE");
                // A '-' right after the exponent marker means underflow. "1e-400" gives 0 and
                // "1e400" gives infinity, and the sign is applied afterwards.
                const bool tiny = exponent != nullptr && exponent < end && exponent[1] == '-';
                value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            }
            else if (result.ec != std::errc())
                return false;
            SetValue(negative ? -value : value);
            return true;
        }
        // Text with neither digits nor a real form, such as "", "-" or "abc", fails with the value
        // 0.
        if (!hasDigits)
            return false;
    }

    const char* q = digits;
    while (q < end && IsDigitIn(*q, base))
        q++;
    if (q == digits)
    {
        // "0" followed by non-octal digits still reads 0.
        if (base == 8)
            return true;
        return false;
    }
    uint64_t magnitude = 0;
    // The sign was already consumed, so this reads only the magnitude. "-0x10" parses 16 here and
    // is negated below.
    const auto result = std::from_chars(digits, q, magnitude, base);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Beyond 64 bits: keep the size as a real.
        double value = 0.0;
        // Rebuilds the magnitude digit by digit in a double; (*c | 0x20) lowercases hex letters.
        // "18446744073709551616" becomes the real 1.8446744073709552e19.
        for (const char* c = digits; c < q; c++)
            value = value * base + (*c <= '9' ? *c - '0' : (*c | 0x20) - 'a' + 10);
        SetValue(negative ? -value : value);
        return true;
    }
    if (!negative)
    {
        // Non-negative values that fit int64 are stored as Signed and larger ones as Unsigned, so
        // "9223372036854775808" becomes Unsigned.
        if (magnitude <= uint64_t(std::numeric_limits<int64_t>::max()))
            SetValue(int64_t(magnitude));
        else
            SetValue(magnitude);
    }
    else if (magnitude <= uint64_t(std::numeric_limits<int64_t>::max()) + 1)
        SetValue(int64_t(0 - magnitude));
    else
        SetValue(-double(magnitude));
    return true;
}

bool NNumber::IsNegative() const
{
    switch (mKind)
    {
        case Kind::Signed:
            return mSigned < 0;
        case Kind::Unsigned:
            return false;
        case Kind::Real:
            return mReal < 0.0;
    }
    return false;
}

bool NNumber::GetBool() const
{
    switch (mKind)
    {
        case Kind::Signed:
            return mSigned != 0;
        case Kind::Unsigned:
            return mUnsigned != 0;
        case Kind::Real:
            // NaN counts as false, like zero.
            return mReal != 0.0 && !std::isnan(mReal);
    }
    return false;
}

int64_t NNumber::GetInt64() const
{
    switch (mKind)
    {
        case Kind::Signed:
            return mSigned;
        case Kind::Unsigned:
            return mUnsigned > uint64_t(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : int64_t(mUnsigned);
        case Kind::Real:
            if (std::isnan(mReal))
                return 0;
            // This literal rounds to 2^63 as a double, so the test catches every double too large
            // for int64. -2^63 is exact, so the next test is exact too.
            if (mReal >= 9223372036854775807.0)
                return std::numeric_limits<int64_t>::max();
            if (mReal <= -9223372036854775808.0)
                return std::numeric_limits<int64_t>::min();
            // The cast truncates toward zero: -2.7 gives -2.
            return int64_t(mReal);
    }
    return 0;
}

uint64_t NNumber::GetUInt64() const
{
    switch (mKind)
    {
        case Kind::Signed:
            return mSigned < 0 ? 0 : uint64_t(mSigned);
        case Kind::Unsigned:
            return mUnsigned;
        case Kind::Real:
            if (std::isnan(mReal) || mReal <= 0.0)
                return 0;
            // This literal rounds to 2^64, the first double beyond uint64.
            if (mReal >= 18446744073709551615.0)
                return std::numeric_limits<uint64_t>::max();
            return uint64_t(mReal);
    }
    return 0;
}

double NNumber::GetFloat64() const
{
    switch (mKind)
    {
        case Kind::Signed:
            return double(mSigned);
        case Kind::Unsigned:
            return double(mUnsigned);
        case Kind::Real:
            return mReal;
    }
    return 0.0;
}

NString NNumber::GetString() const
{
    // 64 bytes holds any 64-bit integer and the shortest round-trip form of any double.
    char buffer[64];
    std::to_chars_result result{};
    switch (mKind)
    {
        case Kind::Signed:
            result = std::to_chars(buffer, buffer + sizeof(buffer), mSigned);
            break;
        case Kind::Unsigned:
            result = std::to_chars(buffer, buffer + sizeof(buffer), mUnsigned);
            break;
        case Kind::Real:
            if (std::isnan(mReal))
                return "nan";
            if (std::isinf(mReal))
                return mReal < 0 ? "-inf" : "inf";
            result = std::to_chars(buffer, buffer + sizeof(buffer), mReal);
            break;
    }
    return NString(std::string_view(buffer, size_t(result.ptr - buffer)));
}

int NNumber::Compare(const NNumber& other) const
{
    // Exact integer order: every negative integer fits int64 (an Unsigned is never negative), and
    // every non-negative one fits uint64. So Unsigned 2^64-1 against Signed 5 compares without
    // loss.
    if (IsInteger() && other.IsInteger())
    {
        const bool negA = IsNegative(), negB = other.IsNegative();
        if (negA != negB)
            return negA ? -1 : 1;
        if (negA)
        {
            const int64_t a = GetInt64(), b = other.GetInt64();
            return a < b ? -1 : a > b ? 1 : 0;
        }
        const uint64_t a = GetUInt64(), b = other.GetUInt64();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    // A real on either side sends both through double. Integers above 2^53 may round there, so
    // Signed 2^53+1 equals Real 2^53.
    const double a = GetFloat64(), b = other.GetFloat64();
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) == std::isnan(b) ? 0 : std::isnan(a) ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}
