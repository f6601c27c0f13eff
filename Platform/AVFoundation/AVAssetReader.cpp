/*
 * Implements a single-pass reader that demuxes one movie file and fans its packets out to
 * per-track outputs. StartReading, called after the outputs are added, opens a decoder for each
 * output that asks for a pixel format, marks unwanted streams as discarded and seeks to the range
 * start. Each CopyNextSampleBuffer goes through CopyNext, which under the reader's lock serves the
 * output's queue and otherwise calls Pump to read one more packet. Pump decodes video into 2vuy
 * pixel buffers or copies packets as stored, queuing samples on the outputs that own the stream,
 * and the reader completes once every output has reached the end with an empty queue.
 */
#include "AVAssetReader.h"

#include "AVMediaInternal.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace avmedia
{
struct PacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct CodecDeleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ScaleDeleter
{
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
} // namespace avmedia

namespace
{
// Row strides of converted pictures are rounded up to a multiple of this many bytes.
constexpr uint32_t kRowAlignment = 16;
} // namespace

// The open file and the decoders of one reading pass.
struct AVAssetReaderState
{
    avmedia::FormatContext format;
    // Reused for every read; Pump unrefs it after each packet.
    std::unique_ptr<AVPacket, avmedia::PacketDeleter> packet{av_packet_alloc()};
    // Shared by all decoders; drain unrefs it after each picture.
    std::unique_ptr<AVFrame, avmedia::FrameDeleter> frame{av_frame_alloc()};
    struct Decoder
    {
        // Points at an output held in the reader's mOutputs, which outlives the decoder.
        AVAssetReaderTrackOutput* output = nullptr;
        std::unique_ptr<AVCodecContext, avmedia::CodecDeleter> codec;
        // Set up by ConvertPicture on the first picture and reused while the picture's size and
        // format stay the same.
        std::unique_ptr<SwsContext, avmedia::ScaleDeleter> scale;
    };
    std::vector<Decoder> decoders; // one per video output
    // Once set, Pump returns false without touching the file again.
    bool endOfFile = false;
};

std::shared_ptr<AVAssetReaderTrackOutput> AVAssetReaderTrackOutput::Make(const AVAssetTrack& track,
                                                                         uint32_t pixelFormat)
{
    return std::shared_ptr<AVAssetReaderTrackOutput>(new AVAssetReaderTrackOutput(track, pixelFormat));
}

std::shared_ptr<CMSampleBuffer> AVAssetReaderTrackOutput::CopyNextSampleBuffer()
{
    // Null before the output is added and after its reader is destroyed.
    if (mReader == nullptr)
        return nullptr;
    return mReader->CopyNext(*this);
}

std::shared_ptr<AVAssetReader> AVAssetReader::Make(const std::shared_ptr<AVAsset>& asset, NString* error)
{
    if (asset == nullptr)
    {
        if (error != nullptr)
            *error = "no asset";
        return nullptr;
    }
    auto state = std::make_unique<AVAssetReaderState>();
    state->format = avmedia::OpenFile(asset->GetPath());
    // A failed packet or frame allocation is also reported as a movie that cannot be opened.
    if (state->format == nullptr || state->packet == nullptr || state->frame == nullptr)
    {
        if (error != nullptr)
            *error = NString::Format("cannot open %@ as a movie", asset->GetPath());
        return nullptr;
    }
    std::shared_ptr<AVAssetReader> reader(new AVAssetReader());
    reader->mAsset = asset;
    reader->mState = std::move(state);
    return reader;
}

// Clears each output's back-pointer so outputs held elsewhere return null instead of calling into
// a destroyed reader.
AVAssetReader::~AVAssetReader()
{
    for (const auto& output : mOutputs)
        output->mReader = nullptr;
}

bool AVAssetReader::CanAddOutput(const AVAssetReaderTrackOutput& output) const
{
    std::lock_guard hold(mLock);
    // Outputs can only be added before reading starts, and each output belongs to at most one
    // reader.
    if (mStatus != AVAssetReaderStatus::Unknown || output.mReader != nullptr || mState == nullptr)
        return false;
    int index = output.mTrack.streamIndex;
    // The index must name a stream of this file; the track's media type is not checked here.
    return index >= 0 && unsigned(index) < mState->format->nb_streams;
}

void AVAssetReader::AddOutput(const std::shared_ptr<AVAssetReaderTrackOutput>& output)
{
    // mLock is recursive, so calling CanAddOutput while holding it does not deadlock.
    std::lock_guard hold(mLock);
    if (output == nullptr || !CanAddOutput(*output))
        return;
    output->mReader = this;
    mOutputs.push_back(output);
}

bool AVAssetReader::StartReading()
{
    std::lock_guard hold(mLock);
    if (mStatus != AVAssetReaderStatus::Unknown)
        return false;
    AVFormatContext* format = mState->format.get();
    for (const auto& output : mOutputs)
    {
        // Outputs that take stored samples need no decoder.
        if (output->mPixelFormat == 0)
            continue;
        // Only 2vuy is produced; any other format fails the whole reader before it starts.
        if (output->mPixelFormat != kCVPixelFormatType_422YpCbCr8)
        {
            Finish(AVAssetReaderStatus::Failed, "unsupported pixel format");
            return false;
        }
        const AVCodecParameters* parameters = format->streams[output->mTrack.streamIndex]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        AVAssetReaderState::Decoder decoder;
        decoder.output = output.get();
        // A codec the library lacks leaves a null context, which fails below.
        decoder.codec.reset(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
        if (decoder.codec == nullptr || avcodec_parameters_to_context(decoder.codec.get(), parameters) < 0 ||
            avcodec_open2(decoder.codec.get(), codec, nullptr) < 0)
        {
            Finish(AVAssetReaderStatus::Failed, "the video cannot be decoded");
            return false;
        }
        mState->decoders.push_back(std::move(decoder));
    }
    // Discarding every unwanted stream lets av_read_frame skip their packets.
    for (unsigned i = 0; i < format->nb_streams; ++i)
    {
        bool wanted = std::any_of(mOutputs.begin(), mOutputs.end(),
                                  [i](const auto& output) { return output->mTrack.streamIndex == int(i); });
        format->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    if (mTimeRange.IsValid() && mTimeRange.start.GetSeconds() > 0.0)
    {
        // Seeks in AV_TIME_BASE across all streams (index -1) to the keyframe at or before the
        // start, so 1.5 s gives 1,500,000; earlier pictures decoded from there are dropped by the
        // range check.
        int64_t target = int64_t(mTimeRange.start.GetSeconds() * AV_TIME_BASE);
        av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD);
    }
    mStatus = AVAssetReaderStatus::Reading;
    return true;
}

void AVAssetReader::CancelReading()
{
    std::lock_guard hold(mLock);
    // Cancelling before StartReading is allowed and keeps the reader from ever starting; a
    // finished reader stays as it is.
    if (mStatus == AVAssetReaderStatus::Reading || mStatus == AVAssetReaderStatus::Unknown)
        Finish(AVAssetReaderStatus::Cancelled, NString());
}

AVAssetReaderStatus AVAssetReader::GetStatus() const
{
    std::lock_guard hold(mLock);
    return mStatus;
}

NString AVAssetReader::GetError() const
{
    std::lock_guard hold(mLock);
    return mError;
}

// Callers hold mLock. Queued samples stay readable only on completion and every other end drops
// them; the decoders are freed in every case, and CopyNext stops calling Pump once the status
// leaves Reading.
void AVAssetReader::Finish(AVAssetReaderStatus status, const NString& error)
{
    mStatus = status;
    mError = error;
    if (status != AVAssetReaderStatus::Completed)
        for (const auto& output : mOutputs)
            output->mPending.clear();
    mState->decoders.clear();
}

std::shared_ptr<CMSampleBuffer> AVAssetReader::CopyNext(AVAssetReaderTrackOutput& output)
{
    // Loops because one Pump may queue nothing for this output, for example when the packet
    // belongs to another stream.
    std::lock_guard hold(mLock);
    for (;;)
    {
        if (!output.mPending.empty())
        {
            std::shared_ptr<CMSampleBuffer> sample = std::move(output.mPending.front());
            output.mPending.pop_front();
            return sample;
        }
        // Checked after the queue so samples still waiting at completion are delivered.
        if (mStatus != AVAssetReaderStatus::Reading || output.mEnded)
            return nullptr;
        // Only this output is marked ended; the others find the end on their own next call, and
        // the reader completes once all of them have done so with empty queues.
        if (!Pump())
        {
            output.mEnded = true;
            if (std::all_of(mOutputs.begin(), mOutputs.end(),
                            [](const auto& each) { return each->mEnded && each->mPending.empty(); }))
                Finish(AVAssetReaderStatus::Completed, NString());
        }
    }
}

namespace
{
// Whether a sample at `time` lies inside the range (an invalid range holds everything).
int CompareWithRange(const CMTimeRange& range, const CMTime& time)
{
    // Returns -1 before the range, 1 at or after its end and 0 inside; a time that is not numeric
    // counts as inside.
    if (!range.IsValid() || !time.IsNumeric())
        return 0;
    double seconds = time.GetSeconds();
    // Half a millisecond of slack for rounding between time scales.
    if (seconds < range.start.GetSeconds() - 0.0005)
        return -1;
    // The end is exclusive: with a range from 1 s lasting 2 s, 0.9996 s counts as inside and
    // 2.9995 s as past the end.
    if (seconds >= range.GetEndSeconds() - 0.0005)
        return 1;
    return 0;
}

std::shared_ptr<CMSampleBuffer> ConvertPicture(AVFrame* frame,
                                               std::unique_ptr<SwsContext, avmedia::ScaleDeleter>& scale)
{
    // Refuses damaged geometry before allocating, returning null so the picture is skipped.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > avmedia::kMaxPictureSide ||
        frame->height > avmedia::kMaxPictureSide || int64_t(frame->width) * frame->height > avmedia::kMaxPictureArea)
        return nullptr;
    // Source and destination have the same size, so this only converts the pixel format to UYVY,
    // whose byte order matches 2vuy; release hands the old context to the library to reuse or
    // replace.
    scale.reset(sws_getCachedContext(scale.release(), frame->width, frame->height, AVPixelFormat(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr,
                                     nullptr));
    if (scale == nullptr)
        return nullptr;
    // Two bytes per pixel, rounded up to kRowAlignment: width 100 gives 200, then 208.
    uint32_t bytesPerRow = (uint32_t(frame->width) * 2 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    auto picture = std::make_shared<CVPixelBuffer>(kCVPixelFormatType_422YpCbCr8, uint32_t(frame->width),
                                                   uint32_t(frame->height), bytesPerRow);
    uint8_t* planes[4] = {picture->GetMutableBytes(), nullptr, nullptr, nullptr};
    int strides[4] = {int(bytesPerRow), 0, 0, 0};
    // sws_scale returns the number of rows written; a short conversion drops the picture.
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
        return nullptr;
    auto sample = std::make_shared<CMSampleBuffer>();
    sample->imageBuffer = picture;
    sample->numSamples = 1;
    return sample;
}
} // namespace

bool AVAssetReader::Pump()
{
    // Called from CopyNext with mLock held, and only while Reading.
    AVAssetReaderState& state = *mState;
    AVFormatContext* format = state.format.get();
    AVPacket* packet = state.packet.get();

    // Decoded pictures go to the video output of their stream.
    const auto drain = [&](AVAssetReaderState::Decoder& decoder)
    {
        const AVStream* stream = format->streams[decoder.output->mTrack.streamIndex];
        // Receives until the decoder needs more input or is drained; pictures outside the range or
        // failing conversion are dropped but still unreferenced.
        while (avcodec_receive_frame(decoder.codec.get(), state.frame.get()) == 0)
        {
            AVFrame* frame = state.frame.get();
            // best_effort_timestamp still gives a time for frames whose pts is missing.
            CMTime time = avmedia::TimeOf(stream, frame->best_effort_timestamp);
            int place = CompareWithRange(mTimeRange, time);
            if (place == 0)
                if (std::shared_ptr<CMSampleBuffer> sample = ConvertPicture(frame, decoder.scale))
                {
                    sample->presentationTimeStamp = time;
                    sample->duration = avmedia::TimeOf(stream, frame->pkt_duration);
                    decoder.output->mPending.push_back(std::move(sample));
                }
            av_frame_unref(frame);
        }
    };

    if (state.endOfFile)
        return false;
    // Any read error is treated as the end of the file.
    int read = av_read_frame(format, packet);
    if (read < 0)
    {
        state.endOfFile = true;
        for (AVAssetReaderState::Decoder& decoder : state.decoders)
        {
            // A null packet flushes each decoder so its delayed pictures come out.
            avcodec_send_packet(decoder.codec.get(), nullptr);
            drain(decoder);
        }
        // Returns true while flushed pictures wait, so callers collect them before the next call
        // reports the end.
        for (const auto& output : mOutputs)
            if (!output->mPending.empty())
                return true;
        return false;
    }

    // A packet the decoder rejects is skipped without draining.
    for (AVAssetReaderState::Decoder& decoder : state.decoders)
        if (decoder.output->mTrack.streamIndex == packet->stream_index)
        {
            if (avcodec_send_packet(decoder.codec.get(), packet) >= 0)
                drain(decoder);
        }
    // Outputs without a pixel format get the packet bytes as stored, video or audio alike; empty
    // packets are skipped.
    for (const auto& output : mOutputs)
        if (output->mPixelFormat == 0 && output->mTrack.streamIndex == packet->stream_index && packet->size > 0)
        {
            const AVStream* stream = format->streams[packet->stream_index];
            CMTime time = avmedia::TimeOf(stream, packet->pts);
            if (CompareWithRange(mTimeRange, time) != 0)
                continue;
            auto sample = std::make_shared<CMSampleBuffer>();
            sample->presentationTimeStamp = time;
            sample->duration = avmedia::TimeOf(stream, packet->duration);
            sample->data.assign(packet->data, packet->data + packet->size);
            const AudioStreamBasicDescription* description =
                output->mTrack.formatDescriptions.empty() ? nullptr
                                                          : &output->mTrack.formatDescriptions[0].streamDescription;
            uint32_t frames = 0;
            // Frames are counted only for PCM: a 4096-byte packet of stereo 16-bit audio gives
            // 1024, while compressed audio, with mBytesPerFrame 0, gets 0.
            if (description != nullptr && description->mBytesPerFrame != 0)
                frames = uint32_t(packet->size) / description->mBytesPerFrame;
            sample->numSamples = frames;
            // A single packet description spans the whole sample, starting at offset 0.
            sample->packetDescriptions.push_back(AudioStreamPacketDescription{0, frames, uint32_t(packet->size)});
            output->mPending.push_back(std::move(sample));
        }
    // Releases the packet's buffer before the next av_read_frame reuses the packet; the samples
    // hold their own copies of the bytes.
    av_packet_unref(packet);
    return true;
}
