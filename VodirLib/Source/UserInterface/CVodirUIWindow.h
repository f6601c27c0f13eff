#pragma once

#include "Events/VodirEventTypes.h"

#include "NGeometry.h"
#include "UGestureRecognizer.h"
#include "UTouch.h"
#include "UWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

class CVodirEvent;
class CVodirEventSource;
class CVodirUIViewController;
class CVodirWindow;
class UScreen;

// The native window behind a framework window, where touch input enters: touches become multi-touch
// events with a child per finger, the recognisers chosen by a mask become gesture events, a hard one-finger
// press can become a press gesture, and layout and screen-recording changes become window events. Every
// event goes to the bound source. Belongs to the main thread.
class CVodirUIWindow : public UWindow, public UGestureRecognizerDelegate
{
  public:
    CVodirUIWindow(CVodirWindow* window, const NRectangleT<float>* frame);
    ~CVodirUIWindow() override;

    void SetFrame(const NRectangleT<float>& frame) override;
    NRectangleT<float> GetCachedFrame() const { return mCachedFrame; }
    CVodirWindow* GetVodirWindow() const { return mWindow; }
    std::shared_ptr<CVodirUIViewController> GetVodirRootViewController() const { return mRootController; }

    std::shared_ptr<UView> GetRootView() const;
    void SetRootView(const std::shared_ptr<UView>& view);

    void SetShouldHideHomeIndicator(bool hide);
    void SetForceHideHomeIndicator(bool force) { mForceHideHomeIndicator = force; }
    void SetShouldAutoRotate(bool rotate);
    void SetInterfaceOrientationMask(uint32_t mask);
    void ForceOrientationUpdate();

    void EnableHardPressConversion(bool enable) { mHardPressConversionEnabled = enable; }
    void SetHardPressSensitivity(float sensitivity) { mHardPressSensitivity = sensitivity; }
    void SetTouchEventMaxFrequency(double seconds) { mTouchEventMaxFrequency = seconds; }

    // The bound source's answer; -12 without one.
    int DispatchEvent(CVodirEvent* event);
    CVodirEventSource* GetSource() const { return mSource; }
    void SetSource(CVodirEventSource* source) { mSource = source; }

    // Rebuilds the recognisers, leaving out those whose bit is set; on the main thread.
    void RefreshGestureList(uint32_t mask);
    const std::vector<std::unique_ptr<UGestureRecognizer>>& GetRecognizers() const { return mRecognizers; }
    UGestureRecognizer* GetLeftPanRecognizer() const { return mPanLeft; }
    UGestureRecognizer* GetRightPanRecognizer() const { return mPanRight; }

    void DidLayoutSubviews();
    void ScreenRecordingDidChange(const UScreen* screen);

    // The platform's touch callbacks.
    void TouchesBegan(const std::vector<UTouch*>& touches);
    void TouchesMoved(const std::vector<UTouch*>& touches);
    void TouchesEnded(const std::vector<UTouch*>& touches);
    void TouchesCancelled(const std::vector<UTouch*>& touches);

    // Recogniser actions.
    void HandleTapGesture(UGestureRecognizer* recognizer);
    void HandlePanGesture(UGestureRecognizer* recognizer);
    void HandlePinchGesture(UGestureRecognizer* recognizer);
    void HandleRotateGesture(UGestureRecognizer* recognizer);
    void HandlePressGesture(UGestureRecognizer* recognizer);

    bool ShouldReceiveTouch(UGestureRecognizer* recognizer, const UTouch& touch) override;
    bool ShouldRecognizeSimultaneously(UGestureRecognizer* recognizer, UGestureRecognizer* other) override;

    uint64_t GetTouchID() const { return mTouchID; }
    double GetLastTouchesMovedTime() const { return mLastTouchesMovedEvent; }
    bool IsConvertedTouch(const UTouch* touch) const;
    size_t GetCurrentTouchCount() const { return mCurrentTouches.size(); }

  protected:
    void BecomeKeyWindow() override;
    void DidAddSubview(UView* view) override;

  private:
    void CreateGestureRecognizers(uint32_t mask);
    void AttachRecognizers(UView* view);
    void DetachRecognizers(UView* view);
    CVodirEvent MakeGestureEvent(KEventKind kind, UGestureRecognizer* recognizer) const;
    // A multi-touch event with the next touch id.
    CVodirEvent MakeTouchParent();
    CVodirEvent MakeTouchChild(const UTouch* touch, KRawTouchType type) const;
    CVodirEvent MakeConvertedPress(const UTouch* touch, KGestureStatus status) const;
    // Ends the hard press a converted touch reports; false when the touch was not converted.
    bool EndConvertedPress(const UTouch* touch, KGestureStatus status);
    static void Kick();
    static void RemoveOnce(std::vector<const UTouch*>& set, const UTouch* touch);
    static bool Contains(const std::vector<const UTouch*>& set, const UTouch* touch);

    CVodirEventSource* mSource = nullptr;
    CVodirWindow* mWindow;
    std::shared_ptr<CVodirUIViewController> mRootController;
    std::vector<std::unique_ptr<UGestureRecognizer>> mRecognizers;
    UGestureRecognizer* mPanLeft = nullptr;
    UGestureRecognizer* mPanRight = nullptr;
    NRectangleT<float> mCachedFrame;
    uint64_t mTouchID = 0;
    double mTouchEventMaxFrequency = 0.0;
    double mLastPanEvent;
    double mLastTouchesMovedEvent;
    bool mHardPressConversionEnabled = false;
    float mHardPressSensitivity = 0.5f;
    // Counted sets of touches: a touch may be in one more than once.
    std::vector<const UTouch*> mConvertedTouches;
    std::vector<const UTouch*> mCurrentTouches;
    bool mForceHideHomeIndicator = false;
};
