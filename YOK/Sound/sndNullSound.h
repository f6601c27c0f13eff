/*
 * Implements every ISoundLib call either as nothing or as a fixed answer. The only state kept is
 * one volume per channel, sized by Init, and the master volume.
 */
#pragma once

// The silent backend: plays succeed, nothing is ever playing, volumes read back what was set.

#include "Sound/sndSoundLib.h"

#include <cstddef>
#include <vector>

namespace YOK
{

class NullSoundLib : public ISoundLib
{
  public:
    // Answers 0, the value OpenALSound::Play returns on success.
    int Play(int, const char*, int, unsigned, int, int, int, int, const D3DXVECTOR3*) override { return 0; }
    bool IsPlaying(int) override { return false; }
    void Stop(int) override {}
    void Pause(int, bool) override {}
    void Reload() override {}
    // The count is whatever the last Init made.
    int GetChannelsCount() override { return int(m_volumes.size()); }
    // Channels outside 0..count-1 read 0 and ignore writes.
    int GetVolume(int channel) override;
    void SetVolume(int channel, int volume) override;
    int SetLoopPoints(int, int, int) override { return 0; }
    // Every name, existing or not, reports 1000 ms.
    int GetLenghtMs(const char*) override { return 1000; }
    void SetPos(int, const D3DXVECTOR3&) override {}
    void SetListenerPos(const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    void SetReverbParameters(const Sound::ReverbParameters*) override {}
    void SetCompressorParameters(const Sound::CompressorParameters*) override {}
    bool Init(int channels, const void* window) override;
    void PostInit() override {}
    bool Process() override { return true; }
    // Stored as given, with no clamping of negative values.
    void SetSFXMasterVolume(int volume) override { m_masterVolume = volume; }
    int GetSFXMasterVolume() override { return m_masterVolume; }
    void SetRolloffFactor(float) override {}
    void SetMinMaxDistance(float, float) override {}
    void SetMinMaxDistance(int, float, float) override {}

  private:
    std::vector<int> m_volumes;
    // Reads 0 until it is first set.
    int m_masterVolume = 0;
};

ISoundLib* CreateNullSound();

} // namespace YOK
