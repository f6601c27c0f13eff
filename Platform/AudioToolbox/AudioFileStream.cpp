/*
 * Parses an audio file that arrives in pieces by keeping every byte received and, on each parse,
 * opening a fresh SoundFileReader over the whole buffer. Until that open succeeds the stream waits
 * for more bytes, up to kAudioFileStreamMaxHeaderBytes. Once it succeeds, the data format is
 * fixed, ready is set and the listener is told. From then on each parse decodes the frames past
 * framesDelivered as 16-bit samples and passes them to the packets procedure, 16384 frames per
 * pass. The parsing flag covers both callbacks, so a parse started from inside either one is
 * refused.
 */
#include "AudioFileStream.h"

#include "SoundFileReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

struct AudioFileStreamObject
{
    void* client = nullptr;
    AudioFileStream_PropertyListenerProc listener = nullptr;
    AudioFileStream_PacketsProc packets = nullptr;
    AudioFileTypeID hint = kAudioFileTypeNone;
    // Grows without ever being trimmed, capped by kAudioFileStreamMaxBytes; every reader is
    // rebuilt over it from byte 0.
    std::vector<uint8_t> bytes; // everything received so far
    // Reported by GetProperty; filled once, just before ready becomes true.
    AudioStreamBasicDescription format{};
    bool ready = false;
    // Frames already handed to the packets procedure. The next delivery seeks past them, so no
    // frame goes out twice.
    int64_t framesDelivered = 0;
    // True while ParseBytes runs, including during the listener and packets callbacks.
    bool parsing = false;
};

namespace
{
// Frames grouped into one described packet for formats other than linear PCM.
constexpr uint32_t kFramesPerPacket = 1024;
// Frames decoded for each call to the packets procedure.
constexpr int64_t kFramesPerPass = 16384;

bool OpenOver(AudioFileStreamObject& stream, SoundFileReader& reader)
{
    // Serves reads from the bytes received so far. A read at or past the end returns 0, and one
    // that runs over the end is shortened: asking for 100 bytes at 950 of 1000 yields 50.
    const auto read = [&stream](int64_t position, void* buffer, int64_t count) -> int64_t
    {
        if (position < 0 || uint64_t(position) >= stream.bytes.size())
            return 0;
        const int64_t size = std::min<int64_t>(count, int64_t(stream.bytes.size()) - position);
        std::memcpy(buffer, stream.bytes.data() + position, size_t(size));
        return size;
    };
    // Both lambdas hold the stream by reference and see its bytes as they are at each read, so the
    // reader must not outlive the stream.
    return reader.Open(read, [&stream] { return int64_t(stream.bytes.size()); });
}

// Decodes what the bytes so far hold past the frames already handed out, and hands it out in packets.
OSStatus DeliverPackets(AudioFileStreamObject& stream)
{
    SoundFileReader reader;
    if (!OpenOver(stream, reader))
        return kAudioErrInvalidFile;
    // A failed seek means the bytes do not yet reach past the frames already delivered.
    if (stream.framesDelivered > 0 && !reader.Seek(stream.framesDelivered))
        return kAudioNoErr; // nothing new is decodable yet
    const uint32_t channels = stream.format.mChannelsPerFrame;
    std::vector<int16_t> samples;
    // Sources other than linear PCM get packet descriptions; linear PCM packets are single frames.
    const bool described = stream.format.mFormatID != kAudioFormatLinearPCM;
    for (;;)
    {
        samples.resize(size_t(kFramesPerPass) * channels);
        const int64_t got = reader.ReadShorts(samples.data(), kFramesPerPass);
        if (got <= 0)
            break;
        stream.framesDelivered += got;
        const uint32_t bytesPerFrame = 2 * channels;
        const uint32_t byteCount = uint32_t(got) * bytesPerFrame;
        // A 16384-frame stereo pass is 65536 bytes. It makes either (16384 + 1023) / 1024 = 16
        // described packets or 16384 one-frame packets.
        const uint32_t packetCount = described ? uint32_t((got + kFramesPerPacket - 1) / kFramesPerPacket) : uint32_t(got);
        std::vector<AudioStreamPacketDescription> descriptions;
        if (described)
        {
            for (uint32_t p = 0; p < packetCount; ++p)
            {
                const uint32_t first = p * kFramesPerPacket;
                // The last packet may be short. A 1500-frame stereo pass gives packets of 1024 and
                // 476 frames; the second starts at byte 4096 and holds 1904 bytes.
                const uint32_t frames = std::min<uint32_t>(kFramesPerPacket, uint32_t(got) - first);
                descriptions.push_back({int64_t(first) * bytesPerFrame, frames, frames * bytesPerFrame});
            }
        }
        stream.packets(stream.client, byteCount, packetCount, samples.data(),
                       described ? descriptions.data() : nullptr);
        // A short pass means the reader has reached the end of what the bytes hold.
        if (got < kFramesPerPass)
            break;
    }
    return kAudioNoErr;
}
} // namespace

