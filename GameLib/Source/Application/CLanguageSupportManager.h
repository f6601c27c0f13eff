#pragma once

#include "Strings/ISOLanguage.h"

#include "NString.h"

#include <vector>

// The game's languages grouped by how well each is supported, in the order the application information
// gives; languages no group lists end up under "Unspecified".
class CLanguageSupportManager
{
  public:
    struct SSupportCategory
    {
        NString title;
        std::vector<ISOLanguage> languages;
    };

    // Made on first use from the application's supported languages.
    static CLanguageSupportManager* GetInstance();

    CLanguageSupportManager() = default;

    void UseLanguages(const std::vector<ISOLanguage>& languages);
    // Every category's languages, category by category.
    std::vector<ISOLanguage> GetAllLanguages() const;
    // The languages of the first category with that heading, appended empty when there is none.
    std::vector<ISOLanguage>& GetListRefForHeading(const NString& heading);
    void MoveToCategory(ISOLanguage language, const NString& heading);
    void EraseSupportCategory(const NString& heading);
    // The string "Startup." + title with spaces as underscores; empty when the tables lack it.
    NString LocaliseTitle(const NString& title) const;

    const std::vector<SSupportCategory>& GetCategories() const { return mCategories; }

  private:
    std::vector<SSupportCategory> mCategories;
};
