/*
 * A process-wide registry of controllers and connection observers, shared by all GController calls
 * under one mutex. Connect and Disconnect change the list under the lock and copy the matching
 * observer callbacks. They call those callbacks only after unlocking, so an observer may call back
 * into the registry. Gamepad setters store the new state, then pass the element to
 * valueChangedHandler if one is set.
 */
#include "GController.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace
{
struct SState
{
    std::mutex lock;
    std::vector<std::shared_ptr<GController>> controllers;
    // Keyed by token, so observers are told in the order they were added.
    std::map<int, std::pair<GController::Observer, GController::Observer>> observers;
    int nextToken = 1;
};

// Never destroyed: observers that live in other statics may still leave it during the process's exit.
SState& State()
{
    static SState* state = new SState;
    return *state;
}
} // namespace

bool GExtendedGamepad::IsPressed(GControllerElement button) const
{
    // Indices outside 0 to 15 read as not pressed.
    return button >= 0 && button < 16 && mButtons[button];
}

void GExtendedGamepad::Changed(GControllerElement element)
{
    if (valueChangedHandler)
        valueChangedHandler(this, element);
}

void GExtendedGamepad::SetButton(GControllerElement button, bool pressed)
{
    // Buttons outside kGElementButtonA to kGElementRightThumbstickButton are ignored and do not
    // call the handler.
    if (button < kGElementButtonA || button > kGElementRightThumbstickButton)
        return;
    mButtons[button] = pressed;
    Changed(button);
}

void GExtendedGamepad::SetDPad(bool up, bool down, bool left, bool right)
{
    mDPad = DPad{up, down, left, right};
    Changed(kGElementDPad);
}

// Only kGElementLeftTrigger sets the left trigger; any other element sets the right one. The
// handler receives the element as passed.
void GExtendedGamepad::SetTrigger(GControllerElement trigger, float value)
{
    (trigger == kGElementLeftTrigger ? mLeftTrigger : mRightTrigger) = value;
    Changed(trigger);
}

void GExtendedGamepad::SetStick(GControllerElement stick, float x, float y)
{
    (stick == kGElementLeftThumbstick ? mLeftStick : mRightStick) = Stick{x, y};
    Changed(stick);
}

GController::GController(bool extended, bool attached)
    : mExtended(extended ? std::make_unique<GExtendedGamepad>() : nullptr), mAttached(attached)
{
}

void GController::PressPause()
{
    if (controllerPausedHandler)
        controllerPausedHandler(this);
}

std::vector<std::shared_ptr<GController>> GController::Controllers()
{
    std::lock_guard guard(State().lock);
    // Returns a copy, so callers can iterate while controllers connect or disconnect.
    return State().controllers;
}

void GController::Connect(const std::shared_ptr<GController>& controller)
{
    std::vector<Observer> tell;
    {
        std::lock_guard guard(State().lock);
        State().controllers.push_back(controller);
        for (auto& [token, pair] : State().observers)
            tell.push_back(pair.first);
    }
    for (Observer& observer : tell)
        observer(controller.get());
}

void GController::Disconnect(const std::shared_ptr<GController>& controller)
{
    std::vector<Observer> tell;
    {
        std::lock_guard guard(State().lock);
        auto& list = State().controllers;
        // Removes every entry equal to this pointer, and observers are told even when none was
        // present.
        list.erase(std::remove(list.begin(), list.end(), controller), list.end());
        for (auto& [token, pair] : State().observers)
            tell.push_back(pair.second);
    }
    for (Observer& observer : tell)
        observer(controller.get());
}

void GController::DisconnectAll()
{
    // Iterates a snapshot, so each Disconnect may change the live list during the loop.
    for (const std::shared_ptr<GController>& controller : Controllers())
        Disconnect(controller);
}

int GController::AddObserver(Observer didConnect, Observer didDisconnect)
{
    std::lock_guard guard(State().lock);
    // Tokens start at 1 and only increase, so a removed token is not handed out again.
    const int token = State().nextToken++;
    State().observers[token] = {std::move(didConnect), std::move(didDisconnect)};
    return token;
}

void GController::RemoveObserver(int token)
{
    std::lock_guard guard(State().lock);
    // An unknown token changes nothing.
    State().observers.erase(token);
}
