#pragma once

#include <windows.h>

#include <NString.h>

// A class or property name as Windows passes it: text, or a 16-bit number (an atom, MAKEINTATOM) in place
// of the pointer. Names compare without regard to case.
struct BrixResourceName
{
    uint16_t number = 0; // used when the name is empty
    NString name;

    bool IsNumber() const { return name.IsEmpty(); }

    static BrixResourceName FromNarrow(const char* text);
    static BrixResourceName FromWide(const WCHAR* text);
    static BrixResourceName FromNumber(uint16_t number) { return BrixResourceName{number, NString()}; }

    bool operator==(const BrixResourceName& other) const;
    // Numbers first, then names in case-insensitive order.
    bool operator<(const BrixResourceName& other) const;

    // The order of window property keys: names that differ only in case are two keys.
    struct CaseSensitiveLess
    {
        bool operator()(const BrixResourceName& a, const BrixResourceName& b) const;
    };
};
