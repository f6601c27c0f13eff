#pragma once

#include "AudioTypes.h"
#include "CMTime.h"

#include "NGeometry.h"
#include "NString.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum class AVTrackMediaType
{
    Video,
    Audio,
    Other,
};

// The stored format of an audio track: its stream description and the codec's magic cookie.
struct CMAudioFormatDescription
{
    AudioStreamBasicDescription streamDescription{};
    std::vector<uint8_t> magicCookie;
};

// One track of a movie file as the container describes it.
struct AVAssetTrack
{
    int streamIndex = -1;
    AVTrackMediaType mediaType = AVTrackMediaType::Other;
    NSizeT<float> naturalSize;
    int32_t naturalTimeScale = 0;
    float nominalFrameRate = 0.0f;
    CMTimeRange timeRange;
    std::vector<CMAudioFormatDescription> formatDescriptions; // audio tracks: one entry
};

enum class AVKeyValueStatus
{
    Unknown,
    Loading,
    Loaded,
    Failed,
};

// A movie file, read through the system's media libraries. Its tracks and duration are known once the keys
// have been loaded; a file that cannot be read loads as failed with no tracks.
class AVAsset : public std::enable_shared_from_this<AVAsset>
{
  public:
    // Null for an empty path.
    static std::shared_ptr<AVAsset> AssetWithURL(const NString& path);

    const NString& GetPath() const { return mPath; }

    // Probes the file on a thread of its own and then calls `completion` there.
    void LoadValuesAsynchronously(const std::function<void()>& completion);
    // Probes on the calling thread.
    void LoadValues();
    AVKeyValueStatus GetStatus() const { return mStatus.load(); }

    std::vector<AVAssetTrack> TracksWithMediaType(AVTrackMediaType type) const;
    CMTime GetDuration() const { return mDuration; }
    bool IsPlayable() const { return mStatus.load() == AVKeyValueStatus::Loaded; }

  private:
    explicit AVAsset(const NString& path) : mPath(path) {}

    NString mPath;
    std::atomic<AVKeyValueStatus> mStatus{AVKeyValueStatus::Unknown};
    std::vector<AVAssetTrack> mTracks;
    CMTime mDuration;
};
