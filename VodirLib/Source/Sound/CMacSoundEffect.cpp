/*
 * Decodes audio into 16-bit signed interleaved PCM for OpenAL playback, in one of two ways. Whole
 * sounds, read from a file or from bytes in memory through ReadProc and GetSizeProc, are decoded
 * by ExtAudioFile in a single read into the locked data buffer. Streams are pulled in chunks
 * through the caller's read procedure. Each chunk goes to an AudioFileStream parser, whose
 * callbacks set up an AudioConverter and push converted blocks into the streaming buffers, and a
 * timer re-runs DoStreamTask before the queued audio runs out. mStreamMutex serialises stream
 * passes against StopStreaming, and destruction of a streaming sound is deferred through that same
 * timer.
 */
#include "Sound/CMacSoundEffect.h"

#include "Sound/CSoundContext.h"

#include "ExtAudioFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// A private status that ACInputDataProc returns when it has no packets.
// AudioConverterFillComplexBuffer passes it back, and AFSPacketsProc treats it as the end of a
// batch.
constexpr OSStatus kConverterNeedsMore = OSStatus(AudioFourCC("more"));
constexpr uint32_t kDefaultReadBufferSize = 0x4000;
// A read buffer beyond this is refused (the output block is twice as large).
constexpr uint32_t kMaxReadBufferSize = 64u << 20;
constexpr unsigned kStreamBufferCount = 16;
} // namespace

CMacSoundEffect* CMacSoundEffect::Create()
{
    return new CMacSoundEffect();
}

CMacSoundEffect::CMacSoundEffect()
    : mSourceFormat(std::make_unique<AudioStreamBasicDescription>()),
      mPCMFormat(std::make_unique<AudioStreamBasicDescription>()), mOutputList(std::make_unique<AudioBufferList>())
{
    // The output list always has one buffer; AFSListenerProc points it at mOutputData once the
    // format is known.
    mOutputList->mNumberBuffers = 1;
}

CMacSoundEffect::~CMacSoundEffect()
{
    // Timers are removed first so that no stream pass can run on this object while it is being
    // destroyed.
    mStreamTimer.RemoveTimers();
    mLoopTimer.RemoveTimers();
    // Deleted without Destroy: the stream still ends properly.
    StopStreaming();
    Stop();
}

// Signed 16-bit interleaved samples with the source's channel count and rate; stereo gives 4 bytes
// per frame.
void CMacSoundEffect::InitSoundForPCM(unsigned channels, float sampleRate)
{
    AudioStreamBasicDescription& f = *mPCMFormat;
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mBytesPerPacket = 2 * channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 2 * channels;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 16;
}

