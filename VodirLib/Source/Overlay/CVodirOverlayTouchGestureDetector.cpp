/*
 * Turns multi-touch events into taps and taps into spots. Down positions are held per touch id in
 * mTouches; a touch that ends soon enough becomes a tap on the first spot within 64 points or on a
 * new spot. A touch that moves too far or lasts too long returns kFailed at once. Spots expire by
 * event time, and the result is recomputed from the spots at the end of every event.
 */
#include "Overlay/CVodirOverlayTouchGestureDetector.h"

#include <cmath>

namespace
{
constexpr double kTapWindow = 0.5;
constexpr float kMoveLimit = 64.0f;
} // namespace

uint8_t CVodirOverlayTouchGestureDetector::Evaluate(const CVodirEvent& event, KRawTouchType)
{
    const double now = event.GetTime();
    // Expiry uses event time, not a clock: a spot last tapped at 1.0 is gone for an event at 1.6
    // but kept for one at 1.4.
    std::erase_if(mSpots, [&](const TapSpot& spot) { return spot.time + kTapWindow < now; });

    if (event.GetClass() == kKEventClassTouch && event.GetKind() == kKEventTouchMulti)
    {
        for (auto child = event.GetChildrenBegin(); child != event.GetChildrenEnd(); ++child)
        {
            const uint64_t id = child->GetID();
            const NPointT<float> where = child->GetTouchLocation();
            switch (child->GetTouchRawType())
            {
                case kKRawTouchDown:
                    // A repeated down for the same id replaces the earlier start position and
                    // time.
                    mTouches[id] = TouchInfo{where.x, where.y, child->GetTime()};
                    break;
                case kKRawTouchMoved:
                {
                    const auto found = mTouches.find(id);
                    // A touch that moved is no tap: forget it, or its end would still count.
                    if (found != mTouches.end() &&
                        std::hypot(where.x - found->second.x, where.y - found->second.y) > kMoveLimit)
                    {
                        mTouches.erase(found);
                        // Returning here leaves the rest of this event's touches unprocessed and
                        // the spots unchanged.
                        return mResult = kFailed;
                    }
                    break;
                }
                case kKRawTouchUp:
                case kKRawTouchLost:
                {
                    const auto found = mTouches.find(id);
                    if (found == mTouches.end())
                        break;
                    const TouchInfo touch = found->second;
                    // A touch held longer than half a second fails, such as one down at 2.0 and up
                    // at 2.6.
                    if (child->GetTime() - touch.time > kTapWindow)
                    {
                        mTouches.erase(found);
                        return mResult = kFailed;
                    }
                    bool merged = false;
                    for (TapSpot& spot : mSpots)
                    {
                        // The first spot within 64 points takes the tap. Its count stops at 255,
                        // and its time moves to this touch's end, which restarts its expiry.
                        if (std::hypot(touch.x - spot.x, touch.y - spot.y) <= kMoveLimit)
                        {
                            spot.taps = uint8_t(spot.taps < 255 ? spot.taps + 1 : 255);
                            spot.time = child->GetTime();
                            merged = true;
                            break;
                        }
                    }
                    // A new spot starts from the touch's down time, so its half-second window runs
                    // from the press, not the release.
                    if (!merged)
                        mSpots.push_back(TapSpot{touch.x, touch.y, touch.time, 1});
                    mTouches.erase(found);
                    break;
                }
                default:
                    break;
            }
        }
    }

    // Detection needs at least mRequiredSpots spots and exactly that many with mRequiredTaps or
    // more taps: four spots at 2 taps are detected, but a fifth spot also at 2 taps gives kNotYet.
    // Spots are not cleared on detection, so later events keep returning kDetected until the spots
    // expire.
    if (mSpots.size() < mRequiredSpots)
        return mResult = kNotYet;
    size_t complete = 0;
    for (const TapSpot& spot : mSpots)
        complete += spot.taps >= mRequiredTaps ? 1 : 0;
    return mResult = complete == mRequiredSpots ? kDetected : kNotYet;
}
