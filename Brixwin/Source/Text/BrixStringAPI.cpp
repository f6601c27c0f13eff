// The Win32 string API: comparison, copying, case mapping and character types.

#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"
#include "Text/BrixSortWeights.h"
#include "Visual Studio/msvc_wchar.h"

#include <brixwin_stdlib.h>
#include <windows.h>

#include <NString.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <string>

namespace
{
// A negative count takes the text up to its terminator; otherwise exactly count units are copied,
// embedded NULs included.
std::u16string CountedUnits(LPCWSTR text, int count)
{
    return count < 0 ? std::u16string(text) : std::u16string(text, size_t(count));
}

std::u16string FromMultiByte(LPCSTR text)
{
    return Brixwin::NarrowToWide(text);
}

// Values up to 0xFFFF are taken as a character passed in the pointer's place rather than an
// address; the CharUpper and CharLower functions below depend on this split.
bool IsStringPointer(const void* value)
{
    return reinterpret_cast<uintptr_t>(value) > 0xFFFF;
}

// Created once on first use and shared by every call. Falls back from en_US.UTF-8 to the
// environment's locale and then to "C".
locale_t GetClassificationLocale()
{
    static const locale_t sLocale = []
    {
        locale_t locale = newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(0));
        if (locale == locale_t(0))
            locale = newlocale(LC_ALL_MASK, "", locale_t(0));
        if (locale == locale_t(0))
            locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return locale;
    }();
    return sLocale;
}

// Writes one CT_CTYPE1 mask per unit up to the first NUL or the end of text, then, when
// terminated, one more entry for the terminator, so types must hold that many entries. Units from
// 0xD800 up get only C1_DEFINED and make the result FALSE, though later units are still
// classified.
BOOL GetStringTypeCore(DWORD infoType, std::u16string text, bool terminated, LPWORD types)
{
    if (infoType != CT_CTYPE1 || types == nullptr)
        return FALSE;
    const locale_t locale = GetClassificationLocale();
    BOOL result = TRUE;
    size_t i = 0;
    for (; i < text.size() && text[i] != 0; i++)
    {
        const WCHAR unit = text[i];
        if (unit >= 0xD800)
        {
            types[i] = C1_DEFINED;
            result = FALSE;
            continue;
        }
        const wint_t c = wint_t(unit);
        WORD bits = C1_DEFINED;
        if (iswupper_l(c, locale))
            bits |= C1_UPPER;
        if (iswlower_l(c, locale))
            bits |= C1_LOWER;
        if (iswdigit_l(c, locale))
            bits |= C1_DIGIT;
        if (iswspace_l(c, locale))
            bits |= C1_SPACE;
        if (iswpunct_l(c, locale))
            bits |= C1_PUNCT;
        if (iswcntrl_l(c, locale))
            bits |= C1_CNTRL;
        if (iswblank_l(c, locale))
            bits |= C1_BLANK;
        if (iswxdigit_l(c, locale))
            bits |= C1_XDIGIT;
        if (iswalpha_l(c, locale))
            bits |= C1_ALPHA;
        types[i] = bits;
    }
    // i is where the scan stopped, so for the text "ab" the terminator entry is types[2].
    if (terminated)
        types[i] = C1_CNTRL | C1_DEFINED;
    return result;
}
} // namespace

namespace Brixwin
{
// With a negative count the text is read to its NUL and the terminator always gets an entry; with
// a positive count it gets one only when the last counted unit is NUL.
BOOL GetStringType_core(DWORD infoType, LPCWSTR text, int count, LPWORD types)
{
    if (infoType != CT_CTYPE1 || count == 0 || text == nullptr)
        return FALSE;
    if (count < 0)
        return GetStringTypeCore(infoType, std::u16string(text), true, types);
    std::u16string units(text, size_t(count));
    // count is positive here, so units is never empty and back() is valid.
    const bool terminated = units.back() == 0;
    return GetStringTypeCore(infoType, std::move(units), terminated, types);
}
} // namespace Brixwin

