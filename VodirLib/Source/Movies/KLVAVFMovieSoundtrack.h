#pragma once

#include "AVAssetReader.h"
#include "AudioQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

// One sound track of a movie: a reader output of its stored packets and an audio queue that plays them.
// The queue holds a reference to the soundtrack (its user data) until it is disposed of.
class KLVAVFMovieSoundtrack : public std::enable_shared_from_this<KLVAVFMovieSoundtrack>
{
  public:
    KLVAVFMovieSoundtrack() = default;
    ~KLVAVFMovieSoundtrack();
    KLVAVFMovieSoundtrack(const KLVAVFMovieSoundtrack&) = delete;
    KLVAVFMovieSoundtrack& operator=(const KLVAVFMovieSoundtrack&) = delete;

    // Creates the queue for the track's format; false (the track is skipped) when the format, the queue or
    // the packet-size query fails.
    bool Init(const std::shared_ptr<AVAssetReader>& reader, const AVAssetTrack& track);
    // Once reading has started: the read buffer, enabled, volume 1 and the is-running listener.
    void PrepareForReading();

    OSStatus StartQueue();
    void StartSound();
    void PauseSound(bool pause);
    void ClearSound();
    std::shared_ptr<CMSampleBuffer> CopyNextAudioBuffer();
    void SetupOfflineRender(bool enable);
    // Offline tracks: renders PCM into `buffer`; the bytes written.
    uint32_t CopyBuffer(void* buffer, uint32_t size);

    void SetVolume(float volume);
    void SetQueueVolume(float volume); // the queue's parameter only
    float GetQueueVolume() const;
    void SetPan(float pan);

    static void OutputCallback(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer);
    static void ListenerProc(void* user, AudioQueueRef queue, AudioQueuePropertyID property);

    std::shared_ptr<AVAssetReader> reader;
    std::shared_ptr<AVAssetReaderTrackOutput> output;
    std::atomic<AudioQueueBufferRef> aqReadBuffer{nullptr};
    AudioQueueBufferRef aqCaptureBuffer = nullptr;
    AudioQueueRef aqRef = nullptr;
    double captureSampleTime = 0.0;
    uint32_t numPackets = 0;
    std::atomic<uint32_t> currentPacket{0};
    std::atomic<uint32_t> buffSize{0};
    uint32_t captureBuffSize = 0;
    uint32_t numChannels = 0;
    uint32_t frequency = 0;
    uint32_t bitRate = 0;
    float volume = 1.0f;
    std::atomic<bool> trackInited{false};
    std::atomic<bool> trackEnabled{false};
    std::atomic<bool> offlineRender{false};
    bool soundVBR = false;
    std::atomic<bool> soundPlaying{false};
    std::atomic<bool> soundDone{false};
    std::atomic<bool> soundPaused{false};

  private:
    std::shared_ptr<KLVAVFMovieSoundtrack>* mQueueReference = nullptr; // released when the queue is disposed
};
