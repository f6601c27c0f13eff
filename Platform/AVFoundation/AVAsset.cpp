/*
 * Opens movie files through FFmpeg's QuickTime demuxer and turns their streams into track
 * descriptions and CoreMedia times, for AVAsset and for the reader. OpenFile yields an owned,
 * probed context. DescribeTracks walks its streams, using TimeScaleOf and TimeOf to convert each
 * stream's time base and DescribeAudio to fill the audio stream description. AVAsset::LoadValues
 * runs that sequence once and publishes the result by storing the Loaded status last, which
 * TracksWithMediaType checks before it reads the tracks.
 */
#include "AVAsset.h"

#include "AVMediaInternal.h"

extern "C"
{
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <thread>

namespace avmedia
{
FormatContext OpenFile(const NString& path)
{
    // Silences FFmpeg's logging for the whole process, not just for this call.
    av_log_set_level(AV_LOG_QUIET);
    // The platform reads QuickTime and MPEG-4 files only; nothing else is probed.
    static const AVInputFormat* sQuickTime = av_find_input_format("mov");
    if (sQuickTime == nullptr)
        return nullptr;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.GetUTF8(), sQuickTime, nullptr) < 0)
        return nullptr;
    // Owned from here on, so the early return below closes the input; a failed avformat_open_input
    // has already freed and nulled raw.
    FormatContext context(raw);
    // A file with no streams is refused as not a movie.
    if (avformat_find_stream_info(context.get(), nullptr) < 0 || context->nb_streams == 0)
        return nullptr;
    return context;
}

int32_t TimeScaleOf(const AVStream* stream)
{
    // Example: a 1/90000 time base gives 90000, while 1001/30000 cannot be a timescale and falls
    // back to 600.
    if (stream->time_base.num == 1 && stream->time_base.den > 0)
        return stream->time_base.den;
    return 600;
}

CMTime TimeOf(const AVStream* stream, int64_t timestamp)
{
    if (timestamp == AV_NOPTS_VALUE)
        return CMTime::Invalid();
    int32_t scale = TimeScaleOf(stream);
    if (stream->time_base.num == 1 && stream->time_base.den == scale)
        return CMTime::Make(timestamp, scale);
    // Rescaled with rounding to the nearest tick: timestamp 30 in 1001/30000 is 1.001 s, which
    // becomes 601 at scale 600.
    return CMTime::Make(av_rescale_q(timestamp, stream->time_base, AVRational{1, scale}), scale);
}

namespace
{
AudioStreamBasicDescription DescribeAudio(const AVCodecParameters* codec)
{
    AudioStreamBasicDescription description{};
    description.mSampleRate = codec->sample_rate;
    // A negative channel count is clamped to zero.
    description.mChannelsPerFrame = uint32_t(std::max(codec->ch_layout.nb_channels, 0));
    uint32_t bits = 0;
    uint32_t flags = kAudioFormatFlagIsPacked;
    switch (codec->codec_id)
    {
    case AV_CODEC_ID_PCM_S16LE:
        bits = 16;
        flags |= kAudioFormatFlagIsSignedInteger;
        break;
    case AV_CODEC_ID_PCM_F32LE:
        bits = 32;
        flags |= kAudioFormatFlagIsFloat;
        break;
    default:
        break;
    }
    // Only 16-bit signed and 32-bit float little-endian PCM get a frame layout; for stereo 16-bit,
    // 16 / 8 * 2 gives 4 bytes per frame and per packet.
    if (bits != 0)
    {
        description.mFormatID = kAudioFormatLinearPCM;
        description.mFormatFlags = flags;
        description.mBitsPerChannel = bits;
        description.mFramesPerPacket = 1;
        description.mBytesPerFrame = bits / 8 * description.mChannelsPerFrame;
        description.mBytesPerPacket = description.mBytesPerFrame;
    }
    else
    {
        // Compressed: variable packets of the codec's frame size.
        description.mFormatID = codec->codec_tag != 0 ? codec->codec_tag : kAudioFormatOther;
        // mBytesPerFrame stays 0 here, which makes the reader count no frames in such packets.
        description.mFramesPerPacket = uint32_t(std::max(codec->frame_size, 0));
    }
    return description;
}
} // namespace

