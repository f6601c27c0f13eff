/*
 * Binds the game to its window handle and keeps the screen's gamma, button bar, menu state and
 * developer keys in line with the game. SetWindow drops handlers bound to the previous window,
 * sets up the framework window, rebuilds the button bar, and then, through the main run loop,
 * registers the game, this controller, the mouse controller and raw input as the window's event
 * handlers. UnregisterWindowEventHandlers removes them again through the main run loop, only from
 * the window they were added to. The screen gamma read at construction is put back on app
 * deactivation and by a process terminator, while the game's gamma is captured on deactivation and
 * reapplied on activation.
 */
#include "Controllers/CVodirGameWindowController.h"

#include "Application/CVodirInfo.h"
#include "Application/CVodirProcess.h"
#include "Controllers/CVodirGameMouseController.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DProfiler.h"
#include "Display/CVodirDisplayManager.h"
#include "Events/CVodirRecorder.h"
#include "Files/CVodirFolders.h"
#include "Game/CVodirGame.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirState.h"
#include "Images/CImage.h"
#include "Input/CVodirInputDeviceManager.h"
#include "Input/CVodirRawInput.h"
#include "Overlay/CVodirOverlay.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Steam/SteamUtilities.h"
#include "Strings/CVodirStrings.h"
#include "Window/CVodirMenuItem.h"
#include "Window/CVodirWindow.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "NRunLoop.h"

#include <ctime>

namespace
{
// Number of gamma table entries read from the screen.
constexpr unsigned long kGammaEntries = 256;
constexpr const char* kDirect3DConfigKey = "Software\\Transvane\\Direct3D\\Config";

// Key codes and modifier bits of the developer keys.
constexpr KKeyCode kKeyF3 = KKeyCode(2);
constexpr KKeyCode kKeyF5 = KKeyCode(4);
constexpr KKeyCode kKeyF6 = KKeyCode(5);
constexpr uint32_t kModLOption = 0x08;
constexpr uint32_t kModLControl = 0x10;
constexpr uint32_t kModRShift = 0x40;
constexpr uint32_t kModROption = 0x80;

// Extra modifier bits are allowed: with wanted 0x50, both 0x50 and 0x58 pass, while 0x10 fails.
bool HasAll(uint32_t modifiers, uint32_t wanted)
{
    return (modifiers & wanted) == wanted;
}

// The command goes in the item's kind field; a command of 0 is used for the game's own images.
KButtonBarItem MakeItem(int32_t command, const NString& image)
{
    KButtonBarItem item;
    item.kind = uint32_t(command);
    item.imageName = image;
    item.colour = NColor(1.0f, 1.0f, 1.0f, 1.0f);
    item.value16 = 0;
    item.valuePtr = 0;
    item.value32a = 0;
    item.value32b = 1;
    return item;
}

// Both the screenshot key and the delete key work on this one folder.
NFile InternalPicturesFolder()
{
    return CVodirFolders::GetAppPictures().GetChild("internal");
}
} // namespace

CVodirGameWindowController::CVodirGameWindowController(CVodirGame& game) : mGame(game)
{
    // The gamma is read before any handler is registered, so the saved table is the screen's gamma
    // before the game applies its own.
    InitialiseGamma();
    mGame.AddEventHandler(this);
}

CVodirGameWindowController::~CVodirGameWindowController()
{
    UnregisterWindowEventHandlers();
    mGame.RemoveEventHandler(this);
    // A zero terminator is never removed, and a nonzero one is removed here so a destroyed
    // controller cannot be called at process end.
    if (mTerminator != 0)
        CVodirProcess::Get()->RemoveTerminator(mTerminator);
}

CVodirWindow* CVodirGameWindowController::GetVodirWindow() const
{
    // Returns null while no window handle is set.
    return mWindow != nullptr ? Brixwin::GetBrixVodirWindow(mWindow) : nullptr;
}

