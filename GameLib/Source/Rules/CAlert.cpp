/*
 * Builds one game alert from rules XML, either from the alert's own element or from a stock alert
 * the loader holds. The constructor reads the UUID and stock id, then SetFromXML fills titles,
 * bodies, buttons and a check box, picks each text's translation and registers the buttons with
 * the base alert. It then applies the text substitutions and installs the result callback. CButton
 * and CCheck turn their action elements into CActionMsgData through ProcessActions. The callback
 * holds its own shared pointers to the buttons, the check box and the quit flag.
 */
#include "Rules/CAlert.h"

#include "Alerts/CVodirAlertManager.h"
#include "Application/CVodirInfo.h"
#include "Game/CVodirGameProperties.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/CRulesMsgBroadcaster.h"
#include "Rules/RulesXML.h"

#include "Strings/CVodirStrings.h"

#include <algorithm>
#include <cctype>

namespace Rules
{
namespace
{
// Strings table used when an element names no table of its own.
constexpr const char* kDefaultStringsTable = "StockSpecificationAlerts";
constexpr const char* kSetupRegistryKeyMark = "#{setupregistrykey}";
constexpr const char* kUUIDMark = "#{uuid}";

// Lowers byte by byte, going through unsigned char so that bytes above 127 are not passed to
// tolower as negative values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Every occurrence of `from`, matched without regard to case, replaced by `to`.
NString ReplaceNoCase(const NString& text, const NString& from, const NString& to)
{
    // Searches a lowered copy but copies from the original, so unmatched text keeps its case; both
    // have the same length because Lower maps one char to one char. For example "Hello WORLD",
    // "world", "X" gives "Hello X".
    const std::string& source = text.GetStdString();
    const std::string needle = Lower(from.GetStdString());
    // An empty needle would be found at the same position forever, so the text comes back
    // unchanged.
    if (needle.empty())
        return text;
    const std::string lowered = Lower(source);
    std::string result;
    size_t at = 0;
    for (size_t found = lowered.find(needle); found != std::string::npos; found = lowered.find(needle, at))
    {
        result.append(source, at, found - at);
        result += to.GetStdString();
        at = found + needle.size();
    }
    result.append(source, at, std::string::npos);
    return NString(result);
}

// Replaces only the first occurrence of the mark, and the match is case-sensitive.
NString ReplaceFirst(const NString& text, const char* mark, const NString& with)
{
    std::string value = text.GetStdString();
    const size_t found = value.find(mark);
    if (found != std::string::npos)
        value.replace(found, std::char_traits<char>::length(mark), with.GetStdString());
    return NString(value);
}

// An empty element of that name, as the rules read a missing button.
std::unique_ptr<NXMLNode> EmptyElement(const char* name)
{
    return std::make_unique<NXMLNode>(NXMLNodeType::Element, NString(name));
}
} // namespace

// Keys each text by its xml:lang; a later element of the same language overwrites an earlier one.
void FillTranslatableStringsFromXML(TranslationMap& map, const std::vector<const NXMLNode*>& elements)
{
    for (const NXMLNode* element : elements)
        map[element->GetElementAttribute("xml:lang")] = GetContents(element);
}

// Tries "table.key" first, e.g. "StockSpecificationAlerts.Quit", and otherwise the substituted
// string of the bare key.
NString TranslateFromStringsFile(const NString& key, const NString& table)
{
    const CVodirStrings& strings = CVodirStrings::Get();
    const NString entry = table + "." + key;
    if (strings.HasString(entry))
        return strings.GetString(entry);
    return strings.GetSubstitutedString(key);
}

// When an explicit table is given, the first map entry's text serves as the key and the language
// is not consulted. Otherwise the host language is used with "_" turned into "-": "pt_BR" tries
// "pt-BR", then "pt", then "en". After that the first entry is used, and an empty map gives an
// empty string.
NString GetSuitableTranslation(const TranslationMap& map, const std::vector<const NXMLNode*>& tables)
{
    if (!tables.empty())
    {
        // Only the first table element counts.
        const NString table = GetContents(tables.front());
        if (table.IsNotEmpty())
            return TranslateFromStringsFile(map.empty() ? NString() : map.begin()->second, table);
    }
    if (CGameRulesLoader::sRulesHost != nullptr)
    {
        NString language = CGameRulesLoader::sRulesHost->GetRulesLanguageName();
        language.Replace("_", "-");
        auto found = map.find(language);
        const std::string& text = language.GetStdString();
        if (found == map.end() && text.find('-') != std::string::npos)
            found = map.find(NString(text.substr(0, text.find('-'))));
        if (found == map.end())
            found = map.find("en");
        if (found != map.end())
            return TranslateFromStringsFile(found->second, kDefaultStringsTable);
    }
    if (!map.empty())
        return TranslateFromStringsFile(map.begin()->second, kDefaultStringsTable);
    return NString();
}

// A param without a name is dropped, and a later param with the same key overwrites an earlier
// one. A "url" param with a language gets that language, lowered, appended to its key, so "url"
// with "FR" becomes "urlfr".
std::vector<CActionMsgData> ProcessActions(const NXMLNode* element, const NString& uuid)
{
    std::vector<CActionMsgData> actions;
    for (const NXMLNode* action : GetChildElements(element, "action"))
    {
        CActionMsgData data;
        data.mIdentifier = action->GetElementAttribute("id");
        for (const NXMLNode* param : GetChildElements(action, "param"))
        {
            const NString name = param->GetElementAttribute("name");
            if (name.IsEmpty())
                continue;
            NString value = GetContents(param);
            NString key = name;
            const NString language = param->GetElementAttribute("xml:lang");
            if (Lower(name.GetStdString()) == "url" && language.IsNotEmpty())
                key = name + NString(Lower(language.GetStdString()));
            // The table for a param is read from the action's child element named after the param,
            // e.g. "url-paramStringsTable".
            const NString table = GetContents(action->GetChildElement(name + "-paramStringsTable"));
            if (table.IsNotEmpty())
                value = TranslateFromStringsFile(value, table);
            // Only one mark is handled per value, and the registry mark takes precedence; its
            // value then has every "/" turned into "\".
            if (value.GetStdString().find(kSetupRegistryKeyMark) != std::string::npos)
            {
                value = ReplaceFirst(value, kSetupRegistryKeyMark,
                                     CVodirGameProperties::Get()->GetPropertyString(kKPropertyAppRegistry));
                value.Replace("/", "\\");
            }
            else if (value.GetStdString().find(kUUIDMark) != std::string::npos)
            {
                value = ReplaceFirst(value, kUUIDMark, uuid);
            }
            data.mParameters[key] = value;
        }
        actions.push_back(std::move(data));
    }
    return actions;
}

// A stock_id whose stock button is missing leaves nothing to read, so the button is labelled "OK"
// and has no actions.
CAlert::CButton::CButton(const NXMLNode* element)
{
    const NXMLNode* source = element;
    if (element != nullptr)
    {
        const NString stockId = element->GetElementAttribute("stock_id");
        if (stockId.IsNotEmpty())
            source = CGameRulesLoader::GetStockItem(kStockButton, stockId);
    }
    if (source != nullptr)
        SetFromXML(source);
    if (mLabel.IsEmpty())
        mLabel = "OK";
}

void CAlert::CButton::SetFromXML(const NXMLNode* element)
{
    TranslationMap labels;
    FillTranslatableStringsFromXML(labels, GetChildElements(element, "label"));
    mLabel = GetSuitableTranslation(labels, GetChildElements(element, "labelStringsTable"));
    mActions = ProcessActions(element, NString());
}

// Returns whether the application should quit. "quit" actions are not sent, while "relaunch" is
// sent and also quits. Any action carrying a keepdialogopen parameter asks the caller to keep the
// alert open.
bool CAlert::CButton::Activate(bool* keepOpen) const
{
    bool quit = false;
    for (const CActionMsgData& action : mActions)
    {
        if (action.mIdentifier == "quit")
        {
            quit = true;
            continue;
        }
        CRulesMsgBroadcaster::SendAction(action);
        if (keepOpen != nullptr && action.mParameters.count("keepdialogopen") != 0)
            *keepOpen = true;
        if (action.mIdentifier == "relaunch")
            quit = true;
    }
    return quit;
}

// The owner's UUID is stored first because SetFromXML passes it to ProcessActions for the #{uuid}
// mark.
CAlert::CCheck::CCheck(const NXMLNode* element, const CAlert* owner)
    : mOwnerUUID(owner != nullptr ? owner->GetUUID() : NString())
{
    if (element == nullptr)
        return;
    const NString stockId = element->GetElementAttribute("stock_id");
    const NXMLNode* stock = stockId.IsNotEmpty() ? CGameRulesLoader::GetStockItem(kStockCheckbox, stockId) : nullptr;
    if (stock == nullptr)
    {
        // Without a stock check box of that id, the element's own children are read.
        SetFromXML(element);
        return;
    }
    // The element's children are copied in after the stock check box's own, so both sets are read.
    NXMLNode combined(*stock);
    for (const auto& child : element->GetChildren())
        combined.AddChild(std::make_unique<NXMLNode>(*child));
    SetFromXML(&combined);
}

void CAlert::CCheck::SetFromXML(const NXMLNode* element)
{
    TranslationMap labels;
    FillTranslatableStringsFromXML(labels, GetChildElements(element, "label"));
    mLabel = GetSuitableTranslation(labels, GetChildElements(element, "labelStringsTable"));
    const NString checked = GetContents(element != nullptr ? element->GetChildElement("defchecked") : nullptr);
    // Any text other than "0" ticks the box, e.g. "1" or "yes"; a missing element leaves it
    // unticked.
    mDefChecked = checked.IsNotEmpty() && checked != "0";
    mActions = ProcessActions(element, mOwnerUUID);
}

CAlert::CAlert(const NXMLNode* alert)
{
    if (alert == nullptr)
        return;
    // The UUID is set before reading, because a check box built during reading copies it.
    SetUUID(GetContents(alert->GetChildElement("uuid")));
    mStockId = alert->GetElementAttribute("stock_id");
    if (mStockId.IsNotEmpty())
        SetFromStockId(alert, {});
    else
        SetFromXML(alert);
}

CAlert::CAlert(const NString& stockId, const std::map<NString, NString>& substitutions) : mStockId(stockId)
{
    SetFromStockId(nullptr, substitutions);
}

bool CAlert::ShouldUseVodirUIAlerts()
{
    CVodirInfo* info = CVodirInfo::Get();
    return info != nullptr && info->GetFeature("UseVodirUIAlerts");
}

// An alert with a custom_id gets only its ids and the callback; its content is not read.
void CAlert::SetFromXML(const NXMLNode* alert)
{
    if (alert == nullptr)
        return;
    SetHumanReadableID(alert->GetElementAttribute("id"));
    SetCustomID(alert->GetElementAttribute("custom_id"));
    if (GetCustomID().IsEmpty())
    {
        SetIconURL(GetContents(alert->GetChildElement("iconURL")));
        FillTranslatableStringsFromXML(mBodies, GetChildElements(alert, "body"));
        FillTranslatableStringsFromXML(mTitles, GetChildElements(alert, "title"));
        const NXMLNode* buttons = alert->GetChildElement("buttons");
        if (buttons != nullptr)
        {
            if (const NXMLNode* element = buttons->GetChildElement("default"))
                mDefaultButton = std::make_shared<CButton>(element);
            if (const NXMLNode* element = buttons->GetChildElement("cancel"))
                mCancelButton = std::make_shared<CButton>(element);
            if (const NXMLNode* element = buttons->GetChildElement("alternative"))
                mAlternativeButton = std::make_shared<CButton>(element);
        }
        // Ensures a default button whenever the content is read, as the callback falls back to it.
        if (mDefaultButton == nullptr)
            mDefaultButton = std::make_shared<CButton>(EmptyElement("default").get());
        if (const NXMLNode* check = alert->GetChildElement("checkbox"))
            mCheck = std::make_shared<CCheck>(check, this);
        // Buttons are registered before the substitutions run, which change message, explanation
        // and action parameters but not labels.
        RegisterButtons();
        SetAlertMessage(GetSuitableTranslation(mTitles, GetChildElements(alert, "titleStringsTable")));
        SetExplanation(GetSuitableTranslation(mBodies, GetChildElements(alert, "bodyStringsTable")));
        SetSpecTextSubstitutions(alert);
    }
    InstallCallback();
}

void CAlert::SetFromStockId(const NXMLNode* alert, const std::map<NString, NString>& substitutions)
{
    const NXMLNode* stock = CGameRulesLoader::GetStockItem(kStockAlert, mStockId);
    // The stock element belongs to the loader's collection, which may be cleared while reading.
    const std::unique_ptr<NXMLNode> copy = stock != nullptr ? std::make_unique<NXMLNode>(*stock) : nullptr;
    if (copy != nullptr)
    {
        SetFromXML(copy.get());
    }
    else
    {
        // The invalid stock id is shown as the message, with a default button so the alert can
        // still be dismissed.
        NString message = "[ERROR] Invalid Stock ID %s!";
        message.Replace("%s", mStockId);
        SetAlertMessage(message);
        SetExplanation("Fixitfixitfixit!");
        mDefaultButton = std::make_shared<CButton>(EmptyElement("default").get());
    }
    // Substitutions run in this order: those of the stock element (inside SetFromXML), then the
    // given map, then the alert's own replace elements.
    SetSpecTextSubstitutions(substitutions);
    if (alert != nullptr)
        SetSpecTextSubstitutions(alert);
    // On the stock path SetFromXML has already done the registering.
    if (copy == nullptr)
        RegisterButtons();
}

// Touches message, explanation and the action parameter values of the three buttons; labels and
// check box actions stay as they are.
void CAlert::ReplaceEverywhere(const NString& from, const NString& to)
{
    SetAlertMessage(ReplaceNoCase(GetAlertMessage(), from, to));
    SetExplanation(ReplaceNoCase(GetExplanation(), from, to));
    for (const std::shared_ptr<CButton>& button : {mDefaultButton, mCancelButton, mAlternativeButton})
    {
        if (button == nullptr)
            continue;
        for (CActionMsgData& action : button->mActions)
            for (auto& [key, value] : action.mParameters)
                value = ReplaceNoCase(value, from, to);
    }
}

void CAlert::SetSpecTextSubstitutions(const NXMLNode* alert)
{
    for (const NXMLNode* replace : GetChildElements(alert, "replace"))
    {
        TranslationMap to;
        FillTranslatableStringsFromXML(to, GetChildElements(replace, "to"));
        // The "to" texts are translated without a strings table.
        ReplaceEverywhere(GetContents(replace->GetChildElement("from")), GetSuitableTranslation(to, {}));
    }
}

void CAlert::SetSpecTextSubstitutions(const std::map<NString, NString>& substitutions)
{
    for (const auto& [from, to] : substitutions)
        ReplaceEverywhere(from, to);
}

void CAlert::RegisterButtons()
{
    // Result codes 5, 6 and 7 are the ones the callback maps back to the default, cancel and
    // alternative buttons.
    if (mDefaultButton != nullptr)
        AddButton(mDefaultButton->mLabel, 5, kAlertButtonDefault, true);
    if (mCancelButton != nullptr)
        AddButton(mCancelButton->mLabel, 6, kAlertButtonAlternate, true);
    if (mAlternativeButton != nullptr)
        AddButton(mAlternativeButton->mLabel, 7, kAlertButtonOther, true);
    if (mCheck != nullptr)
        AddCheckbox(mCheck->mLabel, "placeholderID", mCheck->mDefChecked, kAlertCheckboxColourDefault);
}

void CAlert::InstallCallback()
{
    // Copies captured by value keep the buttons, check box and quit flag alive for the callback,
    // whatever happens to the alert's members.
    const std::shared_ptr<CButton> defaultButton = mDefaultButton;
    const std::shared_ptr<CButton> cancelButton = mCancelButton;
    const std::shared_ptr<CButton> alternativeButton = mAlternativeButton;
    const std::shared_ptr<CCheck> check = mCheck;
    const std::shared_ptr<bool> appShouldQuit = mAppShouldQuit;
    const NString uuid = GetUUID();
    // Whether the alert is synchronous is fixed when the callback is installed, not when it runs.
    const bool synchronous = !GetManager()->IsCurrentlyAsync();
    SetCallBack(
        [=](const CVodirAlert* alert, int result)
        {
            bool keepOpen = false;
            bool quit = false;
            // 6 selects cancel, 7 selects alternative, and any other result selects the default
            // button. Only 5, 6 and 7 may ask to keep the alert open.
            const CButton* button = result == 6   ? cancelButton.get()
                                    : result == 7 ? alternativeButton.get()
                                                  : defaultButton.get();
            if (button != nullptr)
                quit = button->Activate(result == 5 || result == 6 || result == 7 ? &keepOpen : nullptr);
            // Check box actions run only when the alert closes. Setting actions are always sent,
            // with "value" of "1" or "0", while any other action is sent only when the box is
            // ticked.
            if (!keepOpen && check != nullptr)
            {
                const bool ticked = alert != nullptr && alert->GetCheckboxState(0);
                for (const CActionMsgData& action : check->mActions)
                {
                    if (action.mIdentifier == "setting" || action.mIdentifier == "sharedsetting")
                    {
                        CActionMsgData copy = action;
                        copy.mParameters["value"] = ticked ? "1" : "0";
                        CRulesMsgBroadcaster::SendAction(copy);
                    }
                    else if (ticked)
                    {
                        CRulesMsgBroadcaster::SendAction(action);
                    }
                }
            }
            // Records the alert as shown under its UUID, but only when it has no check box.
            if (uuid.IsNotEmpty() && check == nullptr)
                CVodirGameProperties::Get()->SetRegistryValueInternal("SpecificationAlerts\\" + uuid,
                                                                      NVariant(true));
            // Asynchronous alerts quit through the manager, while synchronous ones leave the
            // decision in the shared flag.
            if (quit && GetManager()->IsCurrentlyAsync())
                GetManager()->Quit();
            if (synchronous)
                *appShouldQuit = quit;
            // True keeps the alert open.
            return keepOpen;
        });
}
} // namespace Rules
