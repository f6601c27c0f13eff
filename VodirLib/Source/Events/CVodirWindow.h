#pragma once

#include "Events/CVodirEventSource.h"

#include "NGeometry.h"
#include "NString.h"

// A framework window as the event layer sees it: an event source with a frame (in screen points, as last
// cached from its native window) and a title.
class CVodirWindow : public CVodirEventSource
{
  public:
    CVodirWindow() = default;
    ~CVodirWindow() override = default;

    NRectangleT<float> GetFrame() const { return mFrame; }
    NString GetTitle() const { return mTitle; }

    // Kept by the native side when the window's frame or root view changes.
    void SetCachedFrame(const NRectangleT<float>& frame) { mFrame = frame; }
    void SetTitle(const NString& title) { mTitle = title; }

  private:
    NRectangleT<float> mFrame;
    NString mTitle;
};
