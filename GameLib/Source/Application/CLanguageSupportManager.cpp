/*
 * Sorts the application's supported languages into titled categories for display. UseLanguages
 * walks the language-support titles from the application information in their given order and
 * files each supported language under that title's localised text. It collects whatever no title
 * claimed under "Unspecified", and later calls can move languages between categories. Categories
 * stay in mCategories in creation order, and every lookup by heading takes the first category
 * whose title matches.
 */
#include "Application/CLanguageSupportManager.h"

#include "Application/CVodirInfo.h"

#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"

#include "NArray.h"

#include <algorithm>
#include <memory>

CLanguageSupportManager* CLanguageSupportManager::GetInstance()
{
    // The instance is built and filled on the first call only; later calls return the same object,
    // and a later UseLanguages call rebuilds its categories.
    static std::unique_ptr<CLanguageSupportManager> sInstance;
    if (sInstance == nullptr)
    {
        sInstance = std::make_unique<CLanguageSupportManager>();
        sInstance->UseLanguages(CVodirLanguage::Get().GetAppSupportedLanguages());
    }
    return sInstance.get();
}

void CLanguageSupportManager::UseLanguages(const std::vector<ISOLanguage>& languages)
{
    mCategories.clear();
    std::vector<NString> titles;
    CVodirInfo* info = CVodirInfo::Get();
    if (info != nullptr)
        titles = info->GetLanguageSupportTitles();
    // This is a working copy: each language leaves it once placed, so a language listed under two
    // titles lands only in the first of them.
    std::vector<ISOLanguage> remaining = languages;
    for (const NString& title : titles)
    {
        // A title with no localised string gives an empty heading, so all such titles share one
        // empty-headed category.
        const NString heading = LocaliseTitle(title);
        std::vector<NString> codes;
        info->GetLanguageSupportArray(title).ForEach(
            [&codes](size_t, const NVariant& value)
            {
                if (const NString* code = value.GetValue<NString>())
                    codes.push_back(*code);
            });
        for (const NString& code : codes)
        {
            const ISOLanguage language = CVodirLanguage::GetISOCodeFromISOCharacterCode(code);
            // Codes the application does not support, or that were already placed, are skipped.
            if (std::find(remaining.begin(), remaining.end(), language) == remaining.end())
                continue;
            GetListRefForHeading(heading).push_back(language);
            std::erase(remaining, language);
        }
    }
    // Leftovers keep the order of the input list, and this heading is not localised.
    if (!remaining.empty())
        GetListRefForHeading("Unspecified") = remaining;
}

std::vector<ISOLanguage> CLanguageSupportManager::GetAllLanguages() const
{
    std::vector<ISOLanguage> all;
    for (const SSupportCategory& category : mCategories)
        all.insert(all.end(), category.languages.begin(), category.languages.end());
    return all;
}

std::vector<ISOLanguage>& CLanguageSupportManager::GetListRefForHeading(const NString& heading)
{
    for (SSupportCategory& category : mCategories)
        if (category.title == heading)
            return category.languages;
    // Appending may reallocate mCategories, so a reference returned earlier must not be kept
    // across another call that can add a category.
    mCategories.push_back({heading, {}});
    return mCategories.back().languages;
}

void CLanguageSupportManager::MoveToCategory(ISOLanguage language, const NString& heading)
{
    const auto holder = std::find_if(mCategories.begin(), mCategories.end(),
                                     [language](const SSupportCategory& category)
                                     {
                                         return std::find(category.languages.begin(), category.languages.end(),
                                                          language) != category.languages.end();
                                     });
    // A language held by no category is not added anywhere.
    if (holder == mCategories.end())
        return;
    std::erase(holder->languages, language);
    if (holder->languages.empty())
        EraseSupportCategory(NString(holder->title));
    GetListRefForHeading(heading).push_back(language);
}

void CLanguageSupportManager::EraseSupportCategory(const NString& heading)
{
    const auto found = std::find_if(mCategories.begin(), mCategories.end(),
                                    [&heading](const SSupportCategory& category) { return category.title == heading; });
    if (found != mCategories.end())
        mCategories.erase(found);
}

NString CLanguageSupportManager::LocaliseTitle(const NString& title) const
{
    NString key = title;
    // For example, the title "Full Support" becomes the key "Startup.Full_Support".
    key.Replace(" ", "_");
    key = "Startup." + key;
    const CVodirStrings& strings = CVodirStrings::Get();
    return strings.HasString(key) ? strings.GetString(key) : NString();
}
