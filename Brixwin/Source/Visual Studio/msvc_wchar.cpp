/*
 * C runtime string routines on null-terminated WCHAR text, worked one unit at a time rather than
 * through the platform's wide functions. The copy, length and lower-case routines return early on
 * a null pointer, while comparison and search do not check for one. Only lower-casing uses the
 * framework string class, and alphabetic tests beyond ASCII use the C locale.
 */
#include "Visual Studio/msvc_wchar.h"

#include <NString.h>

#include <clocale>
#include <cwctype>
#include <locale>
#include <string>

extern "C" {
WCHAR* vodir_wcsncpy_2(WCHAR* dst, const WCHAR* src, size_t n)
{
    if (dst == nullptr || src == nullptr)
        return dst;
    size_t i = 0;
    // As in wcsncpy, the rest up to n is zero-filled, and when src has n or more units no
    // terminator is written.
    for (; i < n && src[i] != 0; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

WCHAR* vodir_wcscpy_2(WCHAR* dst, const WCHAR* src)
{
    if (dst == nullptr || src == nullptr)
        return dst;
    size_t i = 0;
    // The terminator is copied too, before the loop stops.
    do
        dst[i] = src[i];
    while (src[i++] != 0);
    return dst;
}

size_t vodir_wcslen_2(const WCHAR* s)
{
    if (s == nullptr)
        return 0;
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

size_t vodir_wcsnlen_2(const WCHAR* s, size_t n)
{
    if (s == nullptr)
        return 0;
    size_t i = 0;
    while (i < n && s[i] != 0)
        ++i;
    return i;
}

int vodir_wcscmp_2(const WCHAR* a, const WCHAR* b)
{
    while (*a != 0 && *a == *b)
    {
        ++a;
        ++b;
    }
    // Units compare as unsigned 16-bit values, so 0xFFFF sorts after 'a'.
    return int(uint16_t(*a)) - int(uint16_t(*b));
}

WCHAR* vodir_wcsstr_2(const WCHAR* haystack, const WCHAR* needle)
{
    // The empty haystack is tested first, so an empty needle in an empty haystack gives null.
    if (*haystack == 0)
        return nullptr;
    if (*needle == 0)
        return const_cast<WCHAR*>(haystack);
    for (const WCHAR* start = haystack; *start != 0; ++start)
    {
        const WCHAR* h = start;
        const WCHAR* n = needle;
        while (*n != 0 && *h == *n)
        {
            ++h;
            ++n;
        }
        if (*n == 0)
            return const_cast<WCHAR*>(start);
    }
    return nullptr;
}

WCHAR* vodir_wcslwr_2(WCHAR* s)
{
    if (s == nullptr)
        return s;
    const size_t length = vodir_wcslen_2(s);
    std::u16string lower = NString(std::u16string_view(s, length)).GetLower().GetUTF16();
    // A lower-case form may be longer than its source; it is cut so that the string never grows past its
    // terminator. A cut never leaves half of a surrogate pair behind.
    size_t n = lower.size() < length ? lower.size() : length;
    if (n < lower.size() && n > 0 && lower[n - 1] >= 0xD800 && lower[n - 1] <= 0xDBFF)
        --n;
    for (size_t i = 0; i < n; ++i)
        s[i] = lower[i];
    // n never exceeds the old length, so this writes no further than where the old terminator was.
    s[n] = 0;
    return s;
}

int vodir_iswalpha_2(WCHAR c)
{
    if (c <= 0x7F)
        return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? 1 : 0;
    // Beyond ASCII, the answer depends on the current C locale's classification.
    return std::iswalpha(wint_t(c)) ? 1 : 0;
}

int vodir_iswdigit_2(WCHAR c)
{
    // Only the ASCII digits count.
    return (c >= '0' && c <= '9') ? 1 : 0;
}
}
