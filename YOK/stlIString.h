/*
 * Case-insensitive character traits for std::basic_string: every character is folded with tolower
 * on its unsigned value before equality, ordering and search, so istring compares, finds and sorts
 * regardless of case.
 */
#pragma once

// A string whose comparisons and ordering ignore the case of ASCII letters.

#include <cctype>
#include <string>

namespace YOK
{

struct TNoCaseCharTraits : std::char_traits<char>
{
    static char Fold(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }
    static bool eq(char a, char b) { return Fold(a) == Fold(b); }
    // Folded bytes are compared as unsigned, so characters above 0x7F sort after all ASCII ones.
    static bool lt(char a, char b) { return static_cast<unsigned char>(Fold(a)) < static_cast<unsigned char>(Fold(b)); }
    static int compare(const char* a, const char* b, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            if (lt(a[i], b[i]))
                return -1;
            if (lt(b[i], a[i]))
                return 1;
        }
        return 0;
    }
    static const char* find(const char* s, size_t n, char c)
    {
        for (size_t i = 0; i < n; ++i)
            if (eq(s[i], c))
                return s + i;
        return nullptr;
    }
};

using istring = std::basic_string<char, TNoCaseCharTraits>;

} // namespace YOK
