#pragma once

// What the terminal asks of the layers above it: the game object, the application, the game session, the
// current camera and the framework window. The game shell installs the implementation; until then every call
// answers as if no game, realm or camera existed.

#include <windows.h>

class CVodirEvent;

namespace YOK
{
namespace Terminal
{

class IShell
{
  public:
    virtual ~IShell() = default;
    // The game object takes the window (and posts its first size, activation and focus messages).
    virtual void SetGameWindow(HWND) {}
    virtual void ShowQuitDialog() {}
    virtual void SetWaitMouseCursor(bool) {}
    virtual bool IsGameThread() { return false; }
    // Whether the game session holds a current realm; the precise selection's new-touch flag.
    virtual bool IsRealmLoaded() { return false; }
    virtual void SetHasBeenNewTouchEvent() {}

    // The camera lock guards the camera for its update, queued input and direct delivery.
    virtual void LockCamera() {}
    virtual void UnlockCamera() {}
    // Whether the current camera is the RTS camera with a touch gesture in progress (camera lock held).
    virtual bool CameraHasTouchGesture() { return false; }
    // Hands a framework event straight to that camera (camera lock held).
    virtual void CameraGesture(const CVodirEvent&) {}

    // The display resolution of the display options; false when unknown.
    virtual bool GetResolution(int&, int&) { return false; }
    virtual void CacheAspectRatio() {}
    // The framework window's safe-area insets in points (top, left, bottom, right) and its frame width.
    virtual bool GetSafeAreaInsets(double& top, double& left, double& bottom, double& right)
    {
        top = left = bottom = right = 0;
        return false;
    }
    virtual float GetFrameWidth() { return 0.0f; }
};

// Installs the shell (null restores the defaults) and returns the previous one.
IShell* SetShell(IShell* shell);
IShell& GetShell();

} // namespace Terminal
} // namespace YOK
