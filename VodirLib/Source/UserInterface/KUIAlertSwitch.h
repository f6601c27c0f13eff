#pragma once

#include "Alerts/VodirAlertTypes.h"

#include "USwitch.h"

#include <optional>

// A switch bound to one of the alert's checkboxes (not owned: the alert outlives the card).
class KUIAlertSwitch : public USwitch
{
  public:
    KUIAlertSwitch(const NRectangleT<float>& frame, VodirAlertCheckbox* option);

    // Writes the checkbox's state.
    void SetState(bool state);

    // The on-tint of a checkbox colour; none for values outside 1 to 15.
    static std::optional<NColor> TintForColour(KAlertCheckboxColour colour);

    VodirAlertCheckbox* mOption = nullptr;
};
