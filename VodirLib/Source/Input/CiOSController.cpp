/*
 * Adapts one pad to the controller interface. The constructor installs a data handler and a pause
 * handler that point back at this wrapper. DataCallback folds each element change into mState and
 * sends one Controller event to the manager's window. GetCurrentState hands out copies of mState
 * to pollers. The pad reports no release for the pause button, so PauseButtonCallback sets its bit
 * and GetCurrentState clears it after a countdown of polls. The destructor removes only the
 * handlers that still name this wrapper.
 */
#include "Input/CiOSController.h"

#include "Events/CVodirEvent.h"
#include "Input/CVodirInputDeviceManager.h"

#include "GController.h"

#include <algorithm>

namespace
{
// The handlers name their wrapper, so a wrapper can tell its own from those a later wrapper of the same pad
// installed (a pad that reconnects gets a new wrapper before the old one goes).
struct DataHandler
{
    CiOSController* owner;
    void operator()(GExtendedGamepad* gamepad, GControllerElement element) const { owner->DataCallback(gamepad, element); }
};

struct PauseHandler
{
    CiOSController* owner;
    void operator()(GController* pad) const { owner->PauseButtonCallback(pad); }
};
} // namespace

CiOSController::CiOSController(uint32_t slot, GController* controller, CVodirInputDeviceManager* manager)
    : CVodirController(NString(), kControllerDeviceTypeNone)
{
    // Starts disconnected, so the early return below leaves an entry that reports no state and has
    // no handlers installed.
    SetIsConnected(false);
    if (controller == nullptr || controller->GetExtendedGamepad() == nullptr)
        return;
    SetIndex(slot);
    // The shared reference keeps the pad alive as long as this wrapper, which lets the destructor
    // still reach its handlers.
    mController = controller->weak_from_this().lock();
    SetDeviceType(controller->IsAttachedToDevice() ? kControllerDeviceTypeMFIAttachedGamepad
                                                   : kControllerDeviceTypeMFIGamepad);
    SetIsConnected(true);
    mManager = manager;
    controller->SetPlayerIndex(static_cast<int>(slot));
    // The handlers are named functors rather than lambdas, so the destructor can recover their
    // type with target<>() and compare the owner.
    controller->GetExtendedGamepad()->valueChangedHandler = DataHandler{this};
    controller->controllerPausedHandler = PauseHandler{this};
}

CiOSController::~CiOSController()
{
    // The pad may outlive its wrapper: leave it no handler into a freed object, but keep those of a newer wrapper.
    if (!mController || mController->GetExtendedGamepad() == nullptr)
        return;
    auto& data = mController->GetExtendedGamepad()->valueChangedHandler;
    // target<DataHandler>() is null when the slot is empty or holds any other callable, so only a
    // handler naming this object is cleared.
    if (const DataHandler* mine = data.target<DataHandler>(); mine != nullptr && mine->owner == this)
        data = nullptr;
    auto& pause = mController->controllerPausedHandler;
    if (const PauseHandler* mine = pause.target<PauseHandler>(); mine != nullptr && mine->owner == this)
        pause = nullptr;
}

bool CiOSController::GetCapabilities(CVodirControllerState& caps)
{
    // The button mask includes the D-pad bits 0x1 to 0x8, the pause bit 0x0010, the shoulder bits
    // 0x0100 and 0x0200, and the face-button bits 0x1000 to 0x8000 that the callbacks set. The
    // triggers and stick axes report 1.
    caps.buttons = 0xF31F;
    caps.leftTrigger = caps.rightTrigger = 1;
    caps.thumbLX = caps.thumbLY = caps.thumbRX = caps.thumbRY = 1;
    return true;
}

bool CiOSController::GetCurrentState(CVodirControllerState& state)
{
    if (!GetIsConnected())
        return false;
    state = mState;
    // A press sets the countdown to 4. Polls then see the bit while it counts 4, 3, 2, 1 down to
    // 0. The fifth poll still copies the bit, then resets to idle and clears it, so the sixth poll
    // is the first without it.
    if (mPauseCountdown == 0)
    {
        mPauseCountdown = kPauseIdle;
        mState.buttons &= static_cast<uint16_t>(~0x0010);
    }
    else if (mPauseCountdown < kPauseIdle)
        --mPauseCountdown;
    return true;
}

void CiOSController::PauseButtonCallback(GController*)
{
    // A second press while a countdown runs is ignored, and the bit stays set until that countdown
    // ends.
    if (mPauseCountdown != kPauseIdle)
        return;
    mPauseCountdown = 4;
    mState.buttons |= 0x0010;
}

