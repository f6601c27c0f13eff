#pragma once

#include "NString.h"

#include <vector>

// The user's locale. The current one comes from the environment, as the C library reads it for messages:
// LC_ALL, else LC_MESSAGES, else LANG; unset, "C" and "POSIX" mean English without a country.
class NLocale
{
  public:
    // A POSIX locale name such as "pt_BR.UTF-8@euro" (or "pt-BR"): language "pt", country "BR".
    explicit NLocale(const NString& name = NString());

    static NLocale GetCurrent();

    // Replaces the environment's choice for the whole process; an empty name goes back to the environment.
    static void SetCurrentName(const NString& name);

    // The user's languages in order of preference, as "pt-BR" or "de": the list set for the process, else
    // the current locale's language.
    static std::vector<NString> GetPreferredLanguages();
    // An empty list goes back to the current locale.
    static void SetPreferredLanguages(const std::vector<NString>& languages);

    // "pt_BR", or "pt" without a country.
    NString GetIdentifier() const;
    const NString& GetLanguageCode() const { return mLanguage; }
    const NString& GetCountryCode() const { return mCountry; }

  private:
    NString mLanguage;
    NString mCountry;
};
