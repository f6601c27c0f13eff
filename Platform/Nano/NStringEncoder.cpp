/*
 * Implements NStringEncoder by decoding any supported encoding into a u32string of code points and
 * encoding code points back out, with Convert chaining the two and then adding a terminator. The
 * UTF forms are handled with bit arithmetic over units read or written in either byte order, while
 * the single-byte encodings go through 256-entry byte-to-code-point tables, two of them built from
 * ICU converters. Invalid input passes through Replace, which counts it in mInvalidCount and asks
 * the optional hook for a substitute. Output that cannot be mapped becomes '?' and is counted in
 * mUnmappableCount. Decode resets the invalid count and Encode and Convert reset the unmappable
 * count, so the counts describe the latest call.
 */
#include "NStringEncoder.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
using ByteTable = std::array<char32_t, 256>;
// Marks a byte with no code point; it lies above kNUnicodeMax, so it can never equal a real
// character.
constexpr char32_t kNoMapping = 0xFFFFFFFF;

// Byte-to-code-point tables of the single-byte encodings, taken once from ICU's converters.
ByteTable LoadTable(const char* converterName)
{
    // The lower half is the ASCII identity in every table. The upper half starts unmapped and
    // stays so for any byte ICU cannot convert, or for every byte if the converter fails to open.
    ByteTable table;
    for (uint32_t b = 0; b < 128; b++)
        table[b] = b;
    for (uint32_t b = 128; b < 256; b++)
        table[b] = kNoMapping;

    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &status);
    if (U_FAILURE(status))
        return table;
    for (uint32_t b = 128; b < 256; b++)
    {
        UErrorCode error = U_ZERO_ERROR;
        // The reset clears state left from the previous byte, so each byte is converted on its
        // own.
        ucnv_reset(converter);
        // The stop callback makes an unconvertible byte report an error instead of producing a
        // substitute, so that byte stays kNoMapping.
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
        const char byte = char(b);
        UChar unit[4];
        error = U_ZERO_ERROR;
        const int32_t count = ucnv_toUChars(converter, unit, 4, &byte, 1, &error);
        // A byte is kept only when it yields exactly one UTF-16 unit other than U+FFFD or U+001A;
        // anything else, including a surrogate pair, stays unmapped.
        if (U_SUCCESS(error) && count == 1 && unit[0] != 0xFFFD && unit[0] != 0x1A)
            table[b] = unit[0];
    }
    ucnv_close(converter);
    return table;
}

const ByteTable& GetTable(NStringEncoding encoding)
{
    // These statics are all initialised on the first call of GetTable, whatever encoding that call
    // asks for, so both ICU tables are loaded once, up front.
    static const ByteTable latin1 = []
    {
        ByteTable table;
        for (uint32_t b = 0; b < 256; b++)
            table[b] = b;
        return table;
    }();
    static const ByteTable ascii = []
    {
        ByteTable table;
        for (uint32_t b = 0; b < 256; b++)
            table[b] = b < 128 ? b : kNoMapping;
        return table;
    }();
    static const ByteTable macRoman = LoadTable("macintosh");
    static const ByteTable windows1252 = LoadTable("windows-1252");

    switch (encoding)
    {
        case NStringEncoding::MacRoman:
            return macRoman;
        case NStringEncoding::ISOLatin1:
            return latin1;
        case NStringEncoding::WindowsLatin1:
            return windows1252;
        // ASCII and any encoding not listed here fall back to the ASCII table, whose upper half is
        // unmapped.
        default:
            return ascii;
    }
}

// Reverse lookup for the upper half of a single-byte table; 0 when the code point has no byte.
uint8_t FindByte(const ByteTable& table, char32_t c)
{
    // Only bytes 128..255 are scanned, because ASCII is handled by the caller. A result of 0 means
    // not found, and it cannot clash with a real byte because 0 is never in the scanned half.
    for (uint32_t b = 128; b < 256; b++)
    {
        if (table[b] == c)
            return uint8_t(b);
    }
    return 0;
}

