#pragma once

#include <AL/alc.h>

#include <vector>

class CSoundDevice;
class CSoundEffect;

// An OpenAL context on a device, with the listener and the effects registered with it. Making it current
// restarts the device when that fails, and re-creates every registered effect on the new device.
class CSoundContext
{
  public:
    CSoundContext(CSoundDevice& device, const int* attributes);
    ~CSoundContext();
    CSoundContext(const CSoundContext&) = delete;
    CSoundContext& operator=(const CSoundContext&) = delete;

    // Only from work already running on the dispatch queue.
    void MakeCurrent();
    void ClearCurrent();

    void SetListenerPosition(float x, float y, float z);
    void SetListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
    void SetListenerVelocity(float x, float y, float z);

    void RegisterSoundEffect(CSoundEffect* effect);
    void UnregisterSoundEffect(CSoundEffect* effect);
    const std::vector<CSoundEffect*>& GetSoundEffects() const { return mEffects; }
    void PauseResumeAllSounds(bool pause);

    ALCcontext* GetContext() const { return mContext; }
    CSoundDevice& GetDevice() const { return mDevice; }

  private:
    // Makes the handle current; true when OpenAL reports no error.
    bool MakeHandleCurrent();

    CSoundDevice& mDevice;
    ALCcontext* mContext = nullptr;
    float mPosition[3] = {0, 0, 0};
    float mOrientation[6] = {0, 0, -1, 0, 1, 0};
    float mVelocity[3] = {0, 0, 0};
    std::vector<CSoundEffect*> mEffects;
};
