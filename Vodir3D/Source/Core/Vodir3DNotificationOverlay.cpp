/*
 * Runs the toast queue for the device overlay. ShowNotification appends entries and attaches the
 * overlay to slot 1 when the queue was empty. Present advances each entry through waiting, sliding
 * in, shown, sliding out and ended; it places and draws each entry and removes ended ones. Every
 * public method takes the mutex, so the manager's calls and Present never touch the deque at the
 * same time. The overlay is detached when Present empties the queue, or by the destructor if
 * entries remain.
 */
#include "Core/Vodir3DNotificationOverlay.h"

#include "Core/Vodir3DToolClock.h"
#include "Device/Vodir3DDevice.h"
#include "Display/CVodirDisplayManager.h"

#include <algorithm>
#include <cmath>

namespace
{
float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}
} // namespace

Vodir3DNotificationOverlay::Vodir3DNotificationOverlay(Vodir3DDevice& device) : mDevice(device) {}

Vodir3DNotificationOverlay::~Vodir3DNotificationOverlay()
{
    StNMutex lock(mMutex);
    // Still attached while it holds toasts: the device must not keep a pointer to a dead overlay.
    if (!mNotifications.empty())
        mDevice.DetachK3DOverlay(this, IVodir3DDeviceOverlay::kSlot1);
    mNotifications.clear();
}

float Vodir3DNotificationOverlay::bezierAnimate(float t)
{
    // de Casteljau on the y coordinates of the control points.
    const float p0 = 0.0f, p1 = 0.5f, p2 = 1.0f, p3 = 1.0f;
    // Worked case t = 0.5: a = 0.25, b = 0.75, c = 1, then d = 0.5 and e = 0.875, giving 0.6875,
    // which matches 1.5t - 0.5t^3.
    const float a = Lerp(p0, p1, t), b = Lerp(p1, p2, t), c = Lerp(p2, p3, t);
    const float d = Lerp(a, b, t), e = Lerp(b, c, t);
    return Lerp(d, e, t);
}

float Vodir3DNotificationOverlay::GetScale() const
{
    // Any positive override wins; zero or a negative value falls back to the screen device's
    // physical scale.
    if (mScaleOverride > 0.0f)
        return mScaleOverride;
    return CVodirDisplayManager::GetScreenDevice().GetPhysicalScale();
}

bool Vodir3DNotificationOverlay::ShowNotification(const VodirOverlayNotification& notification)
{
    StNMutex lock(mMutex);
    // With three entries already queued the toast is refused, and false tells the caller it was
    // not queued.
    if (mNotifications.size() >= kMaxShown)
        return false;
    // A new toast waits until those on screen have gone, unless they are all still waiting or done.
    for (const Vodir3DNotification& queued : mNotifications)
        if (queued.state != Vodir3DNotification::kWaiting && queued.state != Vodir3DNotification::kEnded)
            return false;
    if (mNotifications.empty())
        mDevice.AttachK3DOverlay(this, IVodir3DDeviceOverlay::kSlot1);
    Vodir3DNotification entry;
    entry.notification = notification;
    entry.state = Vodir3DNotification::kWaiting;
    entry.stateTime = Vodir3DToolClock::Now();
    mNotifications.push_back(std::move(entry));
    return true;
}

void Vodir3DNotificationOverlay::RemoveNotification(unsigned int identifier)
{
    StNMutex lock(mMutex);
    auto found =
        std::find_if(mNotifications.begin(), mNotifications.end(),
                     [identifier](const auto& entry) { return entry.notification.identifier == identifier; });
    // Only the first entry with that identifier is removed. The manager is not told, and a queue
    // emptied here is detached at the next Present.
    if (found != mNotifications.end())
        mNotifications.erase(found);
}

void Vodir3DNotificationOverlay::SetNotificationManager(IVodirOverlayNotifiyerManager* manager)
{
    StNMutex lock(mMutex);
    mManager = manager;
}

