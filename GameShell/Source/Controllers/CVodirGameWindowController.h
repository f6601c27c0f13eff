#pragma once

#include "Events/CVodirEventHandler.h"

#include "Display/CVodirDisplay.h"
#include "NColor.h"
#include "NString.h"

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <vector>

class CVodirGame;
class CVodirWindow;
struct KButtonBarItem;

// Which gamma ramp ApplyGamma sets.
enum KGammaType : int32_t
{
    kKGammaInitial = 0,
    kKGammaGame = 1,
};

// Binds the engine's emulated game window to the framework window that shows it: frame, title, key window,
// orientation limit on notched screens, the button bar and the event handlers. Keeps the display's gamma
// ramp apart from the game's, answers the pause and full-screen commands, toggles the social overlay and
// serves the developer keys.
class CVodirGameWindowController : public CVodirEventHandler
{
  public:
    // Private window value that hands moving, resizing and closing of the window to the shell.
    static constexpr int kWindowValueShellWindow = -1000;
    static constexpr uint32_t kAttributesWindowed = 0x54;
    static constexpr int32_t kCommandScreenshot = 16;
    static constexpr int32_t kCommandToggleOverlay = 18;
    static constexpr int32_t kCommandPause = 19;
    static constexpr int32_t kCommandFullScreen = 21;

    explicit CVodirGameWindowController(CVodirGame& game);
    ~CVodirGameWindowController() override;

    HWND GetWindow() const { return mWindow; }
    CVodirWindow* GetVodirWindow() const;

    void SetWindow(HWND window);
    void UnregisterWindowEventHandlers();
    void UpdateButtonBar();
    void DrawOverlayImageToWindow() {}
    void InitialiseGamma();
    void ApplyGamma(KGammaType type) const;

    NStatus DoEventAppDidActivate(CVodirEvent& event) override;
    NStatus DoEventAppDidDeactivate(CVodirEvent& event) override;
    NStatus DoEventAppDidHide(CVodirEvent& event) override;
    NStatus DoEventAppDidShow(CVodirEvent& event) override;
    NStatus DoEventCommandUpdateStatus(CVodirEvent& event) override;
    NStatus DoEventCommandProcess(CVodirEvent& event) override;
    NStatus DoEventWindowDidResize(CVodirEvent& event) override;
    NStatus DoEventKeyDown(CVodirEvent& event) override;

    // The screenshot file name of a local time: seconds + 100 minutes + 10^4 hours + 10^6 day + 10^8 month
    // (counted from 0), then ".png".
    static NString GetScreenshotName(const std::tm& local);

    // Inspection.
    const std::vector<NColorRGB>& GetGamma(KGammaType type) const
    {
        return type == kKGammaInitial ? mInitialGamma : mGameGamma;
    }
    uint32_t GetResizeCount() const { return mResizes; }

  private:
    CVodirGame& mGame;
    HWND mWindow = nullptr;
    CVodirWindow* mBoundVodirWindow = nullptr;
    uint64_t mTerminator = 0;
    std::vector<NColorRGB> mInitialGamma;
    std::vector<NColorRGB> mGameGamma;
    uint32_t mResizes = 0;
};
