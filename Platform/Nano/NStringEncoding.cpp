/*
 * Answers fixed questions about NStringEncoding values: whether a value is in range, how many
 * bytes one code unit takes, whether bytes below 0x80 mean ASCII, which byte order UTF-16 and
 * UTF-32 take on this machine, and a display name. NStringEncoder uses GetNative and GetUnitSize
 * to choose its decode branch and to size its reserve and terminator.
 */
#include "NStringEncoding.h"

#include <bit>

bool NStringEncodingIsValid(NStringEncoding encoding)
{
    // An integer cast to an out-of-range value is rejected here, so later switches only see values
    // below kNStringEncodingCount.
    return uint32_t(encoding) < kNStringEncodingCount;
}

size_t NStringEncodingGetUnitSize(NStringEncoding encoding)
{
    switch (encoding)
    {
        case NStringEncoding::UTF16:
        case NStringEncoding::UTF16BE:
        case NStringEncoding::UTF16LE:
            return 2;
        case NStringEncoding::UTF32:
        case NStringEncoding::UTF32BE:
        case NStringEncoding::UTF32LE:
            return 4;
        // UTF-8 and the single-byte encodings use one-byte units.
        default:
            return 1;
    }
}

bool NStringEncodingIsASCIICompatible(NStringEncoding encoding)
{
    switch (encoding)
    {
        case NStringEncoding::UTF8:
        case NStringEncoding::ASCII:
        case NStringEncoding::MacRoman:
        case NStringEncoding::ISOLatin1:
        case NStringEncoding::WindowsLatin1:
            return true;
        default:
            return false;
    }
}

NStringEncoding NStringEncodingGetNative(NStringEncoding encoding)
{
    // Decided at compile time from std::endian, so UTF16 becomes UTF16LE on a little-endian
    // machine. Values with an explicit byte order are returned unchanged.
    constexpr bool little = std::endian::native == std::endian::little;
    if (encoding == NStringEncoding::UTF16)
        return little ? NStringEncoding::UTF16LE : NStringEncoding::UTF16BE;
    if (encoding == NStringEncoding::UTF32)
        return little ? NStringEncoding::UTF32LE : NStringEncoding::UTF32BE;
    return encoding;
}

const char* NStringEncodingGetName(NStringEncoding encoding)
{
    switch (encoding)
    {
        case NStringEncoding::UTF8:
            return "UTF-8";
        case NStringEncoding::UTF16:
            return "UTF-16";
        case NStringEncoding::UTF16BE:
            return "UTF-16BE";
        case NStringEncoding::UTF16LE:
            return "UTF-16LE";
        case NStringEncoding::UTF32:
            return "UTF-32";
        case NStringEncoding::UTF32BE:
            return "UTF-32BE";
        case NStringEncoding::UTF32LE:
            return "UTF-32LE";
        case NStringEncoding::ASCII:
            return "US-ASCII";
        case NStringEncoding::MacRoman:
            return "Mac Roman";
        case NStringEncoding::ISOLatin1:
            return "ISO-8859-1";
        case NStringEncoding::WindowsLatin1:
            return "Windows-1252";
    }
    // Reached for any value the switch does not name.
    return "unknown";
}
