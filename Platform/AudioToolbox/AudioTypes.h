#pragma once

#include <cstdint>

// Records and codes shared by the audio stand-in. Status codes and property ids are four-character codes
// with the first character in the top byte.
using OSStatus = int32_t;
using AudioFormatID = uint32_t;
using AudioFileTypeID = uint32_t;
using AudioPropertyID = uint32_t;

constexpr uint32_t AudioFourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

inline constexpr OSStatus kAudioNoErr = 0;
inline constexpr OSStatus kAudioParamErr = -50;
inline constexpr OSStatus kAudioErrUnspecified = OSStatus(AudioFourCC("wht?"));
inline constexpr OSStatus kAudioErrPosition = OSStatus(AudioFourCC("pck?"));
inline constexpr OSStatus kAudioErrUnsupportedType = OSStatus(AudioFourCC("typ?"));
inline constexpr OSStatus kAudioErrUnsupportedFormat = OSStatus(AudioFourCC("fmt?"));
inline constexpr OSStatus kAudioErrBadProperty = OSStatus(AudioFourCC("prop"));
inline constexpr OSStatus kAudioErrBadPropertySize = OSStatus(AudioFourCC("!siz"));
inline constexpr OSStatus kAudioErrInvalidFile = OSStatus(AudioFourCC("dta?"));

inline constexpr AudioFormatID kAudioFormatLinearPCM = AudioFourCC("lpcm");
inline constexpr AudioFormatID kAudioFormatMPEGLayer3 = AudioFourCC(".mp3");
inline constexpr AudioFormatID kAudioFormatVorbis = AudioFourCC("vorb");
inline constexpr AudioFormatID kAudioFormatFLAC = AudioFourCC("flac");
inline constexpr AudioFormatID kAudioFormatOther = AudioFourCC("othr");

inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

inline constexpr AudioFileTypeID kAudioFileTypeNone = 0;
inline constexpr AudioFileTypeID kAudioFileTypeMP3 = AudioFourCC("MPG3");
inline constexpr AudioFileTypeID kAudioFileTypeWAVE = AudioFourCC("WAVE");
inline constexpr AudioFileTypeID kAudioFileTypeAIFF = AudioFourCC("AIFF");

// The layout of a stream of audio data.
struct AudioStreamBasicDescription
{
    double mSampleRate;
    AudioFormatID mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// Where one packet of a variable-size stream lies in a block of packets.
struct AudioStreamPacketDescription
{
    int64_t mStartOffset;
    uint32_t mVariableFramesInPacket;
    uint32_t mDataByteSize;
};
static_assert(sizeof(AudioStreamPacketDescription) == 16);

struct AudioBuffer
{
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
};

// A list of buffers; this stand-in's callers use one buffer.
struct AudioBufferList
{
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];
};

struct AudioTimeStamp
{
    double mSampleTime;
};
