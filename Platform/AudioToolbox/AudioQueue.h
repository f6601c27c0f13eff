#pragma once

#include "AudioTypes.h"

#include <cstdint>

// Output audio queues of linear PCM (16-bit signed or 32-bit float, interleaved). A started queue plays its
// enqueued buffers into the null sink on a thread of its own at the sample rate's pace and hands each played
// buffer back through the output callback. With an offline render format set, nothing plays by itself:
// AudioQueueOfflineRender pulls the enqueued audio as 16-bit PCM instead.
using AudioQueueRef = struct AudioQueueObject*;
using AudioQueuePropertyID = uint32_t;
using AudioQueueParameterID = uint32_t;
using AudioQueueParameterValue = float;

struct AudioQueueBuffer
{
    uint32_t mAudioDataBytesCapacity;
    void* mAudioData;
    uint32_t mAudioDataByteSize;
    void* mUserData;
    uint32_t mPacketDescriptionCapacity;
    AudioStreamPacketDescription* mPacketDescriptions;
    uint32_t mPacketDescriptionCount;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

using AudioQueueOutputCallback = void (*)(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer);
using AudioQueuePropertyListenerProc = void (*)(void* user, AudioQueueRef queue, AudioQueuePropertyID property);

struct AudioChannelLayout
{
    uint32_t mChannelLayoutTag;
    uint32_t mChannelBitmap;
    uint32_t mNumberChannelDescriptions;
};
inline constexpr uint32_t kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr uint32_t kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;

inline constexpr AudioQueuePropertyID kAudioQueueProperty_IsRunning = AudioFourCC("aqrn");            // uint32
inline constexpr AudioQueuePropertyID kAudioQueueProperty_MaximumOutputPacketSize = AudioFourCC("xops"); // uint32
inline constexpr AudioQueuePropertyID kAudioQueueProperty_MagicCookie = AudioFourCC("aqmc");          // bytes
inline constexpr AudioQueueParameterID kAudioQueueParam_Volume = 1;
inline constexpr AudioQueueParameterID kAudioQueueParam_Pan = 13;

inline constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687;
inline constexpr OSStatus kAudioQueueErr_BufferEmpty = -66686;
inline constexpr OSStatus kAudioQueueErr_InvalidProperty = -66683;
inline constexpr OSStatus kAudioQueueErr_InvalidPropertySize = -66682;
inline constexpr OSStatus kAudioQueueErr_InvalidParameter = -66681;
inline constexpr OSStatus kAudioQueueErr_InvalidOfflineMode = -66626;
inline constexpr OSStatus kAudioQueueErr_DisposalPending = -66678;

// `runLoop` and `runLoopMode` are ignored: callbacks run on the queue's own thread.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* format, AudioQueueOutputCallback callback,
                             void* user, void* runLoop, const char* runLoopMode, uint32_t flags,
                             AudioQueueRef* outQueue);
OSStatus AudioQueueDispose(AudioQueueRef queue, bool immediate);
OSStatus AudioQueueAllocateBuffer(AudioQueueRef queue, uint32_t capacity, AudioQueueBufferRef* outBuffer);
OSStatus AudioQueueAllocateBufferWithPacketDescriptions(AudioQueueRef queue, uint32_t capacity,
                                                        uint32_t descriptions, AudioQueueBufferRef* outBuffer);
OSStatus AudioQueueFreeBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer);
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer, uint32_t descriptionCount,
                                 const AudioStreamPacketDescription* descriptions);
OSStatus AudioQueueStart(AudioQueueRef queue, const AudioTimeStamp* startTime);
OSStatus AudioQueuePause(AudioQueueRef queue);
OSStatus AudioQueueStop(AudioQueueRef queue, bool immediate);
OSStatus AudioQueueSetParameter(AudioQueueRef queue, AudioQueueParameterID parameter, AudioQueueParameterValue value);
OSStatus AudioQueueGetParameter(AudioQueueRef queue, AudioQueueParameterID parameter,
                                AudioQueueParameterValue* outValue);
OSStatus AudioQueueGetPropertySize(AudioQueueRef queue, AudioQueuePropertyID property, uint32_t* outSize);
OSStatus AudioQueueGetProperty(AudioQueueRef queue, AudioQueuePropertyID property, void* data, uint32_t* ioSize);
OSStatus AudioQueueSetProperty(AudioQueueRef queue, AudioQueuePropertyID property, const void* data, uint32_t size);
OSStatus AudioQueueAddPropertyListener(AudioQueueRef queue, AudioQueuePropertyID property,
                                       AudioQueuePropertyListenerProc proc, void* user);
OSStatus AudioQueueRemovePropertyListener(AudioQueueRef queue, AudioQueuePropertyID property,
                                          AudioQueuePropertyListenerProc proc, void* user);
// `format` null switches offline rendering off. The format must be 16-bit signed packed PCM at the queue's
// rate and channel count.
OSStatus AudioQueueSetOfflineRenderFormat(AudioQueueRef queue, const AudioStreamBasicDescription* format,
                                          const AudioChannelLayout* layout);
// Renders up to `frames` frames into `buffer` (its byte size is set to what was rendered), with volume
// applied. Buffers used up go back through the output callback on the calling thread.
OSStatus AudioQueueOfflineRender(AudioQueueRef queue, const AudioTimeStamp* timeStamp, AudioQueueBufferRef buffer,
                                 uint32_t frames);

// Test surface: frames the queue has played into the sink so far, and the magic cookie it was given.
uint64_t AudioQueueGetFramesPlayed(AudioQueueRef queue);
uint32_t AudioQueueGetMagicCookieSize(AudioQueueRef queue);
