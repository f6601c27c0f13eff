#pragma once

#include "NString.h"

#include <AL/alc.h>

// The output device. Its OpenAL handle is shared by the whole process and stays open for the next device
// object, unless making a context current failed, which asks for a restart: then it is reopened.
class CSoundDevice
{
  public:
    // The name never selects a device: the default device is always used.
    CSoundDevice(int maxBusses, const char* name);
    ~CSoundDevice();
    CSoundDevice(const CSoundDevice&) = delete;
    CSoundDevice& operator=(const CSoundDevice&) = delete;

    void RestartDevice();
    // With set, stores value as the restart-needed flag and returns it; otherwise returns the flag.
    static bool ShouldRestartDevice(bool set, bool value);

    ALCdevice* GetDevice() const { return mDevice; }
    unsigned GetOutputChannels() const { return mOutputChannels; }
    unsigned GetRenderChannels() const { return mRenderChannels; }

  private:
    NString mName;
    ALCdevice* mDevice = nullptr;
    unsigned mOutputChannels = 0;
    unsigned mRenderChannels = 0;

    static ALCdevice* sSharedDevice;
    static bool sRestartNeeded;
};
