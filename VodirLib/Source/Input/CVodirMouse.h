#pragma once

#include "NGeometry.h"

class CVodirWindow;

// The mouse state: whether a mouse counts as connected, the last pointer position (in global points), and
// the window frame the Win32 layer caches once per frame. This platform has no pointer: the position is the
// last one set (by touch emulation or a test).
class CVodirMouse
{
  public:
    static CVodirMouse* Get();

    bool IsConnected() const { return mConnected; }
    // A change re-applies the current cursor; the same value does nothing.
    void SetConnected(bool connected);
    void UpdateConnection() {}

    static NPointT<float> GetPosition();
    static NPointT<float> GetOffsetPosition() { return GetPosition(); }
    static void SetPosition(const NPointT<float>& position);
    void SetOffsetBounds(const NRectangleT<float>&) {}
    void OnMouseMove(float, float) {}
    double GetDoubleClickTime() const { return 0.5; }

    void SetTimeLastCache(double time) { mTimeLastCache = time; }
    double GetTimeLastCache() const { return mTimeLastCache; }
    void SetCachedWindowFrame(const NRectangleT<float>& frame) { mCachedWindowFrame = frame; }
    NRectangleT<float> GetCachedWindowFrame() const { return mCachedWindowFrame; }
    void SetCachedWindow(CVodirWindow* window) { mCachedWindow = window; }
    CVodirWindow* GetCachedWindow() const { return mCachedWindow; }

  private:
    CVodirMouse() = default;

    bool mConnected = true;
    double mTimeLastCache = 0.0;
    NRectangleT<float> mCachedWindowFrame;
    CVodirWindow* mCachedWindow = nullptr;
};