bool IsScalar(char32_t c)
{
    // Scalar values are 0..U+10FFFF minus the surrogate block U+D800..U+DFFF.
    return c <= kNUnicodeMax && (c < 0xD800 || c > 0xDFFF);
}

uint32_t ReadUnit(const uint8_t* p, size_t unitSize, bool bigEndian)
{
    uint32_t value = 0;
    for (size_t i = 0; i < unitSize; i++)
    {
        // Bytes are combined most significant first: in order for big-endian and from the last for
        // little-endian, so 12 34 reads as 0x1234 big-endian and 0x3412 little-endian.
        const uint32_t byte = p[bigEndian ? i : unitSize - 1 - i];
        value = (value << 8) | byte;
    }
    return value;
}

void WriteUnit(uint8_t* p, uint32_t value, size_t unitSize, bool bigEndian)
{
    for (size_t i = 0; i < unitSize; i++)
    {
        const uint8_t byte = uint8_t(value >> (8 * i));
        // Byte i holds bits 8i..8i+7 and goes to offset i for little-endian, mirrored for
        // big-endian, so 0x1234 gives 34 12 little-endian and 12 34 big-endian.
        p[bigEndian ? unitSize - 1 - i : i] = byte;
    }
}
} // namespace

bool NStringEncoder::Replace(const uint8_t* bytes, size_t size, std::u32string& out)
{
    mInvalidCount++;
    // With no hook, every invalid sequence becomes U+FFFD. A hook answer above U+10FFFF drops the
    // sequence, but it is still counted.
    const char32_t c = mReplacement ? mReplacement(bytes, size) : kNUnicodeReplacement;
    if (c <= kNUnicodeMax)
        out.push_back(c);
    return true;
}

