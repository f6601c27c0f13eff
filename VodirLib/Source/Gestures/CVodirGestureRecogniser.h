#pragma once

#include "Events/CVodirEvent.h"
#include "Events/CVodirEventSource.h"

#include "NGeometry.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CVodirWindow;

// The gesture settings the native window builds its recognisers from, the swipe derived from a quick pan,
// the gesture set of the window, and the turning of gestures into mouse events for mouse-driven consumers.
class CVodirGestureRecogniser : public CVodirEventSource
{
  public:
    using KindList = std::vector<KEventKind>;
    using OptionMap = std::unordered_map<KEventKind, unsigned long long>;

    static CVodirGestureRecogniser* Get();

    void SetUseMultiplePanRecognisers(bool use) { mUseMultiplePans = use; }
    bool GetUseMultiplePanRecognisers() const { return mUseMultiplePans; }
    void SetPressMovementLimit(float limit) { mPressMovementLimit = limit; }
    float GetPressMovementLimit() const { return mPressMovementLimit; }
    float GetPressMinimumDuration() const { return mPressMinimumDuration; }
    void SetWindowFrame(const NRectangleT<float>& frame) { mWindowFrame = frame; }

    void Reset();
    // Pushes the gesture set to the window unless window, kinds and options are those of the last call.
    void ActivateGestureEvents(CVodirWindow* window, const KindList& kinds, const OptionMap& options);

    bool IsGestureEventFromTouch(KEventKind) const { return false; }
    static KGestureDirection GetDirection(const NPointT<float>& translation);
    // The pan, and a swipe behind a quick, long enough finished pan.
    std::vector<CVodirEvent> ProcessPanSwipe(const CVodirEvent& pan);
    CVodirEvent ComposeGestureAndFilterTouch(const CVodirEvent& event) const { return event; }

    static std::vector<CVodirEvent> DecomposeGesture(const CVodirEvent& gesture, const NPointT<float>& previous);
    static CVodirEvent GetMouseEvent(const CVodirEvent& gesture, KEventKind kind);
    static CVodirEvent GetMouseMoved(const CVodirEvent& gesture, KEventKind kind, const NPointT<float>& previous);

    // Quick-pan thresholds of the swipe.
    static constexpr double kSwipeMaximumDuration = 0.2;
    static constexpr float kSwipeMinimumLength = 50.0f;

    // Back to the state of a new recogniser.
    void ResetForTesting();

  private:
    CVodirGestureRecogniser() = default;

    CVodirWindow* mWindow = nullptr;
    NRectangleT<float> mWindowFrame;
    bool mUseMultiplePans = false;
    bool mActivateAll = true;
    KindList mKinds;
    OptionMap mOptions;
    float mPressMovementLimit = 10.0f;
    float mPressMinimumDuration = 0.5f;
    CVodirEvent mPanStart;
};

// Base of detectors that recognise one gesture kind from raw touch events.
class CVodirGestureDetector
{
  public:
    explicit CVodirGestureDetector(KEventKind kind);
    virtual ~CVodirGestureDetector() = default;
    virtual void Detect(const CVodirEvent& event, KRawTouchType type) = 0;

  protected:
    NRectangleT<float> mArea;
    uint8_t mByte = 255;
    KEventKind mKind;
    CVodirEvent mEvent;
    int32_t mState = 0;
    float mThreshold = 64.0f;
};
