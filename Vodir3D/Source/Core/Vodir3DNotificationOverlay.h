#pragma once

#include "Core/Vodir3DOverlay.h"
#include "Device/Vodir3DDeviceOverlay.h"
#include "NMutex.h"
#include "Overlay/IVodirOverlayNotifiyer.h"

#include <deque>
#include <memory>

// One queued toast.
struct Vodir3DNotification
{
    enum State : uint32_t
    {
        kWaiting = 0,
        kSlidingIn = 1,
        kShown = 2,
        kSlidingOut = 3,
        kEnded = 4,
    };

    VodirOverlayNotification notification;
    uint32_t state = kWaiting;
    double stateTime = 0.0;
    std::unique_ptr<Vodir3DOverlay> overlay; // made at its first Present
    NPointT<float> position;                 // where it was last placed
};

// Shows the framework's overlay notifications as toasts in the lower right corner of the frame: each slides
// in from the right edge, stays ten seconds and slides out, at most three at a time stacked upwards. While it
// holds notifications it sits in the device's overlay slot 1; one mutex serialises the manager's calls and
// Present.
class Vodir3DNotificationOverlay : public IVodirOverlayNotifiyer, public IVodir3DDeviceOverlay
{
  public:
    static constexpr float kNotificationWidth = 272.0f;
    static constexpr float kNotificationHeight = 96.0f;
    static constexpr float kMargin = 20.0f;
    static constexpr unsigned kMaxShown = 3;

    explicit Vodir3DNotificationOverlay(Vodir3DDevice& device);
    ~Vodir3DNotificationOverlay() override;

    bool ShowNotification(const VodirOverlayNotification& notification) override;
    void RemoveNotification(unsigned int identifier) override;
    void SetNotificationManager(IVodirOverlayNotifiyerManager* manager) override;

    void Present() override;
    void Detached() override {}
    void SetFrameBufferSize(NSizeT<float>) override {}

    // The y of the cubic curve through (0, 0), (0.5, 0.5), (0, 1), (1, 1) at t: 1.5t - 0.5t^3.
    static float bezierAnimate(float t);

    // A fixed display scale in place of the screen's (0: the screen's).
    void SetPhysicalScale(float scale) { mScaleOverride = scale; }
    size_t GetCount();
    // A copy of the state, stateTime and position of the i-th queued notification; false past the end.
    bool GetNotification(size_t index, uint32_t& state, double& stateTime, NPointT<float>& position);

  private:
    float GetScale() const;

    Vodir3DDevice& mDevice;
    IVodirOverlayNotifiyerManager* mManager = nullptr;
    std::deque<Vodir3DNotification> mNotifications;
    NMutex mMutex{3000};
    float mScaleOverride = 0.0f;
};
