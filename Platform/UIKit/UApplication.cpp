/*
 * Keeps the process-wide application settings and the test-visible records that the static
 * UApplication calls read and write. Scalar settings are separate atomics, so each get or set is
 * independent and needs no lock. Values that cannot be atomic (opened URLs, the audio category,
 * the status bar frame) sit in one Recorded object behind a mutex. Counters only grow until
 * ResetForTesting puts the atomics back to their starting values and clears the recorded URLs and
 * category. The delegate is only stored here, never called.
 */
#include "UApplication.h"

#include "UScreen.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<UApplicationDelegate*> gDelegate{nullptr};
std::atomic<bool> gActive{true};
std::atomic<bool> gKeyboardVisible{false};
// Held as int32_t so the enum can live in an atomic; the getter casts it back.
std::atomic<int32_t> gState{kUApplicationStateActive};
std::atomic<int64_t> gBadge{0};
std::atomic<bool> gIdleTimerDisabled{false};
std::atomic<bool> gShakeToEdit{true};
std::atomic<int32_t> gOrientation{kUInterfaceOrientationPortrait};
std::atomic<size_t> gRemoteRegistrations{0};
std::atomic<bool> gAudioActive{false};
std::atomic<bool> gVoiceOver{false};
std::atomic<size_t> gZoomConflicts{0};
std::atomic<size_t> gReviews{0};

// Non-atomic values; each access goes through lock.
struct Recorded
{
    std::mutex lock;
    // Tells GetStatusBarFrame whether a test has set a frame or whether the default derived from
    // the main screen applies.
    bool statusBarSet = false;
    NRectangleT<float> statusBarFrame;
    std::vector<NString> urls;
    NString audioCategory;
};

Recorded& GetRecorded()
{
    // Never deleted, so calls made during static destruction still find it.
    static auto* sRecorded = new Recorded();
    return *sRecorded;
}
} // namespace

std::shared_ptr<UViewController> UApplication::GetRootViewController()
{
    // Never destroyed: work still queued on the main loop at exit may reach it.
    static auto* sRoot = new std::shared_ptr<UViewController>(std::make_shared<UViewController>());
    // The same controller is returned on every call, so all callers share it.
    return *sRoot;
}

void UApplication::SetDelegate(UApplicationDelegate* delegate)
{
    gDelegate.store(delegate);
}

UApplicationDelegate* UApplication::GetDelegate()
{
    return gDelegate.load();
}

bool UApplication::IsActive()
{
    return gActive.load();
}

void UApplication::SetActive(bool active)
{
    gActive.store(active);
}

bool UApplication::IsKeyboardVisible()
{
    return gKeyboardVisible.load();
}

void UApplication::ShowKeyboard()
{
    gKeyboardVisible.store(true);
}

// The animation flag is not used; hiding takes effect at once.
void UApplication::HideKeyboard(bool)
{
    gKeyboardVisible.store(false);
}

UApplicationState UApplication::GetApplicationState()
{
    return UApplicationState(gState.load());
}

void UApplication::SetApplicationState(UApplicationState state)
{
    gState.store(state);
}

int64_t UApplication::GetBadgeNumber()
{
    return gBadge.load();
}

void UApplication::SetBadgeNumber(int64_t number)
{
    gBadge.store(number);
}

bool UApplication::IsIdleTimerDisabled()
{
    return gIdleTimerDisabled.load();
}

void UApplication::SetIdleTimerDisabled(bool disabled)
{
    gIdleTimerDisabled.store(disabled);
}

bool UApplication::GetSupportsShakeToEdit()
{
    return gShakeToEdit.load();
}

void UApplication::SetSupportsShakeToEdit(bool supports)
{
    gShakeToEdit.store(supports);
}

UInterfaceOrientation UApplication::GetStatusBarOrientation()
{
    return UInterfaceOrientation(gOrientation.load());
}

void UApplication::SetStatusBarOrientation(UInterfaceOrientation orientation)
{
    gOrientation.store(orientation);
}

void UApplication::OpenURL(const NString& url)
{
    std::lock_guard guard(GetRecorded().lock);
    GetRecorded().urls.push_back(url);
}

std::vector<NString> UApplication::GetOpenedURLs()
{
    std::lock_guard guard(GetRecorded().lock);
    return GetRecorded().urls;
}

void UApplication::RegisterForRemoteNotifications()
{
    // Each call adds one; only ResetForTesting brings it back to 0.
    ++gRemoteRegistrations;
}

size_t UApplication::GetRemoteNotificationRegistrations()
{
    return gRemoteRegistrations.load();
}

void UApplication::SetAudioCategory(const NString& category)
{
    std::lock_guard guard(GetRecorded().lock);
    GetRecorded().audioCategory = category;
}

NString UApplication::GetAudioCategory()
{
    std::lock_guard guard(GetRecorded().lock);
    return GetRecorded().audioCategory;
}

void UApplication::SetAudioActive(bool active)
{
    gAudioActive.store(active);
}

bool UApplication::IsAudioActive()
{
    return gAudioActive.load();
}

bool UApplication::IsVoiceOverRunning()
{
    return gVoiceOver.load();
}

void UApplication::SetVoiceOverRunning(bool running)
{
    gVoiceOver.store(running);
}

void UApplication::RegisterGesturesConflictingWithZoom()
{
    ++gZoomConflicts;
}

size_t UApplication::GetZoomConflictRegistrations()
{
    return gZoomConflicts.load();
}

void UApplication::RequestStoreReview()
{
    ++gReviews;
}

size_t UApplication::GetStoreReviewRequests()
{
    return gReviews.load();
}

// The atomics are reset one by one without a common lock, so a concurrent reader may briefly see a
// mix of old and new values. The delegate and the keyboard flag are left unchanged.
void UApplication::ResetForTesting()
{
    gActive = true;
    gState = kUApplicationStateActive;
    gBadge = 0;
    gIdleTimerDisabled = false;
    gShakeToEdit = true;
    gOrientation = kUInterfaceOrientationPortrait;
    gRemoteRegistrations = 0;
    gAudioActive = false;
    gVoiceOver = false;
    gZoomConflicts = 0;
    gReviews = 0;
    std::lock_guard guard(GetRecorded().lock);
    GetRecorded().urls.clear();
    GetRecorded().audioCategory = NString();
}

NRectangleT<float> UApplication::GetStatusBarFrame()
{
    {
        std::lock_guard guard(GetRecorded().lock);
        if (GetRecorded().statusBarSet)
            return GetRecorded().statusBarFrame;
    }
    const UScreen* screen = UScreen::GetMain();
    // Default frame: origin 0,0, the main screen's width and 20 high; a screen 1024 wide gives (0,
    // 0, 1024, 20), and with no main screen the width is 0.
    return NRectangleT<float>(0.0f, 0.0f, screen != nullptr ? screen->bounds.size.width : 0.0f, 20.0f);
}

void UApplication::SetStatusBarFrame(const NRectangleT<float>& frame)
{
    std::lock_guard guard(GetRecorded().lock);
    // Once set, this frame replaces the screen-based default for later calls.
    GetRecorded().statusBarSet = true;
    GetRecorded().statusBarFrame = frame;
}
