/*
 * Plays one audio track of a movie through an Audio Queue fed from its own reader output, and can
 * render that audio offline into a capture buffer for the caller. Init creates the queue, sizes
 * its buffer and adds the output to the shared reader. After the reader starts, PrepareForReading
 * allocates the read buffer and adds a running listener. StartQueue primes the queue with one
 * OutputCallback, and the queue calls OutputCallback again as buffers are used. The queue's user
 * data is a heap shared_ptr to the soundtrack, which ClearSound deletes last. Atomic flags are
 * shared between the caller's thread and the queue's callbacks.
 */
#include "Movies/KLVAVFMovieSoundtrack.h"

#include <algorithm>
#include <cstring>

namespace
{
// Buffer size bounds in bytes.
constexpr uint32_t kMaxBufferSize = 0x10000;
constexpr uint32_t kMinBufferSize = 0x4000;
} // namespace

KLVAVFMovieSoundtrack::~KLVAVFMovieSoundtrack()
{
    // The queue holds a reference: it is gone by now.
}

// Returns false when the track has no format description, the reader refuses the output, the queue
// cannot be made, or the largest packet size cannot be read; the reader gets the output only on
// success.
bool KLVAVFMovieSoundtrack::Init(const std::shared_ptr<AVAssetReader>& theReader, const AVAssetTrack& track)
{
    if (track.formatDescriptions.empty())
        return false;
    auto theOutput = AVAssetReaderTrackOutput::Make(track, 0);
    if (theOutput == nullptr || !theReader->CanAddOutput(*theOutput))
        return false;
    const CMAudioFormatDescription& format = track.formatDescriptions.front();
    const AudioStreamBasicDescription& description = format.streamDescription;

    // The object must be owned by a shared_ptr. Each failure path below deletes this reference;
    // after success, only ClearSound does.
    auto* reference = new std::shared_ptr<KLVAVFMovieSoundtrack>(shared_from_this());
    AudioQueueRef queue = nullptr;
    if (AudioQueueNewOutput(&description, OutputCallback, reference, nullptr, nullptr, 0, &queue) != kAudioNoErr)
    {
        delete reference;
        return false;
    }
    trackInited = false;
    numChannels = description.mChannelsPerFrame;
    frequency = uint32_t(description.mSampleRate);
    // Always 16, whatever the source; this matches the 16-bit samples SetupOfflineRender asks for.
    bitRate = 16;
    offlineRender = false;

    uint32_t maxPacketSize = 0;
    uint32_t size = sizeof(maxPacketSize);
    uint32_t propertySize = 0;
    // The value is read into a 4-byte integer, so a larger property is refused before it is
    // fetched.
    if (AudioQueueGetPropertySize(queue, kAudioQueueProperty_MaximumOutputPacketSize, &propertySize) != kAudioNoErr ||
        propertySize > 4 ||
        AudioQueueGetProperty(queue, kAudioQueueProperty_MaximumOutputPacketSize, &maxPacketSize, &size) != kAudioNoErr)
    {
        AudioQueueDispose(queue, true);
        delete reference;
        return false;
    }
    aqRef = queue;
    mQueueReference = reference;

    uint32_t bufferSize;
    // Half a second of largest packets: at 44100 Hz with 1024 frames per packet and a 1536-byte
    // largest packet, 44100 / 1024 × 0.5 × 1536 ≈ 33075 bytes, which lies within the bounds and is
    // kept.
    if (description.mFramesPerPacket != 0)
        bufferSize = uint32_t(description.mSampleRate / description.mFramesPerPacket * 0.5 * maxPacketSize);
    else
        bufferSize = std::max(maxPacketSize, kMaxBufferSize);
    // A size no larger than the largest packet passes the cap; for example, the
    // no-frames-per-packet case with a 0x20000-byte packet stays at 0x20000.
    if (bufferSize > kMaxBufferSize && bufferSize > maxPacketSize)
        bufferSize = kMaxBufferSize;
    if (bufferSize < kMinBufferSize)
        bufferSize = kMinBufferSize;
    buffSize = bufferSize;
    // Unknown packet size gives 0.
    numPackets = maxPacketSize != 0 ? bufferSize / maxPacketSize : 0;
    soundVBR = description.mBytesPerPacket == 0 || description.mFramesPerPacket == 0;
    currentPacket = 0;
    if (!format.magicCookie.empty())
        AudioQueueSetProperty(queue, kAudioQueueProperty_MagicCookie, format.magicCookie.data(),
                              uint32_t(format.magicCookie.size()));
    reader = theReader;
    output = theOutput;
    reader->AddOutput(output);
    return true;
}

void KLVAVFMovieSoundtrack::PrepareForReading()
{
    // Does nothing without a queue. If allocation fails, aqReadBuffer stays null and StartQueue
    // skips priming.
    if (aqRef == nullptr)
        return;
    AudioQueueBufferRef buffer = nullptr;
    if (AudioQueueAllocateBuffer(aqRef, buffSize.load(), &buffer) == kAudioNoErr)
        aqReadBuffer = buffer;
    trackEnabled = true;
    SetVolume(1.0f);
    // The listener gets the raw pointer, not the queue's shared reference.
    AudioQueueAddPropertyListener(aqRef, kAudioQueueProperty_IsRunning, ListenerProc, this);
}

