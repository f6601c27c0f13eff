#pragma once

#include "UTouch.h"

#include "NGeometry.h"

#include <cstdint>
#include <functional>
#include <vector>

class UGestureRecognizer;
class UView;

enum class UGestureKind
{
    Tap,
    Pan,
    Pinch,
    Rotation,
    LongPress,
};

enum UGestureRecognizerState : int32_t
{
    kUGestureStatePossible = 0,
    kUGestureStateBegan = 1,
    kUGestureStateChanged = 2,
    kUGestureStateEnded = 3,
    kUGestureStateCancelled = 4,
    kUGestureStateFailed = 5,
};

class UGestureRecognizerDelegate
{
  public:
    virtual ~UGestureRecognizerDelegate() = default;
    virtual bool ShouldReceiveTouch(UGestureRecognizer* recognizer, const UTouch& touch) = 0;
    virtual bool ShouldRecognizeSimultaneously(UGestureRecognizer* recognizer, UGestureRecognizer* other) = 0;
};

// A headless recogniser: its settings as made, and the readings a test puts in before it fires the action
// (what the platform would have measured from the touches). Locations are in the window.
class UGestureRecognizer
{
  public:
    using Action = std::function<void(UGestureRecognizer*)>;

    UGestureRecognizer(UGestureKind kind, const Action& action) : mKind(kind), mAction(action) {}
    UGestureRecognizer(const UGestureRecognizer&) = delete;
    UGestureRecognizer& operator=(const UGestureRecognizer&) = delete;

    UGestureKind GetKind() const { return mKind; }

    // Settings.
    uint32_t numberOfTapsRequired = 1;
    uint32_t numberOfTouchesRequired = 1;
    float allowableMovement = 10.0f;
    double minimumPressDuration = 0.5;
    bool cancelsTouchesInView = true;
    bool delaysTouchesEnded = true;
    UGestureRecognizerDelegate* delegate = nullptr;
    UView* view = nullptr;

    // Readings.
    UGestureRecognizerState state = kUGestureStatePossible;
    NPointT<float> location;
    std::vector<NPointT<float>> touchLocations;
    NVectorT<float> translation;
    NVectorT<float> velocity; // pan
    double scalarVelocity = 0.0; // pinch and rotation
    double scale = 1.0;
    double rotation = 0.0;

    size_t GetNumberOfTouches() const { return touchLocations.size(); }
    NPointT<float> GetLocationOfTouch(size_t index) const
    {
        return index < touchLocations.size() ? touchLocations[index] : NPointT<float>();
    }

    // What the platform asks the delegate before the recogniser sees a touch.
    bool WouldReceive(const UTouch& touch) { return delegate == nullptr || delegate->ShouldReceiveTouch(this, touch); }

    // Sends the action with the readings as they are.
    void Fire()
    {
        if (mAction)
            mAction(this);
    }

  private:
    UGestureKind mKind;
    Action mAction;
};
