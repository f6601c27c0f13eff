/*
 * Reads the platform locale through NLocale and maps its codes to language numbers with
 * GetISOCodeFromISOCharacterCode; unrecognised codes come back as 0 and stay in the user list.
 */
#include "Strings/CVodirLanguage.h"

#include "NLocale.h"

std::vector<ISOLanguage> CVodirLanguage::GetUserLanguages() const
{
    std::vector<ISOLanguage> languages;
    for (const NString& code : NLocale::GetPreferredLanguages())
        languages.push_back(GetISOCodeFromISOCharacterCode(code));
    return languages;
}

ISOLanguage CVodirLanguage::GetSystemLanguage()
{
    return GetISOCodeFromISOCharacterCode(NLocale::GetCurrent().GetLanguageCode());
}

NString CVodirLanguage::GetISOCharacterCodeForUserLocation()
{
    return NLocale::GetCurrent().GetCountryCode();
}
