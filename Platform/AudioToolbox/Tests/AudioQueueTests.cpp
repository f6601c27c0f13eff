/*
 * Exercises the output queue through its public calls: rejection of unsupported formats, real-time
 * playback with a running-state listener, properties and parameters, and offline rendering with
 * volume applied. The helpers build 16-bit packed PCM descriptions and copy samples into queue
 * buffers. Callbacks and running-state changes are counted in atomics, which the queue's own
 * thread may update while the test reads them. Waits for a callback poll in 5 ms steps for up to
 * 400 steps, or 2 seconds.
 */
#include "AudioQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace audio_queue_tests
{
AudioStreamBasicDescription Pcm16(uint32_t channels, double rate)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // Each frame holds one 2-byte sample per channel, so stereo gives 4 bytes per frame and per
    // packet.
    format.mBytesPerPacket = 2 * channels;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 2 * channels;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 16;
    return format;
}

struct Played
{
    std::atomic<int> callbacks{0};
    std::atomic<int> runningChanges{0};
    std::atomic<bool> running{false};
};

void OnBuffer(void* user, AudioQueueRef, AudioQueueBufferRef)
{
    static_cast<Played*>(user)->callbacks++;
}

// Reads the state back through the property rather than trusting the notification, so running
// holds the value seen at callback time.
void OnRunning(void* user, AudioQueueRef queue, AudioQueuePropertyID)
{
    uint32_t value = 0;
    uint32_t size = 4;
    AudioQueueGetProperty(queue, kAudioQueueProperty_IsRunning, &value, &size);
    auto* played = static_cast<Played*>(user);
    played->running = value != 0;
    played->runningChanges++;
}

// The caller must make sure the buffer can hold samples.size() * 2 bytes. The byte size is set to
// exactly that amount.
void Fill(AudioQueueBufferRef buffer, const std::vector<int16_t>& samples)
{
    std::memcpy(buffer->mAudioData, samples.data(), samples.size() * 2);
    buffer->mAudioDataByteSize = uint32_t(samples.size() * 2);
}
} // namespace audio_queue_tests

using namespace audio_queue_tests;

TEST(AudioQueue, OnlyLinearPcmIsAccepted)
{
    AudioQueueRef queue = nullptr;
    AudioStreamBasicDescription format = Pcm16(2, 8000);
    // A bit depth of 24 is refused even though the format id is linear PCM.
    format.mBitsPerChannel = 24;
    EXPECT_EQ(AudioQueueNewOutput(&format, nullptr, nullptr, nullptr, nullptr, 0, &queue), kAudioErrUnsupportedFormat);
    format = Pcm16(2, 8000);
    format.mFormatID = kAudioFormatMPEGLayer3;
    EXPECT_EQ(AudioQueueNewOutput(&format, nullptr, nullptr, nullptr, nullptr, 0, &queue), kAudioErrUnsupportedFormat);
    // A failed creation leaves the output pointer null.
    EXPECT_EQ(queue, nullptr);
}

TEST(AudioQueue, PlaysInRealTimeAndReportsRunning)
{
    Played played;
    AudioQueueRef queue = nullptr;
    AudioStreamBasicDescription format = Pcm16(1, 8000);
    ASSERT_EQ(AudioQueueNewOutput(&format, OnBuffer, &played, nullptr, nullptr, 0, &queue), kAudioNoErr);
    ASSERT_EQ(AudioQueueAddPropertyListener(queue, kAudioQueueProperty_IsRunning, OnRunning, &played), kAudioNoErr);
    uint32_t size = 0;
    uint32_t packet = 0;
    uint32_t packetSize = 4;
    EXPECT_EQ(AudioQueueGetPropertySize(queue, kAudioQueueProperty_MaximumOutputPacketSize, &size), kAudioNoErr);
    // Mono 16-bit gives a largest packet of one 2-byte frame, and the property reports it in a
    // 4-byte uint32.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_MaximumOutputPacketSize, &packet, &packetSize),
              kAudioNoErr);
    EXPECT_EQ(packet, 2u);

    AudioQueueBufferRef buffer = nullptr;
    ASSERT_EQ(AudioQueueAllocateBuffer(queue, 1600, &buffer), kAudioNoErr);
    // 400 mono frames at 8000 Hz last 400 / 8000 = 50 ms and fill 800 of the 1600 bytes allocated.
    Fill(buffer, std::vector<int16_t>(400, 100)); // 50 ms
    ASSERT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), kAudioNoErr);
    // A buffer that is still queued cannot be enqueued a second time.
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), kAudioQueueErr_InvalidBuffer); // already queued
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(AudioQueueStart(queue, nullptr), kAudioNoErr);
    // The test expects the listener to have run before AudioQueueStart returns.
    EXPECT_TRUE(played.running.load());
    for (int i = 0; i < 400 && played.callbacks.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(played.callbacks.load(), 1);
    // Checks the pacing: 45 ms leaves a 5 ms margin under the 50 ms of audio.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_EQ(AudioQueueGetFramesPlayed(queue), 400u);

    EXPECT_EQ(AudioQueueSetParameter(queue, kAudioQueueParam_Volume, 0.25f), kAudioNoErr);
    EXPECT_EQ(AudioQueueSetParameter(queue, kAudioQueueParam_Pan, -0.5f), kAudioNoErr);
    float value = 0.0f;
    AudioQueueGetParameter(queue, kAudioQueueParam_Volume, &value);
    EXPECT_EQ(value, 0.25f);
    AudioQueueGetParameter(queue, kAudioQueueParam_Pan, &value);
    EXPECT_EQ(value, -0.5f);

    ASSERT_EQ(AudioQueueStop(queue, true), kAudioNoErr);
    EXPECT_FALSE(played.running.load());
    // One change at start and one at stop.
    EXPECT_EQ(played.runningChanges.load(), 2);
    EXPECT_EQ(AudioQueueDispose(queue, true), kAudioNoErr);
}

