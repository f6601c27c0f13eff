#pragma once

#include "Sound/OpenALFunctions.h"

#include <memory>

class NDispatchQueue;

// Process-wide access to OpenAL: the one serial queue that carries every call of the sound effects, lazy
// detection of four platform extensions, and the extension values and functions, resolved on first use.
// Without an extension the accessors give 0 and the wrappers their fallback results.
class COpenAL
{
  public:
    enum AlExtension
    {
        kAlExtStaticBuffer = 0,
        kAlExtAsa = 1,
        kAlExtMacOSX = 2,
        kAlExtSourceNotifications = 3,
    };

    using NotificationProc = void (*)(ALuint source, ALuint notificationID, void* userData);

    static NDispatchQueue* GetDispatchQueue();
    static bool HasExtension(AlExtension extension);

    static ALenum AlcAsaOcclusion();
    static ALenum AlcAsaReverbOn();
    static ALenum AlcMacOSXRenderChannelCountMultichannel();
    static ALenum AlQueueHasLooped();

    static ALenum alcASASetSource(ALuint property, ALuint source, void* value, ALuint size);
    static ALenum alcASASetListener(ALuint property, void* value, ALuint size);
    static void alcMacOSXMixerMaximumBusses(int count);
    static int alMacOSXGetRenderChannelCount();
    static ALenum alSourceAddNotification(ALuint source, ALuint notificationID, NotificationProc proc, void* userData);
    static void alSourceRemoveNotification(ALuint source, ALuint notificationID, NotificationProc proc, void* userData);

    static ALenum CheckALError();
    static ALCenum CheckALCError(ALCdevice* device);
    static void DumpALInfo() {}

    static int GetLastMaximumBusCount();

    // The entry points in use (the library's own unless replaced).
    static const OpenALFunctions& AL();
    // Replaces the entry points and forgets every cached extension answer; for tests.
    static void SetFunctions(const OpenALFunctions& functions);

  private:
    struct Record;
    static Record sSelf;
};
