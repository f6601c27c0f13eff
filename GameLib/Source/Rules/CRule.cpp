/*
 * Builds one rule from its XML element and applies it to the registry. The constructor turns the
 * element's children into conditions, settings, deletions, an alert and a controller. Process
 * tests Matches, which checks the ignore flag and then each condition in order. It then reads the
 * applied record and either rewrites only the forced settings or runs the full sequence: delete
 * keys, delete values, write every setting, push the alert. The summary methods hand their texts
 * to CRulesSummaryHTMLCreator.
 */
#include "Rules/CRule.h"

#include "Game/CVodirGameProperties.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CAlert.h"
#include "Rules/CController.h"
#include "Rules/CMachine.h"
#include "Rules/CRulesSummaryHTMLCreator.h"
#include "Rules/RulesXML.h"

namespace Rules
{
namespace
{
const char* const kAppliedPrefix = "SeenSpecificationAlertUUID";
const char* const kAlertsKey = "SpecificationAlerts\\";

// A key path that names nothing below the root would take the whole hive with it.
bool NamesAKey(const NString& path)
{
    return path.GetStdString().find_first_not_of('\\') != std::string::npos;
}
} // namespace

// A shared `budget` bounds condition nodes across all rules of a list; with null, `nodes` binds to
// the local `own`, which outlives every condition built here because all are built inside this
// constructor.
CRule::CRule(const NXMLNode* element, const NString& rendererIdent, size_t* budget)
{
    size_t own = CCondition::kDefaultNodeBudget;
    size_t& nodes = budget != nullptr ? *budget : own;
    // A null element leaves a rule with no uuid, conditions or settings; Matches then returns true
    // and a full apply writes nothing.
    if (element == nullptr)
        return;

    const NXMLNode* uuid = element->GetChildElement("uuid");
    mUUID = GetContents(uuid);

    if (const NXMLNode* alert = element->GetChildElement("alert"))
    {
        // The alert carries the rule's uuid as its last child.
        NXMLNode copy(*alert);
        if (uuid != nullptr)
            copy.AddChild(std::make_unique<NXMLNode>(*uuid));
        // The alert is built from a copy, so the caller's document keeps its children unchanged.
        mAlert = std::make_shared<CAlert>(&copy);
    }

    mIgnoreIfSet = GetContents(element->GetChildElement("ignore_if_set"));
    mResettable = element->GetChildElement("resettable") != nullptr;
    // A controller is only made for a rule with a uuid, since it is built from that uuid.
    if (const NXMLNode* controller = element->GetChildElement("controller");
        controller != nullptr && mUUID.IsNotEmpty())
        mController = std::make_shared<CController>(controller, mUUID);
    mRendererIdent = rendererIdent;

    // Each "retest" adds an unforced integer 0 with an empty key, which Init turns into the host's
    // setup key. For example, text "abc" gives the name "SeenSpecificationAlertUUIDabc". It is
    // written only when the rule applies in full.
    for (const NXMLNode* retest : GetChildElements(element, "retest"))
    {
        CRegistrySetting::StringMap entries{
            {"type", "integer"}, {"value", "0"}, {"name", NString(kAppliedPrefix) + GetContents(retest)}};
        mSettings.emplace_back(entries);
    }

    // The empty name takes every element child of "conditions", whatever its tag, and all of them
    // draw on the same node budget.
    for (const NXMLNode* condition : GetChildElements(element->GetChildElement("conditions")))
        mConditions.emplace_back(condition, true, &nodes);

    // Each value becomes a setting under the regkey's path. With copyInitial, a second setting
    // follows it directly, with the same type, key and force. For example, name "Quality" gives
    // "Quality_initial".
    for (const NXMLNode* regkey : GetChildElements(element, "regkey"))
    {
        const NString path = regkey->GetElementAttribute("path");
        const bool copyInitial = regkey->GetElementAttribute("copyInitial").EqualTo("true", kNStringNoCase);
        for (const NXMLNode* value : GetChildElements(regkey, "value"))
        {
            mSettings.emplace_back(value, path);
            if (!copyInitial)
                continue;
            // The copy keeps the value's own text, neither localised nor substituted.
            CRegistrySetting::StringMap entries{{"name", value->GetElementAttribute("name") + "_initial"},
                                                {"type", value->GetElementAttribute("type")},
                                                {"key", path},
                                                {"value", value->GetElementContents()}};
            // back() is the setting just added, so the copy inherits the force flag as parsed from
            // the value element; the map constructor counts "force" as set by its presence alone.
            if (mSettings.back().IsForced())
                entries.emplace("force", "true");
            mSettings.emplace_back(entries);
        }
    }

    for (const NXMLNode* setting : GetChildElements(element, "setting"))
        mSettings.emplace_back(setting);

    for (const NXMLNode* deletion : GetChildElements(element, "delete-reg"))
    {
        // Key deletions join path and name. For example, path "Software\\Game" and key "Cache"
        // give "Software\\Game\\Cache"; an empty path with an empty name gives "\\", which
        // NamesAKey later skips.
        const NString path = deletion->GetElementAttribute("path");
        for (const NXMLNode* value : GetChildElements(deletion, "value"))
            mDeleteValues.emplace_back(path, value->GetElementAttribute("name"));
        for (const NXMLNode* key : GetChildElements(deletion, "key"))
            mDeleteKeys.push_back(path + "\\" + key->GetElementAttribute("name"));
    }
}

NString CRule::GetAppliedRecordName() const
{
    // Per-renderer copies share a uuid but differ in mRendererIdent, so each GPU's copy keeps its
    // own record. With an empty renderer, uuid "R1" gives "SeenSpecificationAlertUUIDR1".
    return NString(kAppliedPrefix) + mUUID + mRendererIdent;
}

bool CRule::IsIgnored() const
{
    // The short-circuit means a rule without an ignore name never reads the registry.
    return mIgnoreIfSet.IsNotEmpty() && CVodirGameProperties::Get()->GetRegistryBoolean(mIgnoreIfSet);
}

bool CRule::Matches(const CMachine& machine) const
{
    // The ignore flag is tested first, and the loop stops at the first failing condition.
    if (IsIgnored())
        return false;
    for (const CCondition& condition : mConditions)
    {
        if (!condition.Test(machine))
            return false;
    }
    return true;
}

bool CRule::Check(const CMachine& machine) const
{
    return Matches(machine);
}

bool CRule::Process(const CMachine& machine, ProcessMode mode, bool checkOnly) const
{
    const bool matches = Matches(machine);
    // A check-only call returns before anything is read or written. A rule that does not match
    // returns true, so the list moves on to the next rule.
    if (checkOnly)
        return matches;
    if (!matches)
        return true;

    bool appliedBefore = false;
    // Without a uuid, appliedBefore stays false, so the rule applies in full on every call.
    if (mUUID.IsNotEmpty())
    {
        CVodirGameProperties* properties = CVodirGameProperties::Get();
        const NString record = GetAppliedRecordName();
        // With an alert, either the alert's own key or the record counts as applied, and neither
        // is written here. Without one, the record is read first and then set, so this call sees
        // the previous state and every later call sees it as applied, in either mode.
        if (mAlert)
            appliedBefore =
                properties->GetRegistryBoolean(kAlertsKey + mUUID) || properties->GetRegistryBoolean(record);
        else
        {
            appliedBefore = properties->GetRegistryBoolean(record);
            properties->SetRegistryValueInternal(record, NVariant(true));
        }
    }

    // A resettable rule in reset mode skips this branch and applies in full again. Any other rule
    // applied before only rewrites its forced settings.
    if (appliedBefore && (!mResettable || mode != kProcessReset))
    {
        for (const CRegistrySetting& setting : mSettings)
            setting.Set(true);
        return true;
    }

    // Deletions run before the writes, so a value that is both deleted and set ends up written.
    for (const NString& key : mDeleteKeys)
    {
        if (NamesAKey(key))
            Brixwin::DeleteBrixRegistryKey(key, HKEY_CURRENT_USER);
    }
    for (const auto& [key, name] : mDeleteValues)
        Brixwin::DeleteBrixRegistryValue(key, name, HKEY_CURRENT_USER);
    for (const CRegistrySetting& setting : mSettings)
        setting.Set(false);

    // Reset mode never shows the alert. A controller, when present, decides whether to display it,
    // and the result is false only when the alert asks the game to quit.
    if (mAlert && mode == kProcessNormal && (!mController || mController->ShouldDisplay()))
    {
        mAlert->Push();
        return !mAlert->GetAppShouldQuit();
    }
    return true;
}

void CRule::DoControllerSettings() const
{
    if (!mController)
        return;
    mController->IncrementFlags();
    mController->ResetFlags();
}

void CRule::DoForcedSettings(const CMachine& machine) const
{
    // Unlike Process, this ignores the applied record and only needs a match.
    if (!Matches(machine))
        return;
    for (const CRegistrySetting& setting : mSettings)
        setting.Set(true);
}

void CRule::AddSingleConditionText(CRulesSummaryHTMLCreator& creator) const
{
    if (mConditions.empty())
    {
        // With a null condition, the text is drawn in black rather than as passed or failed.
        creator.AddLeafConditionText(nullptr, "No conditions for this rule.");
        return;
    }
    for (const CCondition& condition : mConditions)
        creator.AddSingleConditionText(&condition, false);
}

void CRule::AddSingleRegistrySettingText(CRulesSummaryHTMLCreator& creator) const
{
    if (mSettings.empty())
    {
        creator.AddSingleRegistrySettingText("No registry settings.");
        return;
    }
    for (const CRegistrySetting& setting : mSettings)
        creator.AddSingleRegistrySettingText(setting.GetSummaryText());
}

NString CRule::GetAlertText() const
{
    if (!mAlert)
        return NString();
    // The stock id, when present, is appended to name the alert.
    if (mAlert->GetStockId().IsNotEmpty())
        return "This rule has an alert: " + mAlert->GetStockId();
    return "This rule has an alert.";
}

NString CRule::GetIgnoreText() const
{
    if (mIgnoreIfSet.IsEmpty())
        return NString();
    return "This rule is ignored if " + mIgnoreIfSet + " is set.";
}

NString CRule::GetResettableText() const
{
    return mResettable ? NString("This rule is resettable.") : NString();
}

NString CRule::GetRuleTitle() const
{
    // The title prefers the uuid, then the alert's stock id; per-renderer copies therefore share
    // one title.
    if (mUUID.IsNotEmpty())
        return mUUID;
    if (mAlert && mAlert->GetStockId().IsNotEmpty())
        return mAlert->GetStockId();
    return "Unnamed Rule";
}
} // namespace Rules
