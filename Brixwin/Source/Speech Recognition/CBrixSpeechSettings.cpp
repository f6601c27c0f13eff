/*
 * Mirrors the framework recognizer's supported languages into a speech token tree under
 * HKEY_LOCAL_MACHINE, and answers token and attribute queries from a process-wide table.
 * InitialiseWith must succeed first. It writes one audio input token and one recognizer token per
 * language, stores each language's code and threshold, fills the token lists and sets the
 * initialised flag the queries check. SaveSettings writes the current thresholds back, and
 * ResetForTesting empties the table without touching the registry.
 */
#include "Speech Recognition/CBrixSpeechSettings.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Speech/CVodirSpeechManager.h"
#include "Speech/CVodirSpeechRecognizer.h"
#include "Strings/CVodirLanguage.h"
#include "System/CVodirBrixSystem.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
// Every token key hangs below this root; for example, TokenKey("Recognizers", "T") gives the root
// followed by Recognizers\Tokens\T.
const char* const kSpeechRootRegKey = "SOFTWARE\\Microsoft\\Speech Server\\v11.0\\";
const char* const kCategoryAudioInput = "AudioInput";
const char* const kCategoryRecognizers = "Recognizers";
const char* const kTokens = "\\Tokens\\";
// The single audio input token, used both as its id and as its default value.
const char* const kAudioInputDefault = "VodirDefaultAudioInput";
const char* const kAttributes = "Attributes";
const char* const kLanguage = "Language";
const char* const kVendorPreferred = "VendorPreferred";
const char* const kThreshold = "Threshold";
const char* const kDefault = "(Default)";

// Process-wide state behind the static CBrixSpeechSettings methods.
struct SpeechTables
{
    // Order matters: GetCategoryIdForTokenId tries AudioInput before Recognizers.
    std::vector<std::string> categories{kCategoryAudioInput, kCategoryRecognizers};
    // Only recognizers have queryable attributes; AudioInput has no entry, so IsAttributeSupported
    // rejects every name for it.
    std::map<std::string, std::vector<std::string>> attributes{{kCategoryRecognizers, {kLanguage, kVendorPreferred}}};
    // Token ids for each category, rebuilt by InitialiseWith.
    std::map<std::string, std::vector<std::string>> tokens;
    std::vector<ISOLanguage> languages;
    CVodirSpeechRecognizer* recognizer = nullptr;
    // False until InitialiseWith or SaveSettings completes; most queries answer false while it is.
    bool initialised = false;
};

SpeechTables& GetSpeechTables()
{
    // Built on first use, so its initialisers do not depend on static initialisation order.
    static SpeechTables sTables;
    return sTables;
}

std::string TokenKey(const std::string& category, const std::string& token)
{
    return std::string(kSpeechRootRegKey) + category + kTokens + token;
}

std::string AttributeKey(const std::string& category, const std::string& token)
{
    return TokenKey(category, token) + "\\" + kAttributes;
}

// Queries the value with no buffer, only a size; the answer is whether GetRegistryData succeeds.
bool HasValue(const std::string& key, const char* name)
{
    DWORD size = 0;
    return GetRegistryData(HKEY_LOCAL_MACHINE, key.c_str(), name, nullptr, &size);
}

// A substring test, so a full path ending in \Recognizers also counts, unlike the exact lookups in
// IsTokenIdValid and IsAttributeSupported.
bool ContainsCategoryName(const std::string& id)
{
    const SpeechTables& tables = GetSpeechTables();
    return std::any_of(tables.categories.begin(), tables.categories.end(),
                       [&](const std::string& name) { return id.find(name) != std::string::npos; });
}

// Builds Vodir_ plus the language part, adding an underscore and the region part only when a
// region is present.
std::string TokenIdOf(ISOLanguage language)
{
    NString languagePart, regionPart;
    CVodirLanguage::SplitISOLanguage(language, languagePart, regionPart);
    std::string id = std::string("Vodir_") + languagePart.GetUTF8();
    if (!regionPart.IsEmpty())
        id += std::string("_") + regionPart.GetUTF8();
    return id;
}

// Writes value as the key's (Default) entry.
void AddDefault(const std::string& key, const std::string& value)
{
    AddBrixRegistryString(NString(key.c_str()), NString(kDefault), NString(value.c_str()), HKEY_LOCAL_MACHINE);
}
} // namespace

// Example: A\B\Recognizers gives Recognizers; an id without a backslash comes back unchanged, and
// one ending in a backslash gives an empty string.
NString CBrixSpeechSettings::LastComponent(const NString& id)
{
    const std::string text = id.GetUTF8();
    const size_t slash = text.rfind('\\');
    return slash == std::string::npos ? id : NString(text.substr(slash + 1).c_str());
}

bool CBrixSpeechSettings::Initialise()
{
    CVodirSpeechRecognizer* recognizer = CVodirSpeechManager::GetSpeechRecognizer();
    // The recognizer is fetched before the manager is initialised, and if either step fails the
    // table stays as it was.
    if (recognizer == nullptr || !CVodirSpeechManager::Initialise())
        return false;
    return InitialiseWith(recognizer);
}

