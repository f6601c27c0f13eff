/*
 * Each alert sound id is recorded in play order in one mutex-guarded list that tests can copy out
 * or clear. Nothing is actually played.
 */
#include "AudioServices.h"

#include <mutex>

namespace
{
std::mutex gPlayedGuard;
std::vector<SystemSoundID> gPlayed;
} // namespace

void AudioServicesPlayAlertSound(SystemSoundID sound)
{
    std::lock_guard hold(gPlayedGuard);
    gPlayed.push_back(sound);
}

std::vector<SystemSoundID> AudioServicesGetPlayedSounds()
{
    std::lock_guard hold(gPlayedGuard);
    return gPlayed;
}

void AudioServicesResetPlayedSounds()
{
    std::lock_guard hold(gPlayedGuard);
    gPlayed.clear();
}