ALenum CMacSoundEffect::GetALFormat() const
{
    return mPCMFormat->mChannelsPerFrame < 2 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

void CMacSoundEffect::UpdateSoundDuration()
{
    if (GetIsStreaming())
    {
        // A stream's duration is estimated from whole packets of the first packet's size. At 44100
        // Hz with 1152 frames per packet, 417000 bytes of 417-byte packets make 1000 packets,
        // about 26.1 seconds. A packet size or rate of zero gives 0.
        const double rate = mSourceFormat->mSampleRate;
        if (mFirstPacketSize != 0 && rate != 0.0)
            mDuration = (1.0 / rate) * mSourceFormat->mFramesPerPacket * double(mStreamLength / mFirstPacketSize);
        else
            mDuration = 0.0;
        return;
    }
    // Decoded data lasts bytes divided by bytes per frame, divided by rate, divided by pitch.
    // 176400 bytes of stereo at 44100 Hz last 1 second, or 0.5 seconds at pitch 2. A zero in any
    // divisor gives 0.
    const double bytesPerFrame = mPCMFormat->mBytesPerFrame;
    const double rate = mPCMFormat->mSampleRate;
    if (bytesPerFrame == 0.0 || rate == 0.0 || mPitch == 0.0f)
        mDuration = 0.0;
    else
        mDuration = double(mDataSize) / bytesPerFrame / rate / mPitch;
}

// Whole files.

OSStatus CMacSoundEffect::InitFromAudioFileID(AudioFileID file)
{
    ExtAudioFileRef ext = nullptr;
    // The ExtAudioFile wraps the file that is already open; the callers close that file themselves
    // after this returns.
    OSStatus status = ExtAudioFileWrapAudioFileID(file, false, &ext);
    if (status != kAudioNoErr)
        return status;
    uint32_t size = sizeof(AudioStreamBasicDescription);
    ExtAudioFileGetProperty(ext, kExtAudioFileProperty_FileDataFormat, &size, mSourceFormat.get());
    InitSoundForPCM(mSourceFormat->mChannelsPerFrame, float(mSourceFormat->mSampleRate));
    // Asks ExtAudioFile to convert to the PCM format just built, so the read below yields 16-bit
    // samples.
    ExtAudioFileSetProperty(ext, kExtAudioFileProperty_ClientDataFormat, sizeof(AudioStreamBasicDescription),
                            mPCMFormat.get());
    int64_t frames = 0;
    size = sizeof(frames);
    ExtAudioFileGetProperty(ext, kExtAudioFileProperty_FileLengthFrames, &size, &frames);

    // Nothing decoded is a failure, not an empty success.
    OSStatus result = kAudioErrInvalidFile;
    const uint64_t bytesPerFrame = mPCMFormat->mBytesPerFrame;
    // The limit is checked by division, so frames times bytes per frame cannot overflow before the
    // comparison.
    if (frames > 0 && bytesPerFrame != 0 && uint64_t(frames) <= kMaxDecodedBytes / bytesPerFrame)
    {
        const uint64_t bytes = uint64_t(frames) * bytesPerFrame;
        if (void* data = LockData(bytes, 0))
        {
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            list.mBuffers[0] = {mPCMFormat->mChannelsPerFrame, uint32_t(bytes), data};
            uint32_t read = uint32_t(frames);
            // On a read error the buffer is zeroed and the result stays a failure; a read of zero
            // frames is also a failure.
            if (ExtAudioFileRead(ext, &read, &list) != kAudioNoErr)
                std::memset(data, 0, bytes);
            else if (read > 0)
            {
                // When fewer frames come back than the file reported, LockData is called again
                // with the smaller byte count.
                if (uint64_t(read) * bytesPerFrame < bytes)
                    LockData(uint64_t(read) * bytesPerFrame, 0);
                result = kAudioNoErr;
            }
            UnlockData();
        }
    }
    status = ExtAudioFileDispose(ext);
    // A decode failure takes priority over the dispose status; otherwise the dispose status is
    // returned.
    return result != kAudioNoErr ? result : status;
}

int CMacSoundEffect::InitializeWithFile(const NFile& file)
{
    AudioFileID id = nullptr;
    // Every failure maps to -13, and the file is closed whether or not decoding worked.
    if (AudioFileOpenURL(file, kAudioFileReadPermission, kAudioFileTypeNone, &id) != kAudioNoErr)
        return -13;
    const OSStatus status = InitFromAudioFileID(id);
    AudioFileClose(id);
    return status == kAudioNoErr ? 0 : -13;
}

int CMacSoundEffect::DecompressSoundData(const CSEAudioFileCallbackStruct& record)
{
    // The record is passed as the client of both callbacks and must stay alive until the file is
    // closed; every failure maps to -8.
    if (record.mOwner == nullptr)
        return -8;
    AudioFileID id = nullptr;
    if (AudioFileOpenWithCallbacks(const_cast<CSEAudioFileCallbackStruct*>(&record), &ReadProc, nullptr,
                                   &GetSizeProc, nullptr, record.mTypeHint, &id) != kAudioNoErr)
        return -8;
    const OSStatus status = InitFromAudioFileID(id);
    AudioFileClose(id);
    return status == kAudioNoErr ? 0 : -8;
}

OSStatus CMacSoundEffect::ReadProc(void* client, int64_t position, uint32_t count, void* buffer, uint32_t* actualCount)
{
    const auto* record = static_cast<const CSEAudioFileCallbackStruct*>(client);
    if (record == nullptr || record->mOwner == nullptr || actualCount == nullptr)
        return kAudioErrUnspecified;
    // A call with no buffer is answered as zero bytes read rather than as an error.
    if (buffer == nullptr)
    {
        *actualCount = 0;
        return kAudioNoErr;
    }
    if (record->mSize < 0 || (record->mBytes == nullptr && record->mSize > 0))
        return kAudioErrUnspecified;
    // Reading exactly at the end is allowed and copies nothing; only a position past the end is an
    // error.
    if (position < 0 || position > record->mSize)
        return kAudioErrPosition;
    // Copies what is left, up to count: with size 100, position 90 and count 32, it copies 10
    // bytes.
    const uint32_t copy = uint32_t(std::min<int64_t>(count, record->mSize - position));
    if (copy > 0)
        std::memcpy(buffer, record->mBytes + position, copy);
    *actualCount = copy;
    return kAudioNoErr;
}

int64_t CMacSoundEffect::GetSizeProc(void* client)
{
    const auto* record = static_cast<const CSEAudioFileCallbackStruct*>(client);
    // A missing record or a negative size reports 0 bytes.
    return record == nullptr || record->mSize < 0 ? 0 : record->mSize;
}

// Streams.

int CMacSoundEffect::InitializeStreamingSound(const char* path, unsigned long userData, unsigned bufferSize,
                                              SoundStreamReadProc read, SoundStreamCloseProc close, int streamLength)
{
    // Only an mp3 extension, in any case, gives the parser a type hint; other streams are left for
    // the parser to detect.
    AudioFileTypeID hint = kAudioFileTypeNone;
    if (path != nullptr && NFile(path).GetExtension().EqualTo("mp3", kNStringNoCase))
        hint = kAudioFileTypeMP3;
    // A second stream ends the first.
    StopStreaming();
    // A parser that fails to open returns -15 before any buffer is allocated.
    if (AudioFileStreamOpen(this, &AFSListenerProc, &AFSPacketsProc, hint, &mStreamParser) != kAudioNoErr)
    {
        mStreamParser = nullptr;
        return -15;
    }
    mReadBuffer.reset();
    mReadBufferSize = 0;
    // A size of 0 selects 16384 bytes. Sizes above kMaxReadBufferSize, 64 MiB, are refused with
    // -11, and so is a failed allocation.
    const uint32_t size = bufferSize != 0 ? bufferSize : kDefaultReadBufferSize;
    if (size <= kMaxReadBufferSize)
        mReadBuffer.reset(new (std::nothrow) uint8_t[size]());
    if (mReadBuffer == nullptr)
        return -11;
    mReadBufferSize = size;
    mReadProc = read;
    mCloseProc = close;
    mUserData = userData;
    // The first chunk is read at once. The min stops a read procedure that reports more than it
    // was given from going past the buffer, and without a read procedure nothing is available.
    mBytesAvailable = read != nullptr ? std::min(read(userData, mReadBuffer.get(), size), size) : 0;
    SetSoundContext(GetSharedContext(false));
    if (CSoundContext* context = GetSoundContext())
        context->RegisterSoundEffect(this);
    // The DataOffset listener later subtracts the header length from this.
    mStreamLength = uint32_t(streamLength);
    return 0;
}

bool CMacSoundEffect::AboutToPlay()
{
    // Only live streams do work before playing; any other sound reports ready at once.
    if (!GetIsStreaming() || mTearingDown)
        return true;
    return DoStreamTask();
}

bool CMacSoundEffect::DoStreamTask()
{
    // A deferred destroy ends here: the object is deleted, and false tells the caller not to touch
    // it again.
    if (mTearingDown)
    {
        StopStreaming();
        delete this;
        return false;
    }
    StNMutex hold(mStreamMutex);
    if (mStreamParser == nullptr)
        return true;
    // The decoded time of the previous pass becomes the new base that RequestMoreStreamData
    // measures playback against.
    mPositionBase += mLastPassSeconds;
    mLastPassSeconds = 0.0;
    if (mReadProc == nullptr || mReadBuffer == nullptr)
        return true;
    // Parsing runs the listener and packet callbacks synchronously for this chunk; a parse error
    // stops the stream, which frees the read buffer.
    if (mBytesAvailable != 0 &&
        AudioFileStreamParseBytes(mStreamParser, mBytesAvailable, mReadBuffer.get(), 0) != kAudioNoErr)
        StopStreaming();
    // A stopped stream has no read buffer left to read into.
    if (mReadBuffer != nullptr)
    {
        // The next chunk is read ahead now; a read of zero bytes schedules no further pass, so the
        // stream stops pulling.
        mBytesAvailable = std::min(mReadProc(mUserData, mReadBuffer.get(), mReadBufferSize), mReadBufferSize);
        if (mBytesAvailable != 0)
            RequestMoreStreamData();
    }
    UpdateALStatus();
    return true;
}

void CMacSoundEffect::RequestMoreStreamData()
{
    if (!GetIsStreaming())
        return;
    // With nothing decoded yet (a header that spans chunks) the next chunk is parsed at once.
    double delay = 0.0;
    // Schedules the next pass 0.1 seconds before the audio decoded since the last pass runs out.
    // With 1.5 seconds decoded and playback 0.3 seconds past the base, the delay is 1.1 seconds.
    // The delay never goes below 0.
    if (mPendingDecodedSeconds != 0.0)
    {
        const double position = GetCurrentPosition();
        delay = std::max(mPendingDecodedSeconds - 0.1 - (position - mPositionBase), 0.0);
    }
    // Any earlier pending pass is dropped before this one is added.
    mStreamTimer.RemoveTimers();
    mStreamTimer.AddTimer([this] { DoStreamTask(); }, delay);
    // Reset so that the next parse counts only what it decodes.
    mPendingDecodedSeconds = 0.0;
}

void CMacSoundEffect::StopStreaming()
{
    StNMutex hold(mStreamMutex);
    // A second call does nothing, so the close procedure runs once per stream.
    if (mStreamParser == nullptr)
        return;
    PauseStreaming();
    mReadBuffer.reset();
    mReadBufferSize = 0;
    AudioFileStreamClose(mStreamParser);
    mStreamParser = nullptr;
    // The output list is emptied along with the storage it pointed to.
    mOutputData.clear();
    mOutputData.shrink_to_fit();
    mOutputList->mBuffers[0] = {0, 0, nullptr};
    if (mConverter != nullptr)
        AudioConverterDispose(mConverter);
    mConverter = nullptr;
    // The caller's close procedure runs last, after the parser and converter are gone.
    if (mCloseProc != nullptr)
        mCloseProc(mUserData);
}

void CMacSoundEffect::TargetDestroy()
{
    // Without a stream, the object is deleted at once. Otherwise it is paused and deleted by the
    // next stream pass, scheduled one second out. Either way the caller must not use it after this
    // call.
    if (mStreamParser == nullptr)
    {
        delete this;
        return;
    }
    PauseStreaming();
    mTearingDown = true;
    mStreamTimer.AddTimer([this] { DoStreamTask(); }, 1.0);
}

void CMacSoundEffect::AFSListenerProc(void* client, AudioFileStreamID stream, AudioPropertyID property, uint32_t*)
{
    auto* self = static_cast<CMacSoundEffect*>(client);
    // Callbacks from any parser other than the current one are ignored.
    if (self == nullptr || stream != self->mStreamParser)
        return;
    if (property == kAudioFileStreamProperty_ReadyToProducePackets)
    {
        uint32_t size = sizeof(AudioStreamBasicDescription);
        AudioFileStreamGetProperty(stream, kAudioFileStreamProperty_DataFormat, &size, self->mSourceFormat.get());
        self->InitSoundForPCM(self->mSourceFormat->mChannelsPerFrame, float(self->mSourceFormat->mSampleRate));
        // Any converter built for an earlier format is replaced, so a format change mid-stream
        // gets a fresh converter.
        if (self->mConverter != nullptr)
            AudioConverterDispose(self->mConverter);
        self->mConverter = nullptr;
        AudioConverterNew(self->mSourceFormat.get(), self->mPCMFormat.get(), &self->mConverter);
        uint32_t cookieSize = 0;
        // A format that needs a magic cookie gets it from the parser; a missing cookie is not an
        // error.
        if (self->mConverter != nullptr &&
            AudioFileStreamGetPropertyInfo(stream, kAudioFileStreamProperty_MagicCookieData, &cookieSize, nullptr) ==
                kAudioNoErr &&
            cookieSize != 0)
        {
            std::vector<uint8_t> cookie(cookieSize);
            if (AudioFileStreamGetProperty(stream, kAudioFileStreamProperty_MagicCookieData, &cookieSize,
                                           cookie.data()) == kAudioNoErr)
                AudioConverterSetProperty(self->mConverter, kAudioConverterDecompressionMagicCookie, cookieSize,
                                          cookie.data());
        }
        // The output block is twice the read buffer: 16384 bytes of input get a 32768-byte block.
        self->mOutputData.assign(size_t(self->mReadBufferSize) * 2, 0);
        self->mOutputList->mNumberBuffers = 1;
        self->mOutputList->mBuffers[0] = {self->mPCMFormat->mChannelsPerFrame, uint32_t(self->mOutputData.size()),
                                          self->mOutputData.data()};
        // PCM bytes per second at 16 bits: 44100 Hz stereo gives 176400, used to turn output bytes
        // into seconds.
        self->mPCMBytesPerSecond = self->mPCMFormat->mSampleRate * 2.0 * self->mPCMFormat->mChannelsPerFrame;
        self->SetSoundContext(GetSharedContext(false));
    }
    else if (property == kAudioFileStreamProperty_DataOffset)
    {
        int64_t offset = 0;
        uint32_t size = sizeof(offset);
        // The header length is taken off the stream length, clamped at 0: 100000 bytes with a
        // 417-byte offset leave 99583.
        if (AudioFileStreamGetProperty(stream, property, &size, &offset) == kAudioNoErr && offset > 0)
            self->mStreamLength = uint64_t(offset) < self->mStreamLength ? self->mStreamLength - uint32_t(offset) : 0;
    }
}

void CMacSoundEffect::AFSPacketsProc(void* client, uint32_t numberBytes, uint32_t numberPackets, const void* data,
                                     AudioStreamPacketDescription* descriptions)
{
    auto* self = static_cast<CMacSoundEffect*>(client);
    if (self == nullptr)
        return;
    // The packets are parked for ACInputDataProc, which the converter calls to pull its input.
    self->mPendingData = data;
    self->mPendingBytes = numberBytes;
    self->mPendingPackets = numberPackets;
    self->mPacketDescriptions = descriptions;
    // The first packet's size drives the duration estimate in UpdateSoundDuration.
    self->mFirstPacketSize = descriptions != nullptr && numberPackets > 0 ? descriptions[0].mDataByteSize : 0;
    const uint32_t bytesPerPacket = self->mPCMFormat->mBytesPerPacket;
    // Nothing is converted until ReadyToProducePackets has built the converter and the output
    // block.
    if (self->mConverter == nullptr || self->mOutputData.empty() || bytesPerPacket == 0 || self->mPCMBytesPerSecond <= 0)
        return;
    const uint32_t capacity = uint32_t(self->mOutputData.size());
    for (;;)
    {
        uint32_t packets = capacity / bytesPerPacket;
        const OSStatus status = AudioConverterFillComplexBuffer(self->mConverter, &ACInputDataProc, self, &packets,
                                                                self->mOutputList.get(), nullptr);
        // The converter shrinks this to what it produced, so the full capacity is restored before
        // the next fill.
        self->mOutputList->mBuffers[0].mDataByteSize = capacity;
        if (status != kAudioNoErr && status != kConverterNeedsMore)
            break;
        const uint32_t bytes = packets * bytesPerPacket;
        if (bytes != 0)
        {
            // 8192 bytes at 176400 bytes per second add about 0.046 seconds.
            self->mPendingDecodedSeconds += bytes / self->mPCMBytesPerSecond;
            // While mBufferCount is 1, the first block sets up kStreamBufferCount (16) streaming
            // buffers and the OpenAL sound; every later block is queued.
            if (self->mBufferCount == 1)
            {
                self->InitStreamingBuffersWithData(kStreamBufferCount, self->mOutputData.data(), bytes);
                self->InitOpenALSound();
            }
            else
                self->QueueSoundData(self->mOutputData.data(), bytes);
        }
        // A converter with nothing left that still answers 0 would otherwise loop for ever.
        if (status == kConverterNeedsMore || bytes == 0)
            break;
    }
    // Any packets the converter did not take are dropped before the next batch.
    self->mPendingPackets = 0;
    // Accumulated for DoStreamTask, which moves it into the position base at the start of the next
    // pass.
    self->mLastPassSeconds += self->mPendingDecodedSeconds;
}

OSStatus CMacSoundEffect::ACInputDataProc(AudioConverterRef, uint32_t* ioPackets, AudioBufferList* ioData,
                                          AudioStreamPacketDescription** outDescriptions, void* user)
{
    auto* self = static_cast<CMacSoundEffect*>(user);
    // All pending packets go out in one answer. The next request finds none and gets
    // kConverterNeedsMore, which ends the fill.
    if (self->mPendingPackets == 0 || self->mPendingData == nullptr)
    {
        *ioPackets = 0;
        return kConverterNeedsMore;
    }
    *ioPackets = self->mPendingPackets;
    ioData->mNumberBuffers = 1;
    ioData->mBuffers[0] = {self->mSourceFormat->mChannelsPerFrame, self->mPendingBytes,
                           const_cast<void*>(self->mPendingData)};
    // Packet descriptions are handed over only when the converter asks for them.
    if (outDescriptions != nullptr)
        *outDescriptions = self->mPacketDescriptions;
    self->mPendingPackets = 0;
    return kAudioNoErr;
}
