#include "Files/CWBrixNTFSFileSorter.h"

#include <cstdint>

namespace
{
// The code point at `at` of a name of at most MAX_PATH units, and how many units it took. A surrogate is
// joined with the unit after it without testing that one.
uint32_t CodeAt(const WCHAR* name, size_t at, size_t& used)
{
    const uint32_t unit = name[at];
    used = 1;
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    if (at + 1 >= MAX_PATH)
        return (unit - 0xD800) * 1024 + 0x10000;
    used = 2;
    return ((unit - 0xD800) & 0xFFFF) * 1024 + ((uint32_t(name[at + 1]) - 0xDC00) & 0xFFFF) + 0x10000;
}
} // namespace

bool CWBrixNTFSFileSorter::operator()(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) const
{
    size_t i = 0, j = 0;
    while (i < MAX_PATH && j < MAX_PATH)
    {
        size_t usedA = 0, usedB = 0;
        const uint32_t ca = CodeAt(a.cFileName, i, usedA);
        const uint32_t cb = CodeAt(b.cFileName, j, usedB);
        if (ca != cb)
            return ca < cb;
        if (ca == 0)
            return false;
        i += usedA;
        j += usedB;
    }
    return i >= MAX_PATH && j < MAX_PATH;
}
