#pragma once

#include "Movies/KLVAVFMovieSoundtrack.h"

#include "AVAsset.h"
#include "AVAssetReader.h"

#include "NGeometry.h"
#include "NString.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The platform side of a movie: its asset, one reader with a video output of "2vuy" pixel buffers, and a
// soundtrack per audio track. Per-track calls with no such track do nothing or answer 0.
class KLVAVFMovie : public std::enable_shared_from_this<KLVAVFMovie>
{
  public:
    KLVAVFMovie() = default;
    // Stops reading and disposes of the audio queues.
    ~KLVAVFMovie();
    KLVAVFMovie(const KLVAVFMovie&) = delete;
    KLVAVFMovie& operator=(const KLVAVFMovie&) = delete;

    // Starts loading; IsLoaded turns true when it has finished, valid or not (WaitUntilLoaded waits).
    void LoadAssetFromURL(const NString& path);
    void WaitUntilLoaded();
    // Builds the reader for the range (none: the whole movie) and starts reading.
    void SetUpPlaybackOfAssetForTimeRange(const std::optional<CMTimeRange>& range);

    bool IsLoaded() const { return mLoaded.load(); }
    bool IsValid() const { return mValid.load(); }
    bool HasStarted() const { return mStarted.load(); }

    NSizeT<float> NaturalSize() const;
    CMTimeRange TimeRangeForTrackType(AVTrackMediaType type, unsigned index) const;
    int32_t NaturalTimeScale() const;
    float NominalFrameRate() const;
    // Rebuilds the reader for the range, keeping each soundtrack's disabled state and volume; none: the
    // whole movie.
    void SeekToTimeRange(const std::optional<CMTimeRange>& range);

    unsigned NumberOfSoundtracks() const;
    void StartSoundtracks();
    void PauseSoundtracks(bool pause);
    float GetVolumeForTrack(unsigned track) const;
    void SetVolume(float volume, unsigned track);
    void SetPan(float pan, unsigned track);
    void MuteSoundtrack(unsigned track);
    void UnmuteSoundtrack(unsigned track);
    void EnableSoundtrack(unsigned track);
    void DisableSoundtrack(unsigned track);
    bool IsSoundtrackEnabled(unsigned track) const;
    void SetTrackUsesOfflineAudioRender(unsigned track, bool offline);
    unsigned NumberOfChannelsForTrack(unsigned track) const;
    unsigned FrequencyForTrack(unsigned track) const;
    unsigned BitRateForTrack(unsigned track) const;
    uint32_t CopyBuffer(void* buffer, uint32_t size, unsigned track);
    std::shared_ptr<KLVAVFMovieSoundtrack> GetSoundtrack(unsigned track) const;

    bool IsReading() const;
    std::shared_ptr<CMSampleBuffer> CopyNextVideoBuffer();
    void ResetReader();
    NString GetReaderError() const;

  private:
    std::shared_ptr<AVAsset> GetAsset() const;

    mutable std::mutex mGuard; // the properties below
    std::shared_ptr<AVAsset> mAsset;
    std::shared_ptr<AVAssetReader> mReader;
    std::shared_ptr<AVAssetReaderTrackOutput> mOutput;
    std::vector<std::shared_ptr<KLVAVFMovieSoundtrack>> mSoundtracks;
    NString mReaderError;

    std::atomic<bool> mLoaded{false};
    std::atomic<bool> mValid{false};
    std::atomic<bool> mStarted{false};
    std::mutex mLoadLock;
    std::condition_variable mLoadDone;
};
