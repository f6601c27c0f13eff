// Locale, language and region queries, answered from the framework's languages, localised strings and
// location.

#include "Registry/CBrixRegistryAccessors.h"
#include "System/CVodirBrixSystem.h"
#include "System/CVodirRegionCodeMap.h"
#include "Text/BrixCodePage.h"

#include <stringapiset.h>
#include <windows.h>

#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"
#include "System/CVodirLocation.h"

#include <cstring>

namespace
{
// The first of the user's languages that the emulation has a Windows language for; 0 when none.
ISOLanguage GetCurrentLanguage()
{
    // The user's languages are tried in their own order of preference.
    for (ISOLanguage language : CVodirLanguage::Get().GetUserLanguages())
        if (Brixwin::BrixHasWinLanguage(language))
            return language;
    return ISOLanguage(0);
}

// Shared by the narrow and wide forms, with characterSize 1 or 2 and the matching encoding. The
// callers' locale ID is ignored, so the answer is always for the current language.
int GetLocaleInfoAW(LCTYPE type, void* buffer, int count, int characterSize, NStringEncoding encoding)
{
    // Clears the top three flag bits, among them LOCALE_RETURN_NUMBER, which asNumber keeps
    // separately, so only the request itself is matched.
    const LCTYPE request = type & 0x1FFFFFFF;
    const bool asNumber = (type & LOCALE_RETURN_NUMBER) != 0;
    const ISOLanguage language = GetCurrentLanguage();
    NString text;
    uint32_t number = 0;
    switch (request)
    {
    case LOCALE_ILANGUAGE:
        number = Brixwin::BrixWinLangIDFromISOLanguageCode(language);
        // The language ID is written as four hex digits, for example 0x0809 becomes "0809".
        text = NString::Format("%.4x", unsigned(number));
        break;
    case LOCALE_SABBREVCTRYNAME:
        text = Brixwin::BrixWinCountry3CC(language);
        break;
    case LOCALE_SMONTHOUSANDSEP:
        text = CVodirStrings::Get().GetString("GenericUI.ThousandSeparator");
        break;
    case LOCALE_SENGLANGUAGE:
        text = CVodirLanguage::GetLocalLanguageNameForCode(language);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
    }
    // Text is copied in the target encoding with its terminator, counted in units of that encoding.
    const NData encoded = text.GetData(encoding, true);
    // A number takes 4 bytes, which is 4 narrow units or 2 wide ones. Text counts its terminator:
    // "0809" in UTF-16 is 10 bytes, which is 5 units.
    const int size = asNumber ? 4 / characterSize : int(encoded.GetSize() / size_t(characterSize));
    // A count of zero or less is a size query, answered without touching the buffer.
    if (count < 1)
        return size;
    if (size > count)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A null buffer with a positive count also returns just the size.
    if (buffer == nullptr)
        return size;
    if (asNumber)
        std::memcpy(buffer, &number, 4);
    else
        std::memcpy(buffer, encoded.GetData(), encoded.GetSize());
    return size;
}

// Returns the code's length without its terminator and copies only when the buffer also fits the
// terminator. "GB" needs a count of at least 3, yet returns 2 even when nothing was written. Types
// other than GEO_ISO2 and GEO_ISO3 give 0.
template <class C> int GetGeoInfoAW(GEOID location, GEOTYPE type, C* buffer, int count)
{
    if (location == GEOID_NOT_AVAILABLE)
        return 0;
    NString answer;
    if (type == GEO_ISO3)
        answer = CVodirRegionCodeMap::Get().GeoIDToISO31661Alpha3(location);
    else if (type == GEO_ISO2)
        answer = CVodirRegionCodeMap::Get().GeoIDToISO31661Alpha2(location);
    std::basic_string<C> units;
    if constexpr (sizeof(C) == 1)
        units = answer.GetStdString();
    else
        units = answer.GetUTF16();
    const int length = int(units.size());
    if (length != 0 && buffer != nullptr && count >= length + 1)
        std::memcpy(buffer, units.c_str(), (size_t(length) + 1) * sizeof(C));
    return length;
}
} // namespace

