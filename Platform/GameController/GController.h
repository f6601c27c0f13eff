#pragma once

#include <functional>
#include <memory>
#include <vector>

// Headless stand-in for the game-controller kit: pads that a test connects, disconnects and drives element
// by element. Handlers run on the calling thread.

enum GControllerElement
{
    kGElementNone,
    kGElementButtonA,
    kGElementButtonB,
    kGElementButtonX,
    kGElementButtonY,
    kGElementLeftShoulder,
    kGElementRightShoulder,
    kGElementLeftThumbstickButton,
    kGElementRightThumbstickButton,
    kGElementDPad,
    kGElementLeftTrigger,
    kGElementRightTrigger,
    kGElementLeftThumbstick,
    kGElementRightThumbstick,
};

// The extended gamepad profile: every element's present value.
class GExtendedGamepad
{
  public:
    struct DPad
    {
        bool up = false, down = false, left = false, right = false;
    };
    struct Stick
    {
        float x = 0.0f, y = 0.0f;
    };

    bool IsPressed(GControllerElement button) const;
    const DPad& GetDPad() const { return mDPad; }
    float GetLeftTrigger() const { return mLeftTrigger; }
    float GetRightTrigger() const { return mRightTrigger; }
    const Stick& GetLeftStick() const { return mLeftStick; }
    const Stick& GetRightStick() const { return mRightStick; }

    std::function<void(GExtendedGamepad*, GControllerElement)> valueChangedHandler;

    // Drivers: change one element and report it.
    void SetButton(GControllerElement button, bool pressed);
    void SetDPad(bool up, bool down, bool left, bool right);
    void SetTrigger(GControllerElement trigger, float value);
    void SetStick(GControllerElement stick, float x, float y);

  private:
    void Changed(GControllerElement element);

    bool mButtons[16] = {};
    DPad mDPad;
    float mLeftTrigger = 0.0f, mRightTrigger = 0.0f;
    Stick mLeftStick, mRightStick;
};

class GController : public std::enable_shared_from_this<GController>
{
  public:
    // A pad with the extended profile unless `extended` is false.
    explicit GController(bool extended = true, bool attached = false);

    GExtendedGamepad* GetExtendedGamepad() const { return mExtended.get(); }
    bool IsAttachedToDevice() const { return mAttached; }
    int GetPlayerIndex() const { return mPlayerIndex; }
    void SetPlayerIndex(int index) { mPlayerIndex = index; }
    std::function<void(GController*)> controllerPausedHandler;
    void PressPause();

    // The connected pads, oldest first.
    static std::vector<std::shared_ptr<GController>> Controllers();
    // Enter or leave the list and tell every observer.
    static void Connect(const std::shared_ptr<GController>& controller);
    static void Disconnect(const std::shared_ptr<GController>& controller);
    static void DisconnectAll();

    using Observer = std::function<void(GController*)>;
    // Returns a token for RemoveObserver.
    static int AddObserver(Observer didConnect, Observer didDisconnect);
    static void RemoveObserver(int token);

  private:
    std::unique_ptr<GExtendedGamepad> mExtended;
    bool mAttached;
    int mPlayerIndex = -1;
};
