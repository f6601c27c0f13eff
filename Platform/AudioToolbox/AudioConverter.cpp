/*
 * Re-blocks 16-bit interleaved PCM that an input procedure supplies into whole frames of a
 * caller's output buffer, without changing any sample. AudioConverterNew accepts only a
 * destination that is 16-bit signed interleaved PCM of one frame per packet, with the source's
 * channel count and rate, and records its frame size. AudioConverterFillComplexBuffer pulls input
 * into the converter's pending bytes until it can fill the output, copying only whole frames and
 * keeping the rest for the next call. AudioConverterDispose frees the object along with anything
 * still pending.
 */
#include "AudioConverter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

struct AudioConverterObject
{
    // Frame size in bytes, two per channel. New requires at least one channel, so this is at least
    // 2 and the divisions in the fill never see zero.
    uint32_t bytesPerFrame = 0;
    // Kept across fills: bytes beyond the output's room, or a partial frame, wait here for the
    // next call.
    std::vector<uint8_t> pending; // input taken but not yet written out
};

OSStatus AudioConverterNew(const AudioStreamBasicDescription* source, const AudioStreamBasicDescription* destination,
                           AudioConverterRef* outConverter)
{
    if (source == nullptr || destination == nullptr || outConverter == nullptr)
        return kAudioParamErr;
    *outConverter = nullptr;
    const AudioStreamBasicDescription& d = *destination;
    // Stereo passes with mBytesPerFrame 4; a stereo description with 6 bytes per frame or 1024
    // frames per packet is refused.
    const bool pcm16 = d.mFormatID == kAudioFormatLinearPCM && d.mBitsPerChannel == 16 &&
                       (d.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0 &&
                       (d.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0 && d.mChannelsPerFrame > 0 &&
                       d.mBytesPerFrame == 2 * d.mChannelsPerFrame && d.mFramesPerPacket == 1;
    if (!pcm16 || source->mChannelsPerFrame != d.mChannelsPerFrame || source->mSampleRate != d.mSampleRate)
        return kAudioErrUnsupportedFormat;
    auto converter = std::make_unique<AudioConverterObject>();
    converter->bytesPerFrame = d.mBytesPerFrame;
    *outConverter = converter.release();
    return kAudioNoErr;
}

OSStatus AudioConverterSetProperty(AudioConverterRef converter, AudioPropertyID property, uint32_t, const void*)
{
    if (converter == nullptr)
        return kAudioParamErr;
    // The cookie is accepted and its bytes are ignored; any other property is refused.
    return property == kAudioConverterDecompressionMagicCookie ? kAudioNoErr : kAudioErrBadProperty;
}

OSStatus AudioConverterFillComplexBuffer(AudioConverterRef converter, AudioConverterComplexInputDataProc input,
                                         void* user, uint32_t* ioOutputPackets, AudioBufferList* output,
                                         AudioStreamPacketDescription*)
{
    if (converter == nullptr || input == nullptr || ioOutputPackets == nullptr || output == nullptr ||
        output->mNumberBuffers < 1 || output->mBuffers[0].mData == nullptr)
        return kAudioParamErr;
    const uint32_t frameBytes = converter->bytesPerFrame;
    // Capacity is in bytes, rounded down to whole frames. Asking for 100 frames with a 300-byte
    // stereo buffer (4 bytes a frame) gives min(100, 75) = 75 frames, which is 300 bytes.
    const size_t capacity = size_t(std::min(*ioOutputPackets, output->mBuffers[0].mDataByteSize / frameBytes)) * frameBytes;
    uint8_t* out = static_cast<uint8_t*>(output->mBuffers[0].mData);
    size_t produced = 0;
    OSStatus status = kAudioNoErr;
    while (produced < capacity)
    {
        // With less than one frame pending, asks the input for the frames still needed. Whatever
        // it hands back is appended, even when it also returns an error.
        if (converter->pending.size() < frameBytes)
        {
            uint32_t packets = uint32_t((capacity - produced) / frameBytes);
            AudioBufferList in{};
            in.mNumberBuffers = 1;
            AudioStreamPacketDescription* descriptions = nullptr;
            status = input(converter, &packets, &in, &descriptions, user);
            const AudioBuffer& buffer = in.mBuffers[0];
            if (packets > 0 && buffer.mData != nullptr && buffer.mDataByteSize > 0)
            {
                const uint8_t* bytes = static_cast<const uint8_t*>(buffer.mData);
                converter->pending.insert(converter->pending.end(), bytes, bytes + buffer.mDataByteSize);
            }
            // A nonzero status or zero packets ends the pull; otherwise the loop goes round to
            // copy what came in.
            if (status != kAudioNoErr || packets == 0)
                break;
            continue;
        }
        // Only whole frames are copied. With 10 pending bytes at 4 per frame, 8 go out and 2 stay
        // in pending.
        const size_t whole = converter->pending.size() / frameBytes * frameBytes;
        const size_t take = std::min(whole, capacity - produced);
        std::memcpy(out + produced, converter->pending.data(), take);
        converter->pending.erase(converter->pending.begin(), converter->pending.begin() + ptrdiff_t(take));
        produced += take;
    }
    // Input that came with the stopping call still goes out now.
    if (produced < capacity && converter->pending.size() >= frameBytes)
    {
        const size_t whole = converter->pending.size() / frameBytes * frameBytes;
        const size_t take = std::min(whole, capacity - produced);
        std::memcpy(out + produced, converter->pending.data(), take);
        converter->pending.erase(converter->pending.begin(), converter->pending.begin() + ptrdiff_t(take));
        produced += take;
    }
    *ioOutputPackets = uint32_t(produced / frameBytes);
    // Frames and bytes actually written.
    output->mBuffers[0].mDataByteSize = uint32_t(produced);
    // A full output counts as success even if the input reported an error on its last call. A
    // zero-capacity request skips the loop and returns the initial status, which is 0.
    return produced == capacity && capacity > 0 ? kAudioNoErr : status;
}

OSStatus AudioConverterDispose(AudioConverterRef converter)
{
    if (converter == nullptr)
        return kAudioParamErr;
    delete converter;
    return kAudioNoErr;
}