OSStatus KLVAVFMovieSoundtrack::StartQueue()
{
    if (aqRef == nullptr)
        return kAudioParamErr;
    OSStatus status = AudioQueueStart(aqRef, nullptr);
    if (status != kAudioNoErr)
        return status;
    // Priming happens on the first successful start only. When capture is set up, offline render
    // begins at sample time 0 with 0 frames; then the read buffer is filled and enqueued through
    // OutputCallback. trackInited keeps later resumes from priming again.
    if (!trackInited.load())
    {
        if (offlineRender.load() && aqCaptureBuffer != nullptr)
        {
            captureSampleTime = 0.0;
            AudioTimeStamp time{0.0};
            AudioQueueOfflineRender(aqRef, &time, aqCaptureBuffer, 0);
        }
        if (AudioQueueBufferRef buffer = aqReadBuffer.load())
            OutputCallback(mQueueReference, aqRef, buffer);
        trackInited = true;
    }
    return kAudioNoErr;
}

void KLVAVFMovieSoundtrack::StartSound()
{
    // A disabled track starts only while offline render is on, and a playing track is not started
    // again.
    if ((!trackEnabled.load() && !offlineRender.load()) || soundPlaying.load() || StartQueue() != kAudioNoErr)
        return;
    soundPlaying = true;
    soundPaused = false;
}

void KLVAVFMovieSoundtrack::PauseSound(bool pause)
{
    // Once the track's data has ended, pause and resume are ignored; a resume goes through
    // StartQueue.
    if ((!trackEnabled.load() && !offlineRender.load()) || soundDone.load() || aqRef == nullptr)
        return;
    if (pause)
    {
        if (soundPlaying.load() && AudioQueuePause(aqRef) == kAudioNoErr)
            soundPaused = true;
    }
    else if (StartQueue() == kAudioNoErr)
        soundPaused = false;
}

void KLVAVFMovieSoundtrack::ClearSound()
{
    if (aqRef != nullptr)
    {
        // Stops at once rather than playing out what is queued, then disposes synchronously.
        if (soundPlaying.load())
            AudioQueueStop(aqRef, true);
        AudioQueueDispose(aqRef, true); // frees the buffers too
        aqRef = nullptr;
    }
    aqReadBuffer = nullptr;
    aqCaptureBuffer = nullptr;
    output.reset();
    reader.reset();
    numPackets = 0;
    currentPacket = 0;
    buffSize = 0;
    captureBuffSize = 0;
    soundVBR = false;
    soundPlaying = false;
    soundDone = true;
    trackEnabled = true;
    // The queue's reference goes last: it may be the one keeping this object alive.
    std::shared_ptr<KLVAVFMovieSoundtrack>* reference = mQueueReference;
    mQueueReference = nullptr;
    delete reference;
}

std::shared_ptr<CMSampleBuffer> KLVAVFMovieSoundtrack::CopyNextAudioBuffer()
{
    std::shared_ptr<AVAssetReader> theReader = reader;
    std::shared_ptr<AVAssetReaderTrackOutput> theOutput = output;
    if (theReader == nullptr || theOutput == nullptr)
        return nullptr;
    // Takes the reader's lock for the same reason as the video side: ResetReader cancels under it.
    std::lock_guard hold(theReader->GetLock());
    if (theReader->GetStatus() != AVAssetReaderStatus::Reading)
        return nullptr;
    return theOutput->CopyNextSampleBuffer();
}

// Called on the queue's thread, and once directly from StartQueue.
void KLVAVFMovieSoundtrack::OutputCallback(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer)
{
    auto* reference = static_cast<std::shared_ptr<KLVAVFMovieSoundtrack>*>(user);
    if (reference == nullptr || *reference == nullptr)
        return;
    KLVAVFMovieSoundtrack& track = **reference;
    std::shared_ptr<CMSampleBuffer> sample = track.CopyNextAudioBuffer();
    // A null or empty sample ends the track: the queue stops after playing what it holds, and
    // soundDone blocks later pause and resume calls.
    if (sample == nullptr || sample->data.empty())
    {
        AudioQueueStop(queue, false);
        track.soundDone = true;
        return;
    }
    const uint32_t size = uint32_t(sample->data.size());
    // A sample larger than the buffer gets a new buffer, and the track records it. If that
    // allocation fails, only the old buffer's capacity is copied and the rest of the sample is
    // dropped.
    if (buffer->mAudioDataBytesCapacity < size)
    {
        AudioQueueBufferRef larger = nullptr;
        if (AudioQueueAllocateBuffer(queue, size, &larger) == kAudioNoErr)
        {
            AudioQueueFreeBuffer(queue, buffer);
            track.aqReadBuffer = larger;
            track.buffSize = size;
            buffer = larger;
        }
    }
    const uint32_t copied = std::min(size, buffer->mAudioDataBytesCapacity);
    std::memcpy(buffer->mAudioData, sample->data.data(), copied);
    buffer->mAudioDataByteSize = copied;
    if (AudioQueueEnqueueBuffer(queue, buffer, uint32_t(sample->packetDescriptions.size()),
                                sample->packetDescriptions.data()) == kAudioNoErr)
        track.currentPacket += uint32_t(sample->packetDescriptions.size());
}

