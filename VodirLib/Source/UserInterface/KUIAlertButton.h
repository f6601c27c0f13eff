#pragma once

#include "UButton.h"

#include <cstdint>
#include <memory>

// A card button that carries the result value of its alert button.
class KUIAlertButton : public UButton
{
  public:
    static std::shared_ptr<KUIAlertButton> ButtonWithType(UButtonType type, int32_t cmdID);

    int32_t mCmdID = 0;

  private:
    using UButton::UButton;
};
