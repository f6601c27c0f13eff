#include "Rules/CAlert.h"

#include "Alerts/CVodirAlertManager.h"
#include "Game/CVodirGameProperties.h"
#include "Rules/CRulesMsgBroadcaster.h"
#include "Rules/RulesXML.h"

namespace Rules
{
CAlert::CAlert(const NXMLNode* alert) : mState(std::make_shared<State>())
{
    if (alert == nullptr)
        return;
    SetUUID(GetContents(alert->GetChildElement("uuid")));
    mState->uuid = GetUUID();
    mStockId = alert->GetElementAttribute("stock_id");
    SetAlertMessage(GetContents(alert->GetChildElement("title")));
    SetExplanation(GetContents(alert->GetChildElement("body")));

    const NXMLNode* buttons = alert->GetChildElement("buttons");
    const struct
    {
        const char* name;
        int result;
        KAlertButtonType type;
    } kinds[] = {{"default", 5, kAlertButtonDefault},
                 {"cancel", 6, kAlertButtonAlternate},
                 {"alternative", 7, kAlertButtonOther}};
    for (const auto& kind : kinds)
    {
        const NXMLNode* element = buttons != nullptr ? buttons->GetChildElement(kind.name) : nullptr;
        if (element == nullptr && kind.result != 5)
            continue;
        Button button = ReadButton(element);
        AddButton(button.label, kind.result, kind.type, true);
        mState->buttons.emplace_back(kind.result, std::move(button));
    }
    mState->synchronous = !GetManager()->IsCurrentlyAsync();
    const std::shared_ptr<State> state = mState;
    SetCallBack([state](const CVodirAlert*, int result) { return Answer(state, result); });
}

bool CAlert::GetAppShouldQuit() const
{
    return mState->appShouldQuit;
}

CAlert::Button CAlert::ReadButton(const NXMLNode* element)
{
    Button button;
    button.label = GetContents(element != nullptr ? element->GetChildElement("label") : nullptr);
    if (button.label.IsEmpty())
        button.label = "OK";
    for (const NXMLNode* action : GetChildElements(element, "action"))
    {
        CActionMsgData data;
        data.mIdentifier = action->GetElementAttribute("id");
        for (const NXMLNode* param : GetChildElements(action, "param"))
        {
            const NString name = param->GetElementAttribute("name");
            if (name.IsNotEmpty())
                data.mParameters[name] = param->GetElementContents();
        }
        button.actions.push_back(std::move(data));
    }
    return button;
}

bool CAlert::Activate(const Button& button)
{
    bool quit = false;
    for (const CActionMsgData& action : button.actions)
    {
        if (action.mIdentifier == "quit")
        {
            quit = true;
            continue;
        }
        CRulesMsgBroadcaster::SendAction(action);
        if (action.mIdentifier == "relaunch")
            quit = true;
    }
    return quit;
}

bool CAlert::Answer(const std::shared_ptr<State>& state, int result)
{
    const int chosen = (result == 5 || result == 6 || result == 7) ? result : 5;
    bool quit = false;
    for (const auto& [value, button] : state->buttons)
    {
        if (value == chosen)
            quit = Activate(button);
    }
    if (state->uuid.IsNotEmpty())
        CVodirGameProperties::Get()->SetRegistryValueInternal("SpecificationAlerts\\" + state->uuid,
                                                              NVariant(true));
    if (quit && GetManager()->IsCurrentlyAsync())
        GetManager()->Quit();
    if (state->synchronous)
        state->appShouldQuit = quit;
    return false;
}
} // namespace Rules