void CiOSController::DataCallback(GExtendedGamepad* gamepad, int changed)
{
    // Kind 0 remains when the changed element matches none of the cases below, and that event is
    // still dispatched.
    CVodirEvent event(kKEventClassController, KEventKind(0));
    event.SetControllerID(GetIndex());
    // Each call tests one element. The || chain below stops at the first match, so at most one
    // button updates mState and the event.
    auto button = [&](GControllerElement element, uint16_t bit, int32_t number)
    {
        if (changed != element)
            return false;
        const bool pressed = gamepad->IsPressed(element);
        mState.buttons = pressed ? (mState.buttons | bit) : (mState.buttons & ~bit);
        event.SetKind(pressed ? kKEventControllerButtonDown : kKEventControllerButtonUp);
        event.SetButton(KControllerButton(number));
        return true;
    };
    const bool handled = button(kGElementButtonA, 0x1000, 1) || button(kGElementButtonB, 0x2000, 2) ||
                         button(kGElementButtonX, 0x4000, 3) || button(kGElementButtonY, 0x8000, 4) ||
                         button(kGElementRightShoulder, 0x0200, 6) || button(kGElementLeftShoulder, 0x0100, 5) ||
                         button(kGElementLeftThumbstickButton, 0x0040, 7) ||
                         button(kGElementRightThumbstickButton, 0x0080, 8);
    if (!handled)
    {
        if (changed == kGElementDPad)
        {
            const GExtendedGamepad::DPad& pad = gamepad->GetDPad();
            const bool pressed[4] = {pad.up, pad.down, pad.left, pad.right};
            for (int i = 0; i < 4; ++i)
            {
                // Bits 0 to 3 and button numbers 12 to 15 both follow the order up, down, left,
                // right. A direction that is held reports Down again, and one that was held and is
                // now released reports Up. There is one event, so when several directions change,
                // the last one in that order is the one sent.
                const uint16_t bit = static_cast<uint16_t>(1u << i);
                if (pressed[i])
                {
                    mState.buttons |= bit;
                    event.SetKind(kKEventControllerButtonDown);
                    event.SetButton(KControllerButton(12 + i));
                }
                else if ((mState.buttons & bit) != 0)
                {
                    event.SetKind(kKEventControllerButtonUp);
                    event.SetButton(KControllerButton(12 + i));
                    mState.buttons &= static_cast<uint16_t>(~bit);
                }
            }
        }
        else if (changed == kGElementRightTrigger || changed == kGElementLeftTrigger)
        {
            const bool right = changed == kGElementRightTrigger;
            // The byte state is the value clamped to 0..1 and scaled by 255 with truncation, so
            // 0.5 gives 127. The event carries the unclamped value.
            const float value = right ? gamepad->GetRightTrigger() : gamepad->GetLeftTrigger();
            (right ? mState.rightTrigger : mState.leftTrigger) = static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
            event.SetKind(kKEventControllerAnalogueAxis);
            event.SetAnalogueAxis(KControllerAnalogueAxis(right ? 4 : 3));
            event.SetAnalogueAxisValueX(value);
        }
        else if (changed == kGElementLeftThumbstick || changed == kGElementRightThumbstick)
        {
            const bool left = changed == kGElementLeftThumbstick;
            // Each axis is clamped to -1..1 and scaled by 32767 with truncation toward zero, so x
            // = -0.5 gives -16383. The event carries the raw floats.
            const GExtendedGamepad::Stick& stick = left ? gamepad->GetLeftStick() : gamepad->GetRightStick();
            (left ? mState.thumbLX : mState.thumbRX) = static_cast<int16_t>(std::clamp(stick.x, -1.0f, 1.0f) * 32767.0f);
            (left ? mState.thumbLY : mState.thumbRY) = static_cast<int16_t>(std::clamp(stick.y, -1.0f, 1.0f) * 32767.0f);
            event.SetKind(kKEventControllerAnalogueAxis);
            event.SetAnalogueAxis(KControllerAnalogueAxis(left ? 1 : 2));
            event.SetAnalogueAxisValueX(stick.x);
            event.SetAnalogueAxisValueY(stick.y);
        }
    }
    // Without a manager the state and the last input time still update; only the event is dropped.
    if (mManager != nullptr)
        mManager->DispatchEventToWindow(event);
    UpdateLastInputTime();
}
