#pragma once

// The sound backend interface and the parameter records handed to it.

#include <d3dx9math.h>

namespace YOK
{

namespace Sound
{

struct CompressorParameters
{
    float threshold, attack, release, gainMakeup;
};
static_assert(sizeof(CompressorParameters) == 16);

struct ReverbParameters
{
    float dryLevel, room, roomHF, roomRolloffFactor, decayTime, decayHFRatio, reflectionsLevel, reflectionsDelay,
        reverbLevel, reverbDelay, diffusion, density, hfReference, roomLF, lfReference;
};
static_assert(sizeof(ReverbParameters) == 60);

// Play flags.
enum : unsigned
{
    PLAY_POSITIONAL = 1,
    PLAY_STEREO = 2,
    PLAY_LOOP = 4,
};

} // namespace Sound

// A playing backend. Volumes 0..100, times in ms, channels 0..count-1.
class ISoundLib
{
  public:
    // 0 started, 2 offset at or after the end of a non-looping sound, 4 load or play failed.
    virtual int Play(int channel, const char* file, int offset, unsigned flags, int loopStart, int loopEnd,
                     int tolerance, int minDistance, const D3DXVECTOR3* position) = 0;
    // False for a finished channel, which is then released.
    virtual bool IsPlaying(int channel) = 0;
    virtual void Stop(int channel) = 0;
    virtual void Pause(int channel, bool pause) = 0;
    virtual void Reload() = 0;
    virtual int GetChannelsCount() = 0;
    virtual int GetVolume(int channel) = 0;
    virtual void SetVolume(int channel, int volume) = 0;
    virtual int SetLoopPoints(int channel, int start, int end) = 0;
    virtual int GetLenghtMs(const char* file) = 0;
    virtual void SetPos(int channel, const D3DXVECTOR3& position) = 0;
    virtual void SetListenerPos(const D3DXVECTOR3& position, const D3DXVECTOR3& lookAt) = 0;
    virtual void SetReverbParameters(const Sound::ReverbParameters* parameters) = 0;
    virtual void SetCompressorParameters(const Sound::CompressorParameters* parameters) = 0;
    virtual bool Init(int channels, const void* window) = 0;
    virtual void PostInit() = 0;
    virtual bool Process() = 0;
    virtual void SetSFXMasterVolume(int volume) = 0;
    virtual int GetSFXMasterVolume() = 0;
    virtual void SetRolloffFactor(float factor) = 0;
    virtual void SetMinMaxDistance(float min, float max) = 0;
    virtual void SetMinMaxDistance(int channel, float min, float max) = 0;
    virtual ~ISoundLib() = default;
};

} // namespace YOK
