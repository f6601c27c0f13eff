#pragma once

#include "AVAsset.h"

extern "C"
{
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

namespace avmedia
{
struct FormatCloser
{
    void operator()(AVFormatContext* context) const
    {
        if (context != nullptr)
            avformat_close_input(&context);
    }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;

// Pictures larger than this are refused as damaged.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPictureArea = 4096 * 4096;

// Opens and probes a QuickTime or MPEG-4 file; null when it is not a readable movie.
FormatContext OpenFile(const NString& path);

// The tracks of an opened file, in stream order.
std::vector<AVAssetTrack> DescribeTracks(AVFormatContext* context);

// A stream's time base as a CoreMedia timescale: the denominator when the numerator is 1, else 600.
int32_t TimeScaleOf(const AVStream* stream);
// A stream timestamp as a CoreMedia time of that timescale.
CMTime TimeOf(const AVStream* stream, int64_t timestamp);
} // namespace avmedia
