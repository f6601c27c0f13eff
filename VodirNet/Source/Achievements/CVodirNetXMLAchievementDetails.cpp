/*
 * Reads one achievement definition from its XML element into a record of scalar fields and a
 * per-language map of names and descriptions. FromXMLNode parses into a fresh record and copies it
 * over this one only once an id element is found, so a node without an id leaves the record as it
 * was. Each optional element is read by its own Parse method, and lookups of localised texts go
 * through the closest supported language.
 */
#include "Achievements/CVodirNetXMLAchievementDetails.h"

#include "Types/CVodirNetIDBase.h"
#include "Util/CVodirNetLanguageUtils.h"

#include "Strings/CVodirLanguage.h"

#include "NNumber.h"

namespace
{
bool ReadText(const NXMLNode& node, const char* name, NString& value)
{
    const NXMLNode* element = node.GetChildElement(name);
    if (element == nullptr)
        return false;
    value = element->GetElementContents();
    return true;
}

// A number element; 0 when it does not read as a number.
bool ReadNodeNumber(const NXMLNode& node, const char* name, NNumber& value)
{
    NString text;
    if (!ReadText(node, name, text))
        return false;
    // A present but unreadable number still counts as found, so the caller stores 0 rather than
    // keeping its default.
    if (!value.SetValue(text))
        value = NNumber(int64_t(0));
    return true;
}

// Every "string" child of a localised-texts element, each given to `store`.
template <typename F> bool ReadLocalised(const NXMLNode& node, const char* name, F&& store)
{
    const NXMLNode* element = node.GetChildElement(name);
    if (element == nullptr)
        return false;
    // Children other than "string" elements are skipped, as are strings without an "xml:lang"; a
    // later string for the same language overwrites an earlier one.
    for (const auto& child : element->GetChildren())
    {
        if (!child->IsElement("string"))
            continue;
        NString text;
        ISOLanguage language = kISOLanguageUnknown;
        if (CVodirNetXMLAchievementDetails::ParseLocalisedString(text, language, *child))
            store(language, text);
    }
    return true;
}
} // namespace

VodirNetErr CVodirNetXMLAchievementDetails::FromXMLNode(const NXMLNode& node)
{
    // Parsing into a copy keeps this record unchanged when the id is missing, since nothing is
    // assigned until the end.
    CVodirNetXMLAchievementDetails fresh;
    if (!fresh.ParseID(node))
        return kKNetErr_None;
    fresh.ParseIconFilename(node);
    // ParseBool is static, so it writes straight into the fresh record's flag; a missing "secret"
    // element leaves it false.
    ParseBool("secret", fresh.mSecret, node);
    fresh.ParsePoints(node);
    fresh.ParseProgressStat(node);
    fresh.ParseMinProgress(node);
    fresh.ParseMaxProgress(node);
    fresh.ParseNames(node);
    fresh.ParseDescriptions(node);
    fresh.ParseNumericID(node);
    *this = fresh;
    return kKNetErr_None;
}

void CVodirNetXMLAchievementDetails::SetLocalizedName(ISOLanguage language, const NString& text)
{
    // operator[] creates the language entry on first use, leaving its description empty until one
    // is set.
    mLocalised[language].mName = text;
}

void CVodirNetXMLAchievementDetails::SetLocalizedDescription(ISOLanguage language, const NString& text)
{
    mLocalised[language].mDescription = text;
}

const CVodirNetXMLAchievementDetails::Localised& CVodirNetXMLAchievementDetails::find(ISOLanguage language) const
{
    // A function-local static lets the method return a reference that stays valid when no entry
    // matches.
    static const Localised kEmpty;
    // The requested language is first mapped to the closest supported one, so two nearby languages
    // can share one entry.
    const auto it = mLocalised.find(CVodirNetLanguageUtils::GetClosestLanguage(language));
    return it != mLocalised.end() ? it->second : kEmpty;
}

bool CVodirNetXMLAchievementDetails::ParseID(const NXMLNode& node)
{
    return ReadText(node, "id", mID);
}

bool CVodirNetXMLAchievementDetails::ParseIconFilename(const NXMLNode& node)
{
    return ReadText(node, "icon-filename", mIconFilename);
}

bool CVodirNetXMLAchievementDetails::ParseBool(const NString& name, bool& value, const NXMLNode& node)
{
    NString text;
    // Reset first so an absent element reads as false; only the exact text "true" sets it.
    value = false;
    if (!ReadText(node, name.GetUTF8(), text))
        return false;
    value = text == "true";
    return true;
}

bool CVodirNetXMLAchievementDetails::ParsePoints(const NXMLNode& node)
{
    NNumber number;
    if (!ReadNodeNumber(node, "points", number))
        return false;
    // Values outside the int32_t range follow whatever GetInt32 does with them.
    mPoints = number.GetInt32();
    return true;
}

bool CVodirNetXMLAchievementDetails::ParseProgressStat(const NXMLNode& node)
{
    return ReadText(node, "progress-stat", mProgressStat);
}

bool CVodirNetXMLAchievementDetails::ParseMinProgress(const NXMLNode& node)
{
    NNumber number;
    if (!ReadNodeNumber(node, "min-progress", number))
        return false;
    mMinProgress = number.GetInt32();
    return true;
}

bool CVodirNetXMLAchievementDetails::ParseMaxProgress(const NXMLNode& node)
{
    NNumber number;
    if (!ReadNodeNumber(node, "max-progress", number))
        return false;
    mMaxProgress = number.GetInt32();
    return true;
}

bool CVodirNetXMLAchievementDetails::ParseNames(const NXMLNode& node)
{
    return ReadLocalised(node, "localised-names",
                         [this](ISOLanguage language, const NString& text) { SetLocalizedName(language, text); });
}

bool CVodirNetXMLAchievementDetails::ParseDescriptions(const NXMLNode& node)
{
    return ReadLocalised(node, "localised-descriptions", [this](ISOLanguage language, const NString& text) {
        SetLocalizedDescription(language, text);
    });
}

bool CVodirNetXMLAchievementDetails::ParseLocalisedString(NString& text, ISOLanguage& language, const NXMLNode& node)
{
    // The attribute is looked up by its qualified name "xml:lang"; a missing or empty one rejects
    // the string.
    const NString code = node.GetElementAttribute("xml:lang");
    if (code.IsEmpty())
        return false;
    language = CVodirLanguage::GetISOCodeFromISOCharacterCode(code);
    text = node.GetElementContents();
    return true;
}

bool CVodirNetXMLAchievementDetails::ParseNumericID(const NXMLNode& node)
{
    NNumber number;
    if (!ReadNodeNumber(node, "numeric-id", number))
        return false;
    // Out of range is no id, not the largest one.
    mNumericID = VodirNetIDFromNumber(number).value_or(0);
    return true;
}