std::vector<AVAssetTrack> DescribeTracks(AVFormatContext* context)
{
    std::vector<AVAssetTrack> tracks;
    // Skipped streams leave no entry, so a track's position in the vector may differ from its
    // streamIndex, which is what ties it back to its stream.
    for (unsigned i = 0; i < context->nb_streams; ++i)
    {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        AVAssetTrack track;
        track.streamIndex = int(i);
        track.naturalTimeScale = TimeScaleOf(stream);
        // A missing start time counts as 0.
        CMTime start = TimeOf(stream, stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0);
        CMTime duration = TimeOf(stream, stream->duration);
        // Falls back to the container duration, which is in AV_TIME_BASE microseconds: 2,500,000
        // at a 44100 scale gives 110250.
        if (!duration.IsValid() && context->duration != AV_NOPTS_VALUE && context->duration >= 0)
            duration = CMTime::Make(av_rescale(context->duration, track.naturalTimeScale, AV_TIME_BASE),
                                    track.naturalTimeScale);
        track.timeRange = CMTimeRange::Make(start, duration);
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO)
        {
            // Video with no size or an oversized picture is dropped from the list entirely.
            if (codec->width <= 0 || codec->height <= 0 || codec->width > kMaxPictureSide ||
                codec->height > kMaxPictureSide || int64_t(codec->width) * codec->height > kMaxPictureArea)
                continue;
            track.mediaType = AVTrackMediaType::Video;
            track.naturalSize = NSizeT<float>(float(codec->width), float(codec->height));
            // Prefers the average frame rate and falls back to r_frame_rate; a rate that is not
            // positive, not finite or not below 1000 fps is reported as 0.
            AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                           : stream->r_frame_rate;
            double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
            track.nominalFrameRate = std::isfinite(fps) && fps > 0.0 && fps < 1000.0 ? float(fps) : 0.0f;
        }
        else if (codec->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            track.mediaType = AVTrackMediaType::Audio;
            CMAudioFormatDescription format;
            format.streamDescription = DescribeAudio(codec);
            // The codec's extradata becomes the magic cookie, copied so it outlives the context.
            if (codec->extradata != nullptr && codec->extradata_size > 0)
                format.magicCookie.assign(codec->extradata, codec->extradata + codec->extradata_size);
            track.formatDescriptions.push_back(format);
        }
        else
            continue;
        tracks.push_back(track);
    }
    return tracks;
}
} // namespace avmedia

std::shared_ptr<AVAsset> AVAsset::AssetWithURL(const NString& path)
{
    // An empty path gives null; any other path is only checked when the values are loaded.
    if (path.IsEmpty())
        return nullptr;
    // Built as a shared_ptr because LoadValuesAsynchronously needs shared_from_this.
    return std::shared_ptr<AVAsset>(new AVAsset(path));
}

void AVAsset::LoadValues()
{
    mStatus = AVKeyValueStatus::Loading;
    avmedia::FormatContext context = avmedia::OpenFile(mPath);
    if (context == nullptr)
    {
        mStatus = AVKeyValueStatus::Failed;
        return;
    }
    // The context closes when this returns; the tracks keep only copied values.
    mTracks = avmedia::DescribeTracks(context.get());
    if (context->duration != AV_NOPTS_VALUE && context->duration >= 0)
        mDuration = CMTime::Make(av_rescale(context->duration, 600, AV_TIME_BASE), 600);
    // Stored after mTracks is written, so a thread that loads Loaded from the atomic also sees the
    // tracks.
    mStatus = AVKeyValueStatus::Loaded;
}

void AVAsset::LoadValuesAsynchronously(const std::function<void()>& completion)
{
    // Set before the thread starts so callers see Loading at once.
    mStatus = AVKeyValueStatus::Loading;
    std::shared_ptr<AVAsset> self = shared_from_this();
    // The captured self keeps the asset alive until the detached thread finishes; completion runs
    // on that thread, after a failure as well.
    std::thread(
        [self, completion]
        {
            self->LoadValues();
            if (completion)
                completion();
        })
        .detach();
}

std::vector<AVAssetTrack> AVAsset::TracksWithMediaType(AVTrackMediaType type) const
{
    std::vector<AVAssetTrack> tracks;
    // Empty before loading finishes and after a failure.
    if (mStatus.load() != AVKeyValueStatus::Loaded)
        return tracks;
    for (const AVAssetTrack& track : mTracks)
        if (track.mediaType == type)
            tracks.push_back(track);
    return tracks;
}
