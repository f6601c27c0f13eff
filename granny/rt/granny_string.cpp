/*
 * Null-tolerant C-string helpers: length, ordered and equality comparison that a global callback
 * can override, ASCII case-folded equality, copying, wildcard matching that records what the
 * wildcards consumed, and decimal parsing. Each parser takes an optional sign and then digits, and
 * stops at the first other character.
 */
#include "granny_string.h"

#include <math.h>

#include "granny_log.h"

namespace granny
{

// When set, the OrCallback comparisons use it instead of byte comparison.
string_comparison_callback* StringComparisonCallback = nullptr;

const char LowerCaseDigitTable[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char UpperCaseDigitTable[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

namespace
{
// Folds ASCII letters only.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
} // namespace

int32 StringLength(const char* text)
{
    if (!text)
        return 0;
    int32 length = 0;
    while (text[length])
        ++length;
    return length;
}

bool StringsAreEqual(const char* a, const char* b)
{
    return StringDifferenceInternal(a, b) == 0;
}

int32 StringDifferenceInternal(const char* first, const char* second)
{
    // Null sorts before any string, and two nulls are equal.
    if (!first)
        return second ? -1 : 0;
    if (!second)
        return 1;
    while (*first && *first == *second)
    {
        ++first;
        ++second;
    }
    // Bytes compare as signed 8-bit values, so bytes 0x80 and above sort before ASCII. For
    // example, "a" against "b" gives -1.
    return int32(int8(*first)) - int32(int8(*second));
}

int32 StringDifference(const char* first, const char* second)
{
    return StringDifferenceInternal(first, second);
}

int32 StringDifferenceOrCallback(const char* first, const char* second)
{
    if (StringComparisonCallback)
        return StringComparisonCallback(first, second);
    return StringDifferenceInternal(first, second);
}

bool StringsAreEqualOrCallback(const char* a, const char* b)
{
    return StringDifferenceOrCallback(a, b) == 0;
}

bool StringsAreEqualLowercaseOrCallback(const char* a, const char* b)
{
    // A set callback replaces case folding entirely.
    if (StringComparisonCallback)
        return StringComparisonCallback(a, b) == 0;
    // Null equals only null.
    if (!a || !b)
        return a == b;
    while (*a && FoldCase(*a) == FoldCase(*b))
    {
        ++a;
        ++b;
    }
    return FoldCase(*a) == FoldCase(*b);
}

int32 CopyString(const char* source, char* dest)
{
    GrannyCheck(source && dest, StringLogMessage, 0);
    int32 count = 0;
    // The terminator is copied too, so "abc" returns 4.
    while ((dest[count] = source[count]) != 0)
        ++count;
    return count + 1;
}

bool IsDecimal(char c)
{
    return c >= '0' && c <= '9';
}

bool IsPlainWildcard(const char* pattern)
{
    // A null pattern also counts as a plain wildcard.
    return !pattern || (pattern[0] == '*' && pattern[1] == 0);
}

namespace
{

bool IsWildcardStop(char c)
{
    return c == 0 || c == '*' || c == '?' || c == ';';
}

// A ';' ends the pattern just as NUL does. Literal characters are compared with case folding and
// are not captured; only '?' and '*' write to captured.
bool MatchFrom(const char* name, const char* pattern, char* captured)
{
    for (;;)
    {
        char p = *pattern;
        if (p == 0 || p == ';')
        {
            *captured = 0;
            return *name == 0;
        }
        // '?' takes one character, or none at the end of the name, leaving the end check to
        // decide.
        if (p == '?')
        {
            if (*name)
                *captured++ = *name++;
            ++pattern;
            continue;
        }
        if (p == '*')
        {
            const char* run = pattern + 1;
            // A '*' followed by a stop character takes the rest of the name.
            if (IsWildcardStop(*run))
            {
                while (*name)
                    *captured++ = *name++;
                pattern = run;
                continue;
            }
            // Otherwise the literal run after '*' is matched exactly, at each position from the
            // earliest onward. The skipped text is captured before recursing, so the shortest
            // capture wins. For example, "arm_left" against "*_left" captures "arm".
            int32 runLength = 0;
            while (!IsWildcardStop(run[runLength]))
                ++runLength;
            for (const char* at = name; *at; ++at)
            {
                int32 k = 0;
                while (k < runLength && at[k] == run[k])
                    ++k;
                if (k < runLength)
                    continue;
                char* out = captured;
                for (const char* c = name; c < at; ++c)
                    *out++ = *c;
                if (MatchFrom(at, run, out))
                    return true;
            }
            *captured = 0;
            return false;
        }
        if (FoldCase(*name) != FoldCase(p) || *name == 0)
        {
            *captured = 0;
            return false;
        }
        ++name;
        ++pattern;
    }
}

} // namespace

bool WildCardMatch(const char* name, const char* pattern, char* captured)
{
    GrannyCheck(name && captured, StringLogMessage, true);
    // A null pattern matches and captures the whole name.
    if (!pattern)
    {
        CopyString(name, captured);
        return true;
    }
    return MatchFrom(name, pattern, captured);
}

int32 ConvertToInt32(const char* text)
{
    if (!text)
        return 0;
    double sign = 1.0;
    if (*text == '-' || *text == '+')
        sign = (*text++ == '-') ? -1.0 : 1.0;
    double value = 0.0;
    while (IsDecimal(*text))
        value = value * 10.0 + double(*text++ - '0');
    // Adding 0.5 to the whole-number value does not change a non-negative result, since the
    // conversion truncates.
    float result = float(sign * value) + 0.5f;
    // Values beyond the int32 range saturate, so "3000000000" gives INT32_MAX.
    if (!(result > -2147483648.0f && result < 2147483648.0f))
        return result > 0 ? INT32_MAX : INT32_MIN;
    return int32(truncf(result));
}

uint32 ConvertToUInt32(const char* text)
{
    if (!text)
        return 0;
    double sign = 1.0;
    if (*text == '-' || *text == '+')
        sign = (*text++ == '-') ? -1.0 : 1.0;
    double value = 0.0;
    while (IsDecimal(*text))
        value = value * 10.0 + double(*text++ - '0');
    double result = sign * value + 0.5;
    // Negative input gives 0: "-5" becomes -4.5, which fails the test.
    if (!(result >= 0.0))
        return 0;
    if (result >= 4294967296.0)
        return UINT32_MAX;
    return uint32(result);
}

real32 ConvertToReal32(const char* text, bool allowFraction)
{
    if (!text)
        return 0.0f;
    double sign = 1.0;
    if (*text == '-' || *text == '+')
        sign = (*text++ == '-') ? -1.0 : 1.0;
    double value = 0.0;
    while (IsDecimal(*text))
        value = value * 10.0 + double(*text++ - '0');
    // The fraction is read only when allowed. Otherwise parsing stops at '.', so "2.5" gives 2.
    // There is no exponent form.
    if (allowFraction && *text == '.')
    {
        ++text;
        double weight = 0.1;
        while (IsDecimal(*text))
        {
            value += weight * double(*text++ - '0');
            weight *= 0.1;
        }
    }
    return real32(sign * value);
}

} // namespace granny
