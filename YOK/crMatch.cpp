#include "crMatch.h"

namespace YOK
{

namespace
{

bool Same(char a, char b, bool noCase)
{
    if (a == b)
        return true;
    if (!noCase)
        return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return fold(a) == fold(b);
}

} // namespace

bool Match(const char* pattern, const char* text, uint32_t flags)
{
    if (pattern == nullptr || text == nullptr)
        return false;
    const bool noCase = (flags & MatchNoCase) != 0;
    const bool backtrack = (flags & MatchBacktrack) != 0;
    const char* p = pattern;
    const char* t = text;
    const char* starPattern = nullptr; // the literal after the last wildcard run
    const char* starText = nullptr;    // where that literal was last placed

    // Places the literal at *p at the first match from t on.
    auto settle = [&]() -> bool {
        while (*t != 0 && !Same(*t, *p, noCase))
            ++t;
        if (*t == 0)
            return false;
        starPattern = p;
        starText = t;
        return true;
    };

    for (;;)
    {
        if (*p == '*')
        {
            unsigned need = 0;
            while (*p == '*' || *p == '?')
                need += *p++ == '?';
            for (; need > 0; --need)
            {
                if (*t == 0)
                    return false;
                ++t;
            }
            if (*p == 0)
                return true;
            if (!settle())
                return false;
            continue;
        }
        if (*p == 0 && *t == 0)
            return true;
        if (*p != 0 && *t != 0 && (*p == '?' || Same(*p, *t, noCase)))
        {
            ++p;
            ++t;
            continue;
        }
        // Mismatch: only a backtracking match lets the last "*" absorb one more character.
        if (!backtrack || starPattern == nullptr)
            return false;
        p = starPattern;
        t = starText + 1;
        if (!settle())
            return false;
    }
}

} // namespace YOK
