/*
 * Builds QuickTime movies for tests through libavformat. WriteMovie adds a raw '2vuy' video stream
 * when frames are asked for, and one or more 16-bit little-endian PCM streams when channels are,
 * then writes packets in time order until both run out. MovieSpec carries the sizes, rates and the
 * callbacks that supply picture bytes and samples; when they are left empty, CountingPicture and a
 * constant sample fill in. ReadFile returns a file's bytes, or an empty vector if the file can't
 * be opened.
 */
#pragma once

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes small movie files for tests: "2vuy" (UYVY) video of given bytes and 16-bit PCM sound, in a
// QuickTime container through the system's media libraries.
namespace av_test_movie
{
struct MovieSpec
{
    int width = 4;
    int height = 2;
    int framesPerSecond = 30;
    // Zero leaves the movie without a video stream.
    int frames = 0;
    // The bytes of frame `index`: height rows of width * 2 bytes (U Y V Y ...).
    std::function<std::vector<uint8_t>(int index)> picture;
    int audioChannels = 0; // 0: no sound track
    int sampleRate = 8000;
    // Total sample frames written to each sound track.
    int audioFrames = 0;
    // Number of sound streams; each receives the same samples from `sample`.
    int audioTracks = 1;
    // Sample `frame` of `channel`.
    std::function<int16_t(int frame, int channel)> sample;
};

// A picture whose luma is `index` * 8 + pixel number and whose chroma is 100 + index (U) and 200 - index (V).
inline std::vector<uint8_t> CountingPicture(int width, int height, int index)
{
    // Two bytes per pixel, so 4x2 gives 16 bytes.
    std::vector<uint8_t> bytes(size_t(width) * 2 * height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* pixel = bytes.data() + (size_t(row) * width + x) * 2;
            // Even pixels carry U and odd ones carry V; for index 1 these are 101 and 199. Values
            // wrap modulo 256 through the uint8_t cast.
            pixel[0] = uint8_t(x % 2 == 0 ? 100 + index : 200 - index);
            // Luma counts along the whole picture: for index 1 at 4x2, row 0 holds 8..11 and row 1
            // holds 12..15.
            pixel[1] = uint8_t(index * 8 + row * width + x);
        }
    return bytes;
}

inline bool WriteMovie(const std::string& path, const MovieSpec& spec)
{
    AVFormatContext* context = nullptr;
    // The "mov" name picks the QuickTime muxer whatever the path's extension is.
    if (avformat_alloc_output_context2(&context, nullptr, "mov", path.c_str()) < 0 || context == nullptr)
        return false;
    bool ok = true;
    AVStream* video = nullptr;
    if (spec.frames > 0)
    {
        video = avformat_new_stream(context, nullptr);
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        video->codecpar->format = AV_PIX_FMT_UYVY422;
        video->codecpar->codec_tag = MKTAG('2', 'v', 'u', 'y');
        video->codecpar->width = spec.width;
        video->codecpar->height = spec.height;
        // The muxer may replace this time base in avformat_write_header, so the timestamps below
        // are rescaled into whatever it ends up as.
        video->time_base = AVRational{1, spec.framesPerSecond};
        video->avg_frame_rate = AVRational{spec.framesPerSecond, 1};
    }
    std::vector<AVStream*> audio;
    for (int t = 0; spec.audioChannels > 0 && t < spec.audioTracks; ++t)
    {
        AVStream* stream = avformat_new_stream(context, nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        // Gives the usual layout for that many channels, stereo for 2.
        av_channel_layout_default(&stream->codecpar->ch_layout, spec.audioChannels);
        stream->codecpar->sample_rate = spec.sampleRate;
        stream->codecpar->bits_per_coded_sample = 16;
        // Bytes per sample frame across all channels: 4 for stereo.
        stream->codecpar->block_align = 2 * spec.audioChannels;
        stream->time_base = AVRational{1, spec.sampleRate};
        audio.push_back(stream);
    }
    if (avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
    {
        avformat_free_context(context);
        return false;
    }
    ok = avformat_write_header(context, nullptr) >= 0;
    // A tenth of a second of sound per chunk: 800 frames at 8000 Hz.
    const int chunk = spec.sampleRate / 10;
    int audioDone = 0;
    // Each step writes at most one video frame and maybe one sound chunk. With 10 frames, 8000
    // sound frames and 800-frame chunks, sound goes out at steps 0, 3, 6 and 9, then at every step
    // from 10 to 15, and the loop ends at step 16.
    for (int i = 0; ok && (i < spec.frames || audioDone < spec.audioFrames); ++i)
    {
        if (video != nullptr && i < spec.frames)
        {
            std::vector<uint8_t> bytes = spec.picture ? spec.picture(i) : CountingPicture(spec.width, spec.height, i);
            AVPacket* packet = av_packet_alloc();
            av_new_packet(packet, int(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), packet->data);
            packet->stream_index = video->index;
            // Frame i's time is i/fps, rescaled into the stream's final time base.
            packet->pts = packet->dts = av_rescale_q(i, AVRational{1, spec.framesPerSecond}, video->time_base);
            packet->duration = av_rescale_q(1, AVRational{1, spec.framesPerSecond}, video->time_base);
            // Raw frames stand alone, so each one is marked as a key frame.
            packet->flags |= AV_PKT_FLAG_KEY;
            // The interleaving writer emits packets in dts order across streams and takes over the
            // packet's data, leaving it blank, so only the empty packet is freed afterwards.
            ok = av_interleaved_write_frame(context, packet) >= 0;
            av_packet_free(&packet);
        }
        // About three video frames' worth of sound per step.
        if (!audio.empty() && audioDone < spec.audioFrames && (i % 3 == 0 || i >= spec.frames))
        {
            // The last chunk is cut short to what is left.
            int count = std::min(chunk, spec.audioFrames - audioDone);
            for (AVStream* stream : audio)
            {
                AVPacket* packet = av_packet_alloc();
                av_new_packet(packet, count * 2 * spec.audioChannels);
                // Samples are interleaved: frame f, channel c sits at f * channels + c. With no
                // callback, every sample is 1000.
                auto* out = reinterpret_cast<int16_t*>(packet->data);
                for (int f = 0; f < count; ++f)
                    for (int c = 0; c < spec.audioChannels; ++c)
                        out[f * spec.audioChannels + c] = spec.sample ? spec.sample(audioDone + f, c) : int16_t(1000);
                packet->stream_index = stream->index;
                packet->pts = packet->dts = av_rescale_q(audioDone, AVRational{1, spec.sampleRate}, stream->time_base);
                packet->duration = av_rescale_q(count, AVRational{1, spec.sampleRate}, stream->time_base);
                // Keeps the first failure while the other tracks' packets of this chunk are still
                // written.
                ok = ok && av_interleaved_write_frame(context, packet) >= 0;
                av_packet_free(&packet);
            }
            audioDone += count;
        }
    }
    // The trailer is written only when every earlier step succeeded; the file is closed and the
    // context freed either way.
    if (ok)
        ok = av_write_trailer(context) >= 0;
    avio_closep(&context->pb);
    avformat_free_context(context);
    return ok;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // An unreadable path yields an empty vector, not an error.
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        uint8_t block[4096];
        size_t count;
        while ((count = std::fread(block, 1, sizeof(block), file)) > 0)
            bytes.insert(bytes.end(), block, block + count);
        std::fclose(file);
    }
    return bytes;
}
} // namespace av_test_movie
