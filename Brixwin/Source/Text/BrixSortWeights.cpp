/*
 * Builds a compile-time weight table for ASCII and compares UTF-16 strings by it in two ways.
 * CompareStringWeights compares weight by weight, lower-casing both texts first when asked.
 * CompareStringWords uses word sort, where apostrophes and hyphens are skipped and only break
 * ties. Both go through LexicalCharConvert, so any unit from 128 up sorts after all of ASCII by
 * its own value.
 */
#include "Text/BrixSortWeights.h"

#include <NString.h>

#include <array>

namespace
{
// The position of each byte in order becomes its weight, so order must list every ASCII value
// exactly once: 9 + 18 + 1 + 3 + 5 + 40 + 52 = 128 entries fill it.
constexpr std::array<uint16_t, 128> MakeLexicalTable()
{
    std::array<uint8_t, 128> order{};
    size_t n = 0;
    for (int c = 0x00; c <= 0x08; c++)
        order[n++] = uint8_t(c);
    for (int c = 0x0E; c <= 0x1F; c++)
        order[n++] = uint8_t(c);
    order[n++] = 0x7F;
    for (char c : std::string_view("'- "))
        order[n++] = uint8_t(c);
    for (int c = 0x09; c <= 0x0D; c++)
        order[n++] = uint8_t(c);
    for (char c : std::string_view("!\"#$%&()*,./:;?@[\\]^_`{|}~+<=>0123456789"))
        order[n++] = uint8_t(c);
    for (char c = 'a'; c <= 'z'; c++)
    {
        order[n++] = uint8_t(c);
        order[n++] = uint8_t(c - 'a' + 'A');
    }
    std::array<uint16_t, 128> weights{};
    for (size_t i = 0; i < order.size(); i++)
        weights[order[i]] = uint16_t(i);
    return weights;
}

constexpr std::array<uint16_t, 128> kLexicalTable = MakeLexicalTable();

bool IsWordSeparator(WCHAR unit)
{
    return unit == u'\'' || unit == u'-';
}
} // namespace

namespace Brixwin
{
uint32_t LexicalCharConvert(WCHAR unit)
{
    return unit < 128 ? kLexicalTable[unit] : uint32_t(unit);
}

int CompareStringWeights(std::u16string a, std::u16string b, bool ignoreCase)
{
    if (ignoreCase)
    {
        a = Lower(a);
        b = Lower(b);
    }
    // Only the shared prefix is compared by weight; if it matches, the shorter text sorts first,
    // so "ab" comes before "abc".
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; i++)
    {
        const uint32_t wa = LexicalCharConvert(a[i]);
        const uint32_t wb = LexicalCharConvert(b[i]);
        if (wa != wb)
            return wa < wb ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    if (a.size() == b.size())
        return CSTR_EQUAL;
    return a.size() < b.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

int CompareStringWords(const std::u16string& a, const std::u16string& b)
{
    // Records which text skipped a separator first; it matters only when the texts match once
    // separators are dropped.
    enum Tie
    {
        kNoTie,
        kFirstSkipped,
        kSecondSkipped
    } tie = kNoTie;
    size_t i = 0, j = 0;
    for (;;)
    {
        if (i == a.size())
        {
            if (j < b.size())
                return -1;
            // Both texts ended: the one that skipped first sorts after. For "co-op" against
            // "coop", the hyphen is skipped in the first text and the result is 1.
            return tie == kFirstSkipped ? 1 : tie == kSecondSkipped ? -1 : 0;
        }
        if (j == b.size())
            return 1;
        // Equal units advance both sides, a separator present in both included, and set no tie.
        if (a[i] == b[j])
        {
            i++;
            j++;
        }
        else if (IsWordSeparator(a[i]))
        {
            i++;
            if (tie == kNoTie)
                tie = kFirstSkipped;
        }
        else if (IsWordSeparator(b[j]))
        {
            j++;
            if (tie == kNoTie)
                tie = kSecondSkipped;
        }
        else
            return LexicalCharConvert(a[i]) < LexicalCharConvert(b[j]) ? -1 : 1;
    }
}
} // namespace Brixwin
