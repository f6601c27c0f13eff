/*
 * Wraps an opened audio file so it can be read as 16-bit signed interleaved PCM at the file's own
 * rate and channel count. Wrapping marks the file as wrapped, and disposing of the wrapper clears
 * that mark. Reads are refused until a client format has been set through ExtAudioFileSetProperty.
 * That setter accepts only the one layout IsSupportedClientFormat allows, so the reader's 16-bit
 * output can be copied straight into the caller's buffer without conversion.
 */
#include "ExtAudioFile.h"

#include "AudioFileObject.h"

#include <cstring>
#include <memory>

struct ExtAudioFileObject
{
    // Borrowed file whose reader supplies the format, the length and the samples.
    AudioFileObject* file = nullptr;
    AudioStreamBasicDescription client{};
    // While false, reads fail with kAudioErrUnsupportedFormat and the client format property
    // reports the file's own format.
    bool hasClient = false;
};

namespace
{
// The one client format this stand-in converts to.
bool IsSupportedClientFormat(const AudioStreamBasicDescription& format, const SoundFileReader& reader)
{
    // The rate and channel count must match the file exactly, so no resampling or remixing is ever
    // needed; stereo, for example, needs exactly 4 bytes per frame. mBytesPerPacket and
    // mFramesPerPacket are not checked.
    return format.mFormatID == kAudioFormatLinearPCM && format.mBitsPerChannel == 16 &&
           (format.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0 &&
           (format.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved)) == 0 &&
           format.mChannelsPerFrame == uint32_t(reader.Channels()) &&
           format.mBytesPerFrame == 2 * format.mChannelsPerFrame && format.mSampleRate == reader.SampleRate();
}
} // namespace

OSStatus ExtAudioFileWrapAudioFileID(AudioFileID file, bool forWriting, ExtAudioFileRef* outRef)
{
    // Wrapping for writing is refused, as is a file whose reader failed to open.
    if (outRef == nullptr || file == nullptr || forWriting || !file->reader.IsOpen())
        return kAudioParamErr;
    auto object = std::make_unique<ExtAudioFileObject>();
    object->file = file;
    file->wrapped = true;
    *outRef = object.release();
    return kAudioNoErr;
}

OSStatus ExtAudioFileGetProperty(ExtAudioFileRef ref, AudioPropertyID property, uint32_t* ioSize, void* outData)
{
    if (ref == nullptr || ioSize == nullptr || outData == nullptr)
        return kAudioParamErr;
    if (property == kExtAudioFileProperty_FileDataFormat || property == kExtAudioFileProperty_ClientDataFormat)
    {
        if (*ioSize < sizeof(AudioStreamBasicDescription))
            return kAudioErrBadPropertySize;
        // Before a client format is set, asking for the client format yields the file format
        // instead.
        const AudioStreamBasicDescription format =
            property == kExtAudioFileProperty_ClientDataFormat && ref->hasClient ? ref->client
                                                                                  : ref->file->reader.GetFileFormat();
        std::memcpy(outData, &format, sizeof(format));
        *ioSize = sizeof(format);
        return kAudioNoErr;
    }
    if (property == kExtAudioFileProperty_FileLengthFrames)
    {
        if (*ioSize < sizeof(int64_t))
            return kAudioErrBadPropertySize;
        const int64_t frames = ref->file->reader.Frames();
        std::memcpy(outData, &frames, sizeof(frames));
        *ioSize = sizeof(frames);
        return kAudioNoErr;
    }
    return kAudioErrBadProperty;
}

OSStatus ExtAudioFileSetProperty(ExtAudioFileRef ref, AudioPropertyID property, uint32_t size, const void* data)
{
    if (ref == nullptr || data == nullptr)
        return kAudioParamErr;
    if (property != kExtAudioFileProperty_ClientDataFormat)
        return kAudioErrBadProperty;
    if (size != sizeof(AudioStreamBasicDescription))
        return kAudioErrBadPropertySize;
    AudioStreamBasicDescription format;
    std::memcpy(&format, data, sizeof(format));
    if (!IsSupportedClientFormat(format, ref->file->reader))
        return kAudioErrUnsupportedFormat;
    ref->client = format;
    ref->hasClient = true;
    return kAudioNoErr;
}

OSStatus ExtAudioFileRead(ExtAudioFileRef ref, uint32_t* ioFrames, AudioBufferList* data)
{
    if (ref == nullptr || ioFrames == nullptr || data == nullptr || data->mNumberBuffers < 1)
        return kAudioParamErr;
    if (!ref->hasClient)
        return kAudioErrUnsupportedFormat;
    AudioBuffer& buffer = data->mBuffers[0];
    const uint32_t bytesPerFrame = ref->client.mBytesPerFrame;
    uint32_t frames = *ioFrames;
    // A null data pointer turns the call into a zero-frame read that still succeeds.
    if (buffer.mData == nullptr)
        frames = 0;
    // Bounds the request by the buffer's capacity: 4096 bytes of stereo (4 bytes per frame) allows
    // at most 1024 frames, whatever was asked. bytesPerFrame cannot be zero here, because a set
    // client format has 2 bytes per channel and the reader has at least one channel.
    frames = std::min(frames, buffer.mDataByteSize / bytesPerFrame);
    const int64_t got = ref->file->reader.ReadShorts(static_cast<int16_t*>(buffer.mData), frames);
    *ioFrames = uint32_t(got);
    // The byte size is rewritten to what was actually filled. At end of file both outputs become 0
    // and the status is still no error.
    buffer.mDataByteSize = uint32_t(got) * bytesPerFrame;
    return kAudioNoErr;
}

OSStatus ExtAudioFileDispose(ExtAudioFileRef ref)
{
    if (ref == nullptr)
        return kAudioParamErr;
    // Clears the mark set by ExtAudioFileWrapAudioFileID.
    ref->file->wrapped = false;
    delete ref;
    return kAudioNoErr;
}
