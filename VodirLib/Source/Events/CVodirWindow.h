#pragma once

#include "Events/CVodirEventSource.h"

#include "NBroadcaster.h"
#include "NGeometry.h"
#include "NString.h"

// Broadcast by a window to its listeners from its destructor, with the window as the parameter.
inline constexpr NBroadcastMsg kVodirWindowMsgGoingAway = 0xDEAD81D0;

// A framework window as the event layer sees it: an event source with a frame (in screen points, as last
// cached from its native window) and a title. Listeners (the window's 3D devices) learn when it goes away.
class CVodirWindow : public CVodirEventSource
{
  public:
    CVodirWindow() = default;
    ~CVodirWindow() override { mBroadcaster.BroadcastMessage(kVodirWindowMsgGoingAway, this); }

    void AddListener(NListener* listener) { mBroadcaster.AddListener(listener); }
    void RemoveListener(NListener* listener) { mBroadcaster.RemoveListener(listener); }

    NRectangleT<float> GetFrame() const { return mFrame; }
    NString GetTitle() const { return mTitle; }

    // Kept by the native side when the window's frame or root view changes.
    void SetCachedFrame(const NRectangleT<float>& frame) { mFrame = frame; }
    void SetTitle(const NString& title) { mTitle = title; }

  private:
    NRectangleT<float> mFrame;
    NString mTitle;
    NBroadcaster mBroadcaster;
};
