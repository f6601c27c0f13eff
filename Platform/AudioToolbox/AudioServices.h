#pragma once

#include <cstdint>
#include <vector>

// System alert sounds. The stand-in plays nothing: it records each id in order.
using SystemSoundID = uint32_t;

void AudioServicesPlayAlertSound(SystemSoundID sound);

// Test surface.
std::vector<SystemSoundID> AudioServicesGetPlayedSounds();
void AudioServicesResetPlayedSounds();