extern "C" {
LANGID WINAPI GetUserDefaultLangID(void)
{
    WORD value = 0;
    DWORD size = sizeof(value);
    // A stored override counts only when it is exactly two bytes. Otherwise the answer is English
    // (UK), 0x0809.
    if (GetRegistryData(HKEY_CURRENT_USER, "Software\\Brixwin\\Config", "WinLANGID", &value, &size) && size == 2)
        return value;
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK);
}

// The system language, the user locale and the UI language all read as 0.
LANGID WINAPI GetSystemDefaultLangID(void)
{
    return 0;
}

LCID WINAPI GetUserDefaultLCID(void)
{
    return 0;
}

LANGID WINAPI GetUserDefaultUILanguage(void)
{
    return 0;
}

int WINAPI GetLocaleInfoA(LCID, LCTYPE LCType, LPSTR lpLCData, int cchData)
{
    return GetLocaleInfoAW(LCType, lpLCData, cchData, 1, GetBrixMultiByteEncoding());
}

int WINAPI GetLocaleInfoW(LCID, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    return GetLocaleInfoAW(LCType, lpLCData, cchData, 2, NStringEncoding::UTF16);
}

int WINAPI GetLocaleInfoEx(LPCWSTR lpLocaleName, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    // An empty name or the system-default alias is replaced by the code of the system language.
    NString name = lpLocaleName != nullptr ? NString(lpLocaleName) : NString();
    if (name.IsEmpty() || name == "!x-sys-default-locale")
        name = CVodirLanguage::GetISO639LanguageCodeFromISOCode(CVodirLanguage::GetSystemLanguage());
    // Clears bits 31 and 29, the no-override and return-number flags, while bit 30 stays in the
    // request.
    const LCTYPE request = LCType & 0x5FFFFFFF;
    NString answer;
    const bool codeRequest = request == LOCALE_SISO639LANGNAME || request == LOCALE_SISO3166CTRYNAME;
    if (codeRequest && (LCType & LOCALE_RETURN_NUMBER) != 0)
        return 0; // the codes have no number form
    if (request == LOCALE_SISO639LANGNAME)
    {
        const NString code =
            CVodirLanguage::GetISO639LanguageCodeFromISOCode(CVodirLanguage::GetISOCodeFromISOCharacterCode(name));
        // Only the part before the first underscore is kept, so "en_GB" gives "en".
        answer = code.Split("_").front();
    }
    else if (request == LOCALE_SISO3166CTRYNAME)
        answer = CVodirLanguage::GetISOCharacterCodeFromISOCode(CVodirLanguage::GetISOCodeFromISOCharacterCode(name));
    else if (request == LOCALE_SSHORTDATE)
        answer = "yyyy/MM/dd";
    else
        return 0;
    const std::u16string units = answer.GetUTF16();
    // The size counts the terminator. A cchData of zero asks only for this size.
    const int size = int(units.size()) + 1;
    if (cchData != 0)
    {
        if (size > cchData)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        if (lpLCData != nullptr)
            std::memcpy(lpLCData, units.c_str(), size_t(size) * sizeof(WCHAR));
    }
    return size;
}

GEOID WINAPI GetUserGeoID(GEOCLASS GeoClass)
{
    if (GeoClass != GEOCLASS_NATION)
        return GEOID_NOT_AVAILABLE;
    // The location's two-letter region code is mapped to a GEOID.
    return CVodirRegionCodeMap::Get().ISO31661Alpha2ToGeoID(CVodirLocation::Get().GetLocation());
}

int WINAPI GetGeoInfoA(GEOID Location, GEOTYPE GeoType, LPSTR lpGeoData, int cchData, LANGID)
{
    // Both forms share one template; the LANGID argument is ignored.
    return GetGeoInfoAW(Location, GeoType, lpGeoData, cchData);
}

int WINAPI GetGeoInfoW(GEOID Location, GEOTYPE GeoType, LPWSTR lpGeoData, int cchData, LANGID)
{
    return GetGeoInfoAW(Location, GeoType, lpGeoData, cchData);
}
}
