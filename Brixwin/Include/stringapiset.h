/*
 * Declares, with C linkage, the text and locale entry points the emulation exports under their
 * Win32 names, together with the constants callers pass to them. The constants fall into three
 * kinds: result codes and flag bits for comparison, mapping, character typing and message
 * formatting; language identifiers packed by MAKELANGID; and LCTYPE and GEO codes for the locale
 * and region queries. The using-directive after the namespace lets callers write BSTR, GEOID or
 * LCTYPE without the Brixwin prefix.
 */
#pragma once

// The string API (comparison by the emulation's sort weights, copying, case mapping, character types,
// messages, GUID text, BSTR) and the locale and region queries.

#include "guiddef.h"
#include "winbase.h"

#include <cstdarg>

// Each result is the C comparison sign plus 2, so subtracting 2 from a CompareString answer gives
// the -1, 0 or 1 of the lstrcmp family.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#define NORM_IGNORECASE 0x00000001
#define LCMAP_LOWERCASE 0x00000100
#define LCMAP_UPPERCASE 0x00000200

#define CT_CTYPE1 0x00000001
// Each class is its own bit, so one character's WORD can carry several; for example C1_UPPER |
// C1_XDIGIT | C1_ALPHA is 0x0181.
#define C1_UPPER 0x0001
#define C1_LOWER 0x0002
#define C1_DIGIT 0x0004
#define C1_SPACE 0x0008
#define C1_PUNCT 0x0010
#define C1_CNTRL 0x0020
#define C1_BLANK 0x0040
#define C1_XDIGIT 0x0080
#define C1_ALPHA 0x0100
#define C1_DEFINED 0x0200

// The option flags start at 0x100, above the low byte that FORMAT_MESSAGE_MAX_WIDTH_MASK reserves
// for a line width, so a width and the flags can be ORed into one dwFlags value.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// Primary language codes fill the low 10 bits of a LANGID and sublanguage codes the upper 6.
#define LANG_NEUTRAL 0x00
#define LANG_CZECH 0x05
#define LANG_DANISH 0x06
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0A
#define LANG_FRENCH 0x0C
#define LANG_ITALIAN 0x10
#define LANG_JAPANESE 0x11
#define LANG_DUTCH 0x13
#define LANG_POLISH 0x15
#define LANG_PORTUGUESE 0x16
#define LANG_RUSSIAN 0x19
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
// Example: MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK) is (2 << 10) | 0x09 = 0x0809;
// PRIMARYLANGID(0x0809) masks with 0x3ff to give 0x09, and SUBLANGID shifts right by 10 to give 2.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)

// 0x0400 equals MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), and 0x0800 is the same with sublanguage
// 2.
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
// These modifier bits sit at 0x20000000 and above, clear of the LCTYPE codes below, which all stay
// under 0x2000, so one can be ORed onto an LCTYPE passed to GetLocaleInfo.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_USE_CP_ACP 0x40000000
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SABBREVCTRYNAME 0x00000007
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SMONTHOUSANDSEP 0x00000017
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_NAME_SYSTEM_DEFAULT u"!x-sys-default-locale"
// A size in characters for the buffers of GetSystemDefaultLocaleName and GetUserDefaultLocaleName.
#define LOCALE_NAME_MAX_LENGTH 85

// GeoClass values for GetUserGeoID; GEOID_NOT_AVAILABLE is negative, which the signed LONG behind
// GEOID can hold.
#define GEOCLASS_NATION 16
#define GEOCLASS_REGION 14
#define GEOID_NOT_AVAILABLE (-1)
// GeoType selectors for GetGeoInfoA and GetGeoInfoW, choosing the two-letter or the three-letter
// country code.
#define GEO_ISO2 4
#define GEO_ISO3 5

namespace Brixwin
{
using LCTYPE = DWORD;
using GEOID = LONG;
using GEOTYPE = DWORD;
using GEOCLASS = DWORD;
using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using SCRIPT_STRING_ANALYSIS = void*;
// Left incomplete because the Script functions below take these only by pointer.
struct SCRIPT_ANALYSIS;
struct SCRIPT_CONTROL;
struct SCRIPT_STATE;
struct SCRIPT_LOGATTR;
struct SCRIPT_DIGITSUBSTITUTE;
struct SCRIPT_TABDEF;
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
// Comparison: CompareString answers CSTR_*; the lstrcmp family -1, 0 or 1 by word sort, in which
// apostrophes and hyphens only break ties.
int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                          int cchCount2);
int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1, LPCSTR lpString2,
                          int cchCount2);
// These take neither a length nor a locale; lstrcmpiA differs from lstrcmpA only in ignoring case,
// and lstrcmpiW is its UTF-16 counterpart.
int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// Copying and length.
LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// lstrcpyA and lstrcatA take no destination size, so the caller must reserve room for the whole
// result and its terminator; with lstrcpynA, an iMaxLength of 4 and a source of "hello" give "hel"
// plus the terminator.
LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
// Copies at most iMaxLength - 1 characters and always terminates (nothing for a length below 1).
LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrlenA(LPCSTR lpString);
int WINAPI lstrlenW(LPCWSTR lpString);

// Case mapping: an argument above 0xFFFF is a string mapped in place, else one character.
LPSTR WINAPI CharUpperA(LPSTR lpsz);
// Because the 0xFFFF test is made on the pointer's value, a single character such as 'a' is passed
// cast to the pointer type, and the mapped character comes back in the returned pointer's value.
LPWSTR WINAPI CharUpperW(LPWSTR lpsz);
LPSTR WINAPI CharLowerA(LPSTR lpsz);
LPWSTR WINAPI CharLowerW(LPWSTR lpsz);
int WINAPI LCMapStringW(LCID Locale, DWORD dwMapFlags, LPCWSTR lpSrcStr, int cchSrc, LPWSTR lpDestStr,
                        int cchDest);
