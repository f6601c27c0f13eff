#pragma once

#include "Strings/ISOLanguage.h"

#include "NString.h"

#include <vector>

// Language numbers and codes ("pt_BR"), the languages the bundle ships, the user's and the system's
// languages, and the game's preferred language.
class CVodirLanguage
{
  public:
    static CVodirLanguage& Get();

    // "en-GB" gives 2, "PT_br" 144, "en-IN" 1 (by its first two letters); unknown codes give 0.
    static ISOLanguage GetISOCodeFromISOCharacterCode(const NString& code);
    // The number's main code, or "Unknown".
    static NString GetISO639LanguageCodeFromISOCode(ISOLanguage language);
    // The short upper-case word the game shell uses ("JP", "PT-BR"), or the empty string.
    static NString GetISOCharacterCodeFromISOCode(ISOLanguage language);
    // "pt" and "BR" for 144; "de" and an empty region for 26.
    static void SplitISOLanguage(ISOLanguage language, NString& languagePart, NString& regionPart);
    // The codes whose language folders stand in for a code's own ("en" and "pt" only).
    static std::vector<NString> GetLanguageFallbacks(const NString& code);
    // The localised name: the string "LanguageNames.<main code>".
    static NString GetLocalLanguageNameForCode(ISOLanguage language);
    // The numbers of the bundle's "*.lproj" folders, in the order they are listed.
    static std::vector<ISOLanguage> GetAppLanguages();

    const std::vector<ISOLanguage>& GetAppSupportedLanguages() const { return mAppSupportedLanguages; }
    void SetPreferredLanguage(ISOLanguage language) { mPreferredLanguage = language; }
    ISOLanguage GetPreferredLanguage() const { return mPreferredLanguage; }
    // The first of the user's languages that is among `candidates`; 0 when none is.
    ISOLanguage GetPreferredLanguage(const std::vector<ISOLanguage>& candidates) const;

    // Platform half.
    std::vector<ISOLanguage> GetUserLanguages() const;
    static ISOLanguage GetSystemLanguage();
    static NString GetISOCharacterCodeForUserLocation();

    static void SetCurrent(const NString& identifier);
    static NString GetCurrent();

    CVodirLanguage();

  private:
    std::vector<ISOLanguage> mAppSupportedLanguages;
    ISOLanguage mPreferredLanguage = kISOLanguageUnknown;
};
