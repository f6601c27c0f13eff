#pragma once

#include <cstdint>

// DirectSound volumes (hundredths of a decibel, -10000 silence to 0) to linear gains and back, on a scale of
// 3500 per decade.
class CSoundUtilities
{
  public:
    static float ConvertVolumeDSToSM(int volume);
    static int ConvertVolumeSMToDS(float gain);

  private:
    static int32_t mDSVolumeLookup[101];
    static bool mDSVolumeLookupValid;
};