bool CBrixSpeechSettings::InitialiseWith(CVodirSpeechRecognizer* recognizer)
{
    std::vector<ISOLanguage> languages;
    // A failed language query returns before the table is touched.
    if (recognizer == nullptr || !recognizer->GetSupportedLanguages(languages))
        return false;
    SpeechTables& tables = GetSpeechTables();
    tables.recognizer = recognizer;
    // Kept for SaveSettings, which rewrites thresholds for exactly these languages.
    tables.languages = languages;
    // Tokens are rebuilt from scratch, so repeated calls do not duplicate ids.
    tables.tokens.clear();

    AddDefault(TokenKey(kCategoryAudioInput, kAudioInputDefault), kAudioInputDefault);
    AddDefault(AttributeKey(kCategoryAudioInput, kAudioInputDefault), kAudioInputDefault);
    // AudioInput always lists exactly one token.
    tables.tokens[kCategoryAudioInput].assign(1, std::string(kAudioInputDefault));

    for (ISOLanguage language : languages)
    {
        const std::string token = TokenIdOf(language);
        const std::string attributes = AttributeKey(kCategoryRecognizers, token);
        AddDefault(TokenKey(kCategoryRecognizers, token), token);
        AddDefault(attributes, token);
        // An existing Language value is kept; only a missing one is written.
        if (!HasValue(attributes, kLanguage))
        {
            const uint16_t langID = Brixwin::BrixWinLangIDFromISOLanguageCode(language);
            // Stored low byte first, which is how DoesAttributeValueMatch reads it back.
            const uint8_t bytes[2] = {uint8_t(langID & 0xFF), uint8_t(langID >> 8)};
            SetRegistryData(HKEY_LOCAL_MACHINE, attributes.c_str(), kLanguage, bytes, 2, REG_BINARY);
        }
        // A stored threshold overrides the recognizer's own; without one, the recognizer's current
        // level is saved so later runs find it.
        if (HasValue(attributes, kThreshold))
            recognizer->SetLanguageThresholdLevel(
                language, GetBrixRegistryFloat64(NString(attributes.c_str()), NString(kThreshold), HKEY_LOCAL_MACHINE));
        else
            SetBrixRegistryFloat64(NString(attributes.c_str()), NString(kThreshold),
                                   recognizer->GetLanguageThresholdLevel(language), HKEY_LOCAL_MACHINE);
        tables.tokens[kCategoryRecognizers].push_back(token);
    }
    // Set only after every key is written, so queries stay off while the tree is being built.
    tables.initialised = true;
    // Flushes so the written keys reach the registry store before returning.
    RegFlushKey(HKEY_LOCAL_MACHINE);
    return true;
}

void CBrixSpeechSettings::SaveSettings()
{
    SpeechTables& tables = GetSpeechTables();
    // There is nothing to save before a successful InitialiseWith, or when no languages are known.
    if (tables.recognizer == nullptr || tables.languages.empty())
        return;
    for (ISOLanguage language : tables.languages)
        SetBrixRegistryFloat64(NString(AttributeKey(kCategoryRecognizers, TokenIdOf(language)).c_str()),
                               NString(kThreshold), tables.recognizer->GetLanguageThresholdLevel(language),
                               HKEY_LOCAL_MACHINE);
    // Marks the table ready, as InitialiseWith does.
    tables.initialised = true;
    RegFlushKey(HKEY_LOCAL_MACHINE);
}

// Clears only the in-memory table; registry keys written earlier stay.
void CBrixSpeechSettings::ResetForTesting()
{
    SpeechTables& tables = GetSpeechTables();
    tables.tokens.clear();
    tables.languages.clear();
    tables.recognizer = nullptr;
    tables.initialised = false;
}

bool CBrixSpeechSettings::IsCategoryIdSupported(const NString& categoryId)
{
    return GetSpeechTables().initialised && !categoryId.IsEmpty() && ContainsCategoryName(categoryId.GetUTF8());
}

// Once initialised, an empty category or token counts as valid. Otherwise the category must be an
// exact key, Recognizers or AudioInput, and the token must be one of its listed ids.
bool CBrixSpeechSettings::IsTokenIdValid(const NString& categoryId, const NString& tokenId)
{
    const SpeechTables& tables = GetSpeechTables();
    if (!tables.initialised)
        return false;
    if (categoryId.IsEmpty() || tokenId.IsEmpty())
        return true;
    auto found = tables.tokens.find(categoryId.GetUTF8());
    return found != tables.tokens.end() &&
           std::find(found->second.begin(), found->second.end(), tokenId.GetUTF8()) != found->second.end();
}

bool CBrixSpeechSettings::GetCategoryIdForTokenId(const NString& tokenId, NString& categoryId)
{
    const SpeechTables& tables = GetSpeechTables();
    if (!tables.initialised || tokenId.IsEmpty())
        return false;
    // Stops at the first category that lists the token.
    for (const std::string& category : tables.categories)
    {
        if (IsTokenIdValid(NString(category.c_str()), tokenId))
        {
            categoryId = NString(category.c_str());
            break;
        }
    }
    return !categoryId.IsEmpty();
}

