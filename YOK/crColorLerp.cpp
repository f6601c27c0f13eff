/*
 * Animates a colour as four channels, each moving linearly from a start value to an end value
 * between two times. Set restarts every channel from the value it shows now, Get samples all four
 * and packs them into one 32-bit colour, and PersistColorLerp passes the sixteen fields through a
 * stream.
 */
#include "crColorLerp.h"

#include "crNumeric.h"
#include "psStream.h"

#include <bit>
#include <cmath>

namespace YOK
{

int32_t ColorLerp::Channel::At(int time) const
{
    // Equal times mean no ramp, which also keeps the division below from being by zero.
    if (endTime == startTime)
        return startValue;
    const int64_t clamped = time < startTime ? startTime : (time < endTime ? time : endTime);
    // Time is clamped into the ramp and the product is formed in 64 bits: from 0 to 255 over times
    // 0 to 100, time 50 gives 12750 / 100 = 127.
    const int64_t v = startValue + (int64_t{endValue} - startValue) * (clamped - startTime) /
                                       (int64_t{endTime} - startTime);
    return static_cast<int32_t>(v);
}

void ColorLerp::Channel::Set(int32_t target, int now, int duration)
{
    // Starting from the value shown at now lets a new target begin mid-fade without a jump; a zero
    // duration sets the target at once.
    startValue = duration != 0 ? At(now) : target;
    endValue = target;
    startTime = now;
    // Adding in unsigned arithmetic lets the end time wrap instead of overflowing a signed int.
    endTime = int32_t(uint32_t(now) + uint32_t(duration));
}

void ColorLerp::Set(uint32_t colour, int now, int duration)
{
    red.Set(int32_t((colour >> 16) & 0xFF), now, duration);
    green.Set(int32_t((colour >> 8) & 0xFF), now, duration);
    blue.Set(int32_t(colour & 0xFF), now, duration);
    alpha.Set(int32_t(colour >> 24), now, duration);
}

const char* PersistColorLerp(IPersistStream& stream, ColorLerp& colour)
{
    // Persists red, green, blue, then alpha, each as start value, end value, start time, end time;
    // the first error stops the loop.
    for (ColorLerp::Channel* c : {&colour.red, &colour.green, &colour.blue, &colour.alpha})
        for (int32_t* v : {&c->startValue, &c->endValue, &c->startTime, &c->endTime})
            if (const char* err = stream.Persist(*v))
                return err;
    return nullptr;
}

namespace
{

uint32_t Linearise(int32_t v)
{
    static const float kInv255 = std::bit_cast<float>(0x3B808083u);
    const float f = static_cast<float>(static_cast<uint32_t>(v)) * kInv255;
    return TruncToUInt(std::pow(f, 2.2f) * 255.0f);
}

} // namespace

uint32_t ColorLerp::Get(int time, bool linearise) const
{
    uint32_t r = static_cast<uint32_t>(red.At(time));
    uint32_t g = static_cast<uint32_t>(green.At(time));
    uint32_t b = static_cast<uint32_t>(blue.At(time));
    const uint32_t a = static_cast<uint32_t>(alpha.At(time));
    // Only red, green and blue are raised to the power 2.2 and rescaled to 0 to 255; alpha is
    // packed as sampled.
    if (linearise)
    {
        r = Linearise(static_cast<int32_t>(r));
        g = Linearise(static_cast<int32_t>(g));
        b = Linearise(static_cast<int32_t>(b));
    }
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

} // namespace YOK
