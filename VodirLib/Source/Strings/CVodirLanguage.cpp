/*
 * Maps between language numbers and text codes through two tables built once from constant rows.
 * It also tracks the bundle's languages, the preferred language and a lock-guarded current
 * identifier. Code-to-number lookups lower-case the input and turn "-" into "_", then fall back to
 * the first two letters. Number-to-code lookups pick a main code from the rows that share the
 * number. The singleton lists the bundle's languages once, when it is constructed.
 */
#include "Strings/CVodirLanguage.h"

#include "Files/CVodirBundle.h"
#include "Strings/CVodirStrings.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
// One code for one language number; several codes may share a number.
struct LanguageRow
{
    const char* code;
    int32_t number;
};

// Alphabetical by language; regional codes follow their language, except that zh_CN and zh_TW stand before
// zh. Within one number the row order picks the main code.
constexpr LanguageRow kLanguageRows[] = {
    {"aa", 5}, {"ab", 6}, {"af", 7}, {"am", 8}, {"ar", 9}, {"as", 10}, {"ay", 11}, {"az", 12}, {"ba", 13},
    {"be", 14}, {"bg", 15}, {"bh", 16}, {"bi", 17}, {"bn", 18}, {"bo", 19}, {"br", 20}, {"ca", 21}, {"co", 22},
    {"cs", 23}, {"cz", 23}, {"cy", 24}, {"da", 25}, {"de", 26}, {"dz", 27}, {"el", 28}, {"en", 1}, {"en_US", 1},
    {"en_GB", 2}, {"en_AU", 2}, {"en_CA", 2}, {"eo", 29}, {"es", 30}, {"es_MX", 143}, {"es_419", 145},
    {"es_AR", 145}, {"es_BO", 145}, {"es_CL", 145}, {"es_CO", 145}, {"es_CR", 145}, {"es_DO", 145},
    {"es_EC", 145}, {"es_GQ", 145}, {"es_GT", 145}, {"es_HN", 145}, {"es_NI", 145}, {"es_PA", 145},
    {"es_PE", 145}, {"es_PR", 145}, {"es_PY", 145}, {"es_SV", 145}, {"es_US", 145}, {"es_UY", 145},
    {"es_VE", 145}, {"et", 31}, {"eu", 32}, {"fa", 33}, {"fi", 34}, {"fj", 35}, {"fo", 36}, {"fr", 37},
    {"fr_CA", 147}, {"fy", 38}, {"ga", 39}, {"gd", 40}, {"gl", 41}, {"gn", 42}, {"gu", 43}, {"ha", 44},
    {"he", 45}, {"hi", 46}, {"hr", 47}, {"hu", 48}, {"hy", 49}, {"ia", 50}, {"id", 51}, {"ie", 52}, {"ik", 53},
    {"is", 54}, {"it", 55}, {"iu", 56}, {"ja", 57}, {"jw", 58}, {"ka", 59}, {"kk", 60}, {"kl", 61}, {"km", 62},
    {"kn", 63}, {"ko", 64}, {"ks", 65}, {"ku", 66}, {"ky", 67}, {"la", 68}, {"ln", 69}, {"lo", 70}, {"lt", 71},
    {"lv", 72}, {"mg", 73}, {"mi", 74}, {"mk", 75}, {"ml", 76}, {"mn", 77}, {"mo", 78}, {"mr", 79}, {"ms", 80},
    {"mt", 81}, {"my", 82}, {"na", 83}, {"ne", 84}, {"nl", 85}, {"nl_BE", 146}, {"no", 86}, {"oc", 87},
    {"om", 88}, {"or", 89}, {"pa", 90}, {"pl", 91}, {"ps", 92}, {"pt", 93}, {"pt_BR", 144}, {"qu", 94},
    {"rm", 95}, {"rn", 96}, {"ro", 97}, {"ru", 98}, {"rw", 99}, {"sa", 100}, {"sd", 101}, {"sg", 102},
    {"sh", 103}, {"si", 104}, {"sk", 105}, {"sl", 106}, {"sm", 107}, {"sn", 108}, {"so", 109}, {"sq", 110},
    {"sr", 111}, {"ss", 112}, {"st", 113}, {"su", 114}, {"sv", 115}, {"sw", 116}, {"ta", 117}, {"te", 118},
    {"tg", 119}, {"th", 120}, {"ti", 121}, {"tk", 122}, {"tl", 123}, {"tn", 124}, {"to", 125}, {"tr", 126},
    {"ts", 127}, {"tt", 128}, {"tw", 129}, {"ug", 130}, {"uk", 131}, {"ur", 132}, {"uz", 133}, {"vi", 134},
    {"vo", 135}, {"wo", 136}, {"xh", 137}, {"yi", 138}, {"yo", 139}, {"za", 140}, {"zh_CN", 3}, {"zh_TW", 4},
    {"zh", 141}, {"zu", 142},
};
// Catches a row added or lost by accident, so the count must be changed along with the table.
static_assert(sizeof(kLanguageRows) / sizeof(kLanguageRows[0]) == 170);

