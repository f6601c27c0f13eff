#pragma once

#include <cstdint>

// Ids of the sounds CVodirSound plays.
enum VodirSoundID : int32_t
{
    kVodirSoundBeep = 1,  // system alert sound 1200
    kVodirSoundAlert = 2, // system alert sound 1108
};

// Plays the system's alert sounds; returns at once.
class CVodirSound
{
  public:
    virtual ~CVodirSound() = default;

    // Any other id plays nothing.
    void Play(VodirSoundID id);
    static void Beep();
};
