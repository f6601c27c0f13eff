/*
 * Parses POSIX locale names into a lowercase language and an uppercase country. It also keeps two
 * process-wide overrides, a locale name and a preferred-language list, under one mutex. GetCurrent
 * and GetPreferredLanguages read the overrides under the lock and fall back to the environment
 * when they are empty.
 */
#include "NLocale.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace
{
std::mutex gLocaleLock;
NString gLocaleName;                 // set by SetCurrentName, guarded by gLocaleLock
std::vector<NString> gPreferredLanguages; // set by SetPreferredLanguages, guarded by gLocaleLock

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

NString EnvironmentName()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != 0)
            return NString(value);
    }
    return NString();
}
} // namespace

NLocale::NLocale(const NString& name)
{
    // language[_country][.codeset][@modifier]
    std::string text = name.GetStdString();
    // Strips the codeset and modifier: "pt_BR.UTF-8@euro" becomes "pt_BR".
    text = text.substr(0, text.find_first_of(".@"));
    size_t split = text.find_first_of("_-");
    std::string language = text.substr(0, split);
    std::string country = split == std::string::npos ? std::string() : text.substr(split + 1);

    // Only two or three ASCII letters count as a language; "C", for one, falls back to "en".
    bool valid = language.size() >= 2 && language.size() <= 3;
    for (char c : language)
        valid = valid && IsAsciiLetter(c);
    if (!valid)
    {
        mLanguage = "en"; // "C", "POSIX", empty or unreadable
        return;
    }
    // Setting bit 0x20 lowercases an ASCII letter, and the check above left nothing else.
    for (char& c : language)
        c = char(c | 0x20);
    mLanguage = NString(language);

    // A country that is empty, too long or not alphanumeric is dropped, and the language is kept.
    bool countryValid = !country.empty() && country.size() <= 3;
    for (char c : country)
        countryValid = countryValid && (IsAsciiLetter(c) || (c >= '0' && c <= '9'));
    if (countryValid)
    {
        for (char& c : country)
            c = (c >= 'a' && c <= 'z') ? char(c - 0x20) : c;
        mCountry = NString(country);
    }
}

NLocale NLocale::GetCurrent()
{
    NString name;
    {
        std::lock_guard guard(gLocaleLock);
        name = gLocaleName;
    }
    // The lock is released before parsing; an empty override falls back to the environment.
    return NLocale(name.IsNotEmpty() ? name : EnvironmentName());
}

void NLocale::SetCurrentName(const NString& name)
{
    std::lock_guard guard(gLocaleLock);
    gLocaleName = name;
}

std::vector<NString> NLocale::GetPreferredLanguages()
{
    {
        std::lock_guard guard(gLocaleLock);
        // Returns a copy made while the lock is held.
        if (!gPreferredLanguages.empty())
            return gPreferredLanguages;
    }
    NLocale current = GetCurrent();
    NString language = current.mLanguage;
    // For example, language "pt" and country "BR" give "pt-BR".
    if (current.mCountry.IsNotEmpty())
        language.AppendFormat("-%@", current.mCountry);
    return {language};
}

NString NLocale::GetIdentifier() const
{
    if (mCountry.IsEmpty())
        return mLanguage;
    return NString::Format("%@_%@", mLanguage, mCountry);
}

void NLocale::SetPreferredLanguages(const std::vector<NString>& languages)
{
    std::lock_guard guard(gLocaleLock);
    gPreferredLanguages = languages;
}
