/*
 * Converts linear gains to DirectSound volumes and back. The reverse direction searches a
 * 101-entry table built on first use, so returned gains come in steps of 0.01.
 */
#include "Sound/CSoundUtilities.h"

#include <cmath>

int32_t CSoundUtilities::mDSVolumeLookup[101];
bool CSoundUtilities::mDSVolumeLookupValid = false;

namespace
{
int GainToVolume(float gain)
{
    // Example: gain 0.5 gives log10 of about -0.301, times 3500, truncated to -1053.
    if (gain < 0.0001f)
        return -10000;
    return int(std::log10(gain) * 3500.0f);
}
} // namespace

int CSoundUtilities::ConvertVolumeSMToDS(float gain)
{
    return GainToVolume(gain);
}

float CSoundUtilities::ConvertVolumeDSToSM(int volume)
{
    if (!mDSVolumeLookupValid)
    {
        for (int i = 0; i <= 100; ++i)
            mDSVolumeLookup[i] = GainToVolume(float(i) / 100.0f);
        mDSVolumeLookupValid = true;
    }
    // Returns the smallest step whose volume is at least the input; volumes above 0 give 1.
    for (int i = 0; i <= 100; ++i)
        if (mDSVolumeLookup[i] >= volume)
            return float(i) / 100.0f;
    return 1.0f;
}
