#pragma once

#include "AudioTypes.h"

// Parses an audio file that arrives in pieces. When enough bytes have come to know the format, the
// listener hears kAudioFileStreamProperty_ReadyToProducePackets; from then on each parse hands the packets
// that became complete to the packets procedure.
//
// In this stand-in the packets travel already decoded: their bytes are 16-bit signed interleaved samples at
// the format's rate and channel count, which is all an audio converter made from the stream's data format
// expects. Compressed formats come with packet descriptions; linear PCM without.
using AudioFileStreamID = struct AudioFileStreamObject*;

using AudioFileStream_PropertyListenerProc = void (*)(void* client, AudioFileStreamID stream,
                                                      AudioPropertyID property, uint32_t* flags);
using AudioFileStream_PacketsProc = void (*)(void* client, uint32_t numberBytes, uint32_t numberPackets,
                                             const void* data, AudioStreamPacketDescription* descriptions);

inline constexpr AudioPropertyID kAudioFileStreamProperty_ReadyToProducePackets = AudioFourCC("redy");
inline constexpr AudioPropertyID kAudioFileStreamProperty_DataFormat = AudioFourCC("dfmt");
inline constexpr AudioPropertyID kAudioFileStreamProperty_MagicCookieData = AudioFourCC("mgic");
inline constexpr AudioPropertyID kAudioFileStreamProperty_DataOffset = AudioFourCC("doff");

// Bytes kept while the format is still unknown; past this the stream is refused.
inline constexpr uint32_t kAudioFileStreamMaxHeaderBytes = 1u << 20;
// Bytes kept in all; a longer stream is refused.
inline constexpr uint64_t kAudioFileStreamMaxBytes = uint64_t(1) << 30;

OSStatus AudioFileStreamOpen(void* client, AudioFileStream_PropertyListenerProc listener,
                             AudioFileStream_PacketsProc packets, AudioFileTypeID typeHint,
                             AudioFileStreamID* outStream);
OSStatus AudioFileStreamParseBytes(AudioFileStreamID stream, uint32_t size, const void* data, uint32_t flags);
OSStatus AudioFileStreamGetPropertyInfo(AudioFileStreamID stream, AudioPropertyID property, uint32_t* outSize,
                                        bool* outWritable);
OSStatus AudioFileStreamGetProperty(AudioFileStreamID stream, AudioPropertyID property, uint32_t* ioSize,
                                    void* outData);
OSStatus AudioFileStreamClose(AudioFileStreamID stream);
// The type hint given at open (for tests).
AudioFileTypeID AudioFileStreamGetTypeHint(AudioFileStreamID stream);
