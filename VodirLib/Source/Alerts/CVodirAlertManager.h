#pragma once

class CVodirAlert;

// Runs pushed alerts. The base manager shows each one modally on the pushing thread; the shell's manager
// may present some itself and answer later through the alert's callback.
class CVodirAlertManager
{
  public:
    virtual ~CVodirAlertManager() = default;
    virtual void Push(CVodirAlert& alert);
    virtual void Quit() {}
    virtual bool IsCurrentlyAsync() { return false; }
    virtual int DoFallbackAlert(CVodirAlert& alert);
};