bool CBrixSpeechSettings::GetTokenIdsForCategory(const NString& categoryId, std::vector<NString>& ids)
{
    // Succeeds for any supported category id but lists tokens only for an exact key, so a longer
    // path that merely contains a category name yields true with an empty list.
    if (!IsCategoryIdSupported(categoryId))
        return false;
    ids.clear();
    const SpeechTables& tables = GetSpeechTables();
    if (auto found = tables.tokens.find(categoryId.GetUTF8()); found != tables.tokens.end())
        for (const std::string& id : found->second)
            ids.emplace_back(id.c_str());
    return true;
}

bool CBrixSpeechSettings::IsAttributeSupported(const NString& categoryId, const NString& name)
{
    if (!IsCategoryIdSupported(categoryId))
        return false;
    const SpeechTables& tables = GetSpeechTables();
    // Exact-key lookup after the substring check, so only Recognizers with Language or
    // VendorPreferred passes; names compare case-sensitively.
    auto found = tables.attributes.find(categoryId.GetUTF8());
    return found != tables.attributes.end() &&
           std::find(found->second.begin(), found->second.end(), name.GetUTF8()) != found->second.end();
}

bool CBrixSpeechSettings::ParseAttributeString(const NString& categoryId, const NString& text, NString& name,
                                               NString& value)
{
    // Outputs are cleared first so a failed parse leaves them empty.
    name = NString();
    value = NString();
    if (!GetSpeechTables().initialised || categoryId.IsEmpty() || text.IsEmpty() || !ContainsCategoryName(categoryId.GetUTF8()))
        return false;
    const std::string attribute = text.GetUTF8();
    // Text containing a semicolon, exclamation mark or comma is refused whole, so one call parses
    // one attribute.
    if (attribute.find_first_of(";!,") != std::string::npos)
        return false;
    const size_t equals = attribute.find('=');
    std::string namePart = equals == std::string::npos ? attribute : attribute.substr(0, equals);
    std::string valuePart = equals == std::string::npos ? std::string() : attribute.substr(equals + 1);
    // Example: Language=409 gives name Language and value 409, and Language alone gives an empty
    // value. =409 keeps the whole text as the name, which then fails the attribute check.
    if (namePart.empty())
    {
        namePart = attribute;
        valuePart.clear();
    }
    if (!IsAttributeSupported(categoryId, NString(namePart.c_str())))
        return false;
    name = NString(namePart.c_str());
    value = NString(valuePart.c_str());
    return true;
}

bool CBrixSpeechSettings::GetAttributeRegKeyRoot(const NString& categoryId, const NString& tokenId, NString& key)
{
    if (categoryId.IsEmpty() || tokenId.IsEmpty() || !IsTokenIdValid(categoryId, tokenId))
        return false;
    // Example: Recognizers with token T gives the root followed by
    // Recognizers\Tokens\T\Attributes.
    key = NString(AttributeKey(categoryId.GetUTF8(), tokenId.GetUTF8()).c_str());
    return true;
}

bool CBrixSpeechSettings::DoesAttributeValueMatch(const NString& categoryId, const NString& tokenId,
                                                  const NString& name, const NString& value)
{
    if (!GetSpeechTables().initialised || categoryId.IsEmpty() || tokenId.IsEmpty() || name.IsEmpty() || value.IsEmpty() ||
        !IsTokenIdValid(categoryId, tokenId))
        return false;
    // Only the Language attribute can match; any other name, VendorPreferred included, answers
    // false.
    if (name.GetUTF8() != std::string(kLanguage))
        return false;
    // The language check: the primary languages (low ten bits) must agree.
    NString key;
    if (!GetAttributeRegKeyRoot(categoryId, tokenId, key))
        return true;
    uint8_t stored[2] = {0, 0};
    DWORD size = sizeof(stored);
    // The stored value must be exactly two bytes.
    if (!HasValue(key.GetUTF8(), kLanguage) || !GetRegistryData(HKEY_LOCAL_MACHINE, key.GetUTF8(), kLanguage, stored, &size) ||
        size != sizeof(stored))
        return false;
    char* end = nullptr;
    // The value is read as hexadecimal and must parse to its end; strtoul also accepts a 0x
    // prefix, while text with trailing characters such as 40z is refused.
    const unsigned long wanted = std::strtoul(value.GetUTF8(), &end, 16);
    if (end == value.GetUTF8() || *end != '\0')
        return false;
    // Rebuilt low byte first, matching how InitialiseWith stored it.
    const unsigned langID = unsigned(stored[0]) | (unsigned(stored[1]) << 8);
    // Example: stored bytes 09 08 give 0x809, and the value 409 gives 0x409; both have low ten
    // bits 0x009, so they match.
    return (langID & 0x3FF) == (wanted & 0x3FF);
}
