/*
 * Creates the button through the private constructor and stores its command id.
 */
#include "UserInterface/KUIAlertButton.h"

std::shared_ptr<KUIAlertButton> KUIAlertButton::ButtonWithType(UButtonType type, int32_t cmdID)
{
    std::shared_ptr<KUIAlertButton> button(new KUIAlertButton(type));
    button->mCmdID = cmdID;
    return button;
}