void KLVAVFMovieSoundtrack::ListenerProc(void* user, AudioQueueRef queue, AudioQueuePropertyID property)
{
    auto* track = static_cast<KLVAVFMovieSoundtrack*>(user);
    uint32_t running = 0;
    uint32_t size = sizeof(running);
    // Mirrors the queue's running state into soundPlaying, so it turns false on its own once the
    // queue stops at the end of the data.
    if (track != nullptr && property == kAudioQueueProperty_IsRunning &&
        AudioQueueGetProperty(queue, kAudioQueueProperty_IsRunning, &running, &size) == kAudioNoErr)
        track->soundPlaying = running != 0;
}

void KLVAVFMovieSoundtrack::SetupOfflineRender(bool enable)
{
    if (aqRef == nullptr)
        return;
    if (enable)
    {
        // 16-bit signed, packed, interleaved PCM at the track's rate; one channel gets a mono
        // layout, and any other count gets a stereo layout.
        AudioStreamBasicDescription format{};
        format.mSampleRate = frequency;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        format.mBytesPerPacket = 2 * numChannels;
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = 2 * numChannels;
        format.mChannelsPerFrame = numChannels;
        format.mBitsPerChannel = 16;
        AudioChannelLayout layout{numChannels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo, 0, 0};
        if (AudioQueueSetOfflineRenderFormat(aqRef, &format, &layout) != kAudioNoErr)
            return;
        offlineRender = true;
        // Half the read buffer: a 33075-byte buffer gives 16537 bytes. The capture buffer is
        // allocated once and reused when offline render is enabled again; disabling keeps it.
        captureBuffSize = buffSize.load() / 2;
        if (aqCaptureBuffer == nullptr && captureBuffSize != 0)
        {
            AudioQueueBufferRef buffer = nullptr;
            if (AudioQueueAllocateBuffer(aqRef, captureBuffSize, &buffer) == kAudioNoErr)
                aqCaptureBuffer = buffer;
        }
    }
    else
    {
        AudioQueueSetOfflineRenderFormat(aqRef, nullptr, nullptr);
        offlineRender = false;
    }
}

uint32_t KLVAVFMovieSoundtrack::CopyBuffer(void* buffer, uint32_t size)
{
    if (!offlineRender.load() || aqCaptureBuffer == nullptr || soundPaused.load() || soundDone.load() ||
        buffer == nullptr || numChannels == 0)
        return 0;
    const uint32_t frameBytes = 2 * numChannels;
    // Renders as many whole frames as the capture buffer holds: stereo has 4 bytes per frame, so
    // 16537 bytes give 4134 frames.
    const uint32_t frames = captureBuffSize / frameBytes;
    AudioTimeStamp time{captureSampleTime};
    if (AudioQueueOfflineRender(aqRef, &time, aqCaptureBuffer, frames) != kAudioNoErr)
        return 0;
    const uint32_t rendered = aqCaptureBuffer->mAudioDataByteSize;
    // The sample time advances by the frames rendered, so the next call continues where this one
    // ended.
    captureSampleTime += double(rendered / frameBytes);
    if (rendered < frameBytes)
        return 0;
    // At most size bytes are copied; the rest of the render is dropped.
    const uint32_t copied = std::min(size, rendered);
    std::memcpy(buffer, aqCaptureBuffer->mAudioData, copied);
    return copied;
}

void KLVAVFMovieSoundtrack::SetVolume(float theVolume)
{
    // The stored volume is what UnmuteSoundtrack and seeking restore; SetQueueVolume alone leaves
    // it unchanged.
    volume = theVolume;
    SetQueueVolume(theVolume);
}

void KLVAVFMovieSoundtrack::SetQueueVolume(float theVolume)
{
    if (aqRef != nullptr)
        AudioQueueSetParameter(aqRef, kAudioQueueParam_Volume, theVolume);
}

float KLVAVFMovieSoundtrack::GetQueueVolume() const
{
    // Stays 0 without a queue.
    AudioQueueParameterValue value = 0.0f;
    if (aqRef != nullptr)
        AudioQueueGetParameter(aqRef, kAudioQueueParam_Volume, &value);
    return value;
}

void KLVAVFMovieSoundtrack::SetPan(float pan)
{
    if (aqRef != nullptr)
        AudioQueueSetParameter(aqRef, kAudioQueueParam_Pan, pan);
}