OSStatus AudioFileStreamOpen(void* client, AudioFileStream_PropertyListenerProc listener,
                             AudioFileStream_PacketsProc packets, AudioFileTypeID typeHint,
                             AudioFileStreamID* outStream)
{
    if (outStream == nullptr || listener == nullptr || packets == nullptr)
        return kAudioParamErr;
    auto stream = std::make_unique<AudioFileStreamObject>();
    stream->client = client;
    stream->listener = listener;
    stream->packets = packets;
    stream->hint = typeHint;
    *outStream = stream.release();
    return kAudioNoErr;
}

OSStatus AudioFileStreamParseBytes(AudioFileStreamID stream, uint32_t size, const void* data, uint32_t)
{
    // A call made from within this stream's own callbacks is refused with kAudioParamErr.
    if (stream == nullptr || (data == nullptr && size != 0) || stream->parsing)
        return kAudioParamErr;
    // The limit is checked before anything is appended, so a refused piece leaves the stream as it
    // was.
    if (stream->bytes.size() + size > kAudioFileStreamMaxBytes)
        return kAudioErrInvalidFile;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    stream->bytes.insert(stream->bytes.end(), bytes, bytes + size);
    stream->parsing = true;
    OSStatus status = kAudioNoErr;
    // Each attempt reopens over all bytes so far. A failure counts as an incomplete header until
    // more than kAudioFileStreamMaxHeaderBytes have arrived; after that it is refused as an
    // unsupported type.
    if (!stream->ready)
    {
        SoundFileReader reader;
        if (OpenOver(*stream, reader))
        {
            const AudioStreamBasicDescription file = reader.GetFileFormat();
            AudioStreamBasicDescription& format = stream->format;
            format = AudioStreamBasicDescription{};
            format.mSampleRate = file.mSampleRate;
            format.mChannelsPerFrame = file.mChannelsPerFrame;
            if (file.mFormatID == kAudioFormatLinearPCM)
            {
                // What the packets carry.
                format.mFormatID = kAudioFormatLinearPCM;
                // Matches what DeliverPackets emits; stereo, for example, gives 4 bytes per frame
                // and per packet.
                format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
                format.mBitsPerChannel = 16;
                format.mFramesPerPacket = 1;
                format.mBytesPerFrame = format.mBytesPerPacket = 2 * file.mChannelsPerFrame;
            }
            else
            {
                format.mFormatID = file.mFormatID;
                // Byte sizes stay 0, and the packet descriptions give each packet's size instead.
                format.mFramesPerPacket = kFramesPerPacket;
            }
            // Set before the listener runs, so the listener can already read the data format.
            stream->ready = true;
            uint32_t flags = 0;
            stream->listener(stream->client, stream, kAudioFileStreamProperty_ReadyToProducePackets, &flags);
        }
        else if (stream->bytes.size() > kAudioFileStreamMaxHeaderBytes)
            status = kAudioErrUnsupportedType;
    }
    if (stream->ready && status == kAudioNoErr)
        status = DeliverPackets(*stream);
    stream->parsing = false;
    return status;
}

OSStatus AudioFileStreamGetPropertyInfo(AudioFileStreamID stream, AudioPropertyID property, uint32_t* outSize,
                                        bool* outWritable)
{
    if (stream == nullptr)
        return kAudioParamErr;
    uint32_t size = 0;
    if (property == kAudioFileStreamProperty_DataFormat)
        size = sizeof(AudioStreamBasicDescription);
    else if (property == kAudioFileStreamProperty_MagicCookieData)
        size = 0; // the packets need no decoder set-up
    else
        return kAudioErrBadProperty;
    if (outSize != nullptr)
        *outSize = size;
    // No property is writable here.
    if (outWritable != nullptr)
        *outWritable = false;
    return kAudioNoErr;
}

OSStatus AudioFileStreamGetProperty(AudioFileStreamID stream, AudioPropertyID property, uint32_t* ioSize,
                                    void* outData)
{
    if (stream == nullptr || ioSize == nullptr || outData == nullptr)
        return kAudioParamErr;
    if (property != kAudioFileStreamProperty_DataFormat)
        return kAudioErrBadProperty;
    // Before the format is known there is nothing to report.
    if (!stream->ready)
        return kAudioErrUnsupportedFormat;
    if (*ioSize < sizeof(AudioStreamBasicDescription))
        return kAudioErrBadPropertySize;
    // Copies exactly one description and reports that size, even when the caller's buffer is
    // larger.
    std::memcpy(outData, &stream->format, sizeof(AudioStreamBasicDescription));
    *ioSize = sizeof(AudioStreamBasicDescription);
    return kAudioNoErr;
}

OSStatus AudioFileStreamClose(AudioFileStreamID stream)
{
    if (stream == nullptr)
        return kAudioParamErr;
    delete stream;
    return kAudioNoErr;
}

AudioFileTypeID AudioFileStreamGetTypeHint(AudioFileStreamID stream)
{
    // A null stream yields kAudioFileTypeNone.
    return stream == nullptr ? kAudioFileTypeNone : stream->hint;
}
