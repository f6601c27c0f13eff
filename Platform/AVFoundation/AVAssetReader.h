#pragma once

#include "AVAsset.h"
#include "CMSampleBuffer.h"

#include "NString.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class AVAssetReader;
struct AVAssetReaderState;

// Reads the samples of one track. With a pixel format the pictures are decoded into pixel buffers of that
// format; without one the samples come as stored (audio: the packets with their descriptions).
class AVAssetReaderTrackOutput
{
  public:
    // `pixelFormat` 0: as stored.
    static std::shared_ptr<AVAssetReaderTrackOutput> Make(const AVAssetTrack& track, uint32_t pixelFormat);

    const AVAssetTrack& GetTrack() const { return mTrack; }
    uint32_t GetPixelFormat() const { return mPixelFormat; }

    // The next sample, or null at the end of the track or while the reader is not reading.
    std::shared_ptr<CMSampleBuffer> CopyNextSampleBuffer();

  private:
    friend class AVAssetReader;
    friend struct AVAssetReaderState;
    AVAssetReaderTrackOutput(const AVAssetTrack& track, uint32_t pixelFormat) : mTrack(track), mPixelFormat(pixelFormat)
    {
    }

    AVAssetTrack mTrack;
    uint32_t mPixelFormat;
    AVAssetReader* mReader = nullptr; // set when added
    std::deque<std::shared_ptr<CMSampleBuffer>> mPending;
    bool mEnded = false;
};

enum class AVAssetReaderStatus
{
    Unknown = 0,
    Reading = 1,
    Completed = 2,
    Failed = 3,
    Cancelled = 4,
};

// Reads the tracks of an asset, all outputs from one pass over the file. Any thread may take samples; the
// reader serialises them under its lock, which callers may also hold around several calls.
class AVAssetReader
{
  public:
    // Null, with `error` set, when the asset's file cannot be opened as a movie.
    static std::shared_ptr<AVAssetReader> Make(const std::shared_ptr<AVAsset>& asset, NString* error);
    ~AVAssetReader();
    AVAssetReader(const AVAssetReader&) = delete;
    AVAssetReader& operator=(const AVAssetReader&) = delete;

    bool CanAddOutput(const AVAssetReaderTrackOutput& output) const;
    void AddOutput(const std::shared_ptr<AVAssetReaderTrackOutput>& output);
    const std::vector<std::shared_ptr<AVAssetReaderTrackOutput>>& GetOutputs() const { return mOutputs; }
    // Only samples presented within the range are delivered; set before reading starts.
    void SetTimeRange(const CMTimeRange& range) { mTimeRange = range; }

    bool StartReading();
    void CancelReading();
    AVAssetReaderStatus GetStatus() const;
    NString GetError() const;

    std::recursive_mutex& GetLock() { return mLock; }

  private:
    friend class AVAssetReaderTrackOutput;
    AVAssetReader() = default;

    std::shared_ptr<CMSampleBuffer> CopyNext(AVAssetReaderTrackOutput& output);
    // Reads one packet from the file and hands what it yields to its output; false at the end.
    bool Pump();
    void Finish(AVAssetReaderStatus status, const NString& error);

    mutable std::recursive_mutex mLock;
    std::shared_ptr<AVAsset> mAsset;
    std::unique_ptr<AVAssetReaderState> mState;
    std::vector<std::shared_ptr<AVAssetReaderTrackOutput>> mOutputs;
    CMTimeRange mTimeRange = CMTimeRange::Invalid();
    AVAssetReaderStatus mStatus = AVAssetReaderStatus::Unknown;
    NString mError;
};