extern "C" {
int WINAPI CompareStringW(LCID, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                          int cchCount2)
{
    // A null string fails with ERROR_INVALID_PARAMETER and returns 0, which is none of the CSTR_
    // results.
    if (lpString1 == nullptr || lpString2 == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The locale is ignored, and any nonzero flag value means a case-insensitive comparison,
    // whichever bits are set.
    return Brixwin::CompareStringWeights(CountedUnits(lpString1, cchCount1), CountedUnits(lpString2, cchCount2),
                                         dwCmpFlags != 0);
}

// UTF-8 text: exactly the counted bytes are converted, so the comparison never reads past them.
int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1, LPCSTR lpString2,
                          int cchCount2)
{
    if (lpString1 == nullptr || lpString2 == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string a =
        Brixwin::NarrowToString(lpString1, cchCount1 < 0 ? std::strlen(lpString1) : size_t(cchCount1)).GetUTF16();
    const std::u16string b =
        Brixwin::NarrowToString(lpString2, cchCount2 < 0 ? std::strlen(lpString2) : size_t(cchCount2)).GetUTF16();
    // The converted lengths are passed explicitly, so embedded NULs take part in the wide
    // comparison.
    return CompareStringW(Locale, dwCmpFlags, a.c_str(), int(a.size()), b.c_str(), int(b.size()));
}

// Null pointers compare as empty strings. Unlike CompareString, this family uses word sort and
// returns -1, 0 or 1.
int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2)
{
    return Brixwin::CompareStringWords(FromMultiByte(lpString1 != nullptr ? lpString1 : ""),
                                       FromMultiByte(lpString2 != nullptr ? lpString2 : ""));
}

int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2)
{
    // Both sides are lower-cased before the word sort, so case never decides the result.
    return Brixwin::CompareStringWords(Brixwin::Lower(FromMultiByte(lpString1 != nullptr ? lpString1 : "")),
                                       Brixwin::Lower(FromMultiByte(lpString2 != nullptr ? lpString2 : "")));
}

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    return Brixwin::CompareStringWords(Brixwin::Lower(lpString1 != nullptr ? lpString1 : u""),
                                       Brixwin::Lower(lpString2 != nullptr ? lpString2 : u""));
}

LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2)
{
    return std::strcpy(lpString1, lpString2);
}

LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2)
{
    return std::strcat(lpString1, lpString2);
}

// Always terminated: at most iMaxLength - 1 characters are copied.
LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength)
{
    // When either pointer is null or the size is below 1, nothing is written and the destination
    // comes back unchanged.
    if (lpString1 == nullptr || lpString2 == nullptr || iMaxLength < 1)
        return lpString1;
    // With iMaxLength 4 and "hello", length is 3, so "hel" and a NUL are written.
    const size_t length = brixwin_strnlen(lpString2, size_t(iMaxLength - 1));
    std::memcpy(lpString1, lpString2, length);
    lpString1[length] = '\0';
    return lpString1;
}

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2)
{
    return vodir_wcscpy_2(lpString1, lpString2);
}

LPWSTR WINAPI lstrcatW(LPWSTR, LPCWSTR)
{
    return nullptr;
}

int WINAPI lstrlenA(LPCSTR lpString)
{
    return lpString != nullptr ? int(std::strlen(lpString)) : 0;
}

int WINAPI lstrlenW(LPCWSTR lpString)
{
    return lpString != nullptr ? int(vodir_wcslen_2(lpString)) : 0;
}

LPSTR WINAPI CharUpperA(LPSTR lpsz)
{
    if (IsStringPointer(lpsz))
        return strupr(lpsz);
    const uintptr_t c = reinterpret_cast<uintptr_t>(lpsz);
    // Only characters up to 0xFF go through the C toupper of the current locale; 0x100 to 0xFFFF
    // come back unchanged. A null argument comes back as null.
    return reinterpret_cast<LPSTR>(c <= 0xFF ? uintptr_t(std::toupper(int(c)) & 0xFFFF) : c);
}

