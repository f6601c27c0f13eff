/*
 * Gives the 16-byte GUID record, its id aliases and a byte-for-byte equality, plus a macro that
 * declares a named constant GUID from its eleven parts.
 */
#pragma once

// Globally unique identifiers in their Windows layout.

#include "windef.h"

#include <cstring>

namespace Brixwin
{
struct GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPCGUID = const GUID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    // Comparing raw bytes is sound because the fields sum to exactly 16 bytes, which leaves no
    // padding.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(REFGUID a, REFGUID b)
{
    return IsEqualGUID(a, b);
}
} // namespace Brixwin

using namespace Brixwin;

#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                        \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
