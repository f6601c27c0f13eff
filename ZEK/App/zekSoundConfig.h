#pragma once

// The sound system's configuration read from its script ("Data/sound.lua"): the global table "sound" with
// "config" (switches, compressor, entity folder) and "types" (one entry per sound type, in channel order).

#include "Sound/sndSoundSystem.h"

namespace ZEK
{

class LuaSoundConfigReader : public YOK::ISoundConfigReader
{
  public:
    // Runs the script on the engine's script state under the script lock; missing keys keep their defaults.
    void Read(const char* configPath, YOK::TSoundConfig& config) override;
};

} // namespace ZEK
