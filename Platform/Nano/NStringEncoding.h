#pragma once

#include <cstddef>
#include <cstdint>

// Text encodings, in a fixed order that stored values depend on.
enum class NStringEncoding : uint32_t
{
    UTF8,
    UTF16, // host byte order
    UTF16BE,
    UTF16LE,
    UTF32, // host byte order
    UTF32BE,
    UTF32LE,
    ASCII,
    MacRoman,
    ISOLatin1,
    WindowsLatin1,
};

inline constexpr uint32_t kNStringEncodingCount = 11;

// Whether the value names one of the encodings above.
bool NStringEncodingIsValid(NStringEncoding encoding);

// Size in bytes of one code unit (1, 2 or 4); also the size of the terminator.
size_t NStringEncodingGetUnitSize(NStringEncoding encoding);

// Whether bytes 0-127 are ASCII in this encoding.
bool NStringEncodingIsASCIICompatible(NStringEncoding encoding);

// Host-order forms resolved to their explicit byte order.
NStringEncoding NStringEncodingGetNative(NStringEncoding encoding);

// A readable name ("UTF-8", "Windows-1252", ...); "unknown" for values outside the enumeration.
const char* NStringEncodingGetName(NStringEncoding encoding);
