/*
 * Builds one registry setting a rule applies (key path, value name, typed value and a force mark)
 * from either of two XML shapes or from a string map, and writes or reads it in the current user's
 * registry. Every constructor funnels into Init, which fills an empty key with the host's setup
 * registry path and turns the value text into a string, a double or, for any other type, a 32-bit
 * integer. Value text from XML picks a localized child by the host's rules language, then English,
 * then the first child, and passes through string substitution.
 */
#include "Rules/CRegistrySetting.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/RulesXML.h"
#include "Strings/CVodirStrings.h"

#include "NNumber.h"

namespace Rules
{
namespace
{
// A missing entry reads as empty text.
NString Entry(const CRegistrySetting::StringMap& entries, const char* name)
{
    const auto found = entries.find(NString(name));
    return found != entries.end() ? found->second : NString();
}
} // namespace

CRegistrySetting::CRegistrySetting(const NXMLNode* element)
{
    // A null element leaves every member at its default.
    if (element == nullptr)
        return;
    // Here force is the mere presence of a force child, whereas the keyed constructor reads a
    // force attribute equal to "true", ignoring case.
    Init(element->GetElementAttribute("type"), GetContents(element->GetChildElement("key")),
         GetContents(element->GetChildElement("name")), GetValueStringFromXML(element),
         element->GetChildElement("force") != nullptr);
}

CRegistrySetting::CRegistrySetting(const NXMLNode* element, const NString& key)
{
    if (element == nullptr)
        return;
    const bool force = element->GetElementAttribute("force").EqualTo("true", kNStringNoCase);
    Init(element->GetElementAttribute("type"), key, element->GetElementAttribute("name"),
         GetValueStringFromXML(element), force);
}

CRegistrySetting::CRegistrySetting(const StringMap& entries)
{
    // Any "force" entry counts, whatever its value, even "false".
    Init(Entry(entries, "type"), Entry(entries, "key"), Entry(entries, "name"), Entry(entries, "value"),
         entries.count(NString("force")) != 0);
}

void CRegistrySetting::Init(const NString& type, const NString& key, const NString& name,
                            const NString& valueText, bool force)
{
    mKey = key;
    // With no host set, the key stays empty.
    if (mKey.IsEmpty() && CGameRulesLoader::sRulesHost != nullptr)
        mKey = CGameRulesLoader::sRulesHost->GetSetupRegistryPath();
    mName = name;
    mForce = force;
    // An empty or unknown type falls through to the integer branch.
    const NNumber number(valueText);
    if (type == "string")
        mValue = CRegistryValue(valueText);
    else if (type == "double")
        mValue = CRegistryValue(number.GetFloat64());
    else
        mValue = CRegistryValue(int(number.GetInt32()));
}

NString CRegistrySetting::GetValueStringFromXML(const NXMLNode* element) const
{
    if (element == nullptr)
        return NString();
    NString language;
    if (CGameRulesLoader::sRulesHost != nullptr)
        language = CGameRulesLoader::sRulesHost->GetRulesLanguageName();
    // Turns "en_US" into "en-US" to match xml:lang values; matching is exact, so the English
    // fallback finds only a value marked exactly "en".
    language.Replace("_", "-");

    const std::vector<const NXMLNode*> values = GetChildElements(element, "value");
    const NXMLNode* chosen = nullptr;
    auto inLanguage = [&](const NString& wanted) -> const NXMLNode*
    {
        for (const NXMLNode* value : values)
        {
            if (value->GetElementAttribute("xml:lang") == wanted)
                return value;
        }
        return nullptr;
    };
    if (language.IsNotEmpty())
        chosen = inLanguage(language);
    if (chosen == nullptr)
        chosen = inLanguage("en");
    if (chosen == nullptr && !values.empty())
        chosen = values.front();
    // With no value children, the element's own contents are used.
    const NString text = GetContents(chosen != nullptr ? chosen : element);
    return CVodirStrings::Get().GetSubstitutedString(text);
}

void CRegistrySetting::Set(bool onlyForced) const
{
    // Unnamed settings are never written, and a forced-only pass skips settings without the force
    // mark.
    if (mName.IsEmpty() || (onlyForced && !mForce))
        return;
    // Boolean and binary values are not written.
    switch (mValue.GetType())
    {
        case kRegistryTypeInteger:
            SetBrixRegistryInt32(mKey, mName, mValue.GetInteger(), HKEY_CURRENT_USER);
            break;
        case kRegistryTypeDouble:
            SetBrixRegistryFloat64(mKey, mName, mValue.GetDouble(), HKEY_CURRENT_USER);
            break;
        case kRegistryTypeString:
            SetBrixRegistryString(mKey, mName, mValue.GetString(), HKEY_CURRENT_USER);
            break;
        default:
            break;
    }
}

bool CRegistrySetting::GetInteger(int& out) const
{
    DWORD value = 0;
    if (!GetRegistryDWord(HKEY_CURRENT_USER, mKey.GetUTF8(), mName.GetUTF8(), &value))
        return false;
    // The DWORD is reinterpreted as signed, so 0xFFFFFFFF reads as -1.
    out = int(int32_t(value));
    return true;
}

bool CRegistrySetting::GetString(NString& out) const
{
    return GetRegistryString(HKEY_CURRENT_USER, mKey.GetUTF8(), mName.GetUTF8(), out);
}

bool CRegistrySetting::Exists() const
{
    return Brixwin::HasBrixRegistryValue(mKey, mName, HKEY_CURRENT_USER);
}

NString CRegistrySetting::GetSummaryText() const
{
    // Gives "name: value" for the kinds below; any other kind leaves just the name and separator.
    NString text = mName + ": ";
    switch (mValue.GetType())
    {
        case kRegistryTypeBoolean:
            text += mValue.GetBoolean() ? "true" : "false";
            break;
        case kRegistryTypeInteger:
            text += NNumber(mValue.GetInteger()).GetString();
            break;
        case kRegistryTypeDouble:
            text += NNumber(mValue.GetDouble()).GetString();
            break;
        case kRegistryTypeString:
            text += mValue.GetString();
            break;
        case kRegistryTypeBinary:
            text += "Binary Registry Value";
            break;
        default:
            break;
    }
    return text;
}
} // namespace Rules
