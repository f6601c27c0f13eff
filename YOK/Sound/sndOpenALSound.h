#pragma once

// The playing backend over OpenAL with EFX: a source per channel, the channel groups as auxiliary effect
// slots ("reverb", "compressor", both; "music" and "nodesp" dry). Every sound is a stream: WAV and Ogg
// Vorbis are decoded through libsndfile from the engine's file systems into a few queued buffers, refilled
// as they play.

#include "Sound/sndSoundLib.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace YOK
{

class OpenALSound : public ISoundLib
{
  public:
    OpenALSound();
    ~OpenALSound() override;

    // Renders on demand instead of opening the default device; for headless checks.
    bool InitLoopback(int channels, int sampleRate);
    // Interleaved stereo 16-bit frames from a loopback device; false without one.
    bool Render(int16_t* frames, int count);
    // The playing position of a channel in ms, -1 for an idle one.
    int GetPositionMs(int channel);
    // Decoded audio of a channel waiting in its queue (the part not yet played), in ms; -1 for an idle one.
    int GetQueuedMs(int channel);
    // The effect sends of the channel's source: 0 dry, else the number of slots it feeds.
    int GetSendCount(int channel) const;

    int Play(int channel, const char* file, int offset, unsigned flags, int loopStart, int loopEnd, int tolerance,
             int minDistance, const D3DXVECTOR3* position) override;
    bool IsPlaying(int channel) override;
    void Stop(int channel) override;
    void Pause(int channel, bool pause) override;
    void Reload() override;
    int GetChannelsCount() override;
    int GetVolume(int channel) override;
    void SetVolume(int channel, int volume) override;
    int SetLoopPoints(int channel, int start, int end) override;
    int GetLenghtMs(const char* file) override;
    void SetPos(int channel, const D3DXVECTOR3& position) override;
    void SetListenerPos(const D3DXVECTOR3& position, const D3DXVECTOR3& lookAt) override;
    void SetReverbParameters(const Sound::ReverbParameters* parameters) override;
    void SetCompressorParameters(const Sound::CompressorParameters* parameters) override;
    bool Init(int channels, const void* window) override;
    void PostInit() override;
    bool Process() override;
    void SetSFXMasterVolume(int volume) override;
    int GetSFXMasterVolume() override;
    void SetRolloffFactor(float factor) override;
    void SetMinMaxDistance(float, float) override {}
    void SetMinMaxDistance(int, float, float) override {}

    bool IsBadFile(const char* file) const { return m_badFiles.count(file) != 0; }

  private:
    struct Impl;
    struct Stream;
    bool InitContext(int channels);
    bool InChannel(int channel) const { return channel >= 0 && size_t(channel) < m_streams.size(); }
    bool Active(int channel) const { return InChannel(channel) && m_streams[size_t(channel)] != nullptr; }
    int Length(const char* file, int& lengthMs);
    // Unqueues the played buffers, queues freshly decoded ones and restarts a source that ran dry.
    void Refill(int channel);

    std::unique_ptr<Impl> m_impl;
    std::vector<unsigned> m_sources;
    // One per channel, null while idle.
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::vector<bool> m_reverb, m_music, m_compressor;
    std::set<std::string> m_badFiles;
    std::unordered_map<std::string, int> m_lengths{193};
    float m_rolloff = 1.0f;
};

ISoundLib* CreateOpenALSound();

} // namespace YOK