void CVodirGameWindowController::SetWindow(HWND window)
{
    // Runs before mWindow changes because it captures the old handle by value to unbind later on
    // the main loop.
    UnregisterWindowEventHandlers();
    mWindow = window;
    // A null handle only unbinds the old window.
    if (window == nullptr)
        return;
    CVodirWindow* vodirWindow = Brixwin::GetBrixVodirWindow(window);
    SetWindowLongA(window, kWindowValueShellWindow, 1);
    CVodirRecorder::sRecorder.SetGameWindow(vodirWindow);
    if (CVodirInputDeviceManager* devices = CVodirInputDeviceManager::Get())
        devices->SetGameWindow(vodirWindow);
    if (vodirWindow != nullptr)
    {
        if (!vodirWindow->IsInFullScreenMode())
            vodirWindow->SetAttributes(kAttributesWindowed, 0);
        vodirWindow->SetFrame(CVodirDisplayManager::GetScreenDevice().GetFrame());
        vodirWindow->SetTitle(CVodirInfo::Get()->GetProductDisplayName());
        vodirWindow->Select();
        vodirWindow->exclusiveFullScreen = CVodirGameProperties::Get()->GetRegistryBoolean("UseExclusiveFullscreen");

        const NString appKey = Brixwin::GetBrixAppRegistryKey();
        bool limit;
        // A stored HasNotch value overrides detection; without it, any left or right safe-area
        // inset counts as a notch.
        if (Brixwin::HasBrixRegistryValue(appKey, "HasNotch", HKEY_CURRENT_USER))
            limit = GetBrixRegistryBoolean(appKey, "HasNotch", HKEY_CURRENT_USER);
        else
        {
            const KSafeAreaInsets insets = vodirWindow->GetSafeAreaInsets();
            limit = insets.left > 0.0 || insets.right > 0.0;
        }
        if (limit)
        {
            // The orientation mask is the game's numeric property, taken as it stands.
            vodirWindow->SetInterfaceOrientationMask(uint32_t(mGame.GetPropertyNumber(VodirPropertyCode("ntch"))));
            vodirWindow->ForceOrientationUpdate();
        }
    }
    UpdateButtonBar();

    NRunLoop::AddToMainSync(
        [this, window, vodirWindow]
        {
            if (CHWindow* emulated = CHWindow::FromHandle(window))
                emulated->AddListener(&mGame);
            // Remembered so UnregisterWindowEventHandlers touches only the window these handlers
            // were added to.
            mBoundVodirWindow = vodirWindow;
            if (vodirWindow == nullptr)
                return;
            // Handlers are added in this order: game, this controller, mouse controller, raw input
            // when present.
            vodirWindow->AddEventHandler(static_cast<CVodirEventHandler*>(&mGame));
            vodirWindow->AddEventHandler(this);
            vodirWindow->AddEventHandler(mGame.GetMouseController());
            if (CVodirRawInput* raw = CVodirRawInput::Get())
                vodirWindow->AddEventHandler(raw);
        });
}

void CVodirGameWindowController::UnregisterWindowEventHandlers()
{
    if (mWindow == nullptr)
        return;
    const HWND window = mWindow;
    NRunLoop::AddToMainSync(
        [this, window]
        {
            if (CHWindow* emulated = CHWindow::FromHandle(window))
                emulated->RemoveListener(&mGame);
            // The framework window may already be gone with its emulated window; only a live one is touched.
            CVodirWindow* vodirWindow = Brixwin::GetBrixVodirWindow(window);
            if (vodirWindow != nullptr && vodirWindow == mBoundVodirWindow)
            {
                vodirWindow->RemoveEventHandler(static_cast<CVodirEventHandler*>(&mGame));
                vodirWindow->RemoveEventHandler(this);
                vodirWindow->RemoveEventHandler(mGame.GetMouseController());
                if (CVodirRawInput* raw = CVodirRawInput::Get())
                    vodirWindow->RemoveEventHandler(raw);
            }
            // Cleared in every case, even when the window was gone or a different one.
            mBoundVodirWindow = nullptr;
        });
}

