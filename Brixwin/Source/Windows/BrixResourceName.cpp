/*
 * Builds resource names from the pointer-or-atom arguments of the A and W entry points, and
 * compares them. Numbers match only numbers, while names compare case-insensitively except under
 * CaseSensitiveLess.
 */
#include "Windows/BrixResourceName.h"

#include "Text/BrixNarrowText.h"

namespace
{
// A pointer value below 65536 is taken as a MAKEINTATOM number, not text, so a null pointer
// becomes number 0.
bool IsNumberPointer(const void* text)
{
    return (reinterpret_cast<uintptr_t>(text) >> 16) == 0;
}
} // namespace

BrixResourceName BrixResourceName::FromNarrow(const char* text)
{
    if (IsNumberPointer(text))
        return FromNumber(uint16_t(reinterpret_cast<uintptr_t>(text)));
    // Text that converts to an empty string also counts as a number, with number 0.
    return BrixResourceName{0, Brixwin::NarrowToString(text)};
}

BrixResourceName BrixResourceName::FromWide(const WCHAR* text)
{
    if (IsNumberPointer(text))
        return FromNumber(uint16_t(reinterpret_cast<uintptr_t>(text)));
    return BrixResourceName{0, Brixwin::WideToString(text)};
}

bool BrixResourceName::operator==(const BrixResourceName& other) const
{
    if (IsNumber() || other.IsNumber())
        return IsNumber() && other.IsNumber() && number == other.number;
    return name.EqualTo(other.name, kNStringNoCase);
}

// Any number sorts before any name; for example, number 5 comes before the name "a".
bool BrixResourceName::operator<(const BrixResourceName& other) const
{
    if (IsNumber() != other.IsNumber())
        return IsNumber();
    if (IsNumber())
        return number < other.number;
    return name.Compare(other.name, kNStringNoCase) < 0;
}

bool BrixResourceName::CaseSensitiveLess::operator()(const BrixResourceName& a,
                                                     const BrixResourceName& b) const
{
    if (a.IsNumber() != b.IsNumber())
        return a.IsNumber();
    if (a.IsNumber())
        return a.number < b.number;
    return a.name.Compare(b.name) < 0;
}