struct LanguageWord
{
    int32_t number;
    const char* word;
};

// Searched in order; a number with no entry has no word.
constexpr LanguageWord kLanguageWords[] = {
    {1, "EN"},  {2, "GB"},  {3, "CN"},  {4, "TW"},  {23, "CS"},  {25, "DK"},     {26, "DE"},     {30, "ES"},
    {34, "FI"}, {37, "FR"}, {55, "IT"}, {57, "JP"}, {64, "KO"},  {85, "NL"},     {86, "NO"},     {91, "PL"},
    {93, "PT"}, {98, "RU"}, {115, "SE"}, {141, "China"}, {143, "ES-MX"}, {144, "PT-BR"}, {145, "ES-419"},
};

struct LanguageTables
{
    // Equal keys keep their insertion order, so equal_range yields codes in row order: for 23,
    // "cs" then "cz".
    std::multimap<int32_t, std::string> numberToCodes; // keeps table order within a number
    std::unordered_map<std::string, int32_t> codeToNumber; // lower-case codes; the first row wins

    LanguageTables()
    {
        for (const LanguageRow& row : kLanguageRows)
        {
            numberToCodes.emplace(row.number, row.code);
            std::string lower = row.code;
            for (char& c : lower)
                c = (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
            codeToNumber.emplace(lower, row.number);
        }
    }
};

const LanguageTables& Tables()
{
    // Built on first use; static initialisation is thread-safe, so concurrent first calls build
    // the tables once.
    static const LanguageTables sTables;
    return sTables;
}

std::mutex gCurrentLock;
NString gCurrentID; // CVodirLanguage's current identifier, guarded by gCurrentLock
} // namespace

CVodirLanguage& CVodirLanguage::Get()
{
    static CVodirLanguage sInstance;
    return sInstance;
}

// The bundle is listed only here, so folders that appear later are not seen by
// GetAppSupportedLanguages.
CVodirLanguage::CVodirLanguage() : mAppSupportedLanguages(GetAppLanguages()) {}

ISOLanguage CVodirLanguage::GetISOCodeFromISOCharacterCode(const NString& code)
{
    if (code.IsEmpty())
        return kISOLanguageUnknown;
    NString lower = code.GetLower();
    std::string shortForm = lower.GetLeft(2).GetStdString();
    std::string full = lower.GetStdString();
    // Separators are normalised, so "es-419" looks up "es_419" and gives 145.
    for (char& c : full)
        c = c == '-' ? '_' : c;

    const auto& table = Tables().codeToNumber;
    // The full code is tried first so that a regional row beats its language: "zh_TW" gives 4,
    // while "zh-Hant" misses and falls back to "zh", which gives 141.
    if (auto found = table.find(full); found != table.end())
        return ISOLanguage(found->second);
    if (auto found = table.find(shortForm); found != table.end())
        return ISOLanguage(found->second);
    return kISOLanguageUnknown;
}

