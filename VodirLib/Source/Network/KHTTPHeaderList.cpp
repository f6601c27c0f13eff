/*
 * Case-insensitive editing and lookup over the ordered vector of header pairs. Every method walks
 * the list front to back and decides matches only through IsSameName, so SetValue and GetValue act
 * on the first match, while GetValues, HasValue and RemoveValues consider every match.
 */
#include "Network/KHTTPHeaderList.h"

#include <algorithm>
#include <strings.h>

bool KHTTPHeaderList::IsSameName(const NString& a, const NString& b)
{
    // Header names are ASCII tokens; anything else is compared with full case folding.
    if (a.GetUTF8Size() == b.GetUTF8Size() && strcasecmp(a.GetUTF8(), b.GetUTF8()) == 0)
        return true;
    // Reached when the byte lengths differ or strcasecmp finds no match; the fast path above only
    // confirms matches, so names that differ only in non-ASCII case still end up here.
    return a.EqualTo(b, kNStringNoCase);
}

void KHTTPHeaderList::SetValue(const NString& name, NString value)
{
    // Only the first match is replaced; a later header with the same name, added through AddValue,
    // keeps its old value.
    for (KHTTPHeader& header : *this)
    {
        if (IsSameName(header.name, name))
        {
            header.value = std::move(value);
            return;
        }
    }
    push_back(KHTTPHeader{name, std::move(value)});
}

void KHTTPHeaderList::AddValue(const NString& name, NString value)
{
    push_back(KHTTPHeader{name, std::move(value)});
}

NString KHTTPHeaderList::GetValue(const NString& name) const
{
    for (const KHTTPHeader& header : *this)
        if (IsSameName(header.name, name))
            return header.value;
    // An empty result cannot tell an absent header from one whose value is empty; HasValue tells
    // them apart.
    return NString();
}

std::vector<NString> KHTTPHeaderList::GetValues(const NString& name) const
{
    std::vector<NString> values;
    for (const KHTTPHeader& header : *this)
        if (IsSameName(header.name, name))
            values.push_back(header.value);
    return values;
}

bool KHTTPHeaderList::HasValue(const NString& name) const
{
    return std::any_of(begin(), end(), [&](const KHTTPHeader& header) { return IsSameName(header.name, name); });
}

size_t KHTTPHeaderList::RemoveValues(const NString& name)
{
    const size_t before = size();
    // remove_if keeps the surviving headers in their original relative order, so the list stays in
    // insertion order.
    erase(std::remove_if(begin(), end(), [&](const KHTTPHeader& header) { return IsSameName(header.name, name); }),
          end());
    return before - size();
}
