/*
 * Opens audio through libsndfile, either from a path or from caller-supplied read and size
 * functions. The static Virtual callbacks adapt those functions and track their own byte position
 * in mPosition. Every open first closes any previous file, then rejects a channel count, rate or
 * frame count out of range and closes that file too. The recorded SF_INFO then answers format
 * queries, and GetFileFormat maps its subtype to a stream description. Samples come out as 16-bit
 * interleaved frames. Seek falls back to rewinding and reading forward when the decoder cannot
 * seek directly.
 */
#include "SoundFileReader.h"

#include <algorithm>
#include <limits>

namespace
{
// Formats past these bounds are refused rather than trusted.
constexpr int kMaxChannels = 8;
constexpr int kMaxSampleRate = 384000;
} // namespace

bool SoundFileReader::CheckInfo()
{
    // On failure the file is closed, so IsOpen reports false. The lower bound of one channel keeps
    // the division in Seek defined.
    if (mInfo.channels < 1 || mInfo.channels > kMaxChannels || mInfo.samplerate < 1 ||
        mInfo.samplerate > kMaxSampleRate || mInfo.frames < 0)
    {
        Close();
        return false;
    }
    return true;
}

bool SoundFileReader::Open(const Read& read, const Size& size)
{
    // Closing first means a failed open never leaves the earlier file open.
    Close();
    mRead = read;
    mSize = size;
    // A fresh virtual stream starts at byte 0, because the callbacks read from mPosition.
    mPosition = 0;
    SF_VIRTUAL_IO io{&VirtualLength, &VirtualSeek, &VirtualRead, &VirtualWrite, &VirtualTell};
    mInfo = SF_INFO{};
    // this is passed as the user pointer that every Virtual callback casts back to the reader.
    mFile = sf_open_virtual(&io, SFM_READ, &mInfo, this);
    return mFile != nullptr && CheckInfo();
}

bool SoundFileReader::OpenPath(const char* path)
{
    Close();
    mInfo = SF_INFO{};
    mFile = sf_open(path, SFM_READ, &mInfo);
    return mFile != nullptr && CheckInfo();
}

void SoundFileReader::Close()
{
    if (mFile != nullptr)
        sf_close(mFile);
    mFile = nullptr;
}

AudioStreamBasicDescription SoundFileReader::GetFileFormat() const
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = mInfo.samplerate;
    format.mChannelsPerFrame = uint32_t(mInfo.channels);
    // Only the subtype bits decide the sample size. For example, 16-bit PCM in stereo gives 16 / 8
    // * 2 = 4 bytes per frame and per packet.
    const int subtype = mInfo.format & SF_FORMAT_SUBMASK;
    uint32_t bits = 0;
    bool isFloat = false;
    switch (subtype)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        bits = 8;
        break;
    case SF_FORMAT_PCM_16:
        bits = 16;
        break;
    case SF_FORMAT_PCM_24:
        bits = 24;
        break;
    case SF_FORMAT_PCM_32:
        bits = 32;
        break;
    case SF_FORMAT_FLOAT:
        bits = 32;
        isFloat = true;
        break;
    case SF_FORMAT_DOUBLE:
        bits = 64;
        isFloat = true;
        break;
    default:
        break;
    }
    if (bits != 0)
    {
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) |
                              kAudioFormatFlagIsPacked;
        format.mBitsPerChannel = bits;
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = bits / 8 * format.mChannelsPerFrame;
        format.mBytesPerPacket = format.mBytesPerFrame;
        return format;
    }
    // Compressed subtypes have no fixed frame size, so bytes per frame and per packet stay 0 and
    // 1024 frames per packet are reported. FLAC is told apart by its container type rather than
    // its subtype.
    switch (subtype)
    {
    case SF_FORMAT_VORBIS:
        format.mFormatID = kAudioFormatVorbis;
        break;
    case SF_FORMAT_MPEG_LAYER_III:
        format.mFormatID = kAudioFormatMPEGLayer3;
        break;
    default:
        format.mFormatID = (mInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? kAudioFormatFLAC : kAudioFormatOther;
        break;
    }
    format.mFramesPerPacket = 1024;
    return format;
}

bool SoundFileReader::Seek(int64_t frame)
{
    if (mFile == nullptr)
        return false;
    // sf_seek returns the new frame position on success, so any other value means the direct seek
    // failed.
    if (sf_seek(mFile, frame, SEEK_SET) == frame)
        return true;
    // Some decoders cannot seek: start again and skip.
    if (sf_seek(mFile, 0, SEEK_SET) != 0)
        return false;
    int16_t scratch[4096];
    // Frames per pass fit in the 4096-sample scratch buffer: stereo gives 2048 frames and 8
    // channels give 512.
    const int64_t perPass = int64_t(sizeof(scratch) / sizeof(scratch[0])) / mInfo.channels;
    while (frame > 0)
    {
        const int64_t got = sf_readf_short(mFile, scratch, std::min(frame, perPass));
        // Running out of data before reaching the target frame counts as failure, and the position
        // is left wherever reading stopped.
        if (got <= 0)
            return false;
        frame -= got;
    }
    return true;
}

int64_t SoundFileReader::ReadShorts(int16_t* samples, int64_t frames)
{
    if (mFile == nullptr || frames <= 0)
        return 0;
    const sf_count_t got = sf_readf_short(mFile, samples, frames);
    // Errors from libsndfile are reported as zero frames read.
    return got > 0 ? got : 0;
}

sf_count_t SoundFileReader::VirtualLength(void* user)
{
    const int64_t size = static_cast<SoundFileReader*>(user)->mSize();
    // A negative size from the caller's function is treated as an empty source.
    return size < 0 ? 0 : size;
}

sf_count_t SoundFileReader::VirtualSeek(sf_count_t offset, int whence, void* user)
{
    auto* self = static_cast<SoundFileReader*>(user);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = self->mPosition;
    else if (whence == SEEK_END)
        base = VirtualLength(user);
    // Rejects a result that would overflow or fall before byte 0, and leaves the position
    // unchanged. Positions past the end are allowed.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0)
        return -1;
    self->mPosition = base + offset;
    return self->mPosition;
}

sf_count_t SoundFileReader::VirtualRead(void* buffer, sf_count_t count, void* user)
{
    auto* self = static_cast<SoundFileReader*>(user);
    if (count <= 0)
        return 0;
    const int64_t got = self->mRead(self->mPosition, buffer, count);
    // An error and end of data from the read function both become 0, which libsndfile takes as
    // nothing read. The position advances only by the bytes actually delivered.
    if (got <= 0)
        return 0;
    self->mPosition += got;
    return got;
}

sf_count_t SoundFileReader::VirtualWrite(const void*, sf_count_t, void*)
{
    // Only read mode is ever opened, so writes accept nothing.
    return 0;
}

sf_count_t SoundFileReader::VirtualTell(void* user)
{
    return static_cast<SoundFileReader*>(user)->mPosition;
}