void Vodir3DNotificationOverlay::Present()
{
    StNMutex lock(mMutex);
    const double now = Vodir3DToolClock::Now();
    const float scale = GetScale();
    const NSizeT<float> frame = mDevice.GetFrameBufferSize();
    size_t n = std::min<size_t>(mNotifications.size(), kMaxShown);
    // Carries the start time of the last waiting entry seen, and a later waiting entry is pulled
    // back to it. For example, toasts queued at 10.0 s and 10.3 s both slide in at 10.5 s.
    double previousStart = now;
    size_t j = 0;
    while (j < n)
    {
        Vodir3DNotification& entry = mNotifications[j];
        // A failed CreateOverlay leaves the pointer null, so creation is tried again on the next
        // Present and drawing is skipped until then.
        if (entry.overlay == nullptr)
        {
            entry.overlay = mDevice.CreateOverlay();
            if (entry.overlay != nullptr)
                entry.overlay->SetImage(NImage(NSizeT<float>(), kNImageFormatA8R8G8B8),
                                        Vodir3D::Format::B8G8R8A8_UNORM, false);
        }
        float slide = 0.0f;
        bool ended = false;
        bool advance = true;
        // Each transition sets advance, which lets one frame pass through several states after a
        // long gap. For example, a toast shown for over 10 s enters sliding out and is placed
        // fully in during that same frame.
        while (advance)
        {
            advance = false;
            switch (entry.state)
            {
                case Vodir3DNotification::kWaiting:
                    if (previousStart < entry.stateTime)
                        entry.stateTime = previousStart;
                    previousStart = entry.stateTime;
                    if (now - entry.stateTime >= 0.5)
                    {
                        entry.state = Vodir3DNotification::kSlidingIn;
                        entry.stateTime = now;
                        advance = true;
                    }
                    break;
                case Vodir3DNotification::kSlidingIn:
                {
                    // Twice the elapsed seconds, so the slide lasts half a second while slide
                    // eases from 0 to 1.
                    const double p = 2.0 * (now - entry.stateTime);
                    if (p < 1.0)
                        slide = bezierAnimate(float(p));
                    else
                    {
                        entry.state = Vodir3DNotification::kShown;
                        entry.stateTime = now;
                        advance = true;
                    }
                    break;
                }
                case Vodir3DNotification::kShown:
                    if (now - entry.stateTime < 10.0)
                        slide = 1.0f;
                    else
                    {
                        entry.state = Vodir3DNotification::kSlidingOut;
                        entry.stateTime = now;
                        advance = true;
                    }
                    break;
                case Vodir3DNotification::kSlidingOut:
                {
                    const double p = 2.0 * (now - entry.stateTime);
                    if (p < 1.0)
                        slide = bezierAnimate(float(1.0 - p));
                    else
                    {
                        entry.state = Vodir3DNotification::kEnded;
                        entry.stateTime = now;
                        ended = true;
                    }
                    break;
                }
                default:
                    ended = true;
                    break;
            }
        }
        // x: slide 0 puts the toast at the right edge and slide 1 puts it 292 x scale pixels in.
        // y: stacking by n - j puts the first entry highest; with a frame 1080 high, scale 1 and n
        // = 3, entry 0 sits at 732 and entry 2 at 964. Truncation keeps positions on whole pixels.
        entry.position =
            NPointT<float>(std::trunc(frame.width - (kMargin + kNotificationWidth) * scale * slide),
                           std::trunc(frame.height - (kMargin + kNotificationHeight) * scale * float(n - j)));
        if (ended)
        {
            // The manager hears of the end while the mutex is still held.
            if (mManager != nullptr)
                mManager->OnNotificationEnded(this, entry.notification.identifier);
            mNotifications.erase(mNotifications.begin() + long(j));
            // Erasing shifts the next entry into index j, so j is not advanced.
            --n;
            continue;
        }
        if (entry.state != Vodir3DNotification::kWaiting && entry.overlay != nullptr)
            entry.overlay->Draw(entry.position, false);
        ++j;
    }
    if (mNotifications.empty())
        mDevice.DetachK3DOverlay(this, IVodir3DDeviceOverlay::kSlot1);
}

size_t Vodir3DNotificationOverlay::GetCount()
{
    StNMutex lock(mMutex);
    return mNotifications.size();
}

bool Vodir3DNotificationOverlay::GetNotification(size_t index, uint32_t& state, double& stateTime,
                                                 NPointT<float>& position)
{
    StNMutex lock(mMutex);
    if (index >= mNotifications.size())
        return false;
    state = mNotifications[index].state;
    stateTime = mNotifications[index].stateTime;
    position = mNotifications[index].position;
    return true;
}
