/*
 * Runs an output audio queue whose buffers are consumed in one of two ways. A worker thread plays
 * them in real time, waiting out each buffer's duration and then returning it through the output
 * callback. Once an offline format is set, AudioQueueOfflineRender consumes them on demand
 * instead. One mutex guards every field, and each state change notifies the condition variable so
 * PlayLoop re-checks its wait conditions. The queue owns every buffer it allocates and frees all
 * of them on Dispose. Output callbacks and IsRunning listeners are called with the mutex released,
 * so they may call back into the queue.
 */
#include "AudioQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

struct AudioQueueObject
{
    // Validated by IsSupported and fixed for the queue's life.
    AudioStreamBasicDescription format{};
    AudioQueueOutputCallback callback = nullptr;
    void* user = nullptr;

    // Guards every field below, including which buffers sit in queued and buffers.
    std::mutex lock;
    // Notified after each change PlayLoop waits on: enqueue, start, pause, stop, offline mode and
    // dispose.
    std::condition_variable changed;
    // Runs PlayLoop from creation until Dispose.
    std::thread thread;
    // Buffers in play order; Enqueue keeps each one here at most once.
    std::deque<AudioQueueBufferRef> queued;
    // Lets Enqueue, Free and OfflineRender reject pointers the queue did not allocate, and lets
    // Dispose free whatever remains.
    std::set<AudioQueueBufferRef> buffers; // every buffer allocated on the queue
    bool running = false;
    // Set only by Dispose, to end PlayLoop.
    bool quit = false;
    // Applied by AudioQueueOfflineRender; kept in 0 to 1.
    float volume = 1.0f;
    float pan = 0.0f;
    // While set, PlayLoop leaves queued alone and only AudioQueueOfflineRender consumes buffers.
    std::optional<AudioStreamBasicDescription> offlineFormat;
    uint32_t offlineOffset = 0; // bytes of the front buffer already rendered offline
    // Frames consumed by both PlayLoop and AudioQueueOfflineRender.
    uint64_t framesPlayed = 0;
    std::vector<uint8_t> cookie;
    // Callbacks for IsRunning; the same pair may appear more than once.
    std::vector<std::pair<AudioQueuePropertyListenerProc, void*>> listeners;
};

