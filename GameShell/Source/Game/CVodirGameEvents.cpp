// The game object's own application events: activation, deactivation, low memory, audio route, orientation
// and screen recording; the present hook with the online and help overlays; the cloud start.

#include "Game/CVodirGame.h"

#include "Analytics/CVodirAnalyticsEvent.h"
#include "Cloud/CVodirCloudDrive.h"
#include "Controllers/CVodirGameMouseController.h"
#include "Controllers/CVodirGameWindowController.h"
#include "Device/Vodir3DDevice.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirState.h"
#include "Input/CVodirRawInput.h"
#include "Messages/BrixMessages.h"
#include "Online/CVodirNetManager.h"
#include "Overlay/CVodirOverlay.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Sound/CVodirAudioDeviceManager.h"
#include "System/CProcessUtilities.h"
#include "User Interface/CVodirNetUIManager.h"
#include "User Interface/HelpOverlayUI/CVodirHelpOverlay.h"
#include "User Interface/VodirNetUI/VodirNetUIPropertyManager.h"
#include "Window/CVodirWindow.h"

#include "NLog.h"
#include "NRunLoop.h"

#include <windows.h>

namespace
{
// The audio-output facts the analytics report: the current output, the screen's recording state and
// whether it is mirrored.
void SendCurrentAudioOutput(CVodirGame& game, const CVodirDisplay& display)
{
    // With no audio manager, an empty device string is reported.
    const CVodirAudioDeviceManager* audio = CVodirAudioDeviceManager::Get();
    game.SendAudioOutputAnalytics(audio != nullptr ? audio->GetCurrentOutputDeviceString() : NString(),
                                  display.GetRecordingState(), display.IsMirrored(), false);
}
} // namespace

// Acts only on the first deactivation. With no window, or when the app is already marked inactive,
// it returns without changes. Every path returns -12.
NStatus CVodirGame::DoEventAppDidDeactivate(CVodirEvent&)
{
    CVodirAnalyticsEvent::Submit("Vodir.GameShell.AppDeactivate");
    CVodirWindow* window = mWindowController->GetVodirWindow();
    CVodirState* state = CVodirState::Get();
    if (window == nullptr || state->HaveAppState(kVodirAppStateInactive))
        return -12;
    state->AddAppState(kVodirAppStateInactive);
    DeactivateSelf();
    CVodirRawInput::Get()->SetDataPause(true);
    // No frame is drawn while the application is in the background.
    mContextLockedWhileInactive = false;
    // The context is not locked when kVodirAppStateKeepContextUnlocked is set, when no device
    // exists, or when the device API is Vodir3D::API(8).
    if (!state->HaveAppState(kVodirAppStateKeepContextUnlocked))
        if (Vodir3DDevice* device = Vodir3DDevice::GetDeviceForWindow(window);
            device != nullptr && device->GetAPI() != Vodir3D::API(8))
        {
            device->LockContext();
            mContextLockedWhileInactive = true;
        }
    if (CanPause() && ShouldAutoPause() && mGameProperties->GetRegistryBoolean("PauseOnSuspend"))
    {
        // Records that this handler started the pause, so that activation ends only this pause.
        mAutoPausePending = true;
        state->StartPause();
    }
    SetGameMuted(true);
    return -12;
}

NStatus CVodirGame::DoEventAppDidActivate(CVodirEvent&)
{
    CVodirAnalyticsEvent::Submit("Vodir.GameShell.AppActivate");
    CVodirState* state = CVodirState::Get();
    // A pending auto-pause is ended before the inactive check, so it ends even when the app is not
    // marked inactive.
    if (mAutoPausePending)
    {
        mAutoPausePending = false;
        state->EndPause();
    }
    if (!state->HaveAppState(kVodirAppStateInactive))
        return -12;
    state->RemoveAppState(kVodirAppStateInactive);
    ActivateSelf(false);
    CVodirRawInput::Get()->SetDataPause(false);
    CVodirWindow* window = mWindowController->GetVodirWindow();
    if (window != nullptr && mContextLockedWhileInactive)
        if (Vodir3DDevice* device = Vodir3DDevice::GetDeviceForWindow(window))
            device->UnlockContext();
    mContextLockedWhileInactive = false;
    // IsPaused is checked after EndPause, so a pause still in effect keeps the game muted.
    if (!IsPaused())
        SetGameMuted(false);
    if (state->HaveAppState(kVodirAppStateRedrawOverlay))
        mWindowController->DrawOverlayImageToWindow();
    DoAccessibilityDialogs(
        GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "Uses3FingerGestures", HKEY_CURRENT_USER));
    SendCurrentAudioOutput(*this, CVodirDisplayManager::GetScreenDevice());
    return -12;
}

