#pragma once

// The game's clocks, all in milliseconds unless said otherwise.

#include <atomic>
#include <cstdint>

namespace ZEK
{

struct GameTime
{
    static constexpr int32_t MinTimeFactor = 100;
    static constexpr int32_t MaxTimeFactor = 100000;
    static constexpr int32_t MaxAnimTimeFactor = 1000000000;

    GameTime();

    int32_t osTime;             // tick count up to which the clocks have been advanced
    // The Lua thread advances these three; the renderer's threads read them.
    std::atomic<int32_t> gameTime{0}; // stops while paused; runs at the time factor
    std::atomic<int32_t> realTime{0}; // the scripts' clock; never paused
    std::atomic<int32_t> animTime{0}; // runs at the animation factor
    int32_t localTime = 0;      // real speed with a pause of its own
    int32_t timeFactor = 1000;  // thousandths
    int32_t gameRemainder = 0;  // thousandths of a game millisecond carried to the next advance
    int32_t animFactor = 10000; // ten-thousandths
    int32_t animRemainder = 0;
    bool pause = false;
    bool localPause = false;
    bool animPause = false;
};

} // namespace ZEK