NString CVodirLanguage::GetISO639LanguageCodeFromISOCode(ISOLanguage language)
{
    // Gives the codes for the number in row order; a number with no row, such as 0, gives
    // "Unknown".
    auto [first, last] = Tables().numberToCodes.equal_range(language);
    if (first == last)
        return "Unknown";
    // A plain language code is preferred to a regional one listed before it.
    if (first->second.find('_') != std::string::npos)
    {
        // For 2 every code is regional, so this loop finds nothing and "en_GB", the first row, is
        // kept.
        for (auto it = std::next(first); it != last; ++it)
        {
            if (it->second.find('_') == std::string::npos)
                return NString(it->second);
        }
    }
    return NString(first->second);
}

NString CVodirLanguage::GetISOCharacterCodeFromISOCode(ISOLanguage language)
{
    for (const LanguageWord& word : kLanguageWords)
    {
        // For 145 this gives "ES-419"; 28 has no word and gives the empty string.
        if (word.number == language)
            return word.word;
    }
    return NString();
}

void CVodirLanguage::SplitISOLanguage(ISOLanguage language, NString& languagePart, NString& regionPart)
{
    // Splits at the first "_" of the main code; 0 gives "Unknown" with an empty region.
    std::string code = GetISO639LanguageCodeFromISOCode(language).GetStdString();
    size_t split = code.find('_');
    if (split == std::string::npos)
    {
        languagePart = NString(code);
        regionPart.Clear();
        return;
    }
    languagePart = NString(code.substr(0, split));
    regionPart = NString(code.substr(split + 1));
}

std::vector<NString> CVodirLanguage::GetLanguageFallbacks(const NString& code)
{
    // Looked up by exact code, so "EN" and "en_US" have no fallbacks. The list order is the order
    // in which SetLanguage tries the folders.
    static const std::map<NString, std::vector<NString>> kLanguageFallbacks = {
        {"en", {"en_GB", "en_US", "en_AU", "en_CA"}},
        {"pt", {"pt_BR"}},
    };
    auto found = kLanguageFallbacks.find(code);
    return found != kLanguageFallbacks.end() ? found->second : std::vector<NString>();
}

NString CVodirLanguage::GetLocalLanguageNameForCode(ISOLanguage language)
{
    // A number with no code looks up "LanguageNames.Unknown".
    return CVodirStrings::Get().GetString("LanguageNames." + GetISO639LanguageCodeFromISOCode(language));
}

std::vector<ISOLanguage> CVodirLanguage::GetAppLanguages()
{
    std::vector<ISOLanguage> languages;
    NFile resources = CVodirBundle(NFile()).GetResources();
    // A missing resources folder gives an empty list.
    if (!resources.IsDirectory())
        return languages;
    for (const NFile& child : resources.GetChildren())
    {
        NString name = child.GetName();
        // Only letters, digits and "_" may come before ".lproj", so "zh-Hans.lproj" is skipped
        // rather than mapped.
        if (!name.IsMatch("^[a-zA-Z0-9_]*\\.lproj$"))
            continue;
        // Drops the six characters of ".lproj"; a name that no row knows is stored as 0.
        languages.push_back(GetISOCodeFromISOCharacterCode(name.GetLeft(name.GetLength() - 6)));
    }
    return languages;
}

ISOLanguage CVodirLanguage::GetPreferredLanguage(const std::vector<ISOLanguage>& candidates) const
{
    // The user's order wins: user languages French then English, against candidates English then
    // French, give French. An unknown 0 never matches, even when both lists hold one.
    for (ISOLanguage user : GetUserLanguages())
    {
        for (ISOLanguage candidate : candidates)
        {
            if (candidate != kISOLanguageUnknown && candidate == user)
                return candidate;
        }
    }
    return kISOLanguageUnknown;
}

void CVodirLanguage::SetCurrent(const NString& identifier)
{
    // gCurrentID is a shared NString, so writes and reads go through the same lock.
    std::lock_guard guard(gCurrentLock);
    gCurrentID = identifier;
}

NString CVodirLanguage::GetCurrent()
{
    std::lock_guard guard(gCurrentLock);
    return gCurrentID;
}
