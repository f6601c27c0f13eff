/*
 * Every CSoundDevice uses one shared ALC device. It is opened by the first constructor and
 * replaced only after sRestartNeeded is set. The flag decides whether an instance closes the
 * device in its destructor or in RestartDevice.
 */
#include "Sound/CSoundDevice.h"

#include "Sound/COpenAL.h"

ALCdevice* CSoundDevice::sSharedDevice = nullptr;
bool CSoundDevice::sRestartNeeded = false;

CSoundDevice::CSoundDevice(int maxBusses, const char* name)
{
    // With a null name, both channel counts are 2 and the constructor returns after opening the
    // device, skipping the probe.
    if (name == nullptr)
        mOutputChannels = mRenderChannels = 2;
    COpenAL::alcMacOSXMixerMaximumBusses(maxBusses);
    if (sSharedDevice != nullptr && !sRestartNeeded)
        mDevice = sSharedDevice;
    else
    {
        sSharedDevice = COpenAL::AL().OpenDevice(nullptr);
        sRestartNeeded = false;
        mDevice = sSharedDevice;
    }
    if (mDevice == nullptr || name == nullptr)
        return;
    unsigned channels = 2;
    // The extension check keeps 0 == 0 from choosing 6: without it, both calls give 0.
    if (COpenAL::HasExtension(COpenAL::kAlExtMacOSX) &&
        COpenAL::alMacOSXGetRenderChannelCount() == COpenAL::AlcMacOSXRenderChannelCountMultichannel())
        channels = 6;
    mOutputChannels = mRenderChannels = channels;
}

CSoundDevice::~CSoundDevice()
{
    // Unless a restart is flagged, the shared device stays open for the other instances.
    if (mDevice != nullptr && sRestartNeeded)
        COpenAL::AL().CloseDevice(mDevice);
    mDevice = nullptr;
}

void CSoundDevice::RestartDevice()
{
    if (mDevice != nullptr)
    {
        if (sRestartNeeded)
            COpenAL::AL().CloseDevice(mDevice);
        COpenAL::CheckALCError(mDevice);
    }
    if (sSharedDevice == nullptr || sRestartNeeded)
    {
        sSharedDevice = COpenAL::AL().OpenDevice(nullptr);
        sRestartNeeded = false;
    }
    mDevice = sSharedDevice;
    COpenAL::CheckALCError(mDevice);
}

// With set false the flag is only read.
bool CSoundDevice::ShouldRestartDevice(bool set, bool value)
{
    if (set)
        sRestartNeeded = value;
    return sRestartNeeded;
}