void CVodirGameWindowController::UpdateButtonBar()
{
    CVodirWindow* window = GetVodirWindow();
    // Without a framework window the bar is left unchanged.
    if (window == nullptr)
        return;
    // The game's own items come first; the base game has none.
    std::vector<KButtonBarItem> items;
    for (const NString& image : mGame.GetButtonBar())
        items.push_back(MakeItem(0, image));
    auto addWhenPresent = [&items](int32_t command, const NString& image)
    {
        // A system button is added only when its image resource exists, so a missing image just
        // leaves out the button.
        if (VodirResource(image, NString()).Exists())
        {
            items.push_back(MakeItem(command, image));
            return true;
        }
        return false;
    };
    addWhenPresent(kCommandScreenshot, "Buttons/Screenshot.png");
    // At most one overlay button is added, chosen by delivery method first and then by the game
    // property.
    if (CVodirInfo::Get()->GetDeliveryMethod() == kDeliveryMethodSteam)
        addWhenPresent(kCommandToggleOverlay, "Buttons/Steam.png");
    else if (mGame.GetPropertyNumber(VodirPropertyCode("fkit")) != 0)
        addWhenPresent(kCommandToggleOverlay, "Buttons/Pellam.png");
    window->SetButtonBar(items);
}

void CVodirGameWindowController::InitialiseGamma()
{
    CVodirDisplayManager::GetScreenDevice().GetGammaTable(mInitialGamma, kGammaEntries);
    // The terminator puts the startup gamma back when the process ends.
    mTerminator = CVodirProcess::Get()->AddTerminator([this] { ApplyGamma(kKGammaInitial); });
}

void CVodirGameWindowController::ApplyGamma(KGammaType type) const
{
    const std::vector<NColorRGB>& table = GetGamma(type);
    // An empty table leaves the screen gamma as it is.
    if (!table.empty())
        CVodirDisplayManager::GetScreenDevice().SetGammaTable(table);
}

NStatus CVodirGameWindowController::DoEventAppDidActivate(CVodirEvent&)
{
    ApplyGamma(kKGammaGame);
    return -12;
}

NStatus CVodirGameWindowController::DoEventAppDidDeactivate(CVodirEvent&)
{
    // The game's gamma is read from the screen just before the startup gamma replaces it, so the
    // next activation can reapply it.
    mGameGamma.clear();
    CVodirDisplayManager::GetScreenDevice().GetGammaTable(mGameGamma, kGammaEntries);
    ApplyGamma(kKGammaInitial);
    return -12;
}

NStatus CVodirGameWindowController::DoEventAppDidHide(CVodirEvent&)
{
    CVodirWindow* window = GetVodirWindow();
    // A window that wants full screen keeps its visibility on hide and show.
    if (window != nullptr && !window->WantsFullScreen())
        window->SetVisible(false);
    return -12;
}

NStatus CVodirGameWindowController::DoEventAppDidShow(CVodirEvent&)
{
    CVodirWindow* window = GetVodirWindow();
    if (window != nullptr && !window->WantsFullScreen())
        window->SetVisible(true);
    return -12;
}

NStatus CVodirGameWindowController::DoEventCommandUpdateStatus(CVodirEvent& event)
{
    CVodirMenuItem* item = event.GetCommandMenuItem();
    const CVodirState* state = CVodirState::Get();
    switch (event.GetCommandID())
    {
    case kCommandFullScreen:
    {
        CVodirWindow* window = GetVodirWindow();
        // Full screen is offered only with a window that isn't already full screen and neither of
        // the two app states set.
        const bool enabled = !state->HaveAppState(kVodirAppStateRedrawOverlay) &&
                             !state->HaveAppState(kVodirAppState02) && window != nullptr && !window->WantsFullScreen();
        if (item != nullptr)
            item->SetEnabled(enabled);
        return 0;
    }
    case kCommandPause:
        if (item != nullptr)
        {
            // The menu title switches to Resume while the RedrawOverlay app state is set.
            item->SetText(CVodirStrings::Get().GetString(state->HaveAppState(kVodirAppStateRedrawOverlay)
                                                             ? "GenericUI.MenuTitleResume"
                                                             : "GenericUI.MenuTitlePause"));
            item->SetEnabled(!state->HaveAppState(kVodirAppState02) && mWindow != nullptr);
        }
        return 0;
    default:
        // Returns 0 for the two commands it updates and -12 for any other.
        return -12;
    }
}