LPWSTR WINAPI CharUpperW(LPWSTR lpsz)
{
    if (IsStringPointer(lpsz))
        return wcsupr(lpsz);
    const uintptr_t c = reinterpret_cast<uintptr_t>(lpsz);
    // The wide form maps any unit up to 0xFFFF with towupper and keeps the low 16 bits.
    return reinterpret_cast<LPWSTR>(uintptr_t(std::towupper(wint_t(c)) & 0xFFFF));
}

LPSTR WINAPI CharLowerA(LPSTR lpsz)
{
    if (IsStringPointer(lpsz))
        return strlwr(lpsz);
    const uintptr_t c = reinterpret_cast<uintptr_t>(lpsz);
    return reinterpret_cast<LPSTR>(c <= 0xFF ? uintptr_t(std::tolower(int(c)) & 0xFFFF) : c);
}

LPWSTR WINAPI CharLowerW(LPWSTR lpsz)
{
    if (IsStringPointer(lpsz))
        return vodir_wcslwr_2(lpsz);
    const uintptr_t c = reinterpret_cast<uintptr_t>(lpsz);
    return reinterpret_cast<LPWSTR>(uintptr_t(std::towlower(wint_t(c)) & 0xFFFF));
}

int WINAPI LCMapStringW(LCID, DWORD dwMapFlags, LPCWSTR lpSrcStr, int cchSrc, LPWSTR lpDestStr, int cchDest)
{
    // Only plain lower- or upper-case mapping is handled; any other flag value returns 0 without
    // setting an error.
    if (dwMapFlags != LCMAP_LOWERCASE && dwMapFlags != LCMAP_UPPERCASE)
        return 0;
    if (cchSrc == 0 || lpSrcStr == nullptr || (lpDestStr == nullptr && cchDest != 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string source = CountedUnits(lpSrcStr, cchSrc);
    // A negative count, or a NUL inside the counted units, means the output carries a terminator
    // and the returned size includes it.
    const bool terminated = cchSrc < 0 || source.find(u'\0') != std::u16string::npos;
    // Mapping stops at the first NUL, so counted units after an embedded terminator are dropped.
    const NString text(std::u16string_view(source.c_str()));
    const std::u16string mapped = (dwMapFlags == LCMAP_LOWERCASE ? text.GetLower() : text.GetUpper()).GetUTF16();
    const int needed = int(mapped.size()) + (terminated ? 1 : 0);
    // cchDest 0 is a size query: the needed count is returned and nothing is written.
    if (cchDest == 0)
        return needed;
    if (cchDest < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // c_str() supplies the terminator when needed counts it, so the copy stays inside the mapped
    // string.
    std::memcpy(lpDestStr, mapped.c_str(), size_t(needed) * sizeof(WCHAR));
    return needed;
}

LPSTR WINAPI CharNextA(LPCSTR lpsz)
{
    if (lpsz == nullptr)
        return nullptr;
    // At the terminator the pointer stays where it is, so repeated calls never walk past the end.
    // Each step is one byte, whatever the encoding.
    return const_cast<LPSTR>(*lpsz != '\0' ? lpsz + 1 : lpsz);
}

LPWSTR WINAPI CharNextW(LPCWSTR lpsz)
{
    if (lpsz == nullptr)
        return nullptr;
    return const_cast<LPWSTR>(*lpsz != 0 ? lpsz + 1 : lpsz);
}

LPSTR WINAPI CharNextExA(WORD CodePage, LPCSTR lpCurrentChar, DWORD)
{
    // Code pages above 2 leave the pointer where it is; 0, 1 and 2 advance it by one byte.
    if (CodePage > 2 || lpCurrentChar == nullptr)
        return const_cast<LPSTR>(lpCurrentChar);
    return CharNextA(lpCurrentChar);
}

BOOL WINAPI GetStringTypeW(DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType)
{
    return Brixwin::GetStringType_core(dwInfoType, lpSrcStr, cchSrc, lpCharType);
}

BOOL WINAPI GetStringTypeExW(LCID, DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType)
{
    return Brixwin::GetStringType_core(dwInfoType, lpSrcStr, cchSrc, lpCharType);
}

BOOL WINAPI GetStringTypeA(LCID, DWORD dwInfoType, LPCSTR lpSrcStr, int cchSrc, LPWORD lpCharType)
{
    if (dwInfoType != CT_CTYPE1 || cchSrc == 0 || lpSrcStr == nullptr)
        return FALSE;
    const size_t bytes = cchSrc < 0 ? std::strlen(lpSrcStr) : size_t(cchSrc);
    // For a counted string cchSrc is at least 1 here, so bytes - 1 is in range; the negative case
    // never evaluates it.
    const bool terminated = cchSrc < 0 || lpSrcStr[bytes - 1] == '\0';
    // The terminator is not converted: it is added back as its own entry.
    const size_t textBytes = cchSrc < 0 ? bytes : brixwin_strnlen(lpSrcStr, bytes);
    // Entries are written per converted UTF-16 unit, not per input byte.
    const std::u16string text = Brixwin::NarrowToString(lpSrcStr, textBytes).GetUTF16();
    return GetStringTypeCore(dwInfoType, text, terminated, lpCharType);
}

BOOL WINAPI GetStringTypeExA(LCID Locale, DWORD dwInfoType, LPCSTR lpSrcStr, int cchSrc, LPWORD lpCharType)
{
    return GetStringTypeA(Locale, dwInfoType, lpSrcStr, cchSrc, lpCharType);
}

PSTR WINAPI StrStrIA(PCSTR, PCSTR)
{
    return nullptr;
}

int WINAPI FoldStringW(DWORD, LPCWSTR, int, LPWSTR, int)
{
    return 0;
}

DWORD WINAPI GetTabbedTextExtentW(HDC, LPCWSTR, int, int, const INT*)
{
    return 0;
}

HRESULT WINAPI ScriptCPtoX(int, BOOL, int, int, const WORD*, const void*, const int*, const SCRIPT_ANALYSIS*, int*)
{
    return S_FALSE;
}

HRESULT WINAPI ScriptXtoCP(int, int, int, const WORD*, const void*, const int*, const SCRIPT_ANALYSIS*, int*, int*)
{
    return S_FALSE;
}

HRESULT WINAPI ScriptStringCPtoX(SCRIPT_STRING_ANALYSIS, int, BOOL, int*)
{
    return S_FALSE;
}

HRESULT WINAPI ScriptStringXtoCP(SCRIPT_STRING_ANALYSIS, int, int*, int*)
{
    return S_FALSE;
}

HRESULT WINAPI ScriptStringAnalyse(HDC, const void*, int, int, int, DWORD, int, SCRIPT_CONTROL*, SCRIPT_STATE*,
                                   const int*, SCRIPT_TABDEF*, const BYTE*, SCRIPT_STRING_ANALYSIS*)
{
    return S_FALSE;
}

HRESULT WINAPI ScriptStringFree(SCRIPT_STRING_ANALYSIS*)
{
    return S_FALSE;
}

HRESULT WINAPI ScriptApplyDigitSubstitution(const SCRIPT_DIGITSUBSTITUTE*, SCRIPT_CONTROL*, SCRIPT_STATE*)
{
    return S_FALSE;
}

const int* WINAPI ScriptString_pcOutChars(SCRIPT_STRING_ANALYSIS)
{
    return nullptr;
}

const SCRIPT_LOGATTR* WINAPI ScriptString_pLogAttr(SCRIPT_STRING_ANALYSIS)
{
    return nullptr;
}
}