NStatus NStringEncoder::Decode(NStringEncoding encoding, const void* src, size_t srcSize,
                               std::u32string& codePoints)
{
    codePoints.clear();
    mInvalidCount = 0;
    // A null source is accepted only with size zero, which decodes to an empty result.
    if (!NStringEncodingIsValid(encoding) || (src == nullptr && srcSize != 0))
        return kNErrParam;

    const uint8_t* p = static_cast<const uint8_t*>(src);
    const uint8_t* end = p + srcSize;
    const NStringEncoding native = NStringEncodingGetNative(encoding);
    try
    {
        // Reserves one code point per input unit, which bounds the output except for a replacement
        // of a trailing partial unit. A bad_alloc here is caught below.
        codePoints.reserve(srcSize / NStringEncodingGetUnitSize(encoding));
        switch (native)
        {
            case NStringEncoding::UTF8:
                while (p < end)
                {
                    const uint8_t lead = *p;
                    if (lead < 0x80)
                    {
                        codePoints.push_back(lead);
                        p++;
                        continue;
                    }
                    // Expected continuation count and the allowed range of the first continuation byte,
                    // which rules out over-long forms, surrogates and values above U+10FFFF.
                    size_t extra = 0;
                    uint8_t low = 0x80, high = 0xBF;
                    char32_t value = 0;
                    // C0 and C1 could only start over-long two-byte forms, and F5..FF would exceed
                    // U+10FFFF, so they fall to the invalid branch along with stray continuation
                    // bytes 80..BF.
                    if (lead >= 0xC2 && lead <= 0xDF)
                        extra = 1, value = lead & 0x1F;
                    else if (lead >= 0xE0 && lead <= 0xEF)
                    {
                        extra = 2, value = lead & 0x0F;
                        // After E0 the next byte must be A0 or more to exclude over-long forms;
                        // after ED it must be 9F or less to exclude surrogates.
                        if (lead == 0xE0)
                            low = 0xA0;
                        else if (lead == 0xED)
                            high = 0x9F;
                    }
                    else if (lead >= 0xF0 && lead <= 0xF4)
                    {
                        extra = 3, value = lead & 0x07;
                        // After F0 the next byte must be 90 or more to exclude over-long forms;
                        // after F4 it must be 8F or less to stay at or below U+10FFFF.
                        if (lead == 0xF0)
                            low = 0x90;
                        else if (lead == 0xF4)
                            high = 0x8F;
                    }
                    else
                    {
                        Replace(p, 1, codePoints);
                        p++;
                        continue;
                    }
                    // p moves past the lead before the loop. On a bad byte the loop breaks without
                    // advancing, so that byte is read again as a new lead.
                    const uint8_t* start = p++;
                    size_t got = 0;
                    for (; got < extra && p < end; got++, p++)
                    {
                        const uint8_t byte = *p;
                        const uint8_t lo = got == 0 ? low : 0x80;
                        const uint8_t hi = got == 0 ? high : 0xBF;
                        if (byte < lo || byte > hi)
                            break;
                        value = (value << 6) | (byte & 0x3F);
                    }
                    // Example: E2 82 AC gives ((2<<6|2)<<6)|0x2C = 0x20AC. E2 82 41 replaces E2 82
                    // with one U+FFFD, then reads 41 as 'A'. ED A0 80 gives three replacements: A0
                    // is out of range after ED, then A0 and 80 are stray.
                    if (got == extra)
                        codePoints.push_back(value);
                    else
                        Replace(start, size_t(p - start), codePoints); // the maximal invalid prefix
                }
                break;

            case NStringEncoding::UTF16BE:
            case NStringEncoding::UTF16LE:
            {
                const bool big = native == NStringEncoding::UTF16BE;
                while (end - p >= 2)
                {
                    const char32_t unit = ReadUnit(p, 2, big);
                    // A high surrogate is combined only when a whole second unit follows and is a
                    // low surrogate; for example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // U+1F600.
                    if (unit >= 0xD800 && unit <= 0xDBFF && end - p >= 4)
                    {
                        const char32_t next = ReadUnit(p + 2, 2, big);
                        if (next >= 0xDC00 && next <= 0xDFFF)
                        {
                            codePoints.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                            p += 4;
                            continue;
                        }
                    }
                    // Any surrogate still unpaired here, high or low, is replaced one 2-byte unit
                    // at a time.
                    if (unit >= 0xD800 && unit <= 0xDFFF)
                        Replace(p, 2, codePoints);
                    else
                        codePoints.push_back(unit);
                    p += 2;
                }
                // A trailing odd byte becomes one replacement.
                if (p < end)
                    Replace(p, size_t(end - p), codePoints);
                break;
            }

            case NStringEncoding::UTF32BE:
            case NStringEncoding::UTF32LE:
            {
                const bool big = native == NStringEncoding::UTF32BE;
                for (; end - p >= 4; p += 4)
                {
                    const char32_t unit = ReadUnit(p, 4, big);
                    // Values above U+10FFFF and surrogates are replaced per 4-byte unit. A final 1
                    // to 3 leftover bytes are replaced once.
                    if (IsScalar(unit))
                        codePoints.push_back(unit);
                    else
                        Replace(p, 4, codePoints);
                }
                if (p < end)
                    Replace(p, size_t(end - p), codePoints);
                break;
            }

            default:
            {
                // Only single-byte encodings reach here, so each byte takes one table lookup.
                const ByteTable& table = GetTable(native);
                for (; p < end; p++)
                {
                    const char32_t c = table[*p];
                    if (c == kNoMapping)
                        Replace(p, 1, codePoints);
                    else
                        codePoints.push_back(c);
                }
                break;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // On allocation failure the partial output is discarded, so callers never receive half a
        // decode.
        codePoints.clear();
        return kNErrMemory;
    }
    return kNoErr;
}

NStatus NStringEncoder::Encode(const std::u32string& codePoints, NStringEncoding encoding, NData& dst)
{
    dst.Clear();
    mUnmappableCount = 0;
    if (!NStringEncodingIsValid(encoding))
        return kNErrParam;

    const NStringEncoding native = NStringEncodingGetNative(encoding);
    // Worst case: four bytes per code point in every encoding.
    if (codePoints.size() > NData::kNDataMaxSize / 4 || !dst.SetSize(codePoints.size() * 4))
        return kNErrMemory;

    // Writes go straight into the buffer sized for the worst case, so the loop needs no bounds
    // checks; used counts the bytes filled.
    uint8_t* out = dst.GetMutableData();
    size_t used = 0;
    for (char32_t c : codePoints)
    {
        // Surrogates and values above U+10FFFF are written as U+FFFD, which a single-byte encoding
        // then turns into '?'.
        if (!IsScalar(c))
            c = kNUnicodeReplacement;
        switch (native)
        {
            case NStringEncoding::UTF8:
                if (c < 0x80)
                    out[used++] = uint8_t(c);
                else if (c < 0x800)
                {
                    out[used++] = uint8_t(0xC0 | (c >> 6));
                    out[used++] = uint8_t(0x80 | (c & 0x3F));
                }
                else if (c < 0x10000)
                {
                    out[used++] = uint8_t(0xE0 | (c >> 12));
                    out[used++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
                    out[used++] = uint8_t(0x80 | (c & 0x3F));
                }
                else
                {
                    // Scalar values stop at U+10FFFF, so c >> 18 is at most 4 and the lead byte
                    // stays within F0..F4.
                    out[used++] = uint8_t(0xF0 | (c >> 18));
                    out[used++] = uint8_t(0x80 | ((c >> 12) & 0x3F));
                    out[used++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
                    out[used++] = uint8_t(0x80 | (c & 0x3F));
                }
                break;

            case NStringEncoding::UTF16BE:
            case NStringEncoding::UTF16LE:
            {
                const bool big = native == NStringEncoding::UTF16BE;
                if (c < 0x10000)
                {
                    WriteUnit(out + used, c, 2, big);
                    used += 2;
                }
                else
                {
                    // Example: U+1F600 minus 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00
                    // + 0x200 = DE00.
                    WriteUnit(out + used, 0xD800 + ((c - 0x10000) >> 10), 2, big);
                    WriteUnit(out + used + 2, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, big);
                    used += 4;
                }
                break;
            }

            case NStringEncoding::UTF32BE:
            case NStringEncoding::UTF32LE:
                WriteUnit(out + used, c, 4, native == NStringEncoding::UTF32BE);
                used += 4;
                break;

            default:
            {
                const ByteTable& table = GetTable(native);
                // Below 0x80 the table must map the byte to itself; above 0x80 the upper half is
                // searched. Anything not found is written as '?' and counted.
                uint8_t byte = '?';
                if (c < 0x80 && table[c] == c)
                    byte = uint8_t(c);
                else if (const uint8_t found = c >= 0x80 ? FindByte(table, c) : 0; found != 0)
                    byte = found;
                else
                    mUnmappableCount++;
                out[used++] = byte;
                break;
            }
        }
    }
    // Shrinks the buffer to the bytes actually written.
    dst.SetSize(used);
    return kNoErr;
}

NStatus NStringEncoder::Convert(NStringEncoding srcEncoding, const void* src, size_t srcSize,
                                NStringEncoding dstEncoding, NData& dst)
{
    dst.Clear();
    mUnmappableCount = 0;
    // The destination encoding is checked before any decoding; Decode checks the source encoding
    // itself.
    if (!NStringEncodingIsValid(dstEncoding))
        return kNErrParam;

    std::u32string codePoints;
    NStatus status = Decode(srcEncoding, src, srcSize, codePoints);
    if (status != kNoErr)
        return status;
    status = Encode(codePoints, dstEncoding, dst);
    if (status != kNoErr)
        return status;

    const size_t unitSize = NStringEncodingGetUnitSize(dstEncoding);
    // If the decoded text already ends with code point 0, Encode has written it as a full unit and
    // nothing is added. Otherwise dst grows by one unit of the destination's size (2 for UTF-16)
    // for the terminator.
    if (codePoints.empty() || codePoints.back() != 0)
    {
        if (dst.AppendData(unitSize) == nullptr)
        {
            // Emptying dst here means a failed conversion leaves no partial output.
            dst.Clear();
            return kNErrMemory;
        }
    }
    return kNoErr;
}
