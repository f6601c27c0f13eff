/*
 * Flips the switch as a user action, then calls a copy of its change action, which survives if the
 * action replaces itself.
 */
#include "USwitch.h"

void USwitch::Toggle()
{
    SetOn(!mOn, true);
    if (mAction)
    {
        std::function<void(USwitch*)> action = mAction;
        action(this);
    }
}
