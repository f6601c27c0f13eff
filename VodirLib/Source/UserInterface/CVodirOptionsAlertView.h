#pragma once

#include "UserInterface/CVodirCustomAlertView.h"
#include "UserInterface/KUIAlertSwitch.h"

#include <functional>

// The card with a labelled switch per alert checkbox, two to a row.
class CVodirOptionsAlertView : public CVodirCustomAlertView
{
  public:
    using OptionsHandler = std::function<void(VodirAlertCheckbox*)>;

    using CVodirCustomAlertView::CVodirCustomAlertView;

    // `options` is the alert's own list: the switches write into it.
    void InitOptions(std::vector<VodirAlertCheckbox>& options, const OptionsHandler& handler);
    // Copies the switch's state into its checkbox, then tells the handler.
    void OptionChanged(KUIAlertSwitch* sender);

    std::vector<std::shared_ptr<KUIAlertSwitch>> mUISwitches;
    std::vector<std::shared_ptr<KAlertTextView>> mUILabels;
    std::vector<std::shared_ptr<UView>> mUIOptions;
    std::vector<std::shared_ptr<UView>> mUIOptionPairs;
    OptionsHandler mOptionsHandler;

  protected:
    void InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views) override;
};