NStatus CVodirGameWindowController::DoEventCommandProcess(CVodirEvent& event)
{
    // Only the overlay toggle is handled here; every other command gets -12.
    if (event.GetCommandID() != kCommandToggleOverlay)
        return -12;
    if (CVodirInfo::Get()->GetDeliveryMethod() == kDeliveryMethodSteam)
        SteamUtilities::ToggleOverlay();
    else if (CVodirOverlay* overlay = CVodirOverlay::Get())
        overlay->ToggleVisibility(); // does nothing until the overlay is initialised
    return 0;
}

NStatus CVodirGameWindowController::DoEventWindowDidResize(CVodirEvent&)
{
    // Counts the resizes seen.
    mResizes++;
    return -12;
}

NString CVodirGameWindowController::GetScreenshotName(const std::tm& local)
{
    // Each field takes two decimal digits: tm_mon 2, tm_mday 14, tm_hour 9, tm_min 5, tm_sec 7
    // give 7 + 500 + 90000 + 14000000 + 200000000 = 214090507, so "214090507.png"; no year is
    // included.
    const uint64_t number = uint64_t(local.tm_sec) + 100ull * uint64_t(local.tm_min) +
                            10000ull * uint64_t(local.tm_hour) + 1000000ull * uint64_t(local.tm_mday) +
                            100000000ull * uint64_t(local.tm_mon);
    return NString::Format("%llu.png", static_cast<unsigned long long>(number));
}

NStatus CVodirGameWindowController::DoEventKeyDown(CVodirEvent& event)
{
    const KKeyCode key = event.GetKeyCode();
    const uint32_t modifiers = event.GetKeyModifiers();
    // Left Control with Right Shift plus this key deletes the internal pictures folder.
    if (key == kKeyF6 && HasAll(modifiers, kModLControl | kModRShift))
    {
        NFile folder = InternalPicturesFolder();
        if (folder.Exists())
            folder.Delete();
        return -12;
    }
    if (key == kKeyF5 && HasAll(modifiers, kModLControl | kModRShift))
    {
        // The screenshot arrives through the callback, which saves nothing when it gets no image.
        Vodir3DDevice::RequestScreenshot(
            [](CImage* image)
            {
                if (image == nullptr)
                    return;
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                NFile folder = InternalPicturesFolder();
                // The folder is created on each capture because the delete key may have removed
                // it.
                folder.CreateDirectory();
                image->SaveToFile(folder.GetChild(GetScreenshotName(local)), "png", nullptr, false);
            });
        return -12;
    }
    if (key != kKeyF3)
        return -12;
    NStatus result = -12;
    // Both combinations are tested, so holding both option keys with Right Shift does both
    // actions.
    if (HasAll(modifiers, kModLOption | kModRShift))
    {
        // The registry value is flipped and the new value goes to every device's GUI and profiler.
        const bool show = !GetBrixRegistryBoolean(kDirect3DConfigKey, "ShowVodirGUI", HKEY_CURRENT_USER);
        SetBrixRegistryBoolean(kDirect3DConfigKey, "ShowVodirGUI", show, HKEY_CURRENT_USER);
        const Vodir3DDevice::LockedDeviceList devices = Vodir3DDevice::GetLockedDeviceList();
        for (Vodir3DDevice* device : devices.Get())
        {
            if (Vodir3DImGUI* gui = device->GetGUI())
                gui->SetVisible(show);
            if (Vodir3DProfiler* profiler = device->GetProfiler())
            {
                profiler->SetTrackStats(show);
                // The result turns 0 only when some device has a profiler, or below a used GUI
                // whose focus is toggled; otherwise it stays -12.
                result = 0;
            }
        }
    }
    if (HasAll(modifiers, kModROption | kModRShift))
    {
        const Vodir3DDevice::LockedDeviceList devices = Vodir3DDevice::GetLockedDeviceList();
        for (Vodir3DDevice* device : devices.Get())
            if (Vodir3DImGUI* gui = device->GetGUI(); gui != nullptr && gui->IsUsed())
            {
                // Only a GUI in use has its focus flipped.
                gui->SetFocused(!gui->IsFocused());
                result = 0;
            }
    }
    return result;
}