NStatus CVodirGame::DoEventAppLowMemory(CVodirEvent& event)
{
    // Events already aimed at a window pass through with -12. Other events are retargeted to the
    // game window, and that window's DispatchEvent result is returned.
    if (event.GetWindow() != nullptr)
        return -12;
    CVodirWindow* window = mWindowController->GetVodirWindow();
    if (window == nullptr)
        return -12;
    event.SetWindow(window);
    return window->DispatchEvent(event);
}

NStatus CVodirGame::DoEventAppAudioRouteDidChange(CVodirEvent&)
{
    SendCurrentAudioOutput(*this, CVodirDisplayManager::GetScreenDevice());
    return -12;
}

NStatus CVodirGame::DoEventAppOrientationDidChange(CVodirEvent& event)
{
    HWND window = mWindowController->GetWindow();
    // The event is posted to the window as WM_BRIX_RAWEVENT. The handler returns 0 only when a
    // window exists and the post returns nonzero.
    if (window != nullptr && Brixwin::PostBrixMessage(window, WM_BRIX_RAWEVENT, 0, 0, event) != 0)
        return 0;
    return -12;
}

NStatus CVodirGame::DoEventWindowScreenRecordingStateDidChange(CVodirEvent& event)
{
    const CVodirDisplay display = event.GetDisplay();
    // Only a valid main display reports. Where SendCurrentAudioOutput passes the mirrored flag,
    // this passes mAudioStreaming instead.
    if (display.IsValid() && display.IsMain())
    {
        const CVodirAudioDeviceManager* audio = CVodirAudioDeviceManager::Get();
        SendAudioOutputAnalytics(audio != nullptr ? audio->GetCurrentOutputDeviceString() : NString(),
                                 display.GetRecordingState(), mAudioStreaming, false);
    }
    return -12;
}

bool CVodirGame::IsGameWindowActive()
{
    CVodirWindow* window = mWindowController->GetVodirWindow();
    // True only when the window exists, is active, and the mouse controller is connected.
    return window != nullptr && window->IsActive() && mMouseController->IsConnected();
}

void CVodirGame::CallbackContextPresent(Vodir3DDevice* device)
{
    // This static hook ignores a null device and does nothing when there is no game object.
    if (device == nullptr)
        return;
    if (CVodirGame* game = CVodirGame::Get())
        game->ContextPresent(device);
}

void CVodirGame::ContextPresent(Vodir3DDevice* device)
{
    // The online overlay is started lazily on a present while the "fkit" property is nonzero.
    if (!CVodirOverlay::Get()->IsInitialised() && GetPropertyNumber(VodirPropertyCode("fkit")) != 0)
        InitialiseOverlay();
    // The help overlay is initialised and drawn only when LockContext succeeds. The context is
    // unlocked again right after.
    if (device != nullptr && mHelpOverlay != nullptr && device->LockContext())
    {
        if (!mHelpOverlay->IsOverlayInitialised())
            mHelpOverlay->InitialiseOverlay(*device);
        if (mHelpOverlay->IsOverlayShowing())
            mHelpOverlay->Draw();
        device->UnlockContext();
    }
    // mFirstPresentDone ensures the first-present log entry and FinishFirstPresent happen only
    // once.
    if (!mFirstPresentDone)
    {
        mFirstPresentDone = true;
        NLog::Write("GameShell: first present");
        FinishFirstPresent();
    }
}

void CVodirGame::InitialiseOverlay()
{
    CVodirOverlay* overlay = CVodirOverlay::Get();
    // Returns early when there is no login manager, when the overlay is already initialised, when
    // "fkit" is 0, or when DisableVodirNetOverlay is set.
    if (CVodirNetManager::sVodirNetLoginManager == nullptr || overlay->IsInitialised() ||
        GetPropertyNumber(VodirPropertyCode("fkit")) == 0 ||
        GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "DisableVodirNetOverlay", HKEY_CURRENT_USER))
        return;
    NRunLoop::AddToMainSync(
        [this, overlay]
        {
            CVodirWindow* window = mWindowController->GetVodirWindow();
            if (window == nullptr)
                return;
            // The UI manager is moved into the overlay. The overlay becomes a window event handler
            // only when Initialise succeeds.
            auto manager = std::make_unique<CVodirNetUIManager>(window, GetOverlayPropertyManager());
            if (overlay->Initialise(window, std::move(manager)))
                window->AddEventHandler(overlay);
        });
    // The listener is added even if the queued block finds no window.
    overlay->AddListener(this);
}

void CVodirGame::InitialiseCloud()
{
    // A missing "cldi" property sets an empty container identifier. An update is requested either
    // way.
    const char* container = GetPropertyString(VodirPropertyCode("cldi"));
    CVodirCloudDrive* drive = CVodirCloudDrive::Get();
    drive->SetContainerIdentifier(container != nullptr ? NString(container) : NString());
    drive->RequestUpdate();
}
