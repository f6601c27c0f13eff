/*
 * Declares the interface the library calls to drive the overlay: showing it on a tab and hiding
 * it, running game-overlay actions, opening item details or URLs, posting notifications, asking
 * whether the overlay or notifications may be shown now, and getting its web view.
 */
#pragma once

#include "NString.h"

#include <cstdint>

class CVodirWebView;

using VodirOverlayUITabID_t = uint32_t;
using VodirOverlayUIActions_t = uint32_t;

// The overlay's content and logic, supplied by the shell's user interface.
class IVodirOverlayUIManager
{
  public:
    virtual ~IVodirOverlayUIManager() = default;
    virtual void ShowOverlay(VodirOverlayUITabID_t tab) = 0;
    virtual void HideOverlay() = 0;
    virtual bool ActivateGameOverlay(VodirOverlayUIActions_t action, unsigned int argument) = 0;
    virtual void ShowItemDetails(unsigned long long item) = 0;
    virtual bool OpenURL(const NString& a, const NString& b) = 0;
    virtual void NewNotification(const NString& icon, const NString& title, const NString& message,
                                 unsigned long long value, bool stackable) = 0;
    virtual bool CanShowOverlay() = 0;
    virtual bool CanShowNotifications() = 0;
    virtual CVodirWebView* GetWebView() = 0;
};
