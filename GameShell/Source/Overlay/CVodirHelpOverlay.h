#pragma once

// The help overlay drawn over the game. Least form: created on request, draws nothing yet.
class CVodirHelpOverlay
{
  public:
    CVodirHelpOverlay() = default;
    virtual ~CVodirHelpOverlay() = default;
    CVodirHelpOverlay(const CVodirHelpOverlay&) = delete;
    CVodirHelpOverlay& operator=(const CVodirHelpOverlay&) = delete;
};