// CharNextExA alone also takes a code page, narrowed to a WORD, and flags.
LPSTR WINAPI CharNextA(LPCSTR lpsz);
LPWSTR WINAPI CharNextW(LPCWSTR lpsz);
LPSTR WINAPI CharNextExA(WORD CodePage, LPCSTR lpCurrentChar, DWORD dwFlags);

// Character types (CT_CTYPE1 only).
BOOL WINAPI GetStringTypeW(DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType);
BOOL WINAPI GetStringTypeExW(LCID Locale, DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType);
BOOL WINAPI GetStringTypeA(LCID Locale, DWORD dwInfoType, LPCSTR lpSrcStr, int cchSrc, LPWORD lpCharType);
BOOL WINAPI GetStringTypeExA(LCID Locale, DWORD dwInfoType, LPCSTR lpSrcStr, int cchSrc, LPWORD lpCharType);

// Messages: there is no message table, so system, module and application messages read "System (5)",
// "Module (5)", "App (5)". Output that does not fit gives 0 with ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);

// The braced lower-case text of a GUID; 39 units with the terminator, 0 when the buffer is smaller.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// A malloc block holding the text and its terminator; null for null.
BSTR WINAPI SysAllocString(const OLECHAR* psz);

void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
int WINAPI GetSystemDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName);
int WINAPI GetUserDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName);

PSTR WINAPI StrStrIA(PCSTR pszFirst, PCSTR pszSrch);
int WINAPI FoldStringW(DWORD dwMapFlags, LPCWSTR lpSrcStr, int cchSrc, LPWSTR lpDestStr, int cchDest);
DWORD WINAPI GetTabbedTextExtentW(HDC hdc, LPCWSTR lpString, int chCount, int nTabPositions,
                                  const INT* lpnTabStopPositions);
HRESULT WINAPI ScriptCPtoX(int iCP, BOOL fTrailing, int cChars, int cGlyphs, const WORD* pwLogClust,
                           const void* psva, const int* piAdvance, const SCRIPT_ANALYSIS* psa, int* piX);
HRESULT WINAPI ScriptXtoCP(int iX, int cChars, int cGlyphs, const WORD* pwLogClust, const void* psva,
                           const int* piAdvance, const SCRIPT_ANALYSIS* psa, int* piCP, int* piTrailing);
HRESULT WINAPI ScriptStringCPtoX(SCRIPT_STRING_ANALYSIS ssa, int icp, BOOL fTrailing, int* pX);
HRESULT WINAPI ScriptStringXtoCP(SCRIPT_STRING_ANALYSIS ssa, int iX, int* piCh, int* piTrailing);
// ScriptStringAnalyse writes an opaque SCRIPT_STRING_ANALYSIS through pssa; ScriptStringCPtoX,
// ScriptStringXtoCP and the ScriptString_ accessors read that handle, and ScriptStringFree takes
// its address.
HRESULT WINAPI ScriptStringAnalyse(HDC hdc, const void* pString, int cString, int cGlyphs, int iCharset,
                                   DWORD dwFlags, int iReqWidth, SCRIPT_CONTROL* psControl,
                                   SCRIPT_STATE* psState, const int* piDx, SCRIPT_TABDEF* pTabdef,
                                   const BYTE* pbInClass, SCRIPT_STRING_ANALYSIS* pssa);
HRESULT WINAPI ScriptStringFree(SCRIPT_STRING_ANALYSIS* pssa);
HRESULT WINAPI ScriptApplyDigitSubstitution(const SCRIPT_DIGITSUBSTITUTE* psds, SCRIPT_CONTROL* psc,
                                            SCRIPT_STATE* pss);
const int* WINAPI ScriptString_pcOutChars(SCRIPT_STRING_ANALYSIS ssa);
const SCRIPT_LOGATTR* WINAPI ScriptString_pLogAttr(SCRIPT_STRING_ANALYSIS ssa);

// Locale and region: every answer is about the user's current language (LCID and LANGID arguments are
// ignored).
LANGID WINAPI GetUserDefaultLangID(void);
// Because LCID and LANGID inputs are ignored, this reports the same language as
// GetUserDefaultLangID, and LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT or any explicit MAKELANGID
// value all give the same answers.
LANGID WINAPI GetSystemDefaultLangID(void);
LCID WINAPI GetUserDefaultLCID(void);
LANGID WINAPI GetUserDefaultUILanguage(void);
// LCType takes one of the LOCALE_ codes above, optionally ORed with LOCALE_RETURN_NUMBER or the
// other high modifier bits.
int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);
int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
int WINAPI GetLocaleInfoEx(LPCWSTR lpLocaleName, LCTYPE LCType, LPWSTR lpLCData, int cchData);
// The GEOID returned here is what GetGeoInfoA and GetGeoInfoW take as Location.
GEOID WINAPI GetUserGeoID(GEOCLASS GeoClass);
int WINAPI GetGeoInfoA(GEOID Location, GEOTYPE GeoType, LPSTR lpGeoData, int cchData, LANGID LangId);
int WINAPI GetGeoInfoW(GEOID Location, GEOTYPE GeoType, LPWSTR lpGeoData, int cchData, LANGID LangId);
}
