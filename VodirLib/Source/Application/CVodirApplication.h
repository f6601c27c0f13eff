#pragma once

#include "Events/CVodirEventHandler.h"
#include "Events/CVodirEventSource.h"

#include "NString.h"
#include "NVariant.h"

// The application object, one per process: the event source through which the platform's application
// events leave, and the first handler of its own events. The game class derives from it.
class CVodirApplication : public CVodirEventSource, public CVodirEventHandler
{
  public:
    CVodirApplication();
    ~CVodirApplication() override;

    // Null before construction and after destruction.
    static CVodirApplication* Get() { return sInstance; }

    // Hooks for the game class.
    virtual void InitialisePushNotifications() {}
    virtual void UpdateRegistryValue(NString name, NVariant value);

    // The touch markers belong to a touch-display application class, which this platform lacks: both do
    // nothing here.
    void SetShowTapsAlwaysEnabled(bool on);
    void ClearActiveTaps();
    void SetKeyboardAlwaysEnabled(bool on);
    bool IsActive() const { return true; }

    // The screen-reader notice, and (flag) the registration of the game's gestures as conflicting with the
    // system zoom gesture. Any thread; the notice blocks until it is answered.
    void DoAccessibilityDialogs(bool registerZoomConflict) const;

  protected:
    void InitialiseSelf();
    void InitialiseTarget() {}

  private:
    static CVodirApplication* sInstance;
};
