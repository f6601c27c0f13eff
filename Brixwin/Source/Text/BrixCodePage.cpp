/*
 * Maps code-page numbers to and from NStringEncoding values and implements the Win32
 * text-conversion and code-page entry points on top of NStringEncoder. CP_ACP is resolved from the
 * code set of the current LC_CTYPE locale, and GetACP reports that choice back as a number.
 * MultiByteToWideChar and WideCharToMultiByte share the argument checks and the buffer-size rule.
 * Each tries a one-unit-per-byte ASCII path first and otherwise runs a full encoder conversion,
 * keeping a terminator in the count only when the input ended with one. The code-page info
 * functions describe every page as single-byte.
 */
#include "Text/BrixCodePage.h"

#include "Text/BrixNarrowText.h"
#include "Visual Studio/msvc_wchar.h"

#include <NData.h>
#include <NString.h>
#include <NStringEncoder.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstring>
#include <strings.h>

namespace
{
size_t TerminatorSize(NStringEncoding encoding)
{
    // A terminator is one zero code unit, so its size is the encoding's unit size.
    return NStringEncodingGetUnitSize(encoding);
}

bool EndsWithTerminator(const uint8_t* bytes, size_t size, size_t terminatorSize)
{
    if (size < terminatorSize)
        return false;
    // Only the last terminatorSize bytes are checked; input shorter than one unit never counts as
    // terminated.
    for (size_t i = size - terminatorSize; i < size; ++i)
    {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// The argument checks shared by both directions; false after setting the last error.
bool CheckArguments(const void* input, int inputLength, const void* output, int outputSize)
{
    // A negative length means NUL-terminated input, so only zero is rejected. A null buffer is
    // accepted only with size 0, which is the size query.
    if (inputLength == 0 || input == nullptr || input == output || outputSize < 0 ||
        (output == nullptr && outputSize != 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// With size 0 the needed count is returned as a size query. A result larger than the buffer fails
// with 0, even though the fitting prefix has already been written.
int FinishConversion(int result, int outputSize)
{
    if (outputSize == 0)
        return result;
    if (result > outputSize)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return result;
}
} // namespace

NStringEncoding GetEncodingForBrixCodePage(UINT codePage)
{
    // Any number not listed, CP_UTF8 included, falls to UTF-8.
    switch (codePage)
    {
    case CP_ACP:
        return GetBrixMultiByteEncoding();
    case 1200:
        return NStringEncoding::UTF16;
    case 1201:
        return NStringEncoding::UTF16BE;
    case 1252:
        return NStringEncoding::WindowsLatin1;
    case 10000:
        return NStringEncoding::MacRoman;
    case 12000:
        return NStringEncoding::UTF32;
    case 12001:
        return NStringEncoding::UTF32BE;
    case 20127:
        return NStringEncoding::ASCII;
    case 28591:
        return NStringEncoding::ISOLatin1;
    default:
        return NStringEncoding::UTF8;
    }
}

UINT GetBrixCodePageForEncoding(NStringEncoding encoding)
{
    switch (encoding)
    {
    case NStringEncoding::UTF8:
        return CP_UTF8;
    case NStringEncoding::UTF16:
        return 1200;
    case NStringEncoding::UTF16BE:
        return 1201;
    case NStringEncoding::UTF32:
        return 12000;
    case NStringEncoding::UTF32BE:
        return 12001;
    case NStringEncoding::ASCII:
        return 20127;
    case NStringEncoding::MacRoman:
        return 10000;
    case NStringEncoding::ISOLatin1:
        return 28591;
    default: // the little-endian forms, Windows-1252 and unknown values
        return 1252;
    }
}

NStringEncoding GetBrixMultiByteEncoding()
{
    // Passing null only queries the locale. "C" and names without a code set, such as "en_US",
    // give Windows-1252.
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name == nullptr || std::strcmp(name, "C") == 0)
        return NStringEncoding::WindowsLatin1;
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr || dot[1] == 0)
        return NStringEncoding::WindowsLatin1;
    // For "en_US.UTF-8" the code set is "UTF-8", which matches "utf-8" because the comparison
    // ignores case.
    const char* codeSet = dot + 1;

    static const struct
    {
        const char* name;
        NStringEncoding encoding;
    } kCodeSets[] = {
        {"utf8", NStringEncoding::UTF8},          {"utf-8", NStringEncoding::UTF8},
        {"us-ascii", NStringEncoding::ASCII},     {"macintosh", NStringEncoding::MacRoman},
        {"iso-8859-1", NStringEncoding::ISOLatin1}, {"ISO8859-1", NStringEncoding::ISOLatin1},
        {"windows-1252", NStringEncoding::WindowsLatin1}, {"cp-1252", NStringEncoding::WindowsLatin1},
        {"utf-16", NStringEncoding::UTF16},       {"utf-16be", NStringEncoding::UTF16BE},
        {"utf-16le", NStringEncoding::UTF16LE},   {"utf-32", NStringEncoding::UTF32},
        {"utf-32be", NStringEncoding::UTF32BE},   {"utf-32le", NStringEncoding::UTF32LE},
    };
    for (const auto& entry : kCodeSets)
    {
        if (strcasecmp(codeSet, entry.name) == 0)
            return entry.encoding;
    }
    // Unlisted code sets fall back to Windows-1252 as well.
    return NStringEncoding::WindowsLatin1;
}

extern "C" {
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar)
{
    if (!CheckArguments(lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar))
        return 0;
    const NStringEncoding encoding = GetEncodingForBrixCodePage(CodePage);
    const bool sizeQuery = cchWideChar == 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lpMultiByteStr);

    // When the encoding agrees with ASCII below 128, bytes become units directly until a NUL,
    // which is copied and counted. For "ab" passed with -1 this returns 3. A byte of 128 or more
    // abandons this path, and the encoder then rewrites the output from the start.
    if (NStringEncodingIsASCIICompatible(encoding))
    {
        // With a negative length the loop ends at the NUL, so INT_MAX is only a bound.
        const size_t limit = cbMultiByte < 0 ? size_t(INT_MAX) : size_t(cbMultiByte);
        size_t i = 0;
        bool nonASCII = false;
        while (i < limit)
        {
            const uint8_t b = bytes[i];
            if (b >= 128)
            {
                nonASCII = true;
                break;
            }
            // Units past the buffer are counted but not written, so FinishConversion can report
            // the shortfall.
            if (!sizeQuery && i < size_t(cchWideChar))
                lpWideCharStr[i] = WCHAR(b);
            ++i;
            if (b == 0)
                break;
        }
        if (!nonASCII)
            return FinishConversion(int(i), cchWideChar);
    }

    // A negative length includes the NUL, so the input ends with a zero unit.
    const size_t inputSize = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : size_t(cbMultiByte);
    bool invalid = false;
    NStringEncoder encoder;
    // Each malformed sequence becomes U+FFFD and marks the input invalid; only
    // MB_ERR_INVALID_CHARS turns that into failure.
    encoder.SetReplacement([&invalid](const uint8_t*, size_t) {
        invalid = true;
        return char32_t(kNUnicodeReplacement);
    });
    NData output;
    if (!NSucceeded(encoder.Convert(encoding, bytes, inputSize, NStringEncoding::UTF16, output)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((dwFlags & MB_ERR_INVALID_CHARS) != 0 && invalid)
    {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    size_t units = output.GetSize() / sizeof(WCHAR);
    // One unit is taken off the count unless the input's last code unit is zero; input given with
    // -1 always ends in its NUL.
    if (units > 0 && !EndsWithTerminator(bytes, inputSize, TerminatorSize(encoding)))
        --units;
    if (units > size_t(INT_MAX))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!sizeQuery)
    {
        // At most the buffer's units are copied; an overflow then fails in FinishConversion after
        // this partial copy.
        const size_t copy = std::min(units, size_t(cchWideChar));
        std::memcpy(lpWideCharStr, output.GetData(), copy * sizeof(WCHAR));
    }
    return FinishConversion(int(units), cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                               int cbMultiByte, LPCSTR, LPBOOL)
{
    if (!CheckArguments(lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte))
        return 0;
    const NStringEncoding encoding = GetEncodingForBrixCodePage(CodePage);
    const bool sizeQuery = cbMultiByte == 0;

    if (NStringEncodingIsASCIICompatible(encoding))
    {
        // Same fast path for wide input: each unit below 128 becomes one byte, and a NUL is copied
        // and counted.
        const size_t limit = cchWideChar < 0 ? size_t(INT_MAX) : size_t(cchWideChar);
        size_t i = 0;
        bool nonASCII = false;
        while (i < limit)
        {
            const WCHAR c = lpWideCharStr[i];
            if (c >= 128)
            {
                nonASCII = true;
                break;
            }
            if (!sizeQuery && i < size_t(cbMultiByte))
                lpMultiByteStr[i] = char(c);
            ++i;
            if (c == 0)
                break;
        }
        if (!nonASCII)
            return FinishConversion(int(i), cbMultiByte);
    }

    const size_t inputUnits = cchWideChar < 0 ? vodir_wcslen_2(lpWideCharStr) + 1 : size_t(cchWideChar);
    // Whether the last input unit is zero decides whether one terminator is kept in the result
    // size.
    const bool inputTerminated = lpWideCharStr[inputUnits - 1] == 0;
    NStringEncoder encoder;
    NData output;
    if (!NSucceeded(encoder.Convert(NStringEncoding::UTF16, lpWideCharStr, inputUnits * sizeof(WCHAR), encoding,
                                    output)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t size = output.GetSize();
    const size_t terminator = TerminatorSize(encoding);
    // For an unterminated input, a terminator's worth of bytes is removed from the size, e.g. 2
    // bytes when the target is UTF-16.
    if (!inputTerminated && size >= terminator)
        size -= terminator;
    if (size > size_t(INT_MAX))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!sizeQuery)
        std::memcpy(lpMultiByteStr, output.GetData(), std::min(size, size_t(cbMultiByte)));
    return FinishConversion(int(size), cbMultiByte);
}

UINT WINAPI GetACP(void)
{
    // A UTF-8 locale reports CP_UTF8, while unlisted or little-endian locales report 1252.
    return GetBrixCodePageForEncoding(GetEncodingForBrixCodePage(CP_ACP));
}

BOOL WINAPI GetCPInfoExW(UINT CodePage, DWORD, LPCPINFOEXW lpCPInfoEx)
{
    // A null pointer still reports success.
    if (lpCPInfoEx == nullptr)
        return TRUE;
    // Only DefaultChar[0] is set, so the rest of DefaultChar and the CodePage field keep what the
    // caller passed.
    lpCPInfoEx->MaxCharSize = 1;
    lpCPInfoEx->DefaultChar[0] = '?';
    std::memset(lpCPInfoEx->LeadByte, 0, sizeof lpCPInfoEx->LeadByte);
    lpCPInfoEx->UnicodeDefaultChar = u'?';
    const char16_t* name = nullptr;
    // Only the special selectors get a name; any other number leaves CodePageName as the caller
    // had it.
    switch (CodePage)
    {
    case CP_ACP:
    case CP_THREAD_ACP:
        name = u"ANSI";
        break;
    case CP_OEMCP:
        name = u"OEM";
        break;
    case CP_MACCP:
        name = u"MAC";
        break;
    default:
        break;
    }
    if (name != nullptr)
        vodir_wcsncpy_2(lpCPInfoEx->CodePageName, name, MAX_PATH);
    return TRUE;
}

BOOL WINAPI GetCPInfoExA(UINT CodePage, DWORD dwFlags, LPCPINFOEXA lpCPInfoEx)
{
    if (lpCPInfoEx == nullptr)
        return TRUE;
    // Start from the caller's own values so that fields the wide form leaves alone stay as they were.
    CPINFOEXW wide;
    std::memset(&wide, 0, sizeof wide);
    std::memcpy(wide.DefaultChar, lpCPInfoEx->DefaultChar, sizeof wide.DefaultChar);
    wide.CodePage = lpCPInfoEx->CodePage;
    GetCPInfoExW(CodePage, dwFlags, &wide);
    lpCPInfoEx->MaxCharSize = wide.MaxCharSize;
    std::memcpy(lpCPInfoEx->DefaultChar, wide.DefaultChar, sizeof wide.DefaultChar);
    std::memcpy(lpCPInfoEx->LeadByte, wide.LeadByte, sizeof wide.LeadByte);
    lpCPInfoEx->UnicodeDefaultChar = wide.UnicodeDefaultChar;
    lpCPInfoEx->CodePage = wide.CodePage;
    if (CodePage <= CP_THREAD_ACP) // only these have a name; others leave the caller's text untouched
    {
        // strncpy leaves the string unterminated when it truncates, so the last byte is set to
        // zero explicitly.
        const NString name(std::u16string_view(wide.CodePageName, vodir_wcsnlen_2(wide.CodePageName, MAX_PATH)));
        std::strncpy(lpCPInfoEx->CodePageName, Brixwin::StringToNarrow(name).c_str(), MAX_PATH - 1);
        lpCPInfoEx->CodePageName[MAX_PATH - 1] = 0;
    }
    return TRUE;
}

// These report failure for every input.
BOOL WINAPI GetCPInfo(UINT, LPCPINFO)
{
    return FALSE;
}

BOOL WINAPI IsValidCodePage(UINT)
{
    return FALSE;
}

BOOL WINAPI IsDBCSLeadByte(BYTE)
{
    return FALSE;
}
}

namespace Brixwin
{
void BrixWideStringToMultiByte(const WCHAR* source, char* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    // The length excludes the NUL, so the conversion writes no terminator and one is added at
    // destination[written]. For "abc" three bytes are written, then destination[3] is set to zero.
    // A failed conversion returns 0 and leaves an empty string.
    const int length = int(vodir_wcslen_2(source));
    if (length == 0)
    {
        destination[0] = 0;
        return;
    }
    const int written = WideCharToMultiByte(CP_ACP, 0, source, length, destination, length + 1, nullptr, nullptr);
    destination[written] = 0;
}

void BrixMultiByteToWideString(const char* source, WCHAR* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    const int length = int(std::strlen(source));
    if (length == 0)
    {
        destination[0] = 0;
        return;
    }
    // Same scheme in the other direction: the destination is assumed to hold length+1 units, and
    // the terminator is written after the converted units.
    const int written = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, length, destination, length + 1);
    destination[written] = 0;
}
} // namespace Brixwin
