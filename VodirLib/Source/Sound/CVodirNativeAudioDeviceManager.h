#pragma once

#include "AVAudioSession.h"

#include "NString.h"

// Watches the audio session: whether wired headphones are among the current outputs, and the name of the
// current output. Route changes arrive on the thread that posts them.
class CVodirNativeAudioDeviceManager
{
  public:
    CVodirNativeAudioDeviceManager();
    ~CVodirNativeAudioDeviceManager();
    CVodirNativeAudioDeviceManager(const CVodirNativeAudioDeviceManager&) = delete;
    CVodirNativeAudioDeviceManager& operator=(const CVodirNativeAudioDeviceManager&) = delete;

    // Null means the session's current route.
    static bool CheckHeadphoneInRoute(const AVAudioSessionRoute* route);
    void AudioSessionRouteChange(const AVAudioSessionRouteChange& change);
    void UpdateCurrentOutputDevice();

    bool IsHeadphoneActivated() const { return mIsHeadphoneActivated; }
    void SetIsHeadphoneActivated(bool activated) { mIsHeadphoneActivated = activated; }
    NString GetCurrentOutputDevice() const { return mCurrentOutputDevice; }
    void SetCurrentOutputDevice(const NString& name) { mCurrentOutputDevice = name; }

    // The name of an output port type ("Unknown" for one not in the table).
    static NString GetOutputDeviceName(const NString& portType);

  private:
    bool mIsHeadphoneActivated = false;
    NString mCurrentOutputDevice;
    AVAudioSession::ObserverID mObserver = 0;
};
