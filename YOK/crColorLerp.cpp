#include "crColorLerp.h"

#include "crNumeric.h"

#include <bit>
#include <cmath>

namespace YOK
{

int32_t ColorLerp::Channel::At(int time) const
{
    if (endTime == startTime)
        return startValue;
    const int64_t clamped = time < startTime ? startTime : (time < endTime ? time : endTime);
    const int64_t v = startValue + (int64_t{endValue} - startValue) * (clamped - startTime) /
                                       (int64_t{endTime} - startTime);
    return static_cast<int32_t>(v);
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
    if (linearise)
    {
        r = Linearise(static_cast<int32_t>(r));
        g = Linearise(static_cast<int32_t>(g));
        b = Linearise(static_cast<int32_t>(b));
    }
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

} // namespace YOK