TEST(AudioQueue, OfflineRenderGivesPcmWithVolume)
{
    Played played;
    AudioQueueRef queue = nullptr;
    AudioStreamBasicDescription format = Pcm16(2, 8000);
    ASSERT_EQ(AudioQueueNewOutput(&format, OnBuffer, &played, nullptr, nullptr, 0, &queue), kAudioNoErr);
    AudioQueueBufferRef capture = nullptr;
    ASSERT_EQ(AudioQueueAllocateBuffer(queue, 4 * 100, &capture), kAudioNoErr);
    AudioTimeStamp time{0.0};
    // Rendering is refused until an offline format is set.
    EXPECT_EQ(AudioQueueOfflineRender(queue, &time, capture, 10), kAudioQueueErr_InvalidOfflineMode);

    AudioStreamBasicDescription offline = Pcm16(2, 8000);
    ASSERT_EQ(AudioQueueSetOfflineRenderFormat(queue, &offline, nullptr), kAudioNoErr);
    AudioQueueBufferRef buffer = nullptr;
    ASSERT_EQ(AudioQueueAllocateBuffer(queue, 4 * 60, &buffer), kAudioNoErr);
    std::vector<int16_t> samples;
    for (int f = 0; f < 60; ++f)
    {
        // Frame f holds f*100 on the left and -f*100 on the right, so at volume 0.5 the output
        // should be f*50 and -f*50.
        samples.push_back(int16_t(f * 100));
        samples.push_back(int16_t(-f * 100));
    }
    Fill(buffer, samples);
    ASSERT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), kAudioNoErr);
    AudioQueueSetParameter(queue, kAudioQueueParam_Volume, 0.5f);
    ASSERT_EQ(AudioQueueStart(queue, nullptr), kAudioNoErr);

    ASSERT_EQ(AudioQueueOfflineRender(queue, &time, capture, 40), kAudioNoErr);
    // 40 stereo frames at 4 bytes each give 160 bytes.
    ASSERT_EQ(capture->mAudioDataByteSize, 160u);
    const auto* out = static_cast<const int16_t*>(capture->mAudioData);
    // Frame 39 is the last frame of the first render: 3900 * 0.5 = 1950.
    EXPECT_EQ(out[2 * 39], 39 * 50);
    EXPECT_EQ(out[2 * 39 + 1], -39 * 50);
    EXPECT_EQ(played.callbacks.load(), 0); // the buffer is not used up yet
    ASSERT_EQ(AudioQueueOfflineRender(queue, &time, capture, 40), kAudioNoErr);
    EXPECT_EQ(capture->mAudioDataByteSize, 80u); // 20 frames were left
    // The second render resumes at frame 40: 4000 * 0.5 = 2000.
    EXPECT_EQ(out[0], 40 * 50);
    // All 60 frames of the enqueued buffer are now used up, so it comes back exactly once.
    EXPECT_EQ(played.callbacks.load(), 1);
    EXPECT_EQ(AudioQueueDispose(queue, true), kAudioNoErr);
}
