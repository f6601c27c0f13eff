#pragma once

#include "Alerts/CVodirAlert.h"
#include "Rules/CActionMsgData.h"

#include "NString.h"
#include "NXMLNode.h"

#include <memory>
#include <vector>

namespace Rules
{
// The alert of a rule. Least form: title and body text, the "default", "cancel" and "alternative"
// buttons with their actions ("quit" and "relaunch" ask the game to quit, the others are sent to the
// game), and the "SpecificationAlerts" record written when the alert is answered. Translations, stock
// items, the check box and text replacements are not read yet.
class CAlert : public CVodirAlert
{
  public:
    explicit CAlert(const NXMLNode* alert);

    // Whether the last answer asked the game to quit (answered while the alert manager was synchronous).
    bool GetAppShouldQuit() const;
    const NString& GetStockId() const { return mStockId; }

  private:
    struct Button
    {
        NString label;
        std::vector<CActionMsgData> actions;
    };
    struct State
    {
        std::vector<std::pair<int, Button>> buttons; // by result value
        NString uuid;
        bool synchronous = true;
        bool appShouldQuit = false;
    };

    static Button ReadButton(const NXMLNode* element);
    static bool Activate(const Button& button);
    static bool Answer(const std::shared_ptr<State>& state, int result);

    NString mStockId;
    std::shared_ptr<State> mState;
};
} // namespace Rules