namespace
{
bool IsSupported(const AudioStreamBasicDescription& format)
{
    // The negated range test also rejects a NaN rate, since every comparison with NaN is false.
    if (format.mFormatID != kAudioFormatLinearPCM || format.mChannelsPerFrame == 0 || format.mChannelsPerFrame > 8 ||
        !(format.mSampleRate >= 1.0 && format.mSampleRate <= 384000.0) ||
        (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0 || format.mFramesPerPacket != 1)
        return false;
    const bool isFloat = (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    const uint32_t bits = format.mBitsPerChannel;
    if (!(isFloat ? bits == 32 : bits == 16))
        return false;
    // The frame size must be exact: stereo 32-bit float needs 8 bytes per frame and per packet.
    return format.mBytesPerFrame == bits / 8 * format.mChannelsPerFrame && format.mBytesPerPacket == format.mBytesPerFrame;
}

void NotifyRunning(AudioQueueObject* queue)
{
    // The copy is taken under the lock and called without it, so a listener can query the queue
    // without deadlocking on the non-recursive mutex.
    std::vector<std::pair<AudioQueuePropertyListenerProc, void*>> listeners;
    {
        std::lock_guard hold(queue->lock);
        listeners = queue->listeners;
    }
    for (const auto& [proc, user] : listeners)
        proc(user, queue, kAudioQueueProperty_IsRunning);
}

// The sample at `index` of a frame's bytes as a float in -1 ... 1.
float ReadSample(const AudioStreamBasicDescription& format, const uint8_t* frame, uint32_t channel)
{
    if ((format.mFormatFlags & kAudioFormatFlagIsFloat) != 0)
    {
        float value;
        std::memcpy(&value, frame + channel * 4, 4);
        // NaN or infinite float samples become silence.
        return std::isfinite(value) ? value : 0.0f;
    }
    int16_t value;
    std::memcpy(&value, frame + channel * 2, 2);
    // -32768 maps to exactly -1, and 32767 to just under 1.
    return float(value) / 32768.0f;
}

void PlayLoop(AudioQueueObject* queue)
{
    std::unique_lock hold(queue->lock);
    while (!queue->quit)
    {
        // Sleeps until there is a buffer to play in real-time mode, or until Dispose.
        queue->changed.wait(hold, [queue]
                            { return queue->quit || (queue->running && !queue->offlineFormat && !queue->queued.empty()); });
        if (queue->quit)
            break;
        AudioQueueBufferRef buffer = queue->queued.front();
        // Playing time counts whole frames only: 4410 frames at 44100 Hz last 0.1 s.
        const uint32_t frames = buffer->mAudioDataByteSize / queue->format.mBytesPerFrame;
        const auto length = std::chrono::duration<double>(double(frames) / queue->format.mSampleRate);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(length);
        // Played in real time; a pause or stop meanwhile keeps the buffer (or drops it, when stopped).
        bool interrupted = queue->changed.wait_until(
            hold, end, [queue] { return queue->quit || !queue->running || queue->offlineFormat.has_value(); });
        // Pause, stop, offline mode or dispose during the wait leaves the buffer unreturned, as
        // does the buffer being freed or the queue being cleared and refilled. After a pause the
        // buffer's full length is waited out again.
        if (interrupted || queue->queued.empty() || queue->queued.front() != buffer)
            continue;
        queue->queued.pop_front();
        queue->framesPlayed += frames;
        AudioQueueOutputCallback callback = queue->callback;
        void* user = queue->user;
        // Unlocked around the callback so that it can re-enqueue the buffer.
        hold.unlock();
        if (callback != nullptr)
            callback(user, queue, buffer);
        hold.lock();
    }
}
} // namespace

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* format, AudioQueueOutputCallback callback, void* user,
                             void*, const char*, uint32_t flags, AudioQueueRef* outQueue)
{
    // Only flags of 0 are accepted.
    if (format == nullptr || outQueue == nullptr || flags != 0)
        return kAudioParamErr;
    *outQueue = nullptr;
    if (!IsSupported(*format))
        return kAudioErrUnsupportedFormat;
    auto* queue = new AudioQueueObject();
    queue->format = *format;
    queue->callback = callback;
    queue->user = user;
    // Started only after the fields are set, because PlayLoop reads them.
    queue->thread = std::thread(PlayLoop, queue);
    *outQueue = queue;
    return kAudioNoErr;
}

OSStatus AudioQueueDispose(AudioQueueRef queue, bool)
{
    if (queue == nullptr)
        return kAudioParamErr;
    bool wasRunning;
    {
        std::lock_guard hold(queue->lock);
        wasRunning = queue->running;
        queue->running = false;
        queue->quit = true;
        // Queued buffers are dropped without their callback.
        queue->queued.clear();
    }
    queue->changed.notify_all();
    if (wasRunning)
        NotifyRunning(queue);
    // A thread cannot join itself, so a Dispose called from the output callback detaches PlayLoop
    // instead.
    if (queue->thread.get_id() == std::this_thread::get_id())
        queue->thread.detach();
    else
        queue->thread.join();
    // Frees every buffer allocated and not yet freed, whether queued or held by the caller.
    for (AudioQueueBufferRef buffer : queue->buffers)
    {
        delete[] static_cast<uint8_t*>(buffer->mAudioData);
        delete[] buffer->mPacketDescriptions;
        delete buffer;
    }
    delete queue;
    return kAudioNoErr;
}

OSStatus AudioQueueAllocateBufferWithPacketDescriptions(AudioQueueRef queue, uint32_t capacity, uint32_t descriptions,
                                                        AudioQueueBufferRef* outBuffer)
{
    // Capacity must be from 1 byte to 64 MiB, and descriptions at most 1048576.
    if (queue == nullptr || outBuffer == nullptr || capacity == 0 || capacity > (64u << 20) ||
        descriptions > (1u << 20))
        return kAudioParamErr;
    auto* buffer = new AudioQueueBuffer{};
    buffer->mAudioDataBytesCapacity = capacity;
    // Zero-filled.
    buffer->mAudioData = new uint8_t[capacity]();
    buffer->mPacketDescriptionCapacity = descriptions;
    buffer->mPacketDescriptions = descriptions != 0 ? new AudioStreamPacketDescription[descriptions]() : nullptr;
    std::lock_guard hold(queue->lock);
    // Registered so that later calls can validate the pointer.
    queue->buffers.insert(buffer);
    *outBuffer = buffer;
    return kAudioNoErr;
}

OSStatus AudioQueueAllocateBuffer(AudioQueueRef queue, uint32_t capacity, AudioQueueBufferRef* outBuffer)
{
    return AudioQueueAllocateBufferWithPacketDescriptions(queue, capacity, 0, outBuffer);
}

OSStatus AudioQueueFreeBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer)
{
    if (queue == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(queue->lock);
    // The pointer is looked up before it is touched, so an unknown one is refused with
    // kAudioQueueErr_InvalidBuffer.
    if (queue->buffers.erase(buffer) == 0)
        return kAudioQueueErr_InvalidBuffer;
    // Also removed from the play order; PlayLoop's front check notices if it was being played.
    queue->queued.erase(std::remove(queue->queued.begin(), queue->queued.end(), buffer), queue->queued.end());
    delete[] static_cast<uint8_t*>(buffer->mAudioData);
    delete[] buffer->mPacketDescriptions;
    delete buffer;
    return kAudioNoErr;
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer, uint32_t, const AudioStreamPacketDescription*)
{
    if (queue == nullptr)
        return kAudioParamErr;
    {
        std::lock_guard hold(queue->lock);
        // Refuses foreign buffers, a byte size over capacity, and a buffer that is already
        // waiting.
        if (queue->buffers.count(buffer) == 0 || buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity ||
            std::find(queue->queued.begin(), queue->queued.end(), buffer) != queue->queued.end())
            return kAudioQueueErr_InvalidBuffer;
        // Less than one frame, such as 3 bytes in a 4-byte stereo format, counts as empty.
        if (buffer->mAudioDataByteSize < queue->format.mBytesPerFrame)
            return kAudioQueueErr_BufferEmpty;
        queue->queued.push_back(buffer);
    }
    // Wakes PlayLoop, which may be waiting for a buffer.
    queue->changed.notify_all();
    return kAudioNoErr;
}

OSStatus AudioQueueStart(AudioQueueRef queue, const AudioTimeStamp*)
{
    if (queue == nullptr)
        return kAudioParamErr;
    bool started;
    {
        std::lock_guard hold(queue->lock);
        // Listeners hear only the change from stopped to running, not a repeated start.
        started = !queue->running;
        queue->running = true;
    }
    queue->changed.notify_all();
    if (started)
        NotifyRunning(queue);
    return kAudioNoErr;
}

OSStatus AudioQueuePause(AudioQueueRef queue)
{
    if (queue == nullptr)
        return kAudioParamErr;
    {
        std::lock_guard hold(queue->lock);
        // The queue keeps its buffers, and listeners are not told of a pause.
        queue->running = false;
    }
    queue->changed.notify_all();
    return kAudioNoErr;
}

OSStatus AudioQueueStop(AudioQueueRef queue, bool)
{
    if (queue == nullptr)
        return kAudioParamErr;
    bool stopped;
    {
        std::lock_guard hold(queue->lock);
        stopped = queue->running;
        queue->running = false;
        // Dropped buffers get no callback, and offline rendering restarts at the start of the next
        // buffer.
        queue->queued.clear();
        queue->offlineOffset = 0;
    }
    queue->changed.notify_all();
    if (stopped)
        NotifyRunning(queue);
    return kAudioNoErr;
}

OSStatus AudioQueueSetParameter(AudioQueueRef queue, AudioQueueParameterID parameter, AudioQueueParameterValue value)
{
    // Non-finite values are refused outright; others are clamped, so volume 1.5 becomes 1.0 and
    // pan -2 becomes -1.
    if (queue == nullptr || !std::isfinite(value))
        return kAudioParamErr;
    std::lock_guard hold(queue->lock);
    if (parameter == kAudioQueueParam_Volume)
        queue->volume = std::clamp(value, 0.0f, 1.0f);
    else if (parameter == kAudioQueueParam_Pan)
        queue->pan = std::clamp(value, -1.0f, 1.0f);
    else
        return kAudioQueueErr_InvalidParameter;
    return kAudioNoErr;
}

OSStatus AudioQueueGetParameter(AudioQueueRef queue, AudioQueueParameterID parameter, AudioQueueParameterValue* outValue)
{
    if (queue == nullptr || outValue == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(queue->lock);
    if (parameter == kAudioQueueParam_Volume)
        *outValue = queue->volume;
    else if (parameter == kAudioQueueParam_Pan)
        *outValue = queue->pan;
    else
        return kAudioQueueErr_InvalidParameter;
    return kAudioNoErr;
}

OSStatus AudioQueueGetPropertySize(AudioQueueRef queue, AudioQueuePropertyID property, uint32_t* outSize)
{
    if (queue == nullptr || outSize == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(queue->lock);
    switch (property)
    {
    // Both are one 4-byte unsigned value.
    case kAudioQueueProperty_IsRunning:
    case kAudioQueueProperty_MaximumOutputPacketSize:
        *outSize = 4;
        return kAudioNoErr;
    // The current cookie length, which is 0 until one is set.
    case kAudioQueueProperty_MagicCookie:
        *outSize = uint32_t(queue->cookie.size());
        return kAudioNoErr;
    default:
        return kAudioQueueErr_InvalidProperty;
    }
}

OSStatus AudioQueueGetProperty(AudioQueueRef queue, AudioQueuePropertyID property, void* data, uint32_t* ioSize)
{
    if (queue == nullptr || data == nullptr || ioSize == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(queue->lock);
    uint32_t value = 0;
    switch (property)
    {
    case kAudioQueueProperty_IsRunning:
        value = queue->running ? 1 : 0;
        break;
    case kAudioQueueProperty_MaximumOutputPacketSize:
        // With one frame per packet this is the frame size, e.g. 4 for 16-bit stereo.
        value = queue->format.mBytesPerPacket;
        break;
    case kAudioQueueProperty_MagicCookie:
        // The whole cookie is written or nothing; a buffer that is too small leaves data
        // untouched.
        if (*ioSize < queue->cookie.size())
            return kAudioQueueErr_InvalidPropertySize;
        std::memcpy(data, queue->cookie.data(), queue->cookie.size());
        *ioSize = uint32_t(queue->cookie.size());
        return kAudioNoErr;
    default:
        return kAudioQueueErr_InvalidProperty;
    }
    // Scalar properties need 4 bytes and always report exactly 4.
    if (*ioSize < 4)
        return kAudioQueueErr_InvalidPropertySize;
    std::memcpy(data, &value, 4);
    *ioSize = 4;
    return kAudioNoErr;
}

OSStatus AudioQueueSetProperty(AudioQueueRef queue, AudioQueuePropertyID property, const void* data, uint32_t size)
{
    if (queue == nullptr || (data == nullptr && size != 0))
        return kAudioParamErr;
    if (property != kAudioQueueProperty_MagicCookie)
        return kAudioQueueErr_InvalidProperty;
    std::lock_guard hold(queue->lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Replaces any earlier cookie; a null pointer with size 0 clears it.
    queue->cookie.assign(bytes, bytes + size);
    return kAudioNoErr;
}

OSStatus AudioQueueAddPropertyListener(AudioQueueRef queue, AudioQueuePropertyID property,
                                       AudioQueuePropertyListenerProc proc, void* user)
{
    if (queue == nullptr || proc == nullptr)
        return kAudioParamErr;
    // Only IsRunning has listeners.
    if (property != kAudioQueueProperty_IsRunning)
        return kAudioQueueErr_InvalidProperty;
    std::lock_guard hold(queue->lock);
    // Adding the same pair twice makes it get called twice.
    queue->listeners.emplace_back(proc, user);
    return kAudioNoErr;
}

OSStatus AudioQueueRemovePropertyListener(AudioQueueRef queue, AudioQueuePropertyID, AudioQueuePropertyListenerProc proc,
                                          void* user)
{
    if (queue == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(queue->lock);
    auto& list = queue->listeners;
    // Removes every entry matching both proc and user; the property argument plays no part.
    list.erase(std::remove(list.begin(), list.end(), std::make_pair(proc, user)), list.end());
    return kAudioNoErr;
}

OSStatus AudioQueueSetOfflineRenderFormat(AudioQueueRef queue, const AudioStreamBasicDescription* format,
                                          const AudioChannelLayout*)
{
    if (queue == nullptr)
        return kAudioParamErr;
    {
        std::lock_guard hold(queue->lock);
        // A null format leaves offline mode and lets PlayLoop resume.
        if (format == nullptr)
            queue->offlineFormat.reset();
        else
        {
            const AudioStreamBasicDescription& f = *format;
            // Output must be 16-bit signed PCM of one frame per packet with the queue's channel
            // count and rate, e.g. 4 bytes per frame for stereo. Only volume and sample type
            // change on the way.
            if (f.mFormatID != kAudioFormatLinearPCM || f.mBitsPerChannel != 16 ||
                (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) == 0 ||
                f.mChannelsPerFrame != queue->format.mChannelsPerFrame || f.mBytesPerFrame != 2 * f.mChannelsPerFrame ||
                f.mFramesPerPacket != 1 || f.mSampleRate != queue->format.mSampleRate)
                return kAudioErrUnsupportedFormat;
            queue->offlineFormat = f;
        }
        // Rendering restarts at the first byte of the front buffer.
        queue->offlineOffset = 0;
    }
    // Wakes PlayLoop so that it gives up a buffer it was timing once offline mode begins.
    queue->changed.notify_all();
    return kAudioNoErr;
}

OSStatus AudioQueueOfflineRender(AudioQueueRef queue, const AudioTimeStamp* timeStamp, AudioQueueBufferRef buffer,
                                 uint32_t frames)
{
    if (queue == nullptr || timeStamp == nullptr || buffer == nullptr)
        return kAudioParamErr;
    std::unique_lock hold(queue->lock);
    if (!queue->offlineFormat)
        return kAudioQueueErr_InvalidOfflineMode;
    if (queue->buffers.count(buffer) == 0)
        return kAudioQueueErr_InvalidBuffer;
    const AudioStreamBasicDescription& source = queue->format;
    const uint32_t channels = source.mChannelsPerFrame;
    // Clamped to whole output frames: 4096 bytes of stereo room allow 1024 frames.
    frames = std::min(frames, buffer->mAudioDataBytesCapacity / (2 * channels));
    auto* out = static_cast<uint8_t*>(buffer->mAudioData);
    uint32_t rendered = 0;
    std::vector<AudioQueueBufferRef> used;
    // Nothing renders unless the queue is started, and a result of 0 frames still returns success.
    while (rendered < frames && queue->running && !queue->queued.empty())
    {
        AudioQueueBufferRef front = queue->queued.front();
        const auto* in = static_cast<const uint8_t*>(front->mAudioData);
        // offlineOffset carries a partly rendered front buffer over to the next call.
        while (rendered < frames && queue->offlineOffset + source.mBytesPerFrame <= front->mAudioDataByteSize)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                float value = ReadSample(source, in + queue->offlineOffset, c) * queue->volume;
                // The scaled sample is clamped so that 1.0 gives 32767 and -1.0 gives -32768; 0.5
                // gives 16384.
                auto sample = int16_t(std::lround(std::clamp(value, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
                std::memcpy(out + (size_t(rendered) * channels + c) * 2, &sample, 2);
            }
            queue->offlineOffset += source.mBytesPerFrame;
            ++rendered;
        }
        // A remainder shorter than one frame counts as done, so trailing partial bytes are
        // skipped.
        if (queue->offlineOffset + source.mBytesPerFrame > front->mAudioDataByteSize)
        {
            queue->queued.pop_front();
            queue->offlineOffset = 0;
            used.push_back(front);
        }
    }
    buffer->mAudioDataByteSize = rendered * 2 * channels;
    queue->framesPlayed += rendered;
    // Used buffers are returned in play order once the lock is released.
    AudioQueueOutputCallback callback = queue->callback;
    void* user = queue->user;
    hold.unlock();
    if (callback != nullptr)
        for (AudioQueueBufferRef done : used)
            callback(user, queue, done);
    return kAudioNoErr;
}

uint64_t AudioQueueGetFramesPlayed(AudioQueueRef queue)
{
    // Locked because PlayLoop updates the count from its own thread.
    std::lock_guard hold(queue->lock);
    return queue->framesPlayed;
}

uint32_t AudioQueueGetMagicCookieSize(AudioQueueRef queue)
{
    std::lock_guard hold(queue->lock);
    // Same value as the MagicCookie property size.
    return uint32_t(queue->cookie.size());
}
