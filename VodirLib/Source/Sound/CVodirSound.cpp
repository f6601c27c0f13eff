/*
 * Turns each sound id into one system alert-sound call; Beep plays the beep id through a temporary
 * instance.
 */
#include "Sound/CVodirSound.h"

#include "AudioServices.h"

void CVodirSound::Play(VodirSoundID id)
{
    switch (id)
    {
    case kVodirSoundBeep:
        AudioServicesPlayAlertSound(1200);
        break;
    case kVodirSoundAlert:
        AudioServicesPlayAlertSound(1108);
        break;
    default:
        break;
    }
}

void CVodirSound::Beep()
{
    CVodirSound().Play(kVodirSoundBeep);
}
